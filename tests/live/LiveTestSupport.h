#pragma once

// What the window-free live-test suites share: launch options with a data folder of the test's
// own, the real clock, a slow sweep of one control pushed into the queue, and ticking at 30 Hz
// until something has happened.

#include "live/LiveTest.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kw::test
{

inline LaunchOptions optionsFor (const juce::File& data, const juce::String& extra = {})
{
    return LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
}

inline double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A slow sweep of one control from 0 to 127 over about a second, ending at endMs.
inline void sweep (LiveTest& live, int cc, double endMs, int source = 0)
{
    for (int v = 0; v <= 127; v += 3)
        live.queue().push ({ source, endMs - 1000.0 + v * 7.0, 0xb0, (std::uint8_t) cc, (std::uint8_t) v });
}

// Ticks at 30 Hz on the real clock (moved on by clockAheadMs) until the condition holds or the
// time runs out.
template <typename Condition>
bool tickUntil (LiveTest& live, Condition condition, double timeoutMs, double clockAheadMs = 0.0)
{
    const double end = now() + timeoutMs;
    while (now() < end)
    {
        live.tick (now() + clockAheadMs);
        if (condition())
            return true;
        juce::Thread::sleep (33);
    }
    return false;
}

} // namespace kw::test
