#pragma once

// Small text helpers shared by the painters: every text goes into a box with a justification and
// an ellipsis, and the middle-dot separators are spelled once.

#include "paint/TextFit.h"
#include "records/Utf8Text.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <functional>
#include <string>

namespace kw::paint
{

/** U+00B7 as a one-character string. */
inline juce::String middleDot()
{
    return juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7));
}

/** "  ·  ", the separator of card and chip sub-lines. */
inline juce::String dotSeparator()
{
    return "  " + middleDot() + "  ";
}

/** A text as it was drawn: what was shown (after fitting), in which font and box. */
struct DrawnText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    juce::Justification justification;
};

/** When set, every text drawn through drawTextIn on this thread is reported to it; tests use it
    to check that texts fit their boxes and do not run into each other. */
inline thread_local std::function<void (const DrawnText&)>* drawnTextLog = nullptr;

/** Draws text into a box (negative sizes count as empty), cut after a whole word with an ellipsis
    when it does not fit. A repaint that comes no nearer than inkMargin pixels to the text skips
    it: the renderer would lay out and copy every glyph only to clip it away. The default allows
    for any glyph standing a little outside its advance; a caller that knows its glyphs keep
    inside may pass less, so that a repaint right beside the text leaves it alone. */
inline void drawTextIn (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                        juce::Rectangle<float> box, juce::Justification justification, float inkMargin = 4.0f)
{
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f || text.isEmpty())
        return;
    if (! g.clipRegionIntersects (box.expanded (inkMargin).getSmallestIntegerContainer()))
        return;
    const auto shown = fitOnWords (font, text, box.getWidth());
    if (shown.isEmpty())
        return;
    // Most boxes are wider than their text (a number set right in a card's whole width, a label
    // given room to the edge): the text is skipped too when the repaint does not reach its ink.
    const juce::Rectangle<float> inkSize (std::min (measuredWidth (font, shown), box.getWidth()),
                                          std::min (font.getHeight(), box.getHeight()));
    if (! g.clipRegionIntersects (justification.appliedToRectangle (inkSize, box).expanded (inkMargin).getSmallestIntegerContainer()))
        return;
    if (drawnTextLog != nullptr && *drawnTextLog)
        (*drawnTextLog) ({ shown, font, box, justification });
    g.setFont (font);
    g.setColour (colour);
    g.drawText (shown, box, justification, true);
}

inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return measuredWidth (font, text);
}

} // namespace kw::paint
