#pragma once

// Keeps the window's ticks to a steady rate when they ride on the display's frames, whatever
// the display's own rate (60, 75, 100, 144 frames a second): a tick is due on the first frame
// at or just before its time, and a late frame does not make the next ticks crowd in to catch
// up. A pure rule of times, tested without a window.

#include <algorithm>

namespace kw
{

class TickPacer final
{
public:
    explicit TickPacer (double intervalMs) noexcept
        : interval (intervalMs)
    {
    }

    /** Whether a frame at nowMs should carry a tick; if so, the next one is scheduled. */
    bool frameIsDue (double nowMs) noexcept
    {
        // A frame a little early still counts: the display's frames do not fall on our times.
        if (nowMs < next - earlyMs)
            return false;
        // After a stall (a busy moment, the window hidden) the next tick still keeps half an
        // interval away: no burst of ticks to catch up.
        next = std::max (next + interval, nowMs + interval / 2.0);
        return true;
    }

    /** A tick came another way (the fallback timer): the next frame tick is an interval on. */
    void tickedAt (double nowMs) noexcept { next = nowMs + interval; }

private:
    static constexpr double earlyMs = 2.0;
    double interval;
    double next = 0.0;
};

} // namespace kw
