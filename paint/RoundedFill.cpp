#include "paint/RoundedFill.h"

#include <cmath>

namespace kw::paint
{
namespace
{
    // The part of a rounded rectangle (shaped as the framework shapes one) that lies in the
    // corner-sized box at one of its corners: the corner's arc, run in the direction the whole
    // shape runs it, closed along the box's inner sides. Inside that box it gives the same pixels
    // as the whole shape, from one curve instead of four.
    juce::Path cornerOf (juce::Rectangle<float> r, float corner, bool atRight, bool atBottom)
    {
        const float k = corner * 0.45f; // the framework's control-point distance for its arcs
        const float x = r.getX(), y = r.getY(), x2 = r.getRight(), y2 = r.getBottom();
        juce::Path p;
        if (! atRight && ! atBottom)
        {
            p.startNewSubPath (x, y + corner);
            p.cubicTo (x, y + k, x + k, y, x + corner, y);
            p.lineTo (x + corner, y + corner);
        }
        else if (atRight && ! atBottom)
        {
            p.startNewSubPath (x2 - corner, y);
            p.cubicTo (x2 - k, y, x2, y + k, x2, y + corner);
            p.lineTo (x2 - corner, y + corner);
        }
        else if (atRight && atBottom)
        {
            p.startNewSubPath (x2, y2 - corner);
            p.cubicTo (x2, y2 - k, x2 - k, y2, x2 - corner, y2);
            p.lineTo (x2 - corner, y2 - corner);
        }
        else
        {
            p.startNewSubPath (x + corner, y2);
            p.cubicTo (x + k, y2, x, y2 - k, x, y2 - corner);
            p.lineTo (x + corner, y2 - corner);
        }
        p.closeSubPath();
        return p;
    }
} // namespace

// Filled as its straight middle and its two rounded ends, each end drawn with the clip narrowed
// to its band: the large middle takes the renderer's fast rectangle path instead of an edge table
// the size of the whole shape. Used where the bands meet on whole pixels, so no row is blended
// twice.
void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    const float top = r.getY() + corner, bottom = r.getBottom() - corner;
    if (bottom - top < 2.0f || top != std::floor (top) || bottom != std::floor (bottom)
        || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.fillRoundedRectangle (r, corner);
        return;
    }
    g.fillRect (juce::Rectangle<float> (r.getX(), top, r.getWidth(), bottom - top));
    for (const auto band : { juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), top - r.getY()),
                             juce::Rectangle<float> (r.getX(), bottom, r.getWidth(), r.getBottom() - bottom) })
    {
        // The ends' straight stretch is a rectangle too. Only the corners take the shape, so a
        // clip that cuts the stretch (a repaint of part of a well) leaves its pixels as they
        // were: the renderer can shade a shape's last pixel before a clip edge one level off.
        const float from = r.getX() + corner, to = r.getRight() - corner;
        if (to - from >= 1.0f && from == std::floor (from) && to == std::floor (to))
        {
            g.fillRect (band.withLeft (from).withRight (to));
            const bool atBottom = band.getY() > r.getY();
            for (const bool atRight : { false, true })
            {
                const auto box = atRight ? band.withLeft (to) : band.withRight (from);
                juce::Graphics::ScopedSaveState saved (g);
                if (g.reduceClipRegion (box.getSmallestIntegerContainer()))
                    g.fillPath (cornerOf (r, corner, atRight, atBottom));
            }
            continue;
        }
        // An end outside the clip would still build the whole shape's edge table.
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (band.getSmallestIntegerContainer()))
            g.fillRoundedRectangle (r, corner);
    }
}

} // namespace kw::paint
