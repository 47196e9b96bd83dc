/*
 * Lays out and draws the whole test as one tall picture through a single routine, layOut, which
 * measures when given no context and paints when given one. Heights and band edges therefore come
 * from the same steps as the drawing. compose and heightOf only measure, and bandEdges measures
 * while collecting rows that are safe to cut at. drawRows paints one band by clipping a context to
 * it and lets layOut stop once it is past the clip. make measures first, then draws the whole
 * image as a single band.
 */
#include "output/TestPicture.h"

#include "analysis/Summaries.h"
#include "analysis/Text.h"
#include "output/PngEncoder.h"
#include "paint/ButtonChips.h"
#include "paint/CardPainter.h"
#include "paint/FindingsLegend.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifndef KW_SITE_NAME
// Shown at the right of the header; the build may define KW_SITE_NAME to replace it.
#define KW_SITE_NAME "Knobwright reports"
#endif

namespace kw
{
namespace
{

    /** The running layout of the picture. Without a context it only measures. */
    struct Composer
    {
        // Null while measuring: row and block then only work out sizes and paint nothing.
        juce::Graphics* g;
        float x, contentWidth;
        // The top of the next row; row does not move it, so each caller adds its own pitch after a
        // row.
        int y;
        std::vector<int>* cuts = nullptr; // rows with nothing drawn across them, when asked

        void cutAt (int row) const
        {
            // Only rows strictly below the last recorded cut are kept, so the list stays ascending
            // with no duplicates. Row 0 is never a cut. For example, with cuts {500}, cutAt (500)
            // or cutAt (420) adds nothing.
            if (cuts != nullptr && row > 0 && (cuts->empty() || row > cuts->back()))
                cuts->push_back (row);
        }

        void row (const juce::String& text, const juce::Font& font, juce::Colour colour, int height) const
        {
            // A band of the picture away from the row skips it (with room for glyphs that reach
            // beyond their line).
            if (g != nullptr && g->clipRegionIntersects ({ 0, y - height, static_cast<int> (2 * x + contentWidth), 3 * height }))
                paint::drawTextIn (*g, text, font, colour,
                                   { x, static_cast<float> (y), contentWidth, static_cast<float> (height) },
                                   juce::Justification::centredLeft);
        }

        /** Lays out wrapped text at the current y; returns its height rounded up. */
        int block (const juce::String& text, const juce::Font& font, juce::Colour colour) const
        {
            // The text wraps by word at contentWidth. It is laid out even when measuring, so
            // measuring and drawing give the same height.
            juce::AttributedString attributed;
            attributed.setWordWrap (juce::AttributedString::byWord);
            attributed.setJustification (juce::Justification::topLeft);
            attributed.append (text, font, colour);
            juce::TextLayout layout;
            layout.createLayout (attributed, contentWidth);
            // Rounded up so the next row starts below the last line: a height of 57.3 becomes 58.
            const auto height = static_cast<int> (std::ceil (layout.getHeight()));
            if (g != nullptr)
                layout.draw (*g, { x, static_cast<float> (y), contentWidth, static_cast<float> (height) });
            return height;
        }
    };
} // namespace

juce::String TestPicture::linkWithoutScheme (const juce::String& url)
{
    return url.contains ("://") ? url.fromFirstOccurrenceOf ("://", false, false) : url;
}

int TestPicture::compose (juce::Graphics* g, const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                          int width)
{
    // With no cuts and stopBelowClip false, layOut runs to the end and returns the full height
    // even when g is clipped.
    return layOut (g, record, before, logo, width, nullptr, false);
}

std::vector<int> TestPicture::bandEdges (const TestRecord& record, const TestRecord* before, const juce::Image& logo)
{
    std::vector<int> cuts;
    // Measured at pictureWidth and clamped to 1..maxHeight, exactly as heightOf does, so the last
    // edge equals make()'s height.
    const auto height = juce::jlimit (1, maxHeight, layOut (nullptr, record, before, logo, pictureWidth, &cuts, false));
    // Cuts at or past the clamped height would lie outside the image, so they are dropped; the
    // height itself then closes the list as the last band's bottom.
    cuts.erase (std::remove_if (cuts.begin(), cuts.end(), [height] (int row)
                                { return row >= height; }),
                cuts.end());
    cuts.push_back (height);
    return cuts;
}

int TestPicture::layOut (juce::Graphics* g, const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                         int width, std::vector<int>* cuts, bool stopBelowClip)
{
    // A band of the picture stops once the layout has passed its lower edge: what follows
    // cannot reach it (the height it returns then is of no use).
    const auto clipBottom = g != nullptr ? g->getClipBounds().getBottom() : 0;
    // The 40-pixel margin allows for shapes and glyphs that reach above their row. This is checked
    // only between sections, so a section that has started is laid out in full.
    const auto pastTheBand = [&] (int y)
    { return stopBelowClip && g != nullptr && y > clipBottom + 40; };

    const auto& p = Palette::get();
    // A 40-pixel margin on each side: at 1600 wide the content is 1520 wide.
    const int contentWidth = width - 80;
    Composer c{ g, 40.0f, static_cast<float> (contentWidth), 40, cuts };
    // The separator between the parts of one line of text.
    const auto sep = "   " + paint::middleDot() + "   ";

    // 1. Header: its space is the same whether or not it is drawn.
    if (g != nullptr)
    {
        if (logo.isValid())
            g->drawImage (logo, { 40.0f, 40.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred);
        paint::drawTextIn (*g, "Knobwright", Fonts::ui (18.0f, true), p.dim,
                           { 92.0f, 40.0f, static_cast<float> (contentWidth), 40.0f }, juce::Justification::centredLeft);
        paint::drawTextIn (*g, juce::String::fromUTF8 (KW_SITE_NAME), Fonts::ui (15.0f), p.dim,
                           { 40.0f, 40.0f, static_cast<float> (contentWidth), 40.0f }, juce::Justification::centredRight);
    }
    // The header is 40 high at y 40, and layout resumes at 102 whether or not it was drawn, so
    // measured and drawn layouts stay in step.
    c.y = 40 + 62;

    // 2-5. Title, date, outcome and summary.
    c.row (fromUtf8 (titleOf (record)), Fonts::ui (34.0f, true), p.text, 44);
    // Each row advances y by a fixed step a little larger than its height, which leaves the gap
    // below it.
    c.y += 46;

    auto date = "Tested " + fromUtf8 (dateTextOf (record));
    // The devices are appended only when the controller name is not blank and the list of devices
    // is not empty.
    if (fromUtf8 (record.controller).trim().isNotEmpty() && ! record.devices.empty())
        date += sep + fromUtf8 (joined (record.devices));
    if (! record.layout.empty())
        date += sep + "Layout: " + fromUtf8 (record.layout);
    c.row (date, Fonts::ui (16.0f), p.dim, 22);
    c.y += 34;

    const auto results = tally (record);
    c.row (fromUtf8 (headlineWithNoteOf (results)), Fonts::ui (24.0f, true), p.severityColour (severityOf (outcomeOf (results))),
           30);
    c.y += 32;

    c.row (fromUtf8 (summaryOf (record)), Fonts::ui (16.0f), p.dim, 22);
    c.y += 34;

    // 6-8. Link, comparison and notes.
    if (! record.reportUrl.empty())
    {
        auto link = "Report a buyer can check: " + linkWithoutScheme (fromUtf8 (record.reportUrl));
        if (! record.testCode.empty())
            link += sep + "Test code " + fromUtf8 (record.testCode);
        c.row (link, Fonts::ui (17.0f, true), p.accent, 24);
        c.y += 32;
    }

    if (before != nullptr)
    {
        c.row ("Compared with the test on " + fromUtf8 (dateTextOf (*before)) + ": each card shows how it did before.",
               Fonts::ui (16.0f), p.accent, 22);
        c.y += 32;
    }

    const auto notes = fromUtf8 (record.notes).trim();
    if (notes.isNotEmpty())
    {
        c.row ("NOTES", Fonts::ui (13.0f, true), p.dim, 18);
        c.y += 22;
        // The wrapped height of the notes plus 14 pixels of space below them.
        c.y += c.block (notes, Fonts::ui (16.0f), p.text) + 14;
    }

    c.y += 8;

    if (pastTheBand (c.y))
        return c.y;

    // 10. Cards in four columns, all at the before height when comparing.
    if (! record.controls.empty())
    {
        // Four columns with three 16-pixel gaps between them: (1520 - 48) / 4 = 368 pixels per
        // card.
        const int cardWidth = (contentWidth - 48) / 4;
        // Every card gets the same height, chosen by whether a comparison is shown.
        const int h = cardHeight (before != nullptr);
        const int pitch = h + 16;
        const auto n = record.controls.size();
        if (g != nullptr)
        {
            const auto clip = g->getClipBounds();
            for (size_t i = 0; i < n; ++i)
            {
                // Column i % 4, row i / 4. For example, i = 5 is column 1 at x 40 + 384 = 424, one
                // pitch below c.y.
                const juce::Rectangle<int> box{ 40 + static_cast<int> (i % 4) * (cardWidth + 16),
                                                c.y + static_cast<int> (i / 4) * pitch, cardWidth, h };
                // Only cards that meet the clip are painted, so a band draws just the cards it
                // overlaps.
                if (box.intersects (clip))
                    paintCard (*g, box, record.controls[i], p, false, 0, CardReader::document);
            }
        }
        // ceil(n / 4) rows, so n = 9 gives 3. The count is capped at maxHeight so a huge number of
        // controls cannot overflow the int arithmetic below.
        const auto rows = static_cast<int> (std::min<size_t> ((n + 3) / 4, static_cast<size_t> (maxHeight)));
        // Cuts in the gaps above, between and below the rows of cards.
        c.cutAt (c.y - 4);
        // Row r ends at c.y + r * pitch - 16 and row r + 1 starts at c.y + r * pitch, so the cut
        // sits in the middle of the 16-pixel gap. Cuts stop at maxHeight.
        for (int r = 1; r <= rows && c.y + r * pitch - 8 < maxHeight; ++r)
            c.cutAt (c.y + r * pitch - 8);
        c.y += rows * pitch + 10;
    }

    if (pastTheBand (c.y))
        return c.y;

    // 11. Buttons, pads and keys.
    if (! record.buttons.empty())
    {
        c.row ("Buttons, pads and keys", Fonts::ui (20.0f, true), p.text, 28);
        c.y += 36;
        const int D = buttonChipsHeight (record.buttons, contentWidth, CardReader::document);
        if (g != nullptr)
            paintButtonChips (*g, { 40, c.y, contentWidth, D }, record.buttons, p, CardReader::document);
        // Cuts in the gaps above, between and below the rows of chips (52 apart, 44 high).
        c.cutAt (c.y - 4);
        // Each chip row is 44 high and the next starts 52 below it, so a cut at the next top - 4
        // falls in the middle of the 8-pixel gap.
        for (int top = c.y + 52; top < c.y + D + 8 && top < maxHeight; top += 52)
            c.cutAt (top - 4);
        c.y += D + 22;
        // This lies within the 22 pixels added below the chips.
        c.cutAt (c.y - 11);
    }

    if (pastTheBand (c.y))
        return c.y;

    // 12-13. Untested kinds and the legend.
    if (! record.untested.empty())
        c.y += c.block ("Heard but not tested: " + fromUtf8 (joined (record.untested, ",  ")), Fonts::ui (14.0f), p.dim) + 12;

    // The legend always comes last; the 40 added after it is the bottom margin, and the total is
    // the height returned.
    c.y += c.block (FindingsLegend::text(), Fonts::ui (13.0f), p.dim) + 40;
    return c.y;
}

juce::Image TestPicture::make (const TestRecord& record, const TestRecord* before, const juce::Image& logo)
{
    const int height = heightOf (record, before, logo);
    // The pixels are not cleared here, because drawRows fills the background.
    juce::Image image (juce::Image::RGB, pictureWidth, height, false, juce::SoftwareImageType());
    // The whole picture is drawn as one band, from row 0 to the height.
    drawRows (image, 0, height, record, before, logo);
    return image;
}

int TestPicture::heightOf (const TestRecord& record, const TestRecord* before, const juce::Image& logo)
{
    return juce::jlimit (1, maxHeight, compose (nullptr, record, before, logo, pictureWidth));
}

void TestPicture::drawRows (juce::Image& image, int top, int bottom, const TestRecord& record, const TestRecord* before,
                            const juce::Image& logo)
{
    juce::Graphics g (image);
    // An empty band, such as top >= bottom, leaves no clip region; then nothing is drawn, not even
    // the background.
    if (! g.reduceClipRegion (0, top, image.getWidth(), bottom - top))
        return;
    g.fillAll (Palette::get().background);
    // stopBelowClip is true, so layout ends soon after the band's lower edge.
    layOut (&g, record, before, logo, image.getWidth(), nullptr, true);
}

juce::String TestPicture::defaultFileName (const TestRecord& record)
{
    // A start time that is zero or negative falls back to the current time.
    const auto started = record.started > 0 ? juce::Time (record.started) : juce::Time::getCurrentTime();
    auto name = fromUtf8 (titleOf (record)) + " test " + started.formatted ("%Y-%m-%d %H%M");
    // Colons, slashes and backslashes each become "-" before createLegalFileName runs, so they
    // still separate the parts of the date and title.
    name = name.replaceCharacters (":/\\", "---");
    name = juce::File::createLegalFileName (name).trim();
    return name + ".png";
}

bool TestPicture::writePng (const juce::Image& image, const juce::File& file)
{
    const auto png = PngEncoder::encode (image);
    // Empty PNG data counts as failure, and then no file is written.
    return ! png.isEmpty() && writeBytesSafely (file, png.getData(), png.getSize());
}

} // namespace kw
