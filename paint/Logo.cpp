/*
 * Draws the logo in a 128-unit square scaled to the requested size, and supplies it as PNG bytes
 * or as images. draw paints the pads, ticks, knob and buttons in that order, so later parts lie
 * over earlier ones. png holds the bytes built into the program, and image decodes them. drawnPng
 * and icon instead run draw afresh, at 128 and 256 pixels.
 */
#include "paint/Logo.h"

#include "KwLogoData.h"

#include <cmath>

namespace kw
{
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Angles turn clockwise from straight up because y grows downward: 0 degrees lies radius above
    // the centre, 90 degrees lies radius to its right.
    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float degreesFromUp)
    {
        const float a = degreesFromUp * pi / 180.0f;
        return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
    }

    juce::Colour graded (const juce::Colour* stops, int numStops, float t)
    {
        // t is clamped to 0..1 and spread over numStops - 1 segments. With 3 stops and t = 0.75,
        // pos is 1.5, giving a half-and-half mix of stops 1 and 2.
        const float pos = juce::jlimit (0.0f, 1.0f, t) * static_cast<float> (numStops - 1);
        // Capping at numStops - 2 makes t = 1 land on the last stop instead of indexing one past
        // it.
        const int i = juce::jmin (static_cast<int> (pos), numStops - 2);
        return stops[i].interpolatedWith (stops[i + 1], pos - static_cast<float> (i));
    }
} // namespace

void Logo::draw (juce::Graphics& g, float size)
{
    juce::Graphics::ScopedSaveState saved (g);
    // Every coordinate below is in the 128-unit square; a size of 256 doubles each one.
    g.addTransform (juce::AffineTransform::scale (size / 128.0f));

    const juce::Point<float> centre{ 64.0f, 68.0f };
    const juce::Colour orangeRed (0xffff4b2b), orange (0xffff9a1f), teal (0xff19c2b0), magenta (0xffe0399a);

    // Four pads on an arc above the knob, each turned to follow the arc.
    const juce::Colour padColours[] = { orangeRed, orange, teal, magenta };
    const float padAngles[] = { -42.0f, -14.0f, 14.0f, 42.0f };
    for (int i = 0; i < 4; ++i)
    {
        const auto c = onCircle (centre, 50.0f, padAngles[i]);
        juce::Path pad;
        pad.addRoundedRectangle (-8.5f, -8.5f, 17.0f, 17.0f, 4.0f);
        // The pad is built around the origin, so the rotation turns it in place before the
        // translation moves it onto the arc 50 units from the centre.
        pad.applyTransform (juce::AffineTransform::rotation (padAngles[i] * pi / 180.0f).translated (c));
        g.setColour (padColours[i]);
        g.fillPath (pad);
    }

    // Short tick marks around the knob, graded from teal through orange to magenta.
    const juce::Colour tickStops[] = { teal, orange, magenta };
    constexpr int numTicks = 11;
    for (int i = 0; i < numTicks; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (numTicks - 1);
        // Eleven ticks span 270 degrees, from -135 to 135 in 27-degree steps, leaving the bottom
        // of the ring open.
        const float angle = -135.0f + 270.0f * t;
        g.setColour (graded (tickStops, 3, t));
        g.drawLine (juce::Line<float> (onCircle (centre, 27.5f, angle), onCircle (centre, 33.0f, angle)), 3.0f);
    }

    // The knob: a dark disc with a lighter rim and a white pointer.
    const auto knob = juce::Rectangle<float> (44.0f, 44.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a424e), centre.x, centre.y - 22.0f, juce::Colour (0xff161a20),
                                             centre.x, centre.y + 22.0f, false));
    g.fillEllipse (knob);
    g.setColour (juce::Colour (0xff4b5563));
    g.drawEllipse (knob.reduced (0.75f), 1.5f);
    juce::Path pointer;
    pointer.startNewSubPath (onCircle (centre, 5.0f, -35.0f));
    pointer.lineTo (onCircle (centre, 18.0f, -35.0f));
    g.setColour (juce::Colours::white);
    g.strokePath (pointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A crescent of round buttons below, shading from orange to magenta.
    const juce::Colour buttonStops[] = { orange, orangeRed, magenta };
    constexpr int numButtons = 5;
    for (int i = 0; i < numButtons; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (numButtons - 1);
        // Button angles run from 232 down to 128 degrees in 26-degree steps, a crescent below the
        // centre 45 units out.
        const auto c = onCircle (centre, 45.0f, 232.0f - 104.0f * t);
        g.setColour (graded (buttonStops, 3, t));
        g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (c));
    }
}

const juce::MemoryBlock& Logo::png()
{
    static const juce::MemoryBlock bytes (KwLogoData::logo_png, static_cast<size_t> (KwLogoData::logo_pngSize));
    return bytes;
}

juce::MemoryBlock Logo::drawnPng()
{
    juce::Image image (juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
    {
        // The inner scope ends this Graphics before the image is written out.
        juce::Graphics g (image);
        draw (g, 128.0f);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::Image Logo::image()
{
    const auto& bytes = png();
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

juce::Image Logo::icon()
{
    // The image is created cleared, so whatever draw leaves unpainted stays transparent.
    juce::Image image (juce::Image::ARGB, 256, 256, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g, 256.0f);
    return image;
}

} // namespace kw
