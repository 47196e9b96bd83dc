/*
 * Checks the logo three ways: the stored PNG decodes to a 128-pixel picture with clear corners, a
 * dark knob, four coloured pads and a white pointer, and the 256-pixel icon shrinks to about the
 * same picture; the stored PNG matches Logo::draw pixel for pixel, and when it does not a fresh
 * copy is written to the working folder; and the Windows .ico file holds eight images, bitmaps or
 * a PNG, each matching a drawing at its size within a few stray edge pixels. The small helpers
 * read the file's little-endian headers and count the pixels that differ.
 */
#include "output/PngEncoder.h"
#include "paint/Logo.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

using namespace kw;
using namespace kw::test;

TEST (Logo, StoredPngDecodesToTheDescribedPictureAndTheIconMatches)
{
    const auto& bytes = Logo::png();
    ASSERT_GT (bytes.getSize(), 8u);
    // The eight bytes compared are the standard PNG file signature, so a stored file in another
    // format fails here before any decoding.
    EXPECT_EQ (std::memcmp (bytes.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    const auto logo = Logo::image();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 128);
    EXPECT_EQ (logo.getHeight(), 128);
    EXPECT_TRUE (logo.hasAlphaChannel());
    // The four corners and a point near the middle of the top edge lie outside the drawn shape and
    // must be fully transparent.
    for (const auto& corner : { juce::Point<int> (0, 0), { 127, 0 }, { 0, 127 }, { 127, 127 }, { 64, 2 } })
        EXPECT_EQ (logo.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();

    // A point inside the knob must be fully opaque and dark, below 0.3 on JUCE's 0 to 1 brightness
    // scale.
    const auto centre = logo.getPixelAt (70, 74);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_LT (centre.getBrightness(), 0.3f) << "a dark knob";

    // Four pads across the top: orange-red, orange, teal and magenta from left to right.
    const juce::Colour pads[] = { juce::Colour (0xffff4b2b), juce::Colour (0xffff9a1f), juce::Colour (0xff19c2b0), juce::Colour (0xffe0399a) };
    // Each area is x, y, width, height: the middle two pads sit higher and are smaller, and more
    // than 60 pixels in each must be within 12 of its colour as countNear judges it.
    const juce::Rectangle<int> padAreas[] = { { 20, 25, 20, 20 }, { 44, 12, 16, 16 }, { 68, 12, 16, 16 }, { 88, 25, 20, 20 } };
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (countNear (logo, padAreas[i], pads[i], 12), 60) << i;

    // A white pointer on the knob.
    EXPECT_GT (countNear (logo, { 44, 48, 24, 24 }, juce::Colours::white, 20), 10);

    const auto icon = Logo::icon();
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    // The 256-pixel icon is scaled down to the logo's size so the two can be compared point for
    // point; resampling softens edges, hence the loose test below.
    const auto small = icon.rescaled (128, 128, juce::Graphics::highResamplingQuality);
    int differing = 0;
    // Only every fourth pixel each way is sampled, 32 by 32 or 1024 points, and fewer than 30 of
    // them may differ.
    for (int y = 0; y < 128; y += 4)
        for (int x = 0; x < 128; x += 4)
        {
            const auto a = small.getPixelAt (x, y), b = logo.getPixelAt (x, y);
            // A sample differs when its alpha is more than 80 apart, or when the shrunk icon is
            // nearly opaque (above 200) and its colour is not near the logo's within 60; colour
            // under see-through pixels is not compared.
            differing += (std::abs (a.getAlpha() - b.getAlpha()) > 80 || (a.getAlpha() > 200 && ! near (a, b, 60))) ? 1 : 0;
        }
    EXPECT_LT (differing, 30) << "the icon is the same picture";
}

TEST (Logo, TheStoredPngIsTheDrawing)
{
    const auto stored = Logo::image();
    const auto drawnBytes = Logo::drawnPng();
    // The drawing arrives as PNG bytes and is decoded like the stored copy, so both sides are
    // compared as decoded images.
    const auto drawn = juce::ImageFileFormat::loadFrom (drawnBytes.getData(), drawnBytes.getSize());
    ASSERT_TRUE (drawn.isValid());
    ASSERT_EQ (stored.getBounds(), drawn.getBounds());
    int differing = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            differing += stored.getPixelAt (x, y) == drawn.getPixelAt (x, y) ? 0 : 1;
    // Any pixel that differs at all fails; the fresh drawing is written out so it can be copied
    // over the stored one, and the failure message gives the count and the path.
    if (differing > 0)
    {
        // A changed drawing needs its stored copy made again.
        const auto fresh = juce::File::getCurrentWorkingDirectory().getChildFile ("logo-drawn.png");
        fresh.replaceWithData (drawnBytes.getData(), drawnBytes.getSize());
        ADD_FAILURE() << differing << " pixels differ: copy " << fresh.getFullPathName() << " to resources/logo.png";
    }
}

namespace
{
juce::Image drawnAt (int size)
{
    // The image starts cleared to transparent, so pixels the logo leaves undrawn read as alpha 0,
    // as they do in the stored files.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    Logo::draw (g, static_cast<float> (size));
    return image;
}

int readU16 (const juce::MemoryBlock& b, size_t at)
{
    // Reads two bytes little-endian, low byte first, as ICO and bitmap headers store them: bytes
    // 0x10 0x00 give 16. Each byte is cast to uint8 first so a char above 127 is not
    // sign-extended.
    return static_cast<int> (static_cast<juce::uint8> (b[at]) | (static_cast<juce::uint8> (b[at + 1]) << 8));
}

juce::int64 readU32 (const juce::MemoryBlock& b, size_t at)
{
    // Two little-endian 16-bit halves, the low one first, make the 32-bit value; it is returned as
    // int64 so the sum offset + length below cannot overflow.
    return static_cast<juce::int64> (static_cast<juce::uint32> (readU16 (b, at)) | (static_cast<juce::uint32> (readU16 (b, at + 2)) << 16));
}

/** Pixels of a 32-bit icon bitmap (header, colour rows bottom first, then the 1-bit mask) that
    differ from the drawing, or -1 when the bitmap's header or length is not that of one. */
// Anti-aliased edges come out a level or two apart from one compiler (or optimisation) to the
// next; a changed drawing moves far more than that.
bool nearlyTheSame (juce::Colour a, juce::Colour b)
{
    // Each channel, alpha included, may be at most 6 levels apart.
    const auto near = [] (juce::uint8 p, juce::uint8 q)
    { return std::abs ((int) p - (int) q) <= 6; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
           && near (a.getAlpha(), b.getAlpha());
}

// A few edge pixels may round further apart than that; a changed drawing changes far more than
// one pixel in a hundred.
int strayEdgePixels (int size)
{
    // Integer division: size 16 allows 2 pixels, 48 allows 23 and 256 allows 655.
    return size * size / 100;
}

// Counts the pixels of the 32-bit bitmap found at offset at that differ from the drawing, or
// returns -1 when its header or length is not that of such a bitmap at the drawing's size.
int differingBitmapPixels (const juce::MemoryBlock& bytes, size_t at, size_t length, const juce::Image& drawn)
{
    const int size = drawn.getWidth();
    // Mask rows hold one bit a pixel, padded to whole 32-bit words: 16 or 20 pixels take 4 bytes,
    // 40 pixels take 8.
    const auto maskRow = static_cast<size_t> ((size + 31) / 32 * 4);
    // The header must be 40 bytes long and give the width, twice the height (colour and mask rows
    // counted together), one plane, 32 bits a pixel and no compression; for size 16 the length
    // must be 40 + 1024 + 64 = 1128.
    if (length != 40 + static_cast<size_t> (size * size * 4) + maskRow * static_cast<size_t> (size) || readU32 (bytes, at) != 40
        || readU32 (bytes, at + 4) != size || readU32 (bytes, at + 8) != 2 * size || readU16 (bytes, at + 12) != 1
        || readU16 (bytes, at + 14) != 32 || readU32 (bytes, at + 16) != 0)
        return -1;
    const auto* p = static_cast<const juce::uint8*> (bytes.getData()) + at + 40;
    const auto* mask = p + size * size * 4;
    int differing = 0;
    for (int row = 0; row < size; ++row)
        for (int x = 0; x < size; ++x)
        {
            // Rows are stored bottom first, so stored row 0 is the drawing's last row.
            const int y = size - 1 - row;
            const auto* px = p + (row * size + x) * 4;
            // Each stored pixel is blue, green, red, alpha in that order.
            const auto stored = juce::Colour (px[2], px[1], px[0], px[3]);
            // Mask bits run from the high bit of each byte: pixel x is bit 0x80 >> (x % 8) of byte
            // x / 8 in its row.
            const bool masked = (mask[static_cast<size_t> (row) * maskRow + static_cast<size_t> (x / 8)] & (0x80 >> (x % 8))) != 0;
            const auto wanted = drawn.getPixelAt (x, y);
            // A pixel also counts as differing when the mask marks it transparent but its alpha is
            // not 0, or the other way round.
            differing += (nearlyTheSame (stored, wanted) && masked == (stored.getAlpha() == 0)) ? 0 : 1;
        }
    return differing;
}
} // namespace

TEST (Logo, TheStoredWindowsIconIsTheDrawingInTheSizesWindowsShows)
{
    // The Windows build cannot draw its icon while it cross-compiles, so it takes this stored file.
    const auto file = juce::File (KW_SOURCE_DIR).getChildFile ("resources/knobwright.ico");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    ASSERT_GT (bytes.getSize(), 6u);
    // The ICO header is a reserved word of 0, type 1, then the image count.
    EXPECT_EQ (readU16 (bytes, 0), 0);
    EXPECT_EQ (readU16 (bytes, 2), 1) << "an icon, not a cursor";

    // Small icons, title bars and lists at 100 to 200 % scaling, then Explorer's large views.
    const int sizes[] = { 16, 20, 24, 32, 40, 48, 64, 256 };
    // The count must match the listed sizes, and the 16-byte directory entries must all fit after
    // the 6-byte header.
    ASSERT_EQ (readU16 (bytes, 4), static_cast<int> (std::size (sizes)));
    ASSERT_GE (bytes.getSize(), 6 + 16 * std::size (sizes));

    const juce::String remake = "the drawing changed: make the file again with "
                                "`cmake --build build --target knobwright_windows_icon`";
    // The images are expected packed right after the directory, 6 + 16 × 8 = 134 bytes in.
    auto expectedOffset = static_cast<juce::int64> (6 + 16 * std::size (sizes));
    for (size_t i = 0; i < std::size (sizes); ++i)
    {
        const int size = sizes[i];
        const auto entry = 6 + 16 * i;
        SCOPED_TRACE (size);
        // Width and height are single bytes, so 256 is stored as 0, which size % 256 gives.
        EXPECT_EQ (static_cast<juce::uint8> (bytes[entry]), size % 256) << "0 stands for 256";
        EXPECT_EQ (static_cast<juce::uint8> (bytes[entry + 1]), size % 256);
        // Each entry must claim one plane and 32 bits a pixel.
        EXPECT_EQ (readU16 (bytes, entry + 4), 1);
        EXPECT_EQ (readU16 (bytes, entry + 6), 32);
        const auto length = readU32 (bytes, entry + 8), offset = readU32 (bytes, entry + 12);
        ASSERT_EQ (offset, expectedOffset) << "images follow one another";
        ASSERT_LE (offset + length, static_cast<juce::int64> (bytes.getSize()));
        expectedOffset += length;

        const auto drawn = drawnAt (size);
        const auto at = static_cast<size_t> (offset);
        // Sizes below 256 are checked as bitmaps with their mask; the 256-pixel image is decoded
        // as an image file below.
        if (size < 256)
        {
            const auto differingPixels = differingBitmapPixels (bytes, at, static_cast<size_t> (length), drawn);
            EXPECT_GE (differingPixels, 0) << "not a 32-bit bitmap of the size";
            // A -1 already fails the check above; otherwise at most one pixel in a hundred may
            // differ.
            EXPECT_LE (differingPixels, strayEdgePixels (size)) << remake;
            continue;
        }
        // Compared as both come out of a PNG, which keeps unpremultiplied colour.
        const auto stored = juce::ImageFileFormat::loadFrom (bytes.begin() + at, static_cast<size_t> (length));
        // Encoding the drawing and decoding it again puts it through the same conversion the
        // stored PNG goes through when it is loaded.
        const auto drawnBytes = PngEncoder::encode (drawn, 9);
        const auto wanted = juce::ImageFileFormat::loadFrom (drawnBytes.getData(), drawnBytes.getSize());
        ASSERT_EQ (stored.getBounds(), wanted.getBounds()) << "a PNG of the size";
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differing += nearlyTheSame (stored.getPixelAt (x, y), wanted.getPixelAt (x, y)) ? 0 : 1;
        EXPECT_LE (differing, strayEdgePixels (size)) << remake;
    }
    // After the loop expectedOffset marks the end of the last image, which must also be the end of
    // the file.
    EXPECT_EQ (expectedOffset, static_cast<juce::int64> (bytes.getSize())) << "nothing after the last image";
}
