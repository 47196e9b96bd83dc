// Ticks riding on display frames: 30 a second whatever the display's rate, never crowding in.
#include "ui/TickPacer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using kw::TickPacer;

namespace
{
constexpr double interval = 1000.0 / 30.0;

// The times of the frames that carried a tick, for frames at `fps` with a little jitter,
// optionally with no frames at all between stallFrom and stallTo.
std::vector<double> ticksFor (double fps, double seconds, double stallFrom = -1.0, double stallTo = -1.0)
{
    TickPacer pacer (interval);
    std::mt19937 random (7);
    std::uniform_real_distribution<double> jitter (-0.8, 0.8);
    std::vector<double> ticks;
    for (int frame = 0; frame < (int) (fps * seconds); ++frame)
    {
        const double t = 1000.0 + frame * 1000.0 / fps + jitter (random);
        if (t >= stallFrom && t < stallTo)
            continue;
        if (pacer.frameIsDue (t))
            ticks.push_back (t);
    }
    return ticks;
}
} // namespace

TEST (TickPacer, KeepsThirtyTicksASecondAtAnyDisplayRate)
{
    for (const double fps : { 60.0, 75.0, 100.0, 120.0, 144.0, 240.0 })
    {
        const auto ticks = ticksFor (fps, 10.0);
        EXPECT_GE (ticks.size(), 297u) << fps << " frames a second";
        EXPECT_LE (ticks.size(), 302u) << fps << " frames a second";
        for (size_t i = 1; i < ticks.size(); ++i)
            ASSERT_GE (ticks[i] - ticks[i - 1], interval / 2.0 - 2.0) << fps << " frames a second, tick " << i;
    }
}

TEST (TickPacer, ResumesAfterAStallWithoutABurst)
{
    // No frames for half a second (a busy moment): the ticks take up their pace again at once.
    const auto ticks = ticksFor (100.0, 3.0, 2000.0, 2500.0);
    size_t after = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
    {
        EXPECT_GE (ticks[i] - ticks[i - 1], interval / 2.0 - 2.0) << "tick " << i;
        if (ticks[i] >= 2500.0 && ticks[i] < 2600.0)
            ++after;
    }
    EXPECT_GE (after, 2u);
    EXPECT_LE (after, 4u);
}

TEST (TickPacer, ATimerTickPutsTheNextFrameTickAnIntervalOn)
{
    TickPacer pacer (interval);
    pacer.tickedAt (1000.0);
    EXPECT_FALSE (pacer.frameIsDue (1010.0));
    EXPECT_FALSE (pacer.frameIsDue (1030.0));
    EXPECT_TRUE (pacer.frameIsDue (1032.0)); // within the 2 ms a frame may come early
    EXPECT_FALSE (pacer.frameIsDue (1040.0));
}
