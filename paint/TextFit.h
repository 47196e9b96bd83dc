#pragma once

// Makes text fit its box the way a reader expects: cut after a whole word with an ellipsis, or
// wrapped onto lines at word or entry boundaries, never cut inside a word unless one word alone
// is wider than the box. Widths are measured once per text and font and remembered, so texts
// that are fitted again every frame cost a look-up. Any thread (each has its own memory).

#include <juce_graphics/juce_graphics.h>

namespace kw::paint
{

/** The width of a text in a font, remembered per thread. */
float measuredWidth (const juce::Font& font, const juce::String& text);

/** The text when it fits the width; otherwise its longest start that ends with a whole word,
    followed by an ellipsis, that fits; a word wider than the box alone is cut with an ellipsis
    where it must. Empty when not even the ellipsis fits. */
juce::String fitOnWords (const juce::Font& font, const juce::String& text, float width);

/** The text broken into lines at blanks, each no wider than the width (a word wider than the
    box is cut as fitOnWords cuts it). At most maxLines lines; the last of them is shortened
    with an ellipsis when text is left over. */
juce::StringArray wrapOnWords (const juce::Font& font, const juce::String& text, float width, int maxLines);

/** Whole entries joined by a separator, flowed onto as many lines as they need: an entry only
    starts a new line, it is never split, unless it alone is wider than the width. */
juce::StringArray flowEntries (const juce::Font& font, const juce::StringArray& entries, const juce::String& separator,
                               float width);

} // namespace kw::paint
