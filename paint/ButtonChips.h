#pragma once

// Draws buttons, pads and keys as small chips that flow in rows, and measures that flow so the
// window and the picture can size their blocks. Plain functions for the drawing thread.

#include "analysis/RecordTypes.h"
#include "paint/CardPainter.h"
#include "paint/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kw
{

// A button of the layout never heard reads as the cards of such controls do: "not touched" to
// the tester at the window, "not tested" in a picture or report. Measure and paint with the
// same reader.

/** The width of one chip: its name or sub-line, whichever is wider, plus margins; at least 96. */
int buttonChipWidth (const ButtonRecord& record, CardReader reader = CardReader::tester);

/** The height the chip flow takes at a width: rows x 52 - 8, and 0 for no buttons. */
int buttonChipsHeight (const std::vector<ButtonRecord>& records, int width, CardReader reader = CardReader::tester);

/** Draws the chips into an area, flowing from its top-left corner. */
void paintButtonChips (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<ButtonRecord>& records,
                       const Palette& palette, CardReader reader = CardReader::tester);

} // namespace kw
