#include "paint/Logo.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kw;
using namespace kw::test;

TEST (Logo, StoredPngDecodesToTheDescribedPictureAndTheIconMatches)
{
    const auto& bytes = Logo::png();
    ASSERT_GT (bytes.getSize(), 8u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    const auto logo = Logo::image();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 128);
    EXPECT_EQ (logo.getHeight(), 128);
    EXPECT_TRUE (logo.hasAlphaChannel());
    for (const auto& corner : { juce::Point<int> (0, 0), { 127, 0 }, { 0, 127 }, { 127, 127 }, { 64, 2 } })
        EXPECT_EQ (logo.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();

    const auto centre = logo.getPixelAt (70, 74);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_LT (centre.getBrightness(), 0.3f) << "a dark knob";

    // Four pads across the top: orange-red, orange, teal and magenta from left to right.
    const juce::Colour pads[] = { juce::Colour (0xffff4b2b), juce::Colour (0xffff9a1f), juce::Colour (0xff19c2b0), juce::Colour (0xffe0399a) };
    const juce::Rectangle<int> padAreas[] = { { 20, 25, 20, 20 }, { 44, 12, 16, 16 }, { 68, 12, 16, 16 }, { 88, 25, 20, 20 } };
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (countNear (logo, padAreas[i], pads[i], 12), 60) << i;

    // A white pointer on the knob.
    EXPECT_GT (countNear (logo, { 44, 48, 24, 24 }, juce::Colours::white, 20), 10);

    const auto icon = Logo::icon();
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    const auto small = icon.rescaled (128, 128, juce::Graphics::highResamplingQuality);
    int differing = 0;
    for (int y = 0; y < 128; y += 4)
        for (int x = 0; x < 128; x += 4)
        {
            const auto a = small.getPixelAt (x, y), b = logo.getPixelAt (x, y);
            differing += (std::abs (a.getAlpha() - b.getAlpha()) > 80 || (a.getAlpha() > 200 && ! near (a, b, 60))) ? 1 : 0;
        }
    EXPECT_LT (differing, 30) << "the icon is the same picture";
}

TEST (Logo, TheStoredPngIsTheDrawing)
{
    const auto stored = Logo::image();
    const auto drawnBytes = Logo::drawnPng();
    const auto drawn = juce::ImageFileFormat::loadFrom (drawnBytes.getData(), drawnBytes.getSize());
    ASSERT_TRUE (drawn.isValid());
    ASSERT_EQ (stored.getBounds(), drawn.getBounds());
    int differing = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            differing += stored.getPixelAt (x, y) == drawn.getPixelAt (x, y) ? 0 : 1;
    if (differing > 0)
    {
        // A changed drawing needs its stored copy made again.
        const auto fresh = juce::File::getCurrentWorkingDirectory().getChildFile ("logo-drawn.png");
        fresh.replaceWithData (drawnBytes.getData(), drawnBytes.getSize());
        ADD_FAILURE() << differing << " pixels differ: copy " << fresh.getFullPathName() << " to resources/logo.png";
    }
}
