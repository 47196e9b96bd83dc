#pragma once

// The program's logo and icon, drawn by our own code: a dark knob with a white pointer, ringed by
// graded tick marks, under an arc of four pads and above a crescent of round buttons. The 128 x 128
// logo is stored in the program as PNG bytes (resources/logo.png, made by drawnPng) and decoded
// like any stored image; the icon is the same picture at 256 x 256. Safe from any thread.

#include <juce_graphics/juce_graphics.h>

namespace kw
{

class Logo final
{
public:
    /** The logo as PNG bytes (128 x 128, with alpha), as stored in the program. */
    static const juce::MemoryBlock& png();

    /** The logo drawn afresh and encoded as PNG: what the stored bytes were made from. */
    static juce::MemoryBlock drawnPng();

    /** The logo decoded from its PNG bytes: 128 x 128 ARGB. */
    static juce::Image image();

    /** The program's icon: 256 x 256 ARGB, the same picture. */
    static juce::Image icon();

    /** Draws the picture into a square of the given size at the origin. */
    static void draw (juce::Graphics& g, float size);

private:
    Logo() = delete;
};

} // namespace kw
