/*
 * Buttons, pads and keys are laid out as chips in rows. flowChips is the one layout walk used both
 * to measure (buttonChipsHeight) and to draw (paintButtonChips), so a height taken at a width
 * matches what is drawn in an area of that width. The reader has to be the same in both calls,
 * because it changes the sub-line text and so each chip's width.
 */
#include "paint/ButtonChips.h"

#include "analysis/ButtonTest.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"

#include <algorithm>

namespace kw
{
namespace
{
    using paint::drawTextIn;

    juce::String chipName (const ButtonRecord& r)
    {
        return fromUtf8 (buttonTitle (r));
    }

    juce::String chipSubLine (const ButtonRecord& r, CardReader reader)
    {
        const auto untouched = reader == CardReader::document ? "not tested" : "not touched";
        return "ch " + juce::String (r.channel) + paint::dotSeparator()
               + (r.untouched ? juce::String (untouched) : fromUtf8 (buttonStatusWord (r.status)));
    }

    /** Walks the chip flow: calls place (record, chipWidth, x, y) for each chip and returns the
        number of rows used. */
    template <typename Place>
    int flowChips (const std::vector<ButtonRecord>& records, juce::Rectangle<int> area, CardReader reader, Place&& place)
    {
        // One or more records always take at least one row; no records take none.
        int x = area.getX(), y = area.getY(), rows = records.empty() ? 0 : 1;
        bool firstInRow = true;
        for (const auto& r : records)
        {
            const int d = buttonChipWidth (r, reader);
            // The first chip in a row is never wrapped, so a chip wider than the area stays on its
            // own row and runs past the right edge.
            if (! firstInRow && x + d > area.getRight())
            {
                x = area.getX();
                // Rows are 52 pixels apart: a chip about 44 high plus an 8-pixel gap.
                y += 52;
                ++rows;
            }
            place (r, d, x, y);
            firstInRow = false;
            // Each chip is followed by an 8-pixel gap; the wrap test above leaves the trailing gap
            // out.
            x += d + 8;
        }
        return rows;
    }
} // namespace

int buttonChipWidth (const ButtonRecord& r, CardReader reader)
{
    const float sub = Fonts::ui (11.5f).getStringWidthFloat (chipSubLine (r, reader));
    const float name = Fonts::ui (13.0f, true).getStringWidthFloat (chipName (r));
    return static_cast<int> (std::max (std::max (sub, name) + 24.0f, 96.0f));
}

int buttonChipsHeight (const std::vector<ButtonRecord>& records, int width, CardReader reader)
{
    if (records.empty())
        return 0;
    // Only x and the area's width matter for counting rows, so a zero-height area and a place that
    // does nothing are enough.
    const int rows = flowChips (records, { 0, 0, width, 0 }, reader, [] (const ButtonRecord&, int, int, int) {});
    // The last row's gap is left out: two rows give 2 × 52 − 8 = 96.
    return rows * 52 - 8;
}

void paintButtonChips (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<ButtonRecord>& records,
                       const Palette& p, CardReader reader)
{
    const auto nameFont = Fonts::ui (13.0f, true);
    const auto subFont = Fonts::ui (11.5f);
    flowChips (records, area, reader, [&] (const ButtonRecord& r, int d, int xi, int yi)
               {
        // A picture drawn a band at a time draws only the chips in its band.
        if (! g.clipRegionIntersects ({ xi, yi, d + 1, 45 }))
            return;
        const auto x = static_cast<float> (xi), y = static_cast<float> (yi), w = static_cast<float> (d);
        // A button of the layout never heard is drawn quietly: nothing to judge yet.
        const auto colour = r.untouched ? p.faint : p.statusColour (r.status);
        const juce::Rectangle<float> box { x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), 43.0f };
        g.setColour (p.card);
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (colour.withAlpha (0.6f));
        g.drawRoundedRectangle (box, 7.0f, 1.0f);
        drawTextIn (g, chipName (r), nameFont, colour, { x + 12.0f, y + 5.0f, w - 16.0f, 18.0f },
                    juce::Justification::centredLeft);
        // The sub-line stays dim for a chip that passed or was never touched, and takes the status
        // colour otherwise.
        drawTextIn (g, chipSubLine (r, reader), subFont, r.status == ButtonStatus::ok || r.untouched ? p.dim : colour,
                    { x + 12.0f, y + 23.0f, w - 16.0f, 16.0f }, juce::Justification::centredLeft); });
}

} // namespace kw
