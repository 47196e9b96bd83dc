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

    /** Draws the legend on one line in a box (12.5 plain, dim, left, with an ellipsis). */
    static void paintLine (juce::Graphics& g, juce::Rectangle<int> box, const Palette& palette);

private:
    FindingsLegend() = delete;
};

} // namespace kw
