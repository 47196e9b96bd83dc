// A trace drawn as one span per pixel column: each column's span must reach exactly the lowest
// and highest value the step line through every reading covers there, neighbouring spans must
// join, and the painted graph must show every column's extremes and every fault mark.
#include "paint/TraceColumns.h"
#include "paint/CardPainter.h"
#include "paint/Palette.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace kw;
using namespace kw::test;

namespace
{
struct Extent
{
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    void take (float v)
    {
        low = std::min (low, v);
        high = std::max (high, v);
    }
};

// The values the step line through every reading covers in each pixel column, walked segment by
// segment: from the start value (if any) at the left edge, a horizontal run at the held value to
// the next reading's column, a vertical move there, and the last value held to the right edge.
// Readings outside the box are taken into its outer columns.
std::map<int, Extent> coverage (const std::vector<TracePoint>& points, bool hasStart, float start, float span,
                                float width, float ppu)
{
    std::map<int, Extent> columns;
    const int n = (int) std::ceil ((double) width * ppu - 1.0e-3);
    const double scale = (double) width * ppu / span;
    bool started = hasStart;
    float held = start;
    int column = 0;
    if (hasStart)
        columns[0].take (start);
    for (const auto& p : points)
    {
        if (! std::isfinite (p.time) || ! std::isfinite (p.value))
            continue;
        const int c = (int) std::clamp (std::floor (((double) span + p.time) * scale), 0.0, (double) (n - 1));
        if (started)
            for (auto k = std::min (column, c); k <= std::max (column, c); ++k)
                columns[k].take (held);
        columns[c].take (p.value);
        started = true;
        held = p.value;
        column = c;
    }
    if (started)
        for (int k = column; k < n; ++k)
            columns[k].take (held);
    return columns;
}

// The lowest and highest value the spans reach in each column.
std::map<int, Extent> spanCoverage (const std::vector<TraceSpan>& spans)
{
    std::map<int, Extent> columns;
    for (const auto& s : spans)
        for (int k = s.firstColumn; k <= s.lastColumn; ++k)
        {
            columns[k].take (s.low);
            columns[k].take (s.high);
        }
    return columns;
}

std::vector<TracePoint> noisy (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (0.0f, 127.0f);
    std::vector<TracePoint> t;
    for (int i = 0; i < n; ++i)
        t.push_back ({ -10000.0f + 10000.0f * (float) i / (float) n, value (random) });
    return t;
}

std::vector<TracePoint> sweep (int n)
{
    std::vector<TracePoint> t;
    for (int i = 0; i < n; ++i)
    {
        const int phase = i % 254;
        t.push_back ({ -10000.0f + 10000.0f * (float) i / (float) n, (float) (phase < 127 ? phase : 253 - phase) });
    }
    return t;
}

struct Case
{
    const char* name;
    std::vector<TracePoint> trace;
    float span, width, ppu;
    bool hasStart = false;
    float start = 0.0f;
    bool forwards = true; // readings in time order
};

// A knob resting at 64 with a spike of a single reading and a jump (stuck, then a leap), each
// narrower than a pixel, among 8000 readings.
std::vector<TracePoint> restingWithSpikeAndJump()
{
    std::vector<TracePoint> t;
    for (int i = 0; i < 8000; ++i)
    {
        float v = 64.0f;
        if (i == 2001)
            v = 127.0f; // the spike: away and straight back
        if (i >= 5000 && i < 5003)
            v = 40.0f; // stuck a moment
        if (i >= 5003)
            v = 100.0f; // then leapt
        t.push_back ({ -10000.0f + 1.25f * (float) i, v });
    }
    return t;
}

std::vector<Case> cases()
{
    auto backwards = noisy (3000, 7);
    std::reverse (backwards.begin() + 1000, backwards.begin() + 2000); // a damaged file
    auto withNaN = noisy (2000, 8);
    for (size_t i = 0; i < withNaN.size(); i += 97)
        withNaN[i].value = std::numeric_limits<float>::quiet_NaN();
    withNaN[500].time = std::numeric_limits<float>::infinity();
    auto outside = noisy (300, 9);
    outside.insert (outside.begin(), { -30000.0f, 5.0f });
    outside.push_back ({ 4000.0f, 120.0f });

    return {
        { "8000 random readings in 420 px", noisy (8000, 1), 10000.0f, 420.0f, 1.0f },
        { "8000 random readings at 2x", noisy (8000, 2), 10000.0f, 420.0f, 2.0f },
        { "a fast sweep", sweep (8000), 10000.0f, 300.0f, 1.0f },
        { "a spike and a jump among 8000 readings", restingWithSpikeAndJump(), 10000.0f, 413.0f, 1.0f },
        { "fewer readings than columns, from a start value", noisy (150, 3), 10000.0f, 420.0f, 1.0f, true, 12.0f },
        { "a 20 s span at a 1.5 scale", noisy (8000, 4), 20000.0f, 1552.0f, 1.5f },
        { "a start value and no readings", {}, 10000.0f, 420.0f, 1.0f, true, 100.0f },
        { "readings before and after the box", outside, 10000.0f, 420.0f, 1.0f, false, 0.0f, false },
        { "times going backwards", backwards, 10000.0f, 420.0f, 1.0f, false, 0.0f, false },
        { "not-a-number readings", withNaN, 10000.0f, 420.0f, 1.0f },
        { "a narrow box", noisy (500, 5), 10000.0f, 3.0f, 1.0f },
    };
}

TEST (TraceColumns, EachColumnSpansExactlyTheExtremesOfTheFullLine)
{
    for (const auto& c : cases())
    {
        const auto spans = traceColumnSpans (c.trace, c.hasStart, c.start, c.span, c.width, c.ppu);
        const auto full = coverage (c.trace, c.hasStart, c.start, c.span, c.width, c.ppu);
        const auto got = spanCoverage (spans);

        ASSERT_EQ (got.size(), full.size()) << c.name;
        for (const auto& [column, extent] : full)
        {
            const auto found = got.find (column);
            ASSERT_NE (found, got.end()) << c.name << ", column " << column;
            EXPECT_EQ (found->second.low, extent.low) << c.name << ", column " << column;
            EXPECT_EQ (found->second.high, extent.high) << c.name << ", column " << column;
        }
        if (! full.empty())
        {
            EXPECT_EQ (full.rbegin()->first, traceColumnCount (c.width, c.ppu) - 1) << c.name << ": the line reaches the right edge";
        }
    }
}

TEST (TraceColumns, SpansRunLeftToRightJoinedAndFewerThanTheColumns)
{
    for (const auto& c : cases())
    {
        if (! c.forwards)
            continue;
        const auto spans = traceColumnSpans (c.trace, c.hasStart, c.start, c.span, c.width, c.ppu);
        const int columns = traceColumnCount (c.width, c.ppu);
        EXPECT_LE ((int) spans.size(), columns) << c.name;
        for (size_t i = 0; i < spans.size(); ++i)
        {
            EXPECT_LE (spans[i].firstColumn, spans[i].lastColumn) << c.name;
            EXPECT_LE (spans[i].low, spans[i].high) << c.name;
            if (i == 0)
                continue;
            const auto &a = spans[i - 1], &b = spans[i];
            EXPECT_EQ (b.firstColumn, a.lastColumn + 1) << c.name << ", span " << i;
            // Joined: each span shares a value with the one before it (the value held between them).
            EXPECT_LE (std::max (a.low, b.low), std::min (a.high, b.high)) << c.name << ", span " << i;
        }
    }

    // A held value over many columns is one span; a reading that repeats it changes nothing.
    const std::vector<TracePoint> steady{ { -9000.0f, 30.0f }, { -5000.0f, 30.0f }, { -1000.0f, 90.0f } };
    const auto spans = traceColumnSpans (steady, true, 30.0f, 10000.0f, 100.0f, 1.0f);
    ASSERT_EQ (spans.size(), 3u);
    EXPECT_EQ (spans[0], (TraceSpan{ 0, 89, 30.0f, 30.0f }));
    EXPECT_EQ (spans[1], (TraceSpan{ 90, 90, 30.0f, 90.0f }));
    EXPECT_EQ (spans[2], (TraceSpan{ 91, 99, 90.0f, 90.0f }));

    for (const float bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // No usable span or width: everything falls into one column; nothing crashes.
        const auto one = traceColumnSpans (noisy (300, 12), false, 0.0f, bad, 420.0f, 1.0f);
        ASSERT_EQ (one.size(), 2u);
        EXPECT_EQ (one[0].lastColumn, 0);
        EXPECT_EQ (one[1].firstColumn, 1);
        EXPECT_EQ (one[1].lastColumn, 419) << "the last value is held to the right edge";
        EXPECT_EQ (one[1].low, one[1].high);
        const auto narrow = traceColumnSpans (noisy (300, 12), false, 0.0f, 10000.0f, bad, 1.0f);
        ASSERT_EQ (narrow.size(), 1u);
        EXPECT_EQ (narrow[0].lastColumn, 0);
        EXPECT_TRUE (traceColumnSpans ({}, false, 0.0f, 10000.0f, 420.0f, 1.0f).empty());
    }
}

// The highest and lowest row in each column where the graph's line shows.
std::vector<std::pair<int, int>> columnInk (const juce::Image& image, juce::Rectangle<int> box, juce::Colour ink)
{
    std::vector<std::pair<int, int>> rows;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int x = box.getX(); x < box.getRight(); ++x)
    {
        int top = -1, bottom = -1;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            if (near (data.getPixelColour (x, y), ink, 60))
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        rows.push_back ({ top, bottom });
    }
    return rows;
}

TEST (TraceColumns, PaintedGraphShowsEveryColumnsExtremesAndEveryMark)
{
    const auto& pal = Palette::get();
    const juce::Rectangle<float> box{ 10.0f, 10.0f, 400.0f, 56.0f };
    struct Picture
    {
        const char* name;
        std::vector<TracePoint> trace;
        float scale;
    };
    const Picture pictures[] = { { "random readings", noisy (8000, 21), 1.0f },
                                 { "random readings at 2x", noisy (8000, 22), 2.0f },
                                 { "a spike and a jump", restingWithSpikeAndJump(), 1.0f },
                                 { "a spike and a jump at 1.5x", restingWithSpikeAndJump(), 1.5f } };
    for (const auto& picture : pictures)
    {
        const float scale = picture.scale;
        ControlRecord r;
        r.moved = true;
        r.span = 10000.0f;
        r.trace = picture.trace;
        for (int k = 0; k < 12; ++k)
            r.issues.push_back ({ -9500.0f + 800.0f * (float) k, (float) ((k * 37) % 128) });

        const int w = (int) std::ceil (420 * scale), h = (int) std::ceil (76 * scale);
        auto painted = filledImage (w, h, pal.well);
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (scale));
            paintTrace (g, box, 0.0f, 127.0f, r, pal);
        }

        // What every column must show, from every reading: its lowest and highest value, the line
        // 1.6 pixels thick, in device pixels.
        const auto full = coverage (r.trace, false, 0.0f, r.span, box.getWidth(), scale);
        const auto yOf = [&] (float v)
        { return (box.getY() + box.getHeight() - v / 127.0f * box.getHeight()) * scale; };
        const int left = (int) std::lround (box.getX() * scale);
        const auto ink = columnInk (painted, { left, (int) (box.getY() * scale) - 2, (int) (box.getWidth() * scale), (int) (box.getHeight() * scale) + 4 }, pal.accent);

        // Fault dots lie over the line in the columns around each mark.
        const auto underADot = [&] (int column)
        {
            for (const auto& issue : r.issues)
                if (std::abs ((float) column - (10000.0f + issue.time) / 10000.0f * box.getWidth() * scale) < 4.5f * scale + 1.0f)
                    return true;
            return false;
        };
        int checked = 0;
        for (const auto& [column, extent] : full)
        {
            if (column >= (int) ink.size() || underADot (column))
                continue;
            const float top = yOf (extent.high) - 0.8f * scale, bottom = yOf (extent.low) + 0.8f * scale;
            EXPECT_NEAR ((float) ink[(size_t) column].first, top, 1.0f) << picture.name << ", column " << column;
            EXPECT_NEAR ((float) ink[(size_t) column].second + 1.0f, bottom, 1.0f) << picture.name << ", column " << column;
            ++checked;
        }
        EXPECT_GT (checked, (int) (250 * scale)) << picture.name; // all but the columns under the dots

        for (const auto& issue : r.issues)
        {
            const float x = box.getX() + (10000.0f + issue.time) / 10000.0f * box.getWidth();
            const float y = box.getY() + box.getHeight() - issue.value / 127.0f * box.getHeight();
            const auto dot = painted.getPixelAt ((int) (x * scale), (int) (juce::jlimit (box.getY(), box.getBottom(), y) * scale));
            EXPECT_TRUE (near (dot, pal.bad, 30)) << picture.name << ": mark at " << issue.time;
            // The mark's vertical line reaches above the box.
            EXPECT_GT (countNear (painted, { (int) (std::floor (x) * scale), (int) ((box.getY() - 2.0f) * scale), (int) std::ceil (scale), (int) scale }, pal.bad.interpolatedWith (pal.well, 0.45f), 40), 0)
                << picture.name << ": line at " << issue.time;
        }
    }
}
} // namespace
