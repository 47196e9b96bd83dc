// The card component, the chips view and the footer: placement of the on-card buttons, the
// callbacks they run, and that painting pulls a fresh record and honours the active flag.
#include "ui/ButtonsView.h"
#include "ui/ControlCard.h"
#include "ui/FindingsLegendView.h"
#include "paint/Palette.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pump()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// How many pixels of a rectangle differ from a colour.
int pixelsNot (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() != colour.getARGB())
                ++n;
    return n;
}

TEST (ControlCard, ButtonsSitAtTheBottomRightAndRunTheirCallbacks)
{
    int resets = 0, labels = 0;
    kw::ControlCard card ([]
                          { return kw::ControlRecord{}; },
                          [&resets]
                          { ++resets; },
                          [&labels]
                          { ++labels; });
    struct Case
    {
        int w, h;
    };
    for (const auto c : { Case{ 437, 222 }, Case{ 330, 248 } })
    {
        card.setSize (c.w, c.h);
        EXPECT_EQ (card.getResetButton().getBounds(), juce::Rectangle<int> (c.w - 66, c.h - 30, 54, 20));
        EXPECT_EQ (card.getLabelButton().getBounds(), juce::Rectangle<int> (c.w - 126, c.h - 30, 54, 20));
    }
    EXPECT_TRUE (card.getResetButton().isVisible());
    EXPECT_EQ (card.getResetButton().getTooltip(), "Forget this control's readings and test it again");
    EXPECT_EQ (card.getLabelButton().getTooltip(), "Name this control, e.g. its board reference (RV2) or what it does");

    card.getResetButton().triggerClick();
    card.getLabelButton().triggerClick();
    card.getLabelButton().triggerClick();
    pump(); // clicks are delivered through the message loop
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (labels, 2);
}

TEST (ControlCard, EveryPaintAsksForAFreshRecordAndShowsTheActiveOutline)
{
    int asked = 0;
    kw::ControlCard card (
        [&asked]
        {
            ++asked;
            kw::ControlRecord r;
            r.title = "CC 7";
            r.verdict = kw::Verdict::smooth;
            return r;
        },
        {}, {});
    card.setSize (437, 222);
    const auto& palette = kw::Palette::get();

    const auto idle = paintOf (card);
    EXPECT_EQ (asked, 1);
    card.active = true;
    const auto lit = paintOf (card);
    EXPECT_EQ (asked, 2);

    // The outline runs along the card's left edge, halfway down.
    const auto edgeIdle = idle.getPixelAt (1, 111), edgeLit = lit.getPixelAt (1, 111);
    EXPECT_GT (edgeLit.getBlue(), edgeIdle.getBlue() + 40) << "the active outline is the accent blue";
    EXPECT_NE (edgeIdle.getARGB(), palette.accent.getARGB());
}

TEST (ButtonsView, DrawsTheHeadingAndOneChipPerButtonWithoutABackground)
{
    kw::ButtonsView view;
    view.setSize (600, 100);
    const auto empty = paintOf (view);
    EXPECT_GT (pixelsNot (empty, { 12, 6, 300, 26 }, juce::Colours::transparentBlack), 50); // heading text
    EXPECT_EQ (pixelsNot (empty, { 0, 40, 600, 60 }, juce::Colours::transparentBlack), 0);

    kw::ButtonRecord pad;
    pad.note = true;
    pad.number = 36;
    pad.status = kw::ButtonStatus::ok;
    view.setRecords ({ pad, pad });
    const auto withChips = paintOf (view);
    // Two chips from x 12, each at least 96 wide, 44 high, with a gap of 8.
    EXPECT_GT (pixelsNot (withChips, { 14, 44, 80, 38 }, juce::Colours::transparentBlack), 1000);
    EXPECT_EQ (pixelsNot (withChips, { 0, 86, 600, 14 }, juce::Colours::transparentBlack), 0);
    EXPECT_EQ (pixelsNot (withChips, { 0, 40, 11, 60 }, juce::Colours::transparentBlack), 0);
}

TEST (FindingsLegendView, FillsThePanelWithAnEdgeLineAndTheLegend)
{
    kw::FindingsLegendView footer;
    footer.setSize (1360, 30);
    const auto image = paintOf (footer);
    const auto& palette = kw::Palette::get();
    EXPECT_EQ (image.getPixelAt (600, 0).getARGB(), palette.edge.getARGB());
    EXPECT_EQ (image.getPixelAt (5, 15).getARGB(), palette.panel.getARGB());
    EXPECT_GT (pixelsNot (image, { 18, 1, 700, 29 }, palette.panel), 200); // the legend's text
    EXPECT_EQ (pixelsNot (image, { 1343, 1, 17, 29 }, palette.panel), 0);
}
} // namespace
