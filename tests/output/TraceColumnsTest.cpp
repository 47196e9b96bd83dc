// Thinning a trace to its pixel columns: the step line through the kept points must cover the
// same values in every column as the line through all points, and the painted graph must keep
// its shape and every fault mark.
#include "paint/TraceColumns.h"
#include "paint/CardPainter.h"
#include "paint/Palette.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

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
    bool operator== (const Extent& o) const { return low == o.low && high == o.high; }
};

// The values the step line covers in each pixel column, walked segment by segment as the painter
// draws it: a horizontal run at the held value to the next point's x, then a vertical move.
std::map<long long, Extent> coverage (const std::vector<TracePoint>& points, float span, float width, float ppu,
                                      float& heldAtEnd)
{
    std::map<long long, Extent> columns;
    const double scale = (double) width * ppu / span;
    bool started = false;
    float held = 0.0f;
    long long column = 0;
    for (const auto& p : points)
    {
        if (! std::isfinite (p.time) || ! std::isfinite (p.value))
            continue;
        const auto c = (long long) std::floor (((double) span + p.time) * scale);
        if (started)
        {
            for (auto k = std::min (column, c); k <= std::max (column, c); ++k)
                columns[k].take (held);
            columns[c].take (p.value);
        }
        else
            columns[c].take (p.value);
        started = true;
        held = p.value;
        column = c;
    }
    heldAtEnd = held;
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

bool isSubsequence (const std::vector<TracePoint>& part, const std::vector<TracePoint>& whole)
{
    size_t j = 0;
    for (const auto& p : whole)
        if (j < part.size() && part[j] == p)
            ++j;
    return j == part.size();
}

struct Case
{
    const char* name;
    std::vector<TracePoint> trace;
    float span, width, ppu;
};

std::vector<Case> cases()
{
    auto backwards = noisy (3000, 7);
    std::reverse (backwards.begin() + 1000, backwards.begin() + 2000); // a damaged file
    auto withNaN = noisy (2000, 8);
    for (size_t i = 0; i < withNaN.size(); i += 97)
        withNaN[i].value = std::numeric_limits<float>::quiet_NaN();
    withNaN[500].time = std::numeric_limits<float>::infinity();

    return {
        { "8000 random readings in 420 px", noisy (8000, 1), 10000.0f, 420.0f, 1.0f },
        { "8000 random readings at 2x", noisy (8000, 2), 10000.0f, 420.0f, 2.0f },
        { "a fast sweep", sweep (8000), 10000.0f, 300.0f, 1.0f },
        { "fewer readings than columns", noisy (150, 3), 10000.0f, 420.0f, 1.0f },
        { "a 20 s span", noisy (8000, 4), 20000.0f, 1552.0f, 2.0f },
        { "times going backwards", backwards, 10000.0f, 420.0f, 1.0f },
        { "not-a-number readings", withNaN, 10000.0f, 420.0f, 1.0f },
        { "a narrow box", noisy (500, 5), 10000.0f, 3.0f, 1.0f },
    };
}

TEST (TraceColumns, KeepsEveryColumnsExtremesAndTheHeldValue)
{
    for (const auto& c : cases())
    {
        const auto reduced = reduceTraceToColumns (c.trace, c.span, c.width, c.ppu);
        float fullEnd = 0.0f, reducedEnd = 0.0f;
        const auto full = coverage (c.trace, c.span, c.width, c.ppu, fullEnd);
        const auto thin = coverage (reduced, c.span, c.width, c.ppu, reducedEnd);

        ASSERT_EQ (full.size(), thin.size()) << c.name;
        for (const auto& [column, extent] : full)
        {
            const auto found = thin.find (column);
            ASSERT_NE (found, thin.end()) << c.name << ", column " << column;
            EXPECT_EQ (found->second.low, extent.low) << c.name << ", column " << column;
            EXPECT_EQ (found->second.high, extent.high) << c.name << ", column " << column;
        }
        EXPECT_EQ (reducedEnd, fullEnd) << c.name;
        EXPECT_TRUE (isSubsequence (reduced, c.trace)) << c.name << ": points are kept, never invented or reordered";
        EXPECT_LE (reduced.size(), 3 * full.size()) << c.name;
    }
}

TEST (TraceColumns, ThinsDenseTracesAndLeavesSparseOnesAlone)
{
    struct Size
    {
        int readings;
        float width;
        size_t atMost, atLeast;
    };
    const Size sizes[] = { { 8000, 420.0f, 3 * 421, 421 }, { 8000, 100.0f, 3 * 101, 101 }, { 100, 420.0f, 100, 100 } };
    for (const auto& s : sizes)
    {
        const auto reduced = reduceTraceToColumns (noisy (s.readings, 11), 10000.0f, s.width, 1.0f);
        EXPECT_LE (reduced.size(), s.atMost) << s.readings << " in " << s.width;
        EXPECT_GE (reduced.size(), s.atLeast) << s.readings << " in " << s.width;
    }

    for (const float bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // No usable span or width: everything falls into one column; nothing crashes.
        const auto reduced = reduceTraceToColumns (noisy (300, 12), bad, 420.0f, 1.0f);
        EXPECT_LE (reduced.size(), 3u);
        EXPECT_TRUE (reduceTraceToColumns ({}, 10000.0f, 420.0f, 1.0f).empty());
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

TEST (TraceColumns, PaintedGraphMatchesTheFullLineAndKeepsEveryMark)
{
    const auto& pal = Palette::get();
    const juce::Rectangle<float> box{ 10.0f, 10.0f, 400.0f, 56.0f };
    for (const float scale : { 1.0f, 2.0f })
    {
        ControlRecord r;
        r.moved = true;
        r.trace = noisy (8000, 21);
        for (int k = 0; k < 12; ++k)
            r.issues.push_back ({ -9500.0f + 800.0f * (float) k, (float) ((k * 37) % 128) });

        const int w = (int) (420 * scale), h = (int) (76 * scale);
        auto painted = filledImage (w, h, pal.well);
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (scale));
            paintTrace (g, box, 0.0f, 127.0f, r, pal);
        }

        // The reference: the step line through every reading, stroked the same way.
        auto reference = filledImage (w, h, pal.well);
        {
            juce::Graphics g (reference);
            g.addTransform (juce::AffineTransform::scale (scale));
            const auto xOf = [&] (float t)
            { return box.getX() + (10000.0f + t) / 10000.0f * box.getWidth(); };
            const auto yOf = [&] (float v)
            { return box.getY() + box.getHeight() - v / 127.0f * box.getHeight(); };
            juce::Path path;
            path.startNewSubPath (xOf (r.trace[0].time), yOf (r.trace[0].value));
            float held = yOf (r.trace[0].value);
            for (size_t i = 1; i < r.trace.size(); ++i)
            {
                path.lineTo (xOf (r.trace[i].time), held);
                held = yOf (r.trace[i].value);
                path.lineTo (xOf (r.trace[i].time), held);
            }
            path.lineTo (box.getRight(), held);
            g.setColour (pal.accent);
            g.strokePath (path, juce::PathStrokeType (1.6f));
        }

        const juce::Rectangle<int> inner ((int) (box.getX() * scale), (int) (box.getY() * scale),
                                          (int) (box.getWidth() * scale), (int) (box.getHeight() * scale));
        const auto want = columnInk (reference, inner, pal.accent);
        const auto got = columnInk (painted, inner, pal.accent);
        int differing = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (std::abs (want[i].first - got[i].first) > 1 || std::abs (want[i].second - got[i].second) > 1)
                ++differing;
        // Fault dots cover the line in a few columns of the painted graph only.
        EXPECT_LE (differing, (int) (12 * 9 * scale)) << "scale " << scale;

        for (const auto& issue : r.issues)
        {
            const float x = box.getX() + (10000.0f + issue.time) / 10000.0f * box.getWidth();
            const float y = box.getY() + box.getHeight() - issue.value / 127.0f * box.getHeight();
            const auto dot = painted.getPixelAt ((int) (x * scale), (int) (juce::jlimit (box.getY(), box.getBottom(), y) * scale));
            EXPECT_TRUE (near (dot, pal.bad, 30)) << "mark at " << issue.time << ", scale " << scale;
            // The mark's vertical line reaches above the box.
            EXPECT_GT (countNear (painted, { (int) (std::floor (x) * scale), (int) ((box.getY() - 2.0f) * scale), (int) std::ceil (scale), (int) scale }, pal.bad.interpolatedWith (pal.well, 0.45f), 40), 0)
                << "line at " << issue.time << ", scale " << scale;
        }
    }
}
} // namespace
