// The fast rounded fill draws what the framework's rounded rectangle draws, clipped or not.
#include "paint/RoundedFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace
{
juce::Image canvas()
{
    juce::Image image (juce::Image::ARGB, 160, 120, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1c2330));
    return image;
}

// The largest difference of any channel of any pixel in the area.
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const auto d : { p.getAlpha() - q.getAlpha(), p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
                most = std::max (most, std::abs (d));
        }
    return most;
}

TEST (RoundedFill, DrawsTheFrameworksRoundedRectangleAndKeepsItUnderAClip)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> shape;
        float corner;
        bool fast; // on whole pixels, with straight ends: filled in parts
    };
    const Case cases[] = {
        { "a well", { 12.0f, 20.0f, 130.0f, 64.0f }, 4.0f, true },
        { "a card face", { 1.0f, 1.0f, 158.0f, 118.0f }, 8.0f, true },
        { "a short bar", { 12.0f, 56.0f, 40.0f, 22.0f }, 4.0f, true },
        { "off the pixel grid", { 12.5f, 20.25f, 100.0f, 40.0f }, 4.0f, false },
        { "too narrow for straight ends", { 20.0f, 20.0f, 8.0f, 40.0f }, 4.0f, false },
    };
    // Repaints that cut through the straight parts: through the middle, across the ends'
    // straight stretches, and beside a corner.
    const juce::Rectangle<int> clips[] = { { 60, 0, 30, 120 }, { 0, 30, 160, 20 }, { 16, 0, 50, 30 }, { 0, 0, 160, 10 } };
    const auto colour = juce::Colour (0xff58a6ff).withAlpha (0.85f);
    const auto fill = [&colour] (juce::Rectangle<float> shape, float corner, std::optional<juce::Rectangle<int>> clip, bool ours)
    {
        auto image = canvas();
        juce::Graphics g (image);
        if (clip)
            g.reduceClipRegion (*clip);
        g.setColour (colour);
        if (ours)
            kw::paint::fillRounded (g, shape, corner);
        else
            g.fillRoundedRectangle (shape, corner);
        return image;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = fill (c.shape, c.corner, std::nullopt, true);
        // The corners' boxes end inside the shape, where the renderer's edge at a clip's side
        // can leave a pixel's coverage one step lighter (two levels of a blended channel).
        EXPECT_LE (largestDifference (whole, fill (c.shape, c.corner, std::nullopt, false), whole.getBounds()), c.fast ? 2 : 0);
        if (! c.fast)
            continue;
        for (const auto& clip : clips)
        {
            SCOPED_TRACE (clip.toString());
            EXPECT_EQ (largestDifference (fill (c.shape, c.corner, clip, true), whole, clip), 0);
        }
    }
}
} // namespace
