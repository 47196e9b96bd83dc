#include "paint/TraceColumns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kw
{

int traceColumnCount (float width, float pixelsPerUnit)
{
    if (! (std::isfinite (width) && width > 0.0f && std::isfinite (pixelsPerUnit) && pixelsPerUnit > 0.0f))
        return 1;
    // A box a rounding error wider than a whole number of pixels gets no sliver column; one wider
    // than any screen (a damaged size) is held to a size a picture can have.
    const double columns = std::ceil (static_cast<double> (width) * pixelsPerUnit - 1.0e-3);
    return static_cast<int> (std::clamp (columns, 1.0, 65536.0));
}

std::vector<TraceSpan> traceColumnSpans (const std::vector<TracePoint>& trace, bool hasStartValue, float startValue,
                                         float span, float width, float pixelsPerUnit)
{
    const int columns = traceColumnCount (width, pixelsPerUnit);
    const bool usable = std::isfinite (span) && span > 0.0f && std::isfinite (width) && width > 0.0f
                        && std::isfinite (pixelsPerUnit) && pixelsPerUnit > 0.0f;
    const double scale = usable ? static_cast<double> (width) * pixelsPerUnit / span : 0.0;
    const auto columnOf = [&] (float time)
    { return static_cast<int> (std::clamp<long long> (traceColumn (time, span, scale), 0, columns - 1)); };

    std::vector<TraceSpan> out;
    out.reserve (std::min (trace.size(), static_cast<size_t> (columns)) * 2 + 2);
    // A run of columns that holds one value follows on from a span of that value alone.
    const auto emit = [&out] (int first, int last, float low, float high)
    {
        if (! out.empty() && out.back().lastColumn + 1 == first && out.back().low == low && out.back().high == high)
            out.back().lastColumn = last;
        else
            out.push_back ({ first, last, low, high });
    };

    bool started = false;
    int column = 0;
    float low = 0.0f, high = 0.0f, held = 0.0f;
    if (hasStartValue && std::isfinite (startValue))
    {
        started = true;
        low = high = held = startValue;
    }

    // Most readings fall in the column of the one before: a reading whose position lies within
    // that column's bounds (the outermost columns reach out to the box's ends) takes it without
    // rounding, and only the others are worked out in full.
    double columnFrom = 0.0, columnTo = -1.0;
    for (const auto& p : trace)
    {
        if (! std::isfinite (p.time) || ! std::isfinite (p.value))
            continue;
        const double x = (static_cast<double> (span) + p.time) * scale;
        int c;
        if (x >= columnFrom && x < columnTo)
            c = column;
        else
        {
            c = columnOf (p.time);
            columnFrom = c == 0 ? -std::numeric_limits<double>::infinity() : static_cast<double> (c);
            columnTo = c == columns - 1 ? std::numeric_limits<double>::infinity() : static_cast<double> (c) + 1.0;
        }
        if (! started)
        {
            started = true;
            column = c;
            low = high = p.value;
        }
        else if (c != column)
        {
            emit (column, column, low, high);
            if (c > column + 1)
                emit (column + 1, c - 1, held, held);
            else if (c < column)
                emit (c, column - 1, held, held);
            column = c;
            low = high = held;
        }
        low = std::min (low, p.value);
        high = std::max (high, p.value);
        held = p.value;
    }

    if (started)
    {
        emit (column, column, low, high);
        if (column < columns - 1)
            emit (column + 1, columns - 1, held, held);
    }
    return out;
}

} // namespace kw
