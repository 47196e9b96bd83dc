#include "ui/ControlCard.h"

#include "paint/CardPainter.h"
#include "paint/Palette.h"

namespace kw
{

ControlCard::ControlCard (Source source, Action reset, Action label)
    : cardSource (std::move (source))
    , onReset (std::move (reset))
    , onLabel (std::move (label))
{
    const auto& palette = Palette::get();
    for (auto* b : { &labelButton, &resetButton })
    {
        b->setColour (juce::TextButton::buttonColourId, palette.well);
        b->setColour (juce::TextButton::textColourOffId, palette.dim);
        addAndMakeVisible (*b);
    }
    resetButton.setTooltip ("Forget this control's readings and test it again");
    labelButton.setTooltip ("Name this control, e.g. its board reference (RV2) or what it does");
    resetButton.onClick = [this]
    {
        if (onReset)
            onReset();
    };
    labelButton.onClick = [this]
    {
        if (onLabel)
            onLabel();
    };
}

void ControlCard::paint (juce::Graphics& g)
{
    const auto record = cardSource ? cardSource() : ControlRecord{};
    paintCard (g, getLocalBounds(), record, Palette::get(), active, 134);
}

void ControlCard::repaintGraph()
{
    // The graph's well and the fault lines that reach 2 pixels above and below it.
    repaint (12, 100, juce::jmax (0, getWidth() - 24), 64);
}

void ControlCard::resized()
{
    const int w = getWidth(), h = getHeight();
    resetButton.setBounds (w - 66, h - 30, 54, 20);
    labelButton.setBounds (w - 126, h - 30, 54, 20);
}

} // namespace kw
