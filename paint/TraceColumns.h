#pragma once

// Thins a trace to what a graph box can show: per pixel column only the lowest, the highest and
// the last reading, so drawing costs follow the box's width instead of the number of readings.
// Plain functions, any thread.

#include "analysis/RecordTypes.h"

#include <vector>

namespace kw
{

/** The readings of a step-line trace worth drawing in a box `width` units wide at `pixelsPerUnit`
    device pixels per unit, where a point's x is (span + time) / span x width. Within each run of
    consecutive points that fall into the same pixel column, the lowest, the highest and the last
    point are kept, in their order; the step line through the result covers in every column the
    same values as the line through every point, and holds the same value into the next column.
    Points with a non-finite time or value are dropped, as the painter skips them. */
std::vector<TracePoint> reduceTraceToColumns (const std::vector<TracePoint>& trace, float span, float width,
                                              float pixelsPerUnit);

} // namespace kw
