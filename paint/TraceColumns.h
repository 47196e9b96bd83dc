#pragma once

// Thins a trace to what a graph box can show: per pixel column only the lowest, the highest and
// the last reading, so drawing costs follow the box's width instead of the number of readings.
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

/** The readings of a step-line trace worth drawing in a box `width` units wide at `pixelsPerUnit`
    device pixels per unit, where a point's x is (span + time) / span x width. Within each run of
    consecutive points that fall into the same pixel column, the lowest, the highest and the last
    point are kept, in their order; the step line through the result covers in every column the
    same values as the line through every point, and holds the same value into the next column.
    Points with a non-finite time or value are dropped, as the painter skips them. */
std::vector<TracePoint> reduceTraceToColumns (const std::vector<TracePoint>& trace, float span, float width,
                                              float pixelsPerUnit);

} // namespace kw
