#pragma once

// The one line that explains the five counts of a knob or fader, as the window's footer, the
// picture and the report show it.

#include "paint/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace kw
{

struct FindingsLegend final
{
    /** The legend text. */
    static juce::String text();
    static std::string utf8();

    /** The legend's five entries, one per count. */
    static juce::StringArray entries();

    /** One line that explains the verdict words and the marks on a card. */
    static juce::StringArray keyEntries();

    /** The separator between entries: a middle dot with three blanks each side. */
    static juce::String separator();

    /** Draws the legend on one line in a box (12.5 plain, dim, left); when it does not fit, whole
        entries are shown and the rest is cut after a whole word. */
    static void paintLine (juce::Graphics& g, juce::Rectangle<int> box, const Palette& palette);

    /** The font legend lines are drawn in. */
    static juce::Font font();

private:
    FindingsLegend() = delete;
};

} // namespace kw
