#pragma once

// Puts a picture on the system clipboard: on Windows as a packed device-independent bitmap plus
// a "PNG" format, on Linux as image/png through xclip (X11) or wl-copy (Wayland). Message thread.

#include <juce_graphics/juce_graphics.h>

namespace kw
{

class ClipboardImage final
{
public:
    /** The packed bitmap of an image: a 40-byte info header (32 bits per pixel, no compression,
        positive height so rows run bottom-up) followed by the rows from the bottom up, each pixel
        as blue, green, red and 255. Empty for an empty image or one too large to describe. */
    static juce::MemoryBlock packedBitmap (const juce::Image& image);

    /** The helper command that would publish a PNG here, or an empty list when there is none
        (no display, or neither xclip nor wl-copy installed). Fixed arguments; the PNG goes to its
        standard input. */
    static std::vector<std::string> helperCommand();

private:
    ClipboardImage() = delete;
};

/** Copies the image to the clipboard for the given native window (may be null). True when the
    bitmap (on Linux: the PNG) was accepted. */
bool copyImageToClipboard (const juce::Image& image, void* nativeWindowHandle);

} // namespace kw
