// The card component, the chips view and the footer: placement of the on-card buttons, the
// callbacks they run, that a refresh repaints only the bands that changed (and that painting just
// those bands gives the same card as painting it whole), and the active outline.
#include "paint/CardPainter.h"
#include "paint/Palette.h"
#include "ui/ButtonsView.h"
#include "ui/ControlCard.h"
#include "ui/FindingsLegendView.h"

#include <gtest/gtest.h>

namespace juce
{
// Declares the JUCE call that dispatches one pending message; with true it returns at once when
// nothing is waiting, and pump treats a false return as an empty queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Drains the message queue so that work JUCE posts asynchronously, such as button clicks, has run
// before the test checks its effects.
void pump()
{
    // The cap of 100 dispatches stops the loop even if handling one message keeps posting another.
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Paints a component, and all of its children, into a fresh image of the component's own size.
juce::Image paintOf (juce::Component& c)
{
    // The true clears the image to transparent black, so any pixel the component leaves unpainted
    // stays transparent black; pixelsNot relies on this to find undrawn areas.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// How many pixels of a rectangle differ from a colour.
int pixelsNot (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // The comparison is of exact ARGB values, so any anti-aliased edge counts as differing; an
    // empty area gives 0.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() != colour.getARGB())
                ++n;
    return n;
}

// The card takes three callables: a source of the record to draw, the reset action and the label
// action.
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
    // Two sizes show that both buttons are anchored to the bottom-right corner, not to a fixed
    // position.
    for (const auto c : { Case{ 437, 222 }, Case{ 330, 248 } })
    {
        card.setSize (c.w, c.h);
        // The reset button is 54 by 20, 12 px from the right and 10 px from the bottom; at 437 by
        // 222 it lies at (371, 192). The label button sits 6 px to its left, at x = 437 - 126 =
        // 311.
        EXPECT_EQ (card.getResetButton().getBounds(), juce::Rectangle<int> (c.w - 66, c.h - 30, 54, 20));
        EXPECT_EQ (card.getLabelButton().getBounds(), juce::Rectangle<int> (c.w - 126, c.h - 30, 54, 20));
    }
    EXPECT_TRUE (card.getResetButton().isVisible());
    EXPECT_EQ (card.getResetButton().getTooltip(), "Forget this control's readings and test it again");
    EXPECT_EQ (card.getLabelButton().getTooltip(), "Name this control, e.g. its board reference (RV2) or what it does");

    // triggerClick only posts the clicks, so the counters stay at zero until pump runs.
    card.getResetButton().triggerClick();
    card.getLabelButton().triggerClick();
    card.getLabelButton().triggerClick();
    pump(); // clicks are delivered through the message loop
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (labels, 2);
}

// A fader record with 64 trace points: times run from -6000 to -2850 in steps of 50, values are
// the even numbers 0 to 126, and each of those values is visited once.
kw::ControlRecord movingFader()
{
    kw::ControlRecord r;
    r.title = "CC 7";
    r.device = "Mixer";
    r.kindText = "knob or fader";
    r.moved = true;
    r.hasValue = true;
    r.lastRaw = 64;
    r.lastNorm = 64.0f;
    r.verdict = kw::Verdict::smooth;
    r.finding = "Smooth so far";
    for (int i = 0; i < 64; ++i)
    {
        r.trace.push_back ({ -6000.0f + 50.0f * (float) i, (float) (2 * i) });
        r.visits[(size_t) (2 * i)] = 1;
    }
    return r;
}

// Expects two images of the same size and stops at the first pixel that differs.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (ControlCard, RefreshRepaintsOnlyTheBandsThatChangedAndThoseBandsMakeTheWholeCard)
{
    using kw::CardPart;
    auto current = movingFader();
    // Counts how many times the card pulls a record from its source; the check at the end of the
    // test uses it.
    int asked = 0;
    kw::ControlCard card (
        [&]
        {
            ++asked;
            return current;
        },
        {}, {});
    card.setSize (437, 222);
    // The first refresh has no earlier record to compare with, so the expected repaint covers the
    // whole card.
    card.refresh();
    EXPECT_EQ (card.lastRepaintArea().getBounds(), card.getLocalBounds()) << "the first record is drawn whole";

    // For each step, change mutates the shared record, parts lists the bands the next refresh must
    // repaint, and withGraph is passed to refresh, where false leaves the graph band for a later
    // refresh.
    struct Step
    {
        const char* what;
        std::function<void (kw::ControlRecord&)> change;
        std::vector<CardPart> parts;
        bool withGraph = true;
    };
    // The steps change the same record in turn, so their order matters. For example, "the graph
    // catches up" expects a graph repaint only because the step before it deferred the graph, and
    // "one more visit" builds on the nine visits set just before it.
    const Step steps[] = {
        { "nothing changed", [] (kw::ControlRecord&) {}, {} },
        { "time passed",
          [] (kw::ControlRecord& r)
          {
              // Shifting every time value moves only the trace, so only the graph band may change.
              for (auto& p : r.trace)
                  p.time -= 33.0f;
          },
          { CardPart::graph } },
        { "a new reading",
          [] (kw::ControlRecord& r)
          {
              r.trace.push_back ({ 0.0f, 20.0f });
              r.lastRaw = 20;
              r.lastNorm = 20.0f;
              r.visits[20] += 1;
          },
          { CardPart::value, CardPart::strip, CardPart::graph } },
        { "a reading between two graph refreshes",
          [] (kw::ControlRecord& r)
          {
              // The trace changes here too, but with withGraph false the graph band must not be
              // repainted.
              r.trace.push_back ({ 0.0f, 24.0f });
              r.lastRaw = 24;
              r.lastNorm = 24.0f;
              r.visits[24] += 1;
          },
          { CardPart::value, CardPart::strip },
          false },
        { "the graph catches up with nothing new", [] (kw::ControlRecord&) {}, { CardPart::graph } },
        { "a value visited often already",
          [] (kw::ControlRecord& r)
          {
              // Setting a count of 9 at a new value changes both the value readout and the strip.
              r.visits[30] = 9;
              r.lastRaw = 30;
              r.lastNorm = 30.0f;
          },
          { CardPart::value, CardPart::strip } },
        { "one more visit to it",
          [] (kw::ControlRecord& r)
          {
              // One more visit to an already often visited value, together with a move from 30 to
              // 31, is expected to leave the strip band unchanged.
              r.visits[30] += 1;
              r.lastRaw = 31;
              r.lastNorm = 31.0f;
          },
          { CardPart::value } },
        { "a fault",
          [] (kw::ControlRecord& r)
          {
              // A single spike with its issue marker touches four bands: the header (through the
              // verdict), the graph, the counts and the finding text.
              r.spikes = 1;
              r.issues.push_back ({ -10.0f, 90.0f });
              r.verdict = kw::Verdict::suspect;
              r.finding = "1 spike";
          },
          { CardPart::header, CardPart::graph, CardPart::counts, CardPart::finding } },
        { "a small step up", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 33;
              r.lastNorm = 33.0f;
          },
          { CardPart::value } },
        { "down to 9", [] (kw::ControlRecord& r)
          {
              // The values 9, 10, 0 and 127 change the number of digits shown, and each must still
              // repaint only the value band.
              r.lastRaw = 9;
              r.lastNorm = 9.0f;
          },
          { CardPart::value } },
        { "up to 10", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 10;
              r.lastNorm = 10.0f;
          },
          { CardPart::value } },
        { "to 0", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 0;
              r.lastNorm = 0.0f;
          },
          { CardPart::value } },
        { "right across to 127", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 127;
              r.lastNorm = 127.0f;
          },
          { CardPart::value } },
        { "back to 120", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 120;
              r.lastNorm = 120.0f;
          },
          { CardPart::value } },
        { "a fine (14-bit) value", [] (kw::ControlRecord& r)
          {
              // A 14-bit raw value whose scaled value stays near 64 is still a value-only change.
              r.lastRaw = 8241;
              r.lastNorm = 63.88f;
          },
          { CardPart::value } },
        { "another a little higher", [] (kw::ControlRecord& r)
          {
              r.lastRaw = 8307;
              r.lastNorm = 64.39f;
          },
          { CardPart::value } },
        { "a hole found", [] (kw::ControlRecord& r)
          { r.holes = 3; },
          { CardPart::counts } },
        { "spikes gain a digit, moving the counts after them", [] (kw::ControlRecord& r)
          { r.spikes = 10; },
          { CardPart::counts } },
        { "a label", [] (kw::ControlRecord& r)
          { r.label = "RV2"; },
          { CardPart::header } },
        { "now an encoder", [] (kw::ControlRecord& r)
          {
              // Turning the record into an encoder changes every band, including before. The loop
              // below does not check before on its own, but subtracting it at 305 allows a repaint
              // there.
              r.encoder = true;
              r.moved = false;
              r.position = 3;
              r.recentTicks = { 1, 1, -1 };
          },
          { CardPart::header, CardPart::value, CardPart::strip, CardPart::graph, CardPart::counts, CardPart::before, CardPart::finding } },
        { "an encoder tick", [] (kw::ControlRecord& r)
          {
              r.position = 4;
              r.ticks = 4;
              r.recentTicks.push_back (1);
          },
          { CardPart::value, CardPart::strip, CardPart::counts } },
        { "ticks gain a digit", [] (kw::ControlRecord& r)
          {
              r.position = 5;
              r.ticks = 10;
              r.recentTicks.push_back (1);
          },
          { CardPart::value, CardPart::strip, CardPart::counts } },
        { "an anticlockwise tick to a negative position", [] (kw::ControlRecord& r)
          {
              // Going to a negative position with a higher down count repaints the value and the
              // strip but not the counts band.
              r.position = -12;
              r.down = 16;
              r.recentTicks.push_back (-1);
          },
          { CardPart::value, CardPart::strip } },
        { "only the turns change", [] (kw::ControlRecord& r)
          { r.up = 1000; },
          { CardPart::value } },
        { "a turn that keeps every count's digits", [] (kw::ControlRecord& r)
          {
              r.up = 1001;
              r.position = -11;
          },
          { CardPart::value } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // The card as the window shows it so far, then only the bands the refresh asked for.
        auto partial = paintOf (card);
        step.change (current);
        card.refresh (step.withGraph);

        // Each band asked for is repainted (the value and the counts perhaps only in part), no
        // other.
        const auto& repainted = card.lastRepaintArea();
        // (Without a before row its band lies where the finding is.)
        for (const auto part : { CardPart::header, CardPart::value, CardPart::strip, CardPart::graph, CardPart::counts,
                                 CardPart::finding })
        {
            // The band rectangles are computed for the same 437 by 222 size the card was given at
            // 118.
            const auto area = kw::cardPartArea (part, 437, 222);
            const bool wanted = std::find (step.parts.begin(), step.parts.end(), part) != step.parts.end();
            EXPECT_EQ (repainted.intersectsRectangle (area), wanted) << "band " << (int) part;
            // Bands other than value and counts must be covered completely; value and counts may
            // be repainted only in part, for example just the digits that changed.
            if (wanted && part != CardPart::value && part != CardPart::counts)
            {
                EXPECT_TRUE (repainted.containsRectangle (area)) << "band " << (int) part;
            }
        }
        // Removing every requested band from the repainted area must leave nothing, which proves
        // that no pixel outside those bands was repainted.
        juce::RectangleList<int> outside (repainted);
        for (const auto part : step.parts)
            outside.subtract (kw::cardPartArea (part, 437, 222));
        EXPECT_TRUE (outside.isEmpty()) << "a repaint outside the bands asked for";

        {
            // The window clears what it repaints (to what lies under the card) first.
            for (const auto& r : card.lastRepaintArea())
                partial.clear (r);
            juce::Graphics g (partial);
            // reduceClipRegion returns false when the clip is empty, as in the "nothing changed"
            // step, and the painting is then skipped.
            if (g.reduceClipRegion (card.lastRepaintArea()))
                card.paintEntireComponent (g, false);
        }
        // A graph left for later is the one band allowed to differ from the fresh record.
        auto whole = paintOf (card);
        if (! step.withGraph)
        {
            // With the graph deferred, the partial image keeps the old graph while a full paint
            // draws the new one, so that band is cleared in both before the comparison.
            const auto graph = kw::cardPartArea (CardPart::graph, 437, 222);
            partial.clear (graph);
            whole.clear (graph);
        }
        EXPECT_TRUE (sameImages (partial, whole)) << "the repainted bands leave a stale pixel";
    }

    // Painting draws the record kept; only a refresh asks the source again.
    const int before = asked;
    // Two full paints after the last refresh must not call the source again.
    paintOf (card);
    paintOf (card);
    EXPECT_EQ (asked, before);
}

TEST (ControlCard, TheActiveOutlineIsTheAccentBlue)
{
    // A minimal record with only a title and a verdict, so that the outline is the only thing that
    // changes.
    kw::ControlCard card (
        []
        {
            kw::ControlRecord r;
            r.title = "CC 7";
            r.verdict = kw::Verdict::smooth;
            return r;
        },
        {}, {});
    card.setSize (437, 222);
    const auto& palette = kw::Palette::get();

    const auto idle = paintOf (card);
    // Turning the card active is expected to repaint only a ring around the card.
    card.setActive (true);
    // The ring's bounding box is the whole card, while the check below keeps the rectangle from 12
    // to 412 across and 12 to 202 down untouched.
    EXPECT_EQ (card.lastRepaintArea().getBounds(), card.getLocalBounds()) << "the outline runs round the card";
    EXPECT_FALSE (card.lastRepaintArea().intersectsRectangle ({ 12, 12, 400, 190 })) << "but leaves its inside alone";
    const auto lit = paintOf (card);

    // Repainting only the outline of the idle card gives the lit card.
    auto partial = idle.createCopy();
    for (const auto& r : card.lastRepaintArea())
        partial.clear (r);
    {
        juce::Graphics g (partial);
        if (g.reduceClipRegion (card.lastRepaintArea()))
            card.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (sameImages (partial, lit));

    // The outline runs along the card's left edge, halfway down.
    const auto edgeIdle = idle.getPixelAt (1, 111), edgeLit = lit.getPixelAt (1, 111);
    // Blue must rise by more than 40 between idle and lit, and the idle edge must not already be
    // the accent colour.
    EXPECT_GT (edgeLit.getBlue(), edgeIdle.getBlue() + 40) << "the active outline is the accent blue";
    EXPECT_NE (edgeIdle.getARGB(), palette.accent.getARGB());
}

TEST (ButtonsView, DrawsTheHeadingAndOneChipPerButtonWithoutABackground)
{
    kw::ButtonsView view;
    view.setSize (600, 100);
    // With no records, only a heading is drawn, in the band from y 6 to 32; rows 40 to 99 must
    // stay fully transparent, so the view paints no background.
    const auto empty = paintOf (view);
    EXPECT_GT (pixelsNot (empty, { 12, 6, 300, 26 }, juce::Colours::transparentBlack), 50); // heading text
    EXPECT_EQ (pixelsNot (empty, { 0, 40, 600, 60 }, juce::Colours::transparentBlack), 0);

    kw::ButtonRecord pad;
    pad.note = true;
    pad.number = 36;
    pad.status = kw::ButtonStatus::ok;
    // Two identical note records, which should give two chips.
    view.setRecords ({ pad, pad });
    const auto withChips = paintOf (view);
    // Two chips from x 12, each at least 96 wide, 44 high, with a gap of 8.
    EXPECT_GT (pixelsNot (withChips, { 14, 44, 80, 38 }, juce::Colours::transparentBlack), 1000);
    // Nothing is drawn below y 86, nor in the left margin at x below 11.
    EXPECT_EQ (pixelsNot (withChips, { 0, 86, 600, 14 }, juce::Colours::transparentBlack), 0);
    EXPECT_EQ (pixelsNot (withChips, { 0, 40, 11, 60 }, juce::Colours::transparentBlack), 0);
}

TEST (FindingsLegendView, FillsThePanelWithAnEdgeLineAndTheLegend)
{
    kw::FindingsLegendView footer;
    footer.setSize (1360, 30);
    const auto image = paintOf (footer);
    const auto& palette = kw::Palette::get();
    // The top row carries the edge line, and the fill beneath it is the panel colour.
    EXPECT_EQ (image.getPixelAt (600, 0).getARGB(), palette.edge.getARGB());
    EXPECT_EQ (image.getPixelAt (5, 15).getARGB(), palette.panel.getARGB());
    EXPECT_GT (pixelsNot (image, { 18, 1, 700, 29 }, palette.panel), 200); // the legend's text
    // The rightmost 17 px, from x 1343 to 1360, stay plain panel, so the legend ends before the
    // right edge.
    EXPECT_EQ (pixelsNot (image, { 1343, 1, 17, 29 }, palette.panel), 0);
}
} // namespace
