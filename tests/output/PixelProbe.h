#pragma once

// Helpers for tests that look at rendered pixels.

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace kw::test
{

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels in an area (image coordinates) whose colour is near the given one, alpha ignored
    except that fully transparent pixels never count. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() > 0 && near (c, colour, tolerance))
                ++n;
        }
    return n;
}

/** Pixels in an area that differ from the given colour by more than the tolerance. */
inline int countDifferent (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const bool sameAlpha = std::abs (c.getAlpha() - colour.getAlpha()) <= tolerance;
            if (! sameAlpha || (c.getAlpha() > 0 && ! near (c, colour, tolerance)))
                ++n;
        }
    return n;
}

/** An opaque image filled with one colour. */
inline juce::Image filledImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

} // namespace kw::test
