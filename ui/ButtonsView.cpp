/*
 * Paints the test's button records as chips in the area under a fixed 18-point heading, using the
 * shared palette and fonts.
 */
#include "ui/ButtonsView.h"

#include "paint/ButtonChips.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"

namespace kw
{

ButtonsView::ButtonsView()
{
    // Neither the view nor its children take clicks.
    setInterceptsMouseClicks (false, false);
}

void ButtonsView::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const int w = getWidth(), h = getHeight();
    g.setFont (Fonts::ui (18.0f, true));
    g.setColour (palette.text);
    g.drawText ("Buttons, pads and keys", juce::Rectangle<int> (12, 6, w - 24, 26), juce::Justification::centredLeft, true);
    paintButtonChips (g, { 12, 40, w - 24, h - 40 }, records, palette);
}

} // namespace kw
