#include "ui/FindingsLegendView.h"

#include "paint/FindingsLegend.h"
#include "paint/Palette.h"

namespace kw
{

FindingsLegendView::FindingsLegendView()
{
    setInterceptsMouseClicks (false, false);
}

void FindingsLegendView::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const int w = getWidth(), h = getHeight();
    g.fillAll (palette.panel);
    g.setColour (palette.edge);
    g.fillRect (0, 0, w, 1);
    FindingsLegend::paintLine (g, { 18, 0, w - 36, h }, palette);
}

} // namespace kw
