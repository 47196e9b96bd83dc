#pragma once

// The behaviour of the simulated controller, without a thread or a clock: each step() is one pass
// of the demo loop at a given time and appends the events that pass sends. Standard C++ only, so
// a test can run a fixed stretch of simulated time and look at every event.
//
// Controls: CC 21 clean fader; CC 22 dead spot (60..66 never sent) and drop-outs; CC 23 flicker
// when left alone; CC 24 never reaches the top; 14-bit pitch bend on channel 2; channel pressure
// (heard half the time); CC 30 and CC 31 two's-complement encoders (CC 31 ticks the wrong way
// about one time in 25); CC 64 sustain button; pads 36..39 on channel 10, 39 double-triggering.
//
// The demo keeps its own clock: advanceTo() runs every pass due since the last call, 2 ms of its
// own time apart, and stamps each event with that time. A late wake-up on a busy machine then
// sends what a punctual one would have sent, only later, instead of skipping values (which would
// look exactly like a dead spot).
//
// Usage: DemoGenerator gen (sourceIndex); on each wake-up gen.advanceTo (t0, nowMs - t0, events);

#include "analysis/MidiEvent.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kw
{

class DemoGenerator final
{
public:
    static constexpr std::uint32_t seed = 12345;

    explicit DemoGenerator (std::int32_t sourceIndex);

    /** Time between two passes of the demo's own clock, ms. */
    static constexpr double passMs = 2.0;
    /** The longest stretch a late wake-up catches up; beyond it the demo's clock stands still
        for the rest of the stall (the controls carry on where they were), ms. */
    static constexpr double maxCatchUpMs = 1000.0;

    /** Runs every pass due up to `elapsed` ms after t0 (its own time on a 2 ms grid, stamped
        t0 + that time plus any stall left out). */
    void advanceTo (double t0, double elapsed, std::vector<MidiEvent>& out);

    /** One pass: h is the clock reading (the events' time base), l the time since the start. */
    void step (double h, double l, std::vector<MidiEvent>& out);

    /** Runs passes every stepMs from l = 0 while l < durationMs, with the clock at t0 + l. */
    static std::vector<MidiEvent> simulate (std::int32_t sourceIndex, double t0, double durationMs, double stepMs = 2.0);

    /** A uniform number in [0, 1) made from two outputs of the generator, a then b. */
    double uniform();

    /** The triangle from -3 up to 130 and back over the period. */
    static double tri (double x, double period);
    /** Nearest integer (halves away from zero), clamped to 0..127. */
    static int c7 (double x);

private:
    static double nextTime (double due, double interval, double l);
    void send (std::vector<MidiEvent>& out, double time, int status, int d1, int d2) const;

    std::int32_t source;
    std::mt19937 rng{ seed };
    std::int64_t passesRun = 0; // the next pass is at passesRun x passMs of the demo's own time
    double stalledMs = 0.0; // time left out after stalls longer than maxCatchUpMs
    int last21 = -1, last22 = -1, last23 = -1, last24 = -1, lastBend = -1, lastPressure = -1;
    double nextDropout = 1700.0;
    double nextEncoder = 0.0;
    double nextSustain = 2000.0;
    bool sustainDown = false;
    double nextPad = 1200.0;
    int padIndex = 0;
};

} // namespace kw
