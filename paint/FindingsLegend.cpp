#include "paint/FindingsLegend.h"

#include "paint/Fonts.h"
#include "paint/PaintText.h"

namespace kw
{

juce::String FindingsLegend::text()
{
    const auto sep = "   " + paint::middleDot() + "   ";
    return "Spike: leapt away and straight back (contact lost for an instant)" + sep + "Jump: stuck, then leapt (dead spot)"
           + sep + "Backstep: kicked backwards mid-sweep" + sep + "Flicker: twitching when left alone" + sep
           + "Hole: a value it never lands on";
}

std::string FindingsLegend::utf8()
{
    return text().toStdString();
}

void FindingsLegend::paintLine (juce::Graphics& g, juce::Rectangle<int> box, const Palette& palette)
{
    paint::drawTextIn (g, text(), Fonts::ui (12.5f), palette.dim, box.toFloat(), juce::Justification::centredLeft);
}

} // namespace kw
