/*
 * Paints the footer as two blocks of text flowed to the width less 36 pixels of margin: the key's
 * lines first, then the legend's. heightFor and paint both go through linesFor, so the height a
 * parent asks for and the lines drawn agree at the same width.
 */
#include "ui/FindingsLegendView.h"

#include "paint/FindingsLegend.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"

namespace kw
{

namespace
{
    constexpr int lineHeight = 17;
}

FindingsLegendView::FindingsLegendView()
{
    setInterceptsMouseClicks (false, false);
}

juce::StringArray FindingsLegendView::linesFor (int width)
{
    const auto font = FindingsLegend::font();
    // 18 pixels of margin on each side; a width under 36 flows into zero width instead of a
    // negative one.
    const auto w = static_cast<float> (juce::jmax (0, width - 36));
    auto lines = paint::flowEntries (font, FindingsLegend::keyEntries(), FindingsLegend::separator(), w);
    lines.addArray (paint::flowEntries (font, FindingsLegend::entries(), FindingsLegend::separator(), w));
    return lines;
}

int FindingsLegendView::heightFor (int width)
{
    // Example: three lines give 30 + 17 × 2 = 64; no lines at all still give 30 because of the
    // jmax.
    return 30 + lineHeight * juce::jmax (0, linesFor (width).size() - 1);
}

void FindingsLegendView::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const int w = getWidth(), h = getHeight();
    g.fillAll (palette.panel);
    g.setColour (palette.edge);
    g.fillRect (0, 0, w, 1);

    auto lines = linesFor (w);
    int keyLines = paint::flowEntries (FindingsLegend::font(), FindingsLegend::keyEntries(), FindingsLegend::separator(),
                                       static_cast<float> (juce::jmax (0, w - 36)))
                       .size();
    // A footer given less room than it asked for keeps the legend and drops the key first.
    const int room = juce::jmax (1, (h - 13) / lineHeight);
    while (lines.size() > room)
    {
        lines.remove (keyLines > 0 ? 0 : lines.size() - 1);
        keyLines = juce::jmax (0, keyLines - 1);
    }

    // The kept lines are centred vertically, and i < keyLines gives the key lines that survived
    // the brighter colour.
    const float top = static_cast<float> (h - lineHeight * lines.size()) / 2.0f;
    for (int i = 0; i < lines.size(); ++i)
        paint::drawTextIn (g, lines[i], FindingsLegend::font(), i < keyLines ? palette.text.withAlpha (0.75f) : palette.dim,
                           { 18.0f, top + static_cast<float> (i * lineHeight), static_cast<float> (w - 36), static_cast<float> (lineHeight) },
                           juce::Justification::centredLeft);
}

} // namespace kw
