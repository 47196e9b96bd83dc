/*
 * Keeps the record a control card last drew and pulls a fresh one from its source on refresh, or
 * on the first paint if no refresh has come yet. Each refresh compares the old and new records
 * with the card painter's helpers, so only the bands that changed are repainted. A graph change is
 * held back until a refresh that allows the graph. The reset, label and title clicks go to the
 * owner's callbacks, and each callback is checked for emptiness first.
 */
#include "ui/ControlCard.h"

#include "paint/CardPainter.h"
#include "paint/Palette.h"

namespace kw
{

ControlCard::ControlCard (Source source, Action reset, Action label)
    : cardSource (std::move (source))
    , onReset (std::move (reset))
    , onLabel (std::move (label))
{
    // The card fills every one of its pixels in paint, so the window can skip painting what lies
    // beneath it.
    setOpaque (true);
    const auto& palette = Palette::get();
    for (auto* b : { &labelButton, &resetButton })
    {
        b->setColour (juce::TextButton::buttonColourId, palette.well);
        b->setColour (juce::TextButton::textColourOffId, palette.dim);
        addAndMakeVisible (*b);
    }
    resetButton.setTooltip ("Forget this control's readings and test it again");
    labelButton.setTooltip ("Name this control, e.g. its board reference (RV2) or what it does");
    resetButton.onClick = [this]
    {
        if (onReset)
            onReset();
    };
    labelButton.onClick = [this]
    {
        if (onLabel)
            onLabel();
    };
}

void ControlCard::refresh (bool withGraph)
{
    // An empty source gives a default record.
    auto fresh = cardSource ? cardSource() : ControlRecord{};

    // The first pull has nothing to compare with, so the whole card repaints.
    if (! pulled)
    {
        record = std::move (fresh);
        pulled = true;
        graphBehind = false;
        repaintAll();
        return;
    }

    // Cleared so that lastRepaint reports only this refresh's areas.
    lastRepaint.clear();
    for (const auto part : changedCardParts (record, fresh))
    {
        if (part == CardPart::graph)
        {
            // The changed graph waits here until a refresh with withGraph set.
            graphBehind = true;
            continue;
        }
        for (const auto& area : cardPartChangeArea (part, record, fresh, getWidth(), getHeight()))
        {
            lastRepaint.add (area);
            repaint (area);
        }
    }
    if (withGraph && graphBehind)
    {
        graphBehind = false;
        const auto area = cardPartArea (CardPart::graph, getWidth(), getHeight());
        lastRepaint.add (area);
        repaint (area);
    }
    // Replaced only after the comparison, because the change areas depend on both the old and the
    // new record.
    record = std::move (fresh);
}

void ControlCard::mouseUp (const juce::MouseEvent& e)
{
    if (onTitleClick && e.mouseWasClicked() && cardPartArea (CardPart::header, getWidth(), getHeight()).contains (e.getPosition()))
        onTitleClick();
}

void ControlCard::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    // Only the outline repaints when the active state flips, and lastRepaint records exactly that
    // area.
    lastRepaint = cardOutlineArea (getWidth(), getHeight());
    for (const auto& r : lastRepaint)
        repaint (r);
}

void ControlCard::repaintAll()
{
    graphBehind = false;
    lastRepaint = getLocalBounds();
    repaint();
}

void ControlCard::paint (juce::Graphics& g)
{
    // When paint pulls the first record, the next refresh compares against it instead of
    // repainting everything.
    if (! pulled)
    {
        record = cardSource ? cardSource() : ControlRecord{};
        pulled = true;
    }

    // The card is opaque, so the window does not paint what lies under it first: the rounded
    // corners and the half-covered edge pixels get the window's background here.
    const auto& palette = Palette::get();
    const int w = getWidth(), h = getHeight(), corner = 9;
    g.setColour (palette.background);
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, h - 1, w, 1);
    g.fillRect (0, 0, 1, h);
    g.fillRect (w - 1, 0, 1, h);
    for (const auto& c : { juce::Rectangle<int> (0, 0, corner, corner), juce::Rectangle<int> (w - corner, 0, corner, corner),
                           juce::Rectangle<int> (0, h - corner, corner, corner), juce::Rectangle<int> (w - corner, h - corner, corner, corner) })
        g.fillRect (c);

    paintCard (g, getLocalBounds(), record, palette, active, 134);
}

void ControlCard::resized()
{
    const int w = getWidth(), h = getHeight();
    // The buttons sit at the bottom right, 54×20 each, leaving a 12-pixel right margin, a 10-pixel
    // bottom margin and a 6-pixel gap; Label's left edge is 126 = 66 + 54 + 6 pixels in from the
    // right.
    resetButton.setBounds (w - 66, h - 30, 54, 20);
    labelButton.setBounds (w - 126, h - 30, 54, 20);
}

} // namespace kw
