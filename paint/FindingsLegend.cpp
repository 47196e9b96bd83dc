/*
 * Builds the findings legend from fixed entry strings: text() and utf8() join the entries with a
 * spaced middle dot, and paintLine flows the same entries to the box width at the legend font and
 * draws only the first line, dimmed and left-aligned.
 */
#include "paint/FindingsLegend.h"

#include "paint/Fonts.h"
#include "paint/PaintText.h"

namespace kw
{

juce::StringArray FindingsLegend::entries()
{
    // Order here is the order shown; text(), utf8() and paintLine all read this list.
    return { "Spike: leapt away and straight back (contact lost for an instant)", "Jump: stuck, then leapt (dead spot)",
             "Backstep: kicked backwards mid-sweep", "Flicker: twitching when left alone", "Hole: a value it never lands on" };
}

juce::StringArray FindingsLegend::keyEntries()
{
    // These key entries are kept apart from entries(), so they never reach text() or paintLine.
    return { "MOVE IT: not moved enough yet", "KEEP GOING: reach both ends, sweep again", "SMOOTH: no faults",
             "SUSPECT: one small fault, test again", "DIRTY: clear faults", "Blue border: moving now",
             "Green strip: values reached, red: dead spots", "Red marks: where a fault happened" };
}

juce::String FindingsLegend::separator()
{
    return "   " + paint::middleDot() + "   ";
}

juce::String FindingsLegend::text()
{
    return entries().joinIntoString (separator());
}

std::string FindingsLegend::utf8()
{
    return text().toStdString();
}

juce::Font FindingsLegend::font()
{
    return Fonts::ui (12.5f);
}

void FindingsLegend::paintLine (juce::Graphics& g, juce::Rectangle<int> box, const Palette& palette)
{
    // The box width is the flow limit; when no line comes back nothing is drawn.
    const auto lines = paint::flowEntries (font(), entries(), separator(), static_cast<float> (box.getWidth()));
    if (lines.isEmpty())
        return;
    // Whole entries first: an entry that does not fit is left out rather than cut mid-way, unless
    // it is the only one.
    paint::drawTextIn (g, lines[0], font(), palette.dim, box.toFloat(), juce::Justification::centredLeft);
}

} // namespace kw
