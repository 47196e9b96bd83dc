#include "paint/TraceColumns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kw
{

std::vector<TracePoint> reduceTraceToColumns (const std::vector<TracePoint>& trace, float span, float width,
                                              float pixelsPerUnit)
{
    std::vector<TracePoint> out;
    const bool usable = std::isfinite (span) && span > 0.0f && std::isfinite (width) && width > 0.0f
                        && std::isfinite (pixelsPerUnit) && pixelsPerUnit > 0.0f;
    const double scale = usable ? static_cast<double> (width) * pixelsPerUnit / span : 0.0;

    const auto columnOf = [&] (const TracePoint& p)
    { return traceColumn (p.time, span, scale); };

    size_t i = 0;
    const size_t n = trace.size();
    out.reserve (std::min<size_t> (n, usable ? static_cast<size_t> (width * pixelsPerUnit) * 3 + 8 : n));
    while (i < n)
    {
        if (! std::isfinite (trace[i].time) || ! std::isfinite (trace[i].value))
        {
            ++i;
            continue;
        }

        // One run: consecutive finite points in the same column.
        const auto column = columnOf (trace[i]);
        size_t lowest = i, highest = i, last = i;
        size_t j = i + 1;
        for (; j < n; ++j)
        {
            const auto& p = trace[j];
            if (! std::isfinite (p.time) || ! std::isfinite (p.value))
                continue;
            if (columnOf (p) != column)
                break;
            if (p.value < trace[lowest].value)
                lowest = j;
            if (p.value > trace[highest].value)
                highest = j;
            last = j;
        }

        size_t kept[3] = { lowest, highest, last };
        std::sort (std::begin (kept), std::end (kept));
        size_t previous = std::numeric_limits<size_t>::max();
        for (auto k : kept)
            if (k != previous)
            {
                out.push_back (trace[k]);
                previous = k;
            }
        i = j;
    }
    return out;
}

} // namespace kw
