/*
 * Builds the bytes a picture is put on the clipboard as and hands them over. On Windows,
 * copyImageToClipboard fills two movable global blocks before opening the clipboard: a packed
 * bitmap from packedBitmap and a PNG. It then offers both, and any block the clipboard refuses is
 * freed here. Elsewhere, helperCommand picks wl-copy or xclip from the display variables, and the
 * PNG goes to that program's standard input.
 */
#include "output/ClipboardImage.h"

#include "output/PngEncoder.h"
#include "output/ProcessLauncher.h"

#if JUCE_WINDOWS
#include <windows.h>
#endif

#include <cstring>
#include <limits>

namespace kw
{
namespace
{
    // Little-endian, as the bitmap header is laid out: 0x0128 is stored as 0x28 then 0x01.
    void putU16 (juce::uint8* p, juce::uint16 v)
    {
        p[0] = static_cast<juce::uint8> (v & 0xff);
        p[1] = static_cast<juce::uint8> (v >> 8);
    }

    void putU32 (juce::uint8* p, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<juce::uint8> ((v >> (8 * i)) & 0xff);
    }

    juce::MemoryBlock pngOf (const juce::Image& image)
    {
        return PngEncoder::encode (image);
    }

    // How long a clipboard helper may take to read the picture and exit (xclip hands the
    // selection to a background copy of itself and returns at once).
    constexpr int helperTimeoutMs = 10000;
} // namespace

juce::MemoryBlock ClipboardImage::packedBitmap (const juce::Image& source)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};
    const auto w = static_cast<size_t> (source.getWidth());
    const auto h = static_cast<size_t> (source.getHeight());
    const size_t pixelBytes = w * h * 4;
    // Dividing back gives w only when w*h*4 did not wrap, and the header's 32-bit size field must
    // hold the pixels plus the 40 header bytes. Example: 1000 x 500 gives 2,000,000 bytes, and
    // 2,000,000 / 4 / 500 = 1000, so it passes.
    if (pixelBytes / 4 / h != w || pixelBytes > std::numeric_limits<juce::uint32>::max() - 40)
        return {};

    // Converted so that every pixel below can be read as PixelARGB whatever the source format.
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    juce::MemoryBlock block (40 + pixelBytes, true);
    auto* out = static_cast<juce::uint8*> (block.getData());

    // Header size, width, height, one plane, 32 bits per pixel, no compression and the pixel byte
    // count; the block was zero-filled, so the remaining fields stay 0.
    putU32 (out + 0, 40);
    putU32 (out + 4, static_cast<juce::uint32> (w));
    putU32 (out + 8, static_cast<juce::uint32> (h));
    putU16 (out + 12, 1);
    putU16 (out + 14, 32);
    putU32 (out + 16, 0);
    putU32 (out + 20, static_cast<juce::uint32> (pixelBytes));

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto* dest = out + 40;
    // The last image row is written first, since a positive height means the rows run bottom-up.
    for (int y = static_cast<int> (h) - 1; y >= 0; --y)
    {
        const auto* row = data.getLinePointer (y);
        for (size_t x = 0; x < w; ++x)
        {
            // Pixels are stepped by pixelStride rather than 4. Unpremultiplying gives the plain
            // colour, since the fourth byte is written as 255 and carries no alpha.
            auto pixel = *reinterpret_cast<const juce::PixelARGB*> (row + x * static_cast<size_t> (data.pixelStride));
            pixel.unpremultiply();
            *dest++ = pixel.getBlue();
            *dest++ = pixel.getGreen();
            *dest++ = pixel.getRed();
            *dest++ = 255;
        }
    }
    return block;
}

std::vector<std::string> ClipboardImage::helperCommand()
{
#if JUCE_LINUX || JUCE_BSD
    const auto env = [] (const char* name)
    { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    // Wayland is tried first, so a session with both display variables set uses wl-copy.
    if (env ("WAYLAND_DISPLAY").isNotEmpty() && ProcessLauncher::isOnPath ("wl-copy"))
        return { "wl-copy", "--type", "image/png" };
    if (env ("DISPLAY").isNotEmpty() && ProcessLauncher::isOnPath ("xclip"))
        return { "xclip", "-selection", "clipboard", "-t", "image/png", "-i" };
#endif
    return {};
}

bool copyImageToClipboard (const juce::Image& image, void* nativeWindowHandle)
{
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return false;

#if JUCE_WINDOWS
    // Both blocks are built before the clipboard is opened, so it is held only briefly.
    const auto bitmap = ClipboardImage::packedBitmap (image);
    if (bitmap.isEmpty())
        return false;
    // Returns null for empty bytes or a failed allocation or lock; a block that could not be
    // locked is freed before returning.
    const auto makeGlobal = [] (const juce::MemoryBlock& bytes) -> HGLOBAL
    {
        if (bytes.isEmpty())
            return nullptr;
        auto handle = GlobalAlloc (GMEM_MOVEABLE, bytes.getSize());
        if (handle == nullptr)
            return nullptr;
        if (auto* p = GlobalLock (handle))
        {
            std::memcpy (p, bytes.getData(), bytes.getSize());
            GlobalUnlock (handle);
            return handle;
        }
        GlobalFree (handle);
        return nullptr;
    };
    auto bitmapBlock = makeGlobal (bitmap);
    if (bitmapBlock == nullptr)
        return false;
    // A missing PNG does not stop the copy: the bitmap alone is still offered.
    auto pngBlock = makeGlobal (pngOf (image));

    bool opened = false;
    // Another program may hold the clipboard for a moment, so there are ten tries 20 ms apart,
    // about 200 ms at most.
    for (int attempt = 0; attempt < 10 && ! opened; ++attempt)
    {
        opened = OpenClipboard (static_cast<HWND> (nativeWindowHandle)) != 0;
        if (! opened)
            Sleep (20);
    }
    if (! opened)
    {
        GlobalFree (bitmapBlock);
        if (pngBlock != nullptr)
            GlobalFree (pngBlock);
        return false;
    }

    EmptyClipboard();
    // Once accepted, the block belongs to the clipboard and must not be freed here; only a refused
    // block is freed.
    const bool accepted = SetClipboardData (CF_DIB, bitmapBlock) != nullptr;
    if (! accepted)
        GlobalFree (bitmapBlock);
    if (pngBlock != nullptr)
    {
        // The format is registered by name, so any program asking for "PNG" gets the same format
        // number.
        const auto pngFormat = RegisterClipboardFormatW (L"PNG");
        if (pngFormat == 0 || SetClipboardData (pngFormat, pngBlock) == nullptr)
            GlobalFree (pngBlock);
    }
    CloseClipboard();
    // The result follows the bitmap alone; a refused PNG only has its block freed.
    return accepted;
#else
    juce::ignoreUnused (nativeWindowHandle);
    const auto command = ClipboardImage::helperCommand();
    if (command.empty())
        return false;
    const auto png = pngOf (image);
    if (png.isEmpty())
        return false;
    // The helper must read the PNG from standard input and exit within helperTimeoutMs.
    return ProcessLauncher::runWithInput (command, png.getData(), png.getSize(), helperTimeoutMs);
#endif
}

} // namespace kw
