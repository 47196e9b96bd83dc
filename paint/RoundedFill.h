#pragma once

// Filling rounded rectangles in a fraction of the time the framework's own fill takes: the
// painters fill the wells and card faces this way many times a second.

#include <juce_graphics/juce_graphics.h>

namespace kw::paint
{

/** Fills the rounded rectangle as Graphics::fillRoundedRectangle does, but for a pixel or two
    beside each corner that may come out one step of coverage lighter. Where its straight sides
    and the ends of its corners fall on whole pixels (at a scale of 1), the straight parts are
    filled as rectangles and only the corners as shapes, each clipped to its corner's box; a clip
    that cuts through the straight parts (not through a corner) then leaves every pixel as an
    unclipped fill would draw it. */
void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner);

} // namespace kw::paint
