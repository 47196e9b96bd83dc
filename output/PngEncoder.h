#pragma once

// A fast PNG writer for our own pictures: one cheap filter per row and a light deflate level (by
// libdeflate for images of a few megabytes where it is built in, by zlib otherwise), several
// times quicker than the framework's writer for the large flat areas of cards and pictures, and
// still a standard PNG that every reader opens. The same image always gives the same bytes.
// Any thread.

#include <juce_graphics/juce_graphics.h>

namespace kw
{

class PngEncoder final
{
public:
    /** The image as PNG bytes: RGB for an opaque RGB image, RGBA (not premultiplied) otherwise.
        Empty for an invalid image. level is the deflate level, 1 (fast) to 9 (small). */
    static juce::MemoryBlock encode (const juce::Image& image, int level = 3);

    /** Writes the encoded image to a stream; false when the image is invalid or a write failed. */
    static bool write (const juce::Image& image, juce::OutputStream& out, int level = 3);

private:
    PngEncoder() = delete;
};

} // namespace kw
