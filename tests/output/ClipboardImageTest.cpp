/*
 * Checks the bytes that copyImageToClipboard and its helpers produce. packedBitmap writes a
 * 40-byte header followed by 32-bit pixels, with rows bottom-up in blue, green, red order and
 * translucent pixels unpremultiplied and made opaque. With an X display and the clipboard helper,
 * or on Windows, the clipboard is read back and compared byte for byte with PngEncoder's output
 * and the packed bitmap. The remaining tests cover how ProcessLauncher feeds data to a helper
 * process and a PNG encode and decode round trip.
 */
#include "output/ClipboardImage.h"
#include "output/PngEncoder.h"
#include "output/ProcessLauncher.h"

#include <gtest/gtest.h>

#include <cstring>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace kw;

namespace
{
// Reads a little-endian 32-bit value, the byte order in which the header fields are stored.
juce::uint32 u32At (const juce::MemoryBlock& b, size_t offset)
{
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + offset;
    return static_cast<juce::uint32> (p[0]) | (static_cast<juce::uint32> (p[1]) << 8) | (static_cast<juce::uint32> (p[2]) << 16)
           | (static_cast<juce::uint32> (p[3]) << 24);
}

juce::uint16 u16At (const juce::MemoryBlock& b, size_t offset)
{
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + offset;
    return static_cast<juce::uint16> (p[0] | (p[1] << 8));
}

juce::MemoryBlock pngOf (const juce::Image& image)
{
    return PngEncoder::encode (image);
}
} // namespace

TEST (ClipboardImage, PackedBitmapHasTheHeaderAndBottomUpBgrRows)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int w, h;
    };
    // The cases are an RGB image, a single ARGB pixel and a larger ARGB image; every pixel's
    // colour is built from its x and y.
    const Case cases[] = { { juce::Image::RGB, 3, 2 }, { juce::Image::ARGB, 1, 1 }, { juce::Image::ARGB, 5, 4 } };
    for (const auto& c : cases)
    {
        juce::Image image (c.format, c.w, c.h, true, juce::SoftwareImageType());
        // Every pixel gets its own colour so row order and channel order both show.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (10 + x), static_cast<juce::uint8> (100 + y), static_cast<juce::uint8> (200 + x + y)));

        const auto dib = ClipboardImage::packedBitmap (image);
        // 40 header bytes plus 4 per pixel, even for RGB input, so 3 by 2 gives 64 bytes.
        ASSERT_EQ (dib.getSize(), 40u + static_cast<size_t> (c.w * c.h * 4));
        // The header holds size 40, width, height, one plane, 32 bits per pixel, compression 0 and
        // the image byte size, followed by four zero fields from offset 24 to 36.
        EXPECT_EQ (u32At (dib, 0), 40u);
        EXPECT_EQ (u32At (dib, 4), static_cast<juce::uint32> (c.w));
        EXPECT_EQ (u32At (dib, 8), static_cast<juce::uint32> (c.h)) << "positive: rows run bottom-up";
        EXPECT_EQ (u16At (dib, 12), 1);
        EXPECT_EQ (u16At (dib, 14), 32);
        EXPECT_EQ (u32At (dib, 16), 0u);
        EXPECT_EQ (u32At (dib, 20), static_cast<juce::uint32> (c.w * c.h * 4));
        for (size_t off = 24; off < 40; off += 4)
            EXPECT_EQ (u32At (dib, off), 0u) << off;

        const auto* px = static_cast<const juce::uint8*> (dib.getData()) + 40;
        for (int row = 0; row < c.h; ++row)
            for (int x = 0; x < c.w; ++x)
            {
                // Stored row 0 is the image's bottom row, so row r holds image y = h - 1 - r. In
                // each pixel byte 0 is blue (200 + x + y), byte 1 green, byte 2 red and byte 3
                // alpha.
                const int y = c.h - 1 - row;
                const auto* p = px + (row * c.w + x) * 4;
                EXPECT_EQ (p[0], 200 + x + y) << x << "," << y;
                EXPECT_EQ (p[1], 100 + y) << x << "," << y;
                EXPECT_EQ (p[2], 10 + x) << x << "," << y;
                EXPECT_EQ (p[3], 255);
            }
    }

    // An empty image gives no bytes, and copying one reports failure.
    EXPECT_TRUE (ClipboardImage::packedBitmap (juce::Image()).isEmpty());
    EXPECT_FALSE (copyImageToClipboard (juce::Image(), nullptr));
}

TEST (ClipboardImage, TranslucentPixelsAreWrittenUnpremultipliedAndOpaque)
{
    juce::Image image (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    // Colour 200, 100, 50 at alpha 128. JUCE ARGB images store it premultiplied, and the bitmap
    // must recover the straight channels within 2, with alpha forced to 255.
    image.setPixelAt (0, 0, juce::Colour (static_cast<juce::uint8> (200), 100, 50, static_cast<juce::uint8> (128)));
    const auto dib = ClipboardImage::packedBitmap (image);
    ASSERT_EQ (dib.getSize(), 44u);
    const auto* p = static_cast<const juce::uint8*> (dib.getData()) + 40;
    EXPECT_NEAR (p[0], 50, 2);
    EXPECT_NEAR (p[1], 100, 2);
    EXPECT_NEAR (p[2], 200, 2);
    EXPECT_EQ (p[3], 255);
}

TEST (ClipboardImage, PngPutOnTheX11ClipboardReadsBackIdentical)
{
    // Runs only when the clipboard helper command is the X one that the read-back below also uses.
    const auto command = ClipboardImage::helperCommand();
    if (command.empty() || command.front() != "xclip")
        GTEST_SKIP() << "needs an X display and xclip";

    juce::Image image (juce::Image::RGB, 300, 120, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff101317));
        g.setColour (juce::Colour (0xff4aa3ff));
        g.fillEllipse (10.0f, 10.0f, 200.0f, 90.0f);
    }
    ASSERT_TRUE (copyImageToClipboard (image, nullptr));

    juce::ChildProcess reader;
    // Reads the clipboard back as PNG with the same helper, taking 8 KB at a time until the output
    // ends.
    ASSERT_TRUE (reader.start (juce::StringArray{ "xclip", "-o", "-selection", "clipboard", "-t", "image/png" },
                               juce::ChildProcess::wantStdOut));
    juce::MemoryOutputStream readBack;
    char buffer[8192];
    for (;;)
    {
        const int n = reader.readProcessOutput (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        readBack.write (buffer, static_cast<size_t> (n));
    }
    reader.waitForProcessToFinish (10000);
    EXPECT_EQ (readBack.getMemoryBlock(), pngOf (image)) << "the clipboard holds exactly our PNG";

    const auto decoded = juce::ImageFileFormat::loadFrom (readBack.getData(), readBack.getDataSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 300);
    // Point 110, 55 is the centre of the ellipse, so the decoded pixel must be exactly the fill
    // colour.
    EXPECT_EQ (decoded.getPixelAt (110, 55), juce::Colour (0xff4aa3ff));
}

#if JUCE_WINDOWS
namespace
{
// Copies the global block of one clipboard format into memory; a format that is absent gives an
// empty block. The clipboard must already be open.
juce::MemoryBlock clipboardBytes (UINT format)
{
    juce::MemoryBlock bytes;
    if (auto handle = GetClipboardData (format))
    {
        if (const auto* p = GlobalLock (handle))
        {
            bytes.append (p, GlobalSize (handle));
            GlobalUnlock (handle);
        }
    }
    return bytes;
}
} // namespace

TEST (ClipboardImage, BitmapAndPngPutOnTheWindowsClipboardReadBackIdentical)
{
    juce::Image image (juce::Image::ARGB, 301, 121, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff101317));
        // A half-transparent fill, so the unpremultiplying step is checked on the real clipboard
        // as well.
        g.setColour (juce::Colour (0x804aa3ff));
        g.fillEllipse (10.0f, 10.0f, 200.0f, 90.0f);
    }
    ASSERT_TRUE (copyImageToClipboard (image, nullptr));

    ASSERT_NE (OpenClipboard (nullptr), 0);
    const auto dib = clipboardBytes (CF_DIB);
    // The PNG format has no fixed identifier and is looked up by its registered name.
    const auto png = clipboardBytes (RegisterClipboardFormatW (L"PNG"));
    CloseClipboard();

    // Global blocks may be rounded up in size: what counts is the bytes that were put there.
    const auto expectedDib = ClipboardImage::packedBitmap (image);
    ASSERT_GE (dib.getSize(), expectedDib.getSize());
    EXPECT_EQ (std::memcmp (dib.getData(), expectedDib.getData(), expectedDib.getSize()), 0);

    const auto expectedPng = pngOf (image);
    ASSERT_GE (png.getSize(), expectedPng.getSize());
    EXPECT_EQ (std::memcmp (png.getData(), expectedPng.getData(), expectedPng.getSize()), 0);
}
#else // the helpers below are POSIX programs
TEST (ProcessLauncher, RunWithInputReportsTheExitCodeAndSurvivesAHelperThatStopsReading)
{
    // 4 MB of input, more than a pipe normally buffers, so writing blocks unless the helper keeps
    // reading.
    const std::string big (4 * 1024 * 1024, 'x');
    struct Case
    {
        std::vector<std::string> command;
        bool ok;
    };
    const Case cases[] = {
        { { "sh", "-c", "cat > /dev/null" }, true },
        { { "sh", "-c", "cat > /dev/null; exit 3" }, false },
        { { "true" }, false }, // exits without reading: a failure, and no SIGPIPE ends the test
        { { "/nonexistent/program" }, false },
        { {}, false },
    };
    for (const auto& c : cases)
    {
        // Success needs the helper to take all the input and exit with 0: exiting 0 without
        // reading, exiting 3, a missing program and an empty command all fail.
        const bool ok = ProcessLauncher::runWithInput (c.command, big.data(), big.size(), 20000);
        EXPECT_EQ (ok, c.ok) << (c.command.empty() ? "(empty)" : c.command.back());
    }
    // A helper that never reads and never exits is stopped at the time-out.
    EXPECT_FALSE (ProcessLauncher::runWithInput ({ "sleep", "30" }, big.data(), big.size(), 300));
    // isOnPath finds a program by name through the search path.
    EXPECT_TRUE (ProcessLauncher::isOnPath ("sh"));
    EXPECT_FALSE (ProcessLauncher::isOnPath ("no-such-program-here"));
}
#endif

TEST (PngEncoder, EncodedImagesDecodeToTheSamePixels)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int w, h;
        int level;
    };
    // Large images span many batches of rows; random pixels hardly compress at all.
    const Case cases[] = { { juce::Image::RGB, 1, 1, 3 }, { juce::Image::RGB, 97, 33, 1 }, { juce::Image::ARGB, 50, 20, 9 }, { juce::Image::ARGB, 3, 200, 3 }, { juce::Image::ARGB, 700, 700, 3 }, { juce::Image::RGB, 1000, 500, 2 }, { juce::Image::RGB, 1000, 500, 6 } };
    // A fixed seed, so every run gets the same random pixels.
    juce::Random random (42);
    for (const auto& c : cases)
    {
        juce::Image image (c.format, c.w, c.h, true, juce::SoftwareImageType());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                // Opaque or fully clear pixels, so premultiplying loses nothing.
                const auto alpha = c.format == juce::Image::RGB || random.nextBool() ? 255 : 0;
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())).withAlpha (static_cast<juce::uint8> (alpha)));
            }
        // The level passes through to compression, and levels from 1 to 9 must all round-trip.
        const auto png = PngEncoder::encode (image, c.level);
        const auto back = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        ASSERT_TRUE (back.isValid()) << c.w << "x" << c.h;
        ASSERT_EQ (back.getWidth(), c.w);
        ASSERT_EQ (back.getHeight(), c.h);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                const auto a = image.getPixelAt (x, y), b = back.getPixelAt (x, y);
                // Alpha must match everywhere, but colour is compared only where the pixel is not
                // fully clear, because a clear premultiplied pixel keeps no colour.
                wrong += (a.getAlpha() != b.getAlpha() || (a.getAlpha() > 0 && a.getARGB() != b.getARGB())) ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0) << c.w << "x" << c.h;
    }
    // An empty image encodes to nothing, and writing one to a stream reports failure.
    EXPECT_TRUE (PngEncoder::encode (juce::Image()).isEmpty());
    juce::MemoryOutputStream out;
    EXPECT_FALSE (PngEncoder::write (juce::Image(), out));
}
