#pragma once

// Turns a trace into what a graph box can show: for each pixel column the lowest and highest
// value the line through the readings covers there, so that drawing costs follow the box's width
// instead of the number of readings, and no spike or jump narrower than a pixel is lost.
// Plain functions, any thread.

#include "analysis/RecordTypes.h"

#include <cmath>
#include <vector>

namespace kw
{

/** The pixel column of a point at `time`, where `scale` is the box's width in device pixels over
    its span: floor ((span + time) x scale). Far-off times (a damaged file) land in the outermost
    columns instead of overflowing. Plain comparisons: this runs for every reading. */
inline long long traceColumn (float time, float span, double scale)
{
    const double c = std::floor ((static_cast<double> (span) + time) * scale);
    return static_cast<long long> (c > 1.0e15 ? 1.0e15 : (c >= -1.0e15 ? c : -1.0e15)); // NaN: the first
}

/** Columns firstColumn..lastColumn (both included) in which the line covers the values low..high:
    one column where readings arrive, or a run of columns that hold one value. */
struct TraceSpan
{
    int firstColumn = 0;
    int lastColumn = 0;
    float low = 0.0f;
    float high = 0.0f;

    bool operator== (const TraceSpan& o) const
    {
        return firstColumn == o.firstColumn && lastColumn == o.lastColumn && low == o.low && high == o.high;
    }
};

/** The number of device-pixel columns of a box `width` units wide at `pixelsPerUnit`. */
int traceColumnCount (float width, float pixelsPerUnit);

/** The step line of a trace (each value holds until the next reading, and the last one to the
    right edge), as spans over the traceColumnCount columns of a box `width` units wide whose x
    for a point is (span + time) / span x width. A column's span runs from the value held into it
    to every reading that falls in it, so that neighbouring spans join. With a start value the
    line begins at the left edge at that value, else at the first reading's column. Readings
    before the box or after its end are taken into its first or last column; readings with a
    non-finite time or value are skipped. Spans come left to right, except after a reading
    earlier than the one before it (a damaged file), where the line runs back at the held value. */
std::vector<TraceSpan> traceColumnSpans (const std::vector<TracePoint>& trace, bool hasStartValue, float startValue,
                                         float span, float width, float pixelsPerUnit);

} // namespace kw
