#pragma once

// Small builders shared by the analysis tests.

#include "analysis/ControlTest.h"
#include "analysis/MidiDecoder.h"
#include "analysis/TestSession.h"

#include <vector>

namespace kwtest
{

inline kw::MidiEvent cc (double time, int controller, int value, int channel = 1, int device = 0)
{
    return { device, time, std::uint8_t (0xB0 + channel - 1), std::uint8_t (controller), std::uint8_t (value) };
}

inline kw::MidiEvent noteOn (double time, int note, int velocity, int channel = 1, int device = 0)
{
    return { device, time, std::uint8_t (0x90 + channel - 1), std::uint8_t (note), std::uint8_t (velocity) };
}

inline kw::MidiEvent noteOff (double time, int note, int channel = 1, int device = 0)
{
    return { device, time, std::uint8_t (0x80 + channel - 1), std::uint8_t (note), 0 };
}

inline kw::MidiEvent bend (double time, int value, int channel = 1, int device = 0)
{
    return { device, time, std::uint8_t (0xE0 + channel - 1), std::uint8_t (value & 0x7F), std::uint8_t ((value >> 7) & 0x7F) };
}

/** Decodes events one after another and gathers every reading. */
inline std::vector<kw::ControlReading> decodeAll (kw::MidiDecoder& d, const std::vector<kw::MidiEvent>& events)
{
    std::vector<kw::ControlReading> out;
    for (const auto& e : events)
        d.decode (e, out);
    return out;
}

/** Feeds 7-bit values at a fixed pace, starting at start ms. Returns the time of the next reading. */
inline double feedValues (kw::ControlTest& t, const std::vector<int>& values, double start = 1000.0, double stepMs = 10.0, int fullScale = 127)
{
    double time = start;
    for (int v : values)
    {
        t.feed (time, v, fullScale);
        time += stepMs;
    }
    return time;
}

/** Values from a to b inclusive, one step at a time. */
inline std::vector<int> ramp (int a, int b)
{
    std::vector<int> v;
    const int dir = b >= a ? 1 : -1;
    for (int x = a;; x += dir)
    {
        v.push_back (x);
        if (x == b)
            break;
    }
    return v;
}

/** A session with a fixed clock and a device list of the given names. */
struct FakeHost
{
    std::vector<std::string> names{ "Mixer X" };
    std::vector<bool> heard = std::vector<bool> (names.size(), false);
    std::vector<kw::MidiEvent> live;
    std::int64_t clock = 1700000000000;
    int clearCalls = 0;

    kw::SessionHost host()
    {
        kw::SessionHost h;
        h.wallClockMs = [this]
        { return clock; };
        h.deviceCount = [this]
        { return std::int32_t (names.size()); };
        h.deviceName = [this] (std::int32_t i)
        { return names[std::size_t (i)]; };
        h.markHeard = [this] (std::int32_t i)
        {
            heard.resize (names.size());
            heard[std::size_t (i)] = true;
        };
        h.clearHeard = [this]
        {
            ++clearCalls;
            heard.assign (names.size(), false);
        };
        h.liveEvent = [this] (const kw::MidiEvent& e)
        { live.push_back (e); };
        return h;
    }
};

} // namespace kwtest
