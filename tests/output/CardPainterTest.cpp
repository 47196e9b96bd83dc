/*
 * Renders control cards and button chips into images and checks them pixel by pixel: image size,
 * where the badge, value bar, value strip, encoder tick strip, trace, fault marks and count row
 * fall, and which palette colour each one takes. knob builds a moved, smooth control record, and
 * each test changes a few fields of it; render draws it at the standard width and scale 1 with the
 * screen palette. The probes countNear and countDifferent count the pixels within a tolerance of a
 * colour inside a rectangle, so the fixed coordinates below depend on this card width. The font
 * tests check that the UI and mono faces draw, that the face choice falls back as expected in a
 * child process, and that embedded outlines match the font files.
 */
#include "paint/CardPainter.h"
#include "analysis/Verdicts.h"
#include "paint/PaintText.h"
#include "paint/ButtonChips.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"

#include "PixelProbe.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unistd.h>

using namespace kw;
using namespace kw::test;

namespace
{
const Palette& pal = Palette::get();
// The card width that every fixed probe coordinate assumes. Content is inset 12 on each side,
// leaving cardW - 24 = 344 for bars and strips.
constexpr int cardW = 368;

ControlRecord knob (Verdict v = Verdict::smooth)
{
    ControlRecord r;
    r.title = "CC 7";
    r.device = "Test Device";
    r.kindText = "knob or fader";
    r.finding = "Smooth from end to end";
    r.moved = true;
    r.verdict = v;
    return r;
}

// At scale 1 image pixels equal layout units, so probes can use layout coordinates directly.
juce::Image render (const ControlRecord& r, int width = cardW)
{
    return renderCardImage (r, pal, width, 1.0f);
}
} // namespace

TEST (CardPainter, ImageSizeFollowsWidthScaleAndBeforeRow)
{
    struct Case
    {
        bool before;
        int width;
        float scale;
        int w, h;
    };
    // Width is width times scale and height is cardHeight times scale. 368 at 2 gives 736 by 444
    // (222 * 2) without the before row and 496 (248 * 2) with it. 101 at 1.5 gives 151.5, which
    // becomes 152, by 372.
    const Case cases[] = { { false, 368, 2.0f, 736, 444 }, { true, 368, 2.0f, 736, 496 }, { false, 300, 1.0f, 300, 222 }, { true, 101, 1.5f, 152, 372 } };
    for (const auto& c : cases)
    {
        auto r = knob();
        r.hasBefore = c.before;
        const auto image = renderCardImage (r, PrintPalette::get(), c.width, c.scale);
        EXPECT_EQ (image.getWidth(), c.w) << c.width << " x" << c.scale;
        EXPECT_EQ (image.getHeight(), c.h) << c.width << " x" << c.scale;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "outside the rounded corner stays transparent";
        EXPECT_EQ (image.getPixelAt (c.w / 2, c.h / 2).getAlpha(), 255) << "inside the card is opaque";
    }
    EXPECT_EQ (cardHeight (false), 222);
    EXPECT_EQ (cardHeight (true), 248);
}

TEST (CardPainter, BadgeTakesTheVerdictColour)
{
    struct Case
    {
        Verdict v;
        juce::Colour colour;
    };
    // keepGoing and moveIt share the accent colour. The inner loop skips any pair whose colours
    // lie within 40 of each other, so a shared colour is never counted as wrong.
    const Case cases[] = { { Verdict::keepGoing, pal.accent }, { Verdict::smooth, pal.good }, { Verdict::suspect, pal.warn }, { Verdict::dirty, pal.bad }, { Verdict::moveIt, pal.accent } };
    for (const auto& c : cases)
    {
        const auto image = render (knob (c.v));
        // The badge sits at the top right: its outline and word are drawn in the verdict colour.
        const juce::Rectangle<int> badge{ cardW - 130, 10, 118, 22 };
        // The badge needs more than 40 pixels near its own verdict colour, and each clearly
        // different verdict colour must show under 5 pixels there.
        EXPECT_GT (countNear (image, badge, c.colour, 10), 40) << verdictWord (c.v);
        for (const auto& other : cases)
        {
            if (other.v != c.v && ! near (other.colour, c.colour, 40))
            {
                EXPECT_LT (countNear (image, badge, other.colour, 10), 5) << verdictWord (c.v) << " vs " << verdictWord (other.v);
            }
        }
    }
}

TEST (CardPainter, ValueBarFillsTheFractionOfItsTrackAndIsEmptyWithoutValue)
{
    // The width of the track, which starts at x 12.
    const int I = cardW - 24;
    const auto barEnd = [] (bool hasValue, float norm, int raw)
    {
        auto r = knob();
        r.hasValue = hasValue;
        r.lastNorm = norm;
        r.lastRaw = raw;
        const auto image = render (r);
        // Sample a row in the middle of the bar.
        int lastAccent = 12;
        // Looks along the sampled row for the bar fill, a well-to-accent blend at 0.85, and keeps
        // one past the last filled pixel, so a result of 12 means no fill at all.
        for (int x = 12; x < 12 + I; ++x)
            if (near (image.getPixelAt (x, 60), pal.well.interpolatedWith (pal.accent, 0.85f), 20))
                lastAccent = x + 1;
        return lastAccent;
    };
    // The number keeps a column of its own at the right of the well: a full bar ends short of
    // it, a wider one for a 14-bit control.
    const int full = barEnd (true, 127.0f, 127), fullWide = barEnd (true, 127.0f, 16383);
    // A full bar stops between 24 and 50 pixels short of the track end, leaving room for the
    // number. A raw value of 16383 needs a wider number column, so its full bar is shorter.
    EXPECT_LT (full, 12 + I - 24);
    EXPECT_GT (full, 12 + I - 50);
    EXPECT_LT (fullWide, full);
    // A value of 63.5 out of 127 fills half of the full bar's length, within 3 pixels.
    EXPECT_NEAR (barEnd (true, 63.5f, 64) - 12, (full - 12) / 2, 3);
    // A norm of 500 is clamped to a full bar.
    EXPECT_EQ (barEnd (true, 500.0f, 127), full);
    // A zero value still leaves a stub that ends near x 15.
    EXPECT_NEAR (barEnd (true, 0.0f, 0), 15, 1);
    // Without a value the track stays empty, even though a norm is set.
    EXPECT_EQ (barEnd (false, 100.0f, 100), 12);
}

TEST (CardPainter, StripShowsVisitedAndDeadValuesOnlyOnceMoved)
{
    auto r = knob();
    r.visits[10] = 5;
    r.dead[64] = true;
    r.visits[100] = 1;
    r.dead[100] = true; // visited wins over dead
    // Each of the 128 values gets a cell 344 / 128 = 2.6875 pixels wide. Cell v starts at the
    // ceiling of 12 + v * J and is probed one pixel wide over 8 rows from y 85; value 10, for
    // example, falls at x 39.
    const float J = (cardW - 24) / 128.0f;
    const auto cell = [&] (int v)
    { return juce::Rectangle<int> (static_cast<int> (std::ceil (12 + v * J)), 85, 1, 8); };

    const auto image = render (r);
    // Value 10, visited five times, shows in good and dead value 64 in bad. Value 100 is both
    // visited and dead and must show no bad, and an unvisited value such as 30 keeps the well
    // colour.
    EXPECT_EQ (countNear (image, cell (10), pal.good, 40), 8);
    EXPECT_EQ (countNear (image, cell (64), pal.bad, 10), 8);
    EXPECT_EQ (countNear (image, cell (100), pal.bad, 10), 0);
    EXPECT_EQ (countNear (image, cell (30), pal.well, 6), 8);

    // With moved false the strip shows nothing: visited and dead cells alike keep the well colour.
    r.moved = false;
    const auto still = render (r);
    EXPECT_EQ (countNear (still, cell (10), pal.well, 6), 8);
    EXPECT_EQ (countNear (still, cell (64), pal.well, 6), 8);
}

TEST (CardPainter, EncoderTickStripEndsAtTheRightEdgeAndIsCutTo96)
{
    const int I = cardW - 24;
    // The encoder strip splits the same track into 96 cells of 344 / 96 = 3.58 pixels, and each
    // cell is probed at its centre at y 89.
    const float L = I / 96.0f;
    struct Case
    {
        std::vector<std::int32_t> ticks;
        int accentCells, violetCells;
    };
    // Here a tick of 1 makes an accent cell, while -1 and 0 make violet cells. 200 ticks fill
    // exactly 96 cells, and an empty list colours none.
    const Case cases[] = { { {}, 0, 0 }, { { 1, 1, -1 }, 2, 1 }, { std::vector<std::int32_t> (200, 1), 96, 0 }, { std::vector<std::int32_t> (96, 0), 0, 96 } };
    for (const auto& c : cases)
    {
        auto r = knob();
        r.encoder = true;
        r.recentTicks = c.ticks;
        const auto image = render (r);
        int accentCells = 0, violetCells = 0;
        for (int i = 0; i < 96; ++i)
        {
            const auto px = image.getPixelAt (static_cast<int> (12 + (i + 0.5f) * L), 89);
            accentCells += near (px, pal.accent, 10) ? 1 : 0;
            violetCells += near (px, pal.violet, 10) ? 1 : 0;
        }
        EXPECT_EQ (accentCells, c.accentCells) << c.ticks.size();
        EXPECT_EQ (violetCells, c.violetCells) << c.ticks.size();
        // The last element of the list lands in the rightmost cell, violet for the -1, and the
        // first 1 lands in the third cell from the right.
        if (c.ticks.size() == 3)
        {
            EXPECT_TRUE (near (image.getPixelAt (static_cast<int> (12 + I - 0.5f * L), 89), pal.violet, 10));
            EXPECT_TRUE (near (image.getPixelAt (static_cast<int> (12 + I - 2.5f * L), 89), pal.accent, 10));
        }
    }
}

TEST (CardPainter, BeforeRowAndFindingLineMoveWithTheCardHeight)
{
    auto r = knob (Verdict::dirty);
    // Long runs of a wide letter make the finding and the before text cover most of the probed
    // boxes.
    r.finding = "WWWWWWWWWWWWWWWWWWWW";
    r.beforeText = "WWWWWWWWWW";
    r.beforeHasVerdict = true;
    r.beforeVerdict = Verdict::suspect;

    const auto plain = render (r);
    // Without the before row the finding is drawn at y 190 in the dirty colour, and nothing there
    // takes the suspect colour.
    EXPECT_GT (countNear (plain, { 12, 192, 300, 20 }, pal.bad, 30), 50) << "finding at y 190";
    EXPECT_EQ (countNear (plain, { 60, 192, 240, 18 }, pal.warn, 30), 0);

    // Turning on the before row puts the old text at y 190 in the old verdict's colour. It moves
    // the finding down 26 to y 216, the same 26 by which cardHeight grows (248 - 222).
    r.hasBefore = true;
    const auto before = render (r);
    EXPECT_GT (countNear (before, { 60, 192, 240, 18 }, pal.warn, 30), 30) << "before text in the old verdict's colour";
    EXPECT_GT (countNear (before, { 12, 218, 300, 20 }, pal.bad, 30), 50) << "finding at y 216";

    // Without an old verdict the before text is drawn dim instead of in a verdict colour.
    r.beforeHasVerdict = false;
    const auto unmatched = render (r);
    EXPECT_EQ (countNear (unmatched, { 100, 192, 200, 18 }, pal.warn, 30), 0);
    EXPECT_GT (countNear (unmatched, { 100, 192, 200, 18 }, pal.dim, 30), 30);
}

TEST (CardPainter, LabelIsDrawnOnlyWhenItLeavesRoomBeforeTheBadge)
{
    struct Case
    {
        std::string title;
        bool labelShown;
    };
    // The label is drawn in accent next to the title only when both fit before the badge; a title
    // that fills the row drops the label entirely.
    const Case cases[] = { { "CC 7", true }, { "A very long control title that fills the card", false } };
    for (const auto& c : cases)
    {
        auto r = knob (Verdict::smooth);
        r.title = c.title;
        r.label = "RV2";
        const auto image = render (r);
        const int labelPixels = countNear (image, { 40, 12, 240, 22 }, pal.accent, 12);
        if (c.labelShown)
            EXPECT_GT (labelPixels, 20) << c.title;
        else
            EXPECT_EQ (labelPixels, 0) << c.title;
    }
}

TEST (CardPainter, TraceWithOnlyAStartValueIsOneLineAcrossAndBadDataDoesNotBreakIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto r = knob();
    r.hasStartValue = true;
    r.startValue = 63.5f;
    const auto image = render (r);
    // 0..127 over a box at y 104, height 56: 63.5 lies at y 132.
    const int I = cardW - 24;
    int lit = 0;
    // Probes every fourth column from x 16 to 6 short of the box end, which is 84 columns, and
    // needs (344 - 12) / 4 - 1 = 82 of them lit. A lone start value must therefore draw a line
    // almost all the way across.
    for (int x = 16; x < 14 + I - 6; x += 4)
        lit += countDifferent (image, { x, 128, 1, 9 }, pal.well, 40) > 0 ? 1 : 0;
    EXPECT_GE (lit, (I - 12) / 4 - 1);

    // A zero span, a flat range and non-finite points from a damaged file still draw a card.
    r.span = 0.0f;
    r.trace = { { -100.0f, nan }, { nan, 4.0f }, { -50.0f, 20.0f }, { 0.0f, 100.0f } };
    r.issues = { { nan, nan }, { -50.0f, 20.0f } };
    r.lastNorm = nan;
    r.hasValue = true;
    const auto damaged = render (r);
    // Only the width is checked here: what matters is that rendering finishes and returns a
    // full-sized image.
    EXPECT_EQ (damaged.getWidth(), cardW);

    // The encoder copy keeps the zero span and the NaN fields but has two points of equal value 5
    // and no start value, which is a flat range.
    auto enc = r;
    enc.encoder = true;
    enc.trace = { { -9900.0f, 5.0f }, { -5000.0f, 5.0f } };
    enc.hasStartValue = false;
    const auto flat = render (enc);
    // Equal values still get a graph: a line through the middle of the box (y 132).
    EXPECT_GT (countDifferent (flat, { 100, 129, 200, 7 }, pal.well, 40), 200);
    // Nothing may be drawn in rows 106 to 125, the upper part of the box above the middle line.
    EXPECT_EQ (countDifferent (flat, { 100, 106, 200, 20 }, pal.well, 40), 0);
}

TEST (CardPainter, FaultMarksSitAtTheirTimeAndClampedValue)
{
    auto r = knob();
    // A span of 10000 covers the trace from -10000 to 0, so the issue at -5000 sits halfway
    // across, at x 14 + (344 - 4) / 2 = 184. Its value of 500 lies far above the box's 0 to 127
    // range.
    r.span = 10000.0f;
    r.trace = { { -10000.0f, 0.0f }, { 0.0f, 0.0f } };
    r.issues = { { -5000.0f, 500.0f } };
    const auto image = render (r);
    const int I = cardW - 24;
    const int x = 14 + (I - 4) / 2;
    // The dot is clamped to the top of the box (y 104); the mark line runs the whole height.
    EXPECT_GT (countNear (image, { x - 3, 101, 7, 7 }, pal.bad, 30), 20);
    // The mark line is drawn as a blend of bad over whichever background lies beneath it, card or
    // well, so both blends are counted together.
    EXPECT_GT (countNear (image, { x - 1, 120, 3, 30 }, pal.card.interpolatedWith (pal.bad, 0.55f), 60)
                   + countNear (image, { x - 1, 120, 3, 30 }, pal.well.interpolatedWith (pal.bad, 0.55f), 30),
               25);
}

TEST (CardPainter, CountsColourFaultsNeutralAndZero)
{
    auto r = knob();
    // Only spikes is nonzero, so only that label and its number take warn.
    r.spikes = 3;
    const auto image = render (r);
    // "Spikes" then its number in warn; the other four numbers are zero, in faint.
    EXPECT_GT (countNear (image, { 12, 170, 120, 16 }, pal.warn, 20), 5);
    EXPECT_GT (countNear (image, { 100, 170, cardW - 112, 16 }, pal.faint, 20), 10);

    // For an encoder with no backward ticks and 40 ticks, nothing is warn, and the nonzero tick
    // count shows in the text colour.
    r.encoder = true;
    r.backward = 0;
    r.ticks = 40;
    const auto enc = render (r);
    EXPECT_EQ (countNear (enc, { 12, 170, cardW - 24, 16 }, pal.warn, 20), 0);
    EXPECT_GT (countNear (enc, { 12, 170, cardW - 24, 16 }, pal.text, 30), 5);
}

TEST (CardPainter, TinyAndActiveCardsPaintWithoutLeavingTheirBounds)
{
    // Widths from 0 to just past the 24 of insets must paint without touching any column left of
    // the card's x of 50.
    for (const int w : { 0, 1, 20, 24, 30 })
    {
        // The image starts transparent, so any stray paint shows as a non-transparent pixel.
        juce::Image image (juce::Image::ARGB, 100, 300, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        paintCard (g, { 50, 10, w, 222 }, knob(), pal, true, 134);
        // Only the card's own columns may change.
        EXPECT_EQ (kw::test::countDifferent (image, { 0, 0, 49, 300 }, juce::Colours::transparentBlack, 0), 0) << w;
    }
    juce::Image image (juce::Image::ARGB, cardW, 222, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // The true argument draws the card as active, which shows as an accent outline along its
        // top edge.
        paintCard (g, { 0, 0, cardW, 222 }, knob(), pal, true, 134);
    }
    EXPECT_TRUE (near (image.getPixelAt (cardW / 2, 1), pal.accent, 40)) << "active outline";
}

TEST (ButtonChips, FlowHeightAndWidths)
{
    ButtonRecord cc;
    cc.number = 20;
    cc.status = ButtonStatus::ok;
    ButtonRecord note;
    note.note = true;
    note.number = 60;
    note.status = ButtonStatus::ok;
    // A CC chip is 96 wide, and the colour test below shows chips in a row 8 apart.
    EXPECT_EQ (buttonChipWidth (cc), 96);

    struct Case
    {
        std::vector<ButtonRecord> list;
        int width;
        int height;
    };
    // A single row is 44 high and each extra row adds 52. Two 96-wide chips fit in 200 with their
    // 8 gap, while three wrap to two rows (96). Too narrow a width still gives one chip per row,
    // and 20 note chips in 1520 take two rows.
    const Case cases[] = { { {}, 1000, 0 }, { { cc }, 1000, 44 }, { { cc, cc }, 200, 44 }, { { cc, cc, cc }, 200, 96 }, { { cc }, 10, 44 }, { { cc, cc }, 10, 96 }, { std::vector<ButtonRecord> (20, note), 1520, 96 } };
    for (const auto& c : cases)
        EXPECT_EQ (buttonChipsHeight (c.list, c.width), c.height) << c.list.size() << " at " << c.width;
}

TEST (ButtonChips, ChipsAreDrawnInTheirStatusColour)
{
    struct Case
    {
        ButtonStatus status;
        juce::Colour colour;
    };
    const Case cases[] = { { ButtonStatus::ok, pal.good }, { ButtonStatus::chatter, pal.bad }, { ButtonStatus::held, pal.warn }, { ButtonStatus::pressed, pal.accent } };
    for (const auto& c : cases)
    {
        ButtonRecord b;
        b.status = c.status;
        b.note = true;
        b.number = 61;
        // Filled with the background so the last check can find any paint above the chip box,
        // which starts at y 40.
        auto image = kw::test::filledImage (400, 120, pal.background);
        {
            juce::Graphics g (image);
            paintButtonChips (g, { 12, 40, 376, 80 }, { b, b }, pal);
        }
        const int w = buttonChipWidth (b);
        // Each chip's word starts 12 in from its left edge, and the second chip begins 8 past the
        // end of the first.
        EXPECT_GT (countNear (image, { 24, 45, w - 28, 18 }, c.colour, 20), 20) << buttonStatusWord (c.status);
        EXPECT_GT (countNear (image, { 12 + w + 8 + 12, 45, w - 28, 18 }, c.colour, 20), 20) << "second chip on the same row";
        EXPECT_EQ (countDifferent (image, { 0, 0, 400, 39 }, pal.background, 0), 0);
    }
}

TEST (ButtonChips, AnUntouchedButtonReadsAsTheCardsOfUntouchedControlsDo)
{
    // The tester is told what is not touched yet; a picture or report says what was not tested.
    ButtonRecord untouched;
    untouched.note = true;
    untouched.number = 37;
    untouched.channel = 10;
    untouched.untouched = true;
    ButtonRecord works = untouched;
    works.untouched = false;
    works.status = ButtonStatus::ok;

    struct Case
    {
        CardReader reader;
        const char* cardWord; // the badge of an untouched control's card for the same reader
        const char* chipWord;
    };
    const Case cases[] = { { CardReader::tester, "NOT TOUCHED", "not touched" }, { CardReader::document, "NOT TESTED", "not tested" } };
    for (const auto& c : cases)
    {
        // The paint layer reports each text it draws to drawnTextLog, so words can be checked
        // whole instead of through pixels.
        std::vector<paint::DrawnText> drawn;
        std::function<void (const paint::DrawnText&)> log = [&drawn] (const paint::DrawnText& t)
        { drawn.push_back (t); };
        paint::drawnTextLog = &log;
        auto image = kw::test::filledImage (900, 500, pal.background);
        {
            juce::Graphics g (image);
            paintButtonChips (g, { 12, 12, 876, 100 }, { works, untouched }, pal, c.reader);
            auto card = untouchedControlRecord ("Mixer X", "ch1|cc|22", "CC 22", "Knob or fader", "", 1, false);
            paintCard (g, { 0, 120, 420, cardHeight (false) }, card, pal, false, 0, c.reader);
        }
        // Unhooked before the lambda and the vector it captures go out of scope.
        paint::drawnTextLog = nullptr;

        const auto has = [&drawn] (const juce::String& text)
        {
            return std::any_of (drawn.begin(), drawn.end(), [&] (const paint::DrawnText& t)
                                { return t.text == text; });
        };
        // Whole, not cut short: the chip was measured with the word it is drawn with.
        EXPECT_TRUE (has (juce::String ("ch 10") + paint::dotSeparator() + c.chipWord)) << c.chipWord;
        EXPECT_TRUE (has (juce::String ("ch 10") + paint::dotSeparator() + "works"));
        EXPECT_TRUE (has (c.cardWord)) << c.cardWord;
    }
}

TEST (Fonts, TextIsVisibleInBothFacesAndBoldIsWider)
{
    // Each face must light more than 50 pixels and report the height asked for.
    for (const auto& font : { Fonts::ui (16.0f), Fonts::ui (16.0f, true), Fonts::mono (16.0f) })
    {
        auto image = kw::test::filledImage (200, 30, juce::Colours::black);
        {
            juce::Graphics g (image);
            g.setFont (font);
            g.setColour (juce::Colours::white);
            g.drawText ("Knobwright 123", 0, 0, 200, 30, juce::Justification::centredLeft, false);
        }
        EXPECT_GT (kw::test::countDifferent (image, image.getBounds(), juce::Colours::black, 60), 50) << font.getTypefaceName();
        EXPECT_NEAR (font.getHeight(), 16.0f, 0.01f);
    }
    EXPECT_GT (Fonts::ui (16.0f, true).getStringWidthFloat ("Spikes"), Fonts::ui (16.0f).getStringWidthFloat ("Spikes"));
    // The mono face gives narrow and wide letters the same advance, within half a pixel.
    EXPECT_NEAR (Fonts::mono (16.0f).getStringWidthFloat ("iiii"), Fonts::mono (16.0f).getStringWidthFloat ("WWWW"), 0.5f);

    // Default font requests fall back to our faces rather than to nothing.
    Fonts::installAsDefault();
    auto image = kw::test::filledImage (200, 30, juce::Colours::black);
    {
        juce::Graphics g (image);
        g.setFont (juce::Font (16.0f));
        g.setColour (juce::Colours::white);
        g.drawText ("Default face", 0, 0, 200, 30, juce::Justification::centredLeft, false);
    }
    EXPECT_GT (kw::test::countDifferent (image, image.getBounds(), juce::Colours::black, 60), 50);
}

// Which faces a machine gets is decided once per process, so each case runs in a fresh one.
TEST (Fonts, AnInstalledSegoeUiIsFoundDeepInTheFontFoldersAndOtherwiseTheEmbeddedFacesServe)
{
    // The threadsafe death-test style runs the test binary again for each EXPECT_EXIT, so the
    // child starts with no face choice made yet.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    kw::test::TempFolder fonts ("kw-fonts");
    const auto nested = fonts.folder.getChildFile ("truetype/vendor/windows");
    ASSERT_TRUE (nested.createDirectory());
    // A link back up must not keep the search going round.
    ASSERT_EQ (::symlink (fonts.folder.getFullPathName().toRawUTF8(), nested.getChildFile ("loop").getFullPathName().toRawUTF8()), 0);

    // Runs in the child process. It points the font search path at the temp folder and prints the
    // choice to stderr, then exits with 1 for embedded faces and 0 for system faces; EXPECT_EXIT
    // matches both the exit code and the message.
    const auto facesWith = [&fonts] (const char* what)
    {
        ::setenv ("JUCE_FONT_PATH", fonts.folder.getFullPathName().toRawUTF8(), 1);
        const bool embedded = Fonts::usingEmbeddedFaces();
        std::fprintf (stderr, "%s: %s\n", what, embedded ? "embedded" : "system");
        fonts.folder.deleteRecursively(); // the child process leaves without unwinding
        std::exit (embedded ? 1 : 0);
    };
    // The folder holds only empty nested directories and the loop link, so the search must end and
    // fall back to the embedded faces.
    EXPECT_EXIT (facesWith ("no Segoe UI"), ::testing::ExitedWithCode (1), "no Segoe UI: embedded");

    // Any real face will do under the file name Segoe UI ships as.
    const juce::File noto ("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
    if (! noto.existsAsFile())
        GTEST_SKIP() << "no font file to stand in for Segoe UI";
    // The copy sits three directories deep, so the search must go down that far to find it.
    ASSERT_TRUE (noto.copyFileTo (nested.getChildFile ("SegoeUI.TTF")));
    EXPECT_EXIT (facesWith ("Segoe UI installed"), ::testing::ExitedWithCode (0), "Segoe UI installed: system");
}

// The embedded faces leave out hinting and layout tables the program never uses: every text must
// still come out as the font files draw it.
TEST (Fonts, TheEmbeddedFacesDrawTextAsTheFontFilesDo)
{
    // When the system face is in use, there are no embedded faces to compare.
    if (! Fonts::usingEmbeddedFaces())
        GTEST_SKIP() << "this machine draws with Segoe UI";
    struct Face
    {
        juce::Font embedded;
        const char* file;
    };
    // Letters, digits, punctuation and several non-ASCII characters, so glyphs from many parts of
    // each face are compared.
    const juce::String text = juce::String::fromUTF8 ("Knobwright 0123456789 \xc2\xb7 \xc3\xa9\xc3\xbc\xc3\x9f "
                                                      "\xce\xa9\xce\xbb \xd0\x96\xd0\xb4 \xe2\x80\xa6 (Spikes: 3, Jumps!) #RV2");
    for (const auto& face : { Face{ Fonts::ui (100.0f), "NotoSans-Regular.ttf" }, Face{ Fonts::ui (100.0f, true), "NotoSans-Bold.ttf" },
                              Face{ Fonts::mono (100.0f), "NotoSansMono-Bold.ttf" } })
    {
        const auto file = juce::File ("/usr/share/fonts/truetype/noto").getChildFile (face.file);
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            GTEST_SKIP() << "no " << face.file << " to compare with";
        // The face is built straight from the file's bytes, giving the unaltered face to compare
        // against.
        const juce::Font original (juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize()));
        const auto outline = [&text] (const juce::Font& font)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath (path);
            return path.toString();
        };
        // The path strings hold every glyph outline and position at height 100, so any glyph drawn
        // differently fails.
        EXPECT_EQ (outline (face.embedded), outline (original.withHeight (100.0f))) << face.file;
    }
}
