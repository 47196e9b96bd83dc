// Telling a fader that resends its value from a relative encoder, through the whole live test:
// faders swept slowly while they resend at a fixed rate, with and without faults, and relative
// encoders of every coding, steady and accelerated, in each direction and both.

#include "AnalysisTestSupport.h"

#include "analysis/Verdicts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace kw;
using namespace kwtest;

namespace
{
const ControlKey cc7{ 0, 1, ControlKind::cc, 7 };

constexpr double msPerValue = 23.0; // a slow, careful sweep

enum class Fault
{
    none,
    spike, // one reading far off, mid-sweep
    deadSpot // 60..66 are never sent: the last value outside is sent instead
};

/** A fader moved through the waypoints one value per msPerValue, sending its current value every
    resendMs whether or not it changed, the way many controllers do. */
std::vector<MidiEvent> resendingFader (const std::vector<int>& waypoints, double resendMs, Fault fault)
{
    // The position at any time, from the waypoints.
    std::vector<double> legStart{ 0.0 };
    for (std::size_t i = 1; i < waypoints.size(); ++i)
        legStart.push_back (legStart.back() + std::abs (waypoints[i] - waypoints[i - 1]) * msPerValue);
    const double total = legStart.back();
    auto valueAt = [&] (double t)
    {
        std::size_t leg = 1;
        while (leg + 1 < waypoints.size() && t > legStart[leg])
            ++leg;
        const double from = waypoints[leg - 1], to = waypoints[leg];
        const double span = legStart[leg] - legStart[leg - 1];
        const double x = span > 0.0 ? std::clamp ((t - legStart[leg - 1]) / span, 0.0, 1.0) : 1.0;
        return int (std::floor (from + (to - from) * x + 0.5));
    };

    std::vector<MidiEvent> events;
    const double start = 5000.0;
    int lastSent = -1;
    bool spikeSent = false;
    for (double t = 0.0; t <= total + 200.0; t += resendMs)
    {
        int v = valueAt (t);
        if (fault == Fault::deadSpot && v >= 60 && v <= 66 && lastSent >= 0)
            v = lastSent;
        if (fault == Fault::spike && ! spikeSent && t > total * 0.3 && std::abs (v - 64) < 30)
        {
            events.push_back (cc (start + t, 7, v >= 64 ? 2 : 125));
            spikeSent = true;
            continue;
        }
        events.push_back (cc (start + t, 7, v));
        lastSent = v;
    }
    return events;
}

/** Feeds events in batches the size of one timer tick, as the window's loop does. */
void drainInTicks (TestSession& session, const std::vector<MidiEvent>& events, double tickMs = 33.0)
{
    std::vector<MidiEvent> batch;
    double tickEnd = events.empty() ? 0.0 : events.front().time + tickMs;
    for (const auto& e : events)
    {
        if (e.time >= tickEnd)
        {
            session.process (batch);
            batch.clear();
            while (e.time >= tickEnd)
                tickEnd += tickMs;
        }
        batch.push_back (e);
    }
    session.process (batch);
}

/** The value a coding sends for a signed speed (positive clockwise). */
int encoderValue (EncoderCoding coding, int speed)
{
    switch (coding)
    {
        case EncoderCoding::twosComplement:
            return speed > 0 ? speed : 128 + speed;
        case EncoderCoding::offset64:
            return 64 + speed;
        case EncoderCoding::signBit:
            return speed > 0 ? speed : 64 - speed;
        case EncoderCoding::none:
        default:
            return 0;
    }
}

enum class Turn
{
    clockwise,
    anticlockwise,
    both
};

/** An encoder turned for a while: steady (one step per message) or accelerated (speeds rising to
    six and falling back, each sent a few times, as an encoder with acceleration does). */
std::vector<MidiEvent> encoder (EncoderCoding coding, bool accelerated, Turn turn)
{
    const std::vector<int> steady (40, 1);
    const std::vector<int> ramp{ 1, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 6, 5, 4, 4, 3, 2, 2, 1, 1, 1, 2, 3, 4, 3, 2, 1, 1 };
    const auto& pattern = accelerated ? ramp : steady;

    std::vector<MidiEvent> events;
    double t = 1000.0;
    for (int round = 0; round < 6; ++round)
    {
        const bool cw = turn == Turn::clockwise || (turn == Turn::both && round % 2 == 0);
        for (int speed : pattern)
        {
            events.push_back (cc (t, 7, encoderValue (coding, cw ? speed : -speed)));
            t += 12.0;
        }
        t += 300.0;
    }
    return events;
}

std::string describe (const ControlTest& t)
{
    return kindTextOf (t) + " / " + findingOf (t) + " / " + verdictName (verdictOf (t));
}
} // namespace

TEST (FaderOrEncoder, ResendingFadersSweptSlowlyAreFadersAndSmooth)
{
    struct Case
    {
        const char* what;
        std::vector<int> waypoints;
    };
    const std::vector<Case> sweeps{
        { "from the top", { 127, 0, 127 } },
        { "from the bottom", { 0, 127, 0 } },
        { "through the middle", { 64, 127, 0, 127 } },
        { "up and down inside the middle first", { 44, 84, 50, 127, 0, 127 } },
    };
    for (const auto& sweep : sweeps)
    {
        for (double resendMs : { 5.0, 10.0, 20.0 })
        {
            SCOPED_TRACE (std::string (sweep.what) + ", resent every " + std::to_string (int (resendMs)) + " ms");
            TestSession session;
            drainInTicks (session, resendingFader (sweep.waypoints, resendMs, Fault::none));
            const ControlTest* t = session.findControl (cc7);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->mode(), ControlMode::knobOrFader) << describe (*t);
            EXPECT_EQ (kindTextOf (*t), "Knob or fader");
            EXPECT_EQ (verdictOf (*t), Verdict::smooth) << describe (*t);
            EXPECT_EQ (t->faultCount(), 0);
            EXPECT_TRUE (t->reachesBottom() && t->reachesTop());
        }
    }
}

TEST (FaderOrEncoder, FaultsOfResendingFadersAreFound)
{
    struct Case
    {
        const char* what;
        std::vector<int> waypoints;
        Fault fault;
        const char* finding;
    };
    const std::vector<Case> cases{
        { "spike, from the top", { 127, 0, 127 }, Fault::spike, "Drops out for an instant: dust or a worn track" },
        { "spike, from the bottom", { 0, 127, 0 }, Fault::spike, "Drops out for an instant: dust or a worn track" },
        { "spike, through the middle", { 64, 127, 0, 127 }, Fault::spike, "Drops out for an instant: dust or a worn track" },
        { "dead spot, from the top", { 127, 0, 127 }, Fault::deadSpot, "Dead spot: skips values in the same place" },
        { "dead spot, from the bottom", { 0, 127, 0 }, Fault::deadSpot, "Dead spot: skips values in the same place" },
        { "dead spot, through the middle", { 70, 127, 0, 127 }, Fault::deadSpot, "Dead spot: skips values in the same place" },
    };
    for (const auto& c : cases)
    {
        for (double resendMs : { 5.0, 10.0, 20.0 })
        {
            SCOPED_TRACE (std::string (c.what) + ", resent every " + std::to_string (int (resendMs)) + " ms");
            TestSession session;
            drainInTicks (session, resendingFader (c.waypoints, resendMs, c.fault));
            const ControlTest* t = session.findControl (cc7);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->mode(), ControlMode::knobOrFader) << describe (*t);
            EXPECT_EQ (findingOf (*t), c.finding) << describe (*t);
            EXPECT_NE (verdictOf (*t), Verdict::smooth);
            if (c.fault == Fault::spike)
            {
                EXPECT_GE (t->spikes(), 1);
            }
            else
            {
                EXPECT_GE (t->jumps() + t->shownHoles(), 1);
            }
        }
    }
}

TEST (FaderOrEncoder, RelativeEncodersOfEveryCodingStayEncoders)
{
    struct Case
    {
        EncoderCoding sent;
        Turn turn;
        EncoderCoding expected; // one-way sign-bit streams share their values with another coding
        bool onlyEndsWhenSteady = false; // nothing but 127: an end value, so a button
    };
    const std::vector<Case> cases{
        { EncoderCoding::twosComplement, Turn::clockwise, EncoderCoding::twosComplement },
        // Turned steadily anticlockwise it sends only 127, an end value: a button until it ticks
        // clockwise once (or faster than one step).
        { EncoderCoding::twosComplement, Turn::anticlockwise, EncoderCoding::twosComplement, true },
        { EncoderCoding::twosComplement, Turn::both, EncoderCoding::twosComplement },
        { EncoderCoding::offset64, Turn::clockwise, EncoderCoding::offset64 },
        { EncoderCoding::offset64, Turn::anticlockwise, EncoderCoding::offset64 },
        { EncoderCoding::offset64, Turn::both, EncoderCoding::offset64 },
        // 1..20 alone are two's complement too, and two's complement wins the tie.
        { EncoderCoding::signBit, Turn::clockwise, EncoderCoding::twosComplement },
        // 65..84 alone are offset 64 too; sign bit has to be strictly ahead.
        { EncoderCoding::signBit, Turn::anticlockwise, EncoderCoding::offset64 },
        { EncoderCoding::signBit, Turn::both, EncoderCoding::signBit },
    };
    const char* turnNames[] = { "clockwise", "anticlockwise", "both ways" };
    for (const auto& c : cases)
    {
        for (bool accelerated : { false, true })
        {
            SCOPED_TRACE (codingName (c.sent) + ", " + turnNames[int (c.turn)] + (accelerated ? ", accelerated" : ", steady"));
            const auto events = encoder (c.sent, accelerated, c.turn);
            TestSession session;
            drainInTicks (session, events);
            const ControlTest* t = session.findControl (cc7);
            ASSERT_NE (t, nullptr);
            if (c.onlyEndsWhenSteady && ! accelerated)
            {
                EXPECT_EQ (t->mode(), ControlMode::button) << describe (*t);
                continue;
            }
            EXPECT_EQ (t->mode(), ControlMode::encoder) << describe (*t);
            EXPECT_EQ (t->coding(), c.expected) << describe (*t);
            EXPECT_TRUE (t->locked());
            EXPECT_EQ (t->backward(), 0);
            if (c.sent == c.expected)
            {
                // Decoded in the coding it was sent in, every message is one tick the right way.
                std::int64_t position = 0;
                for (const auto& e : events)
                    position += decodeTick (c.sent, e.data2);
                EXPECT_EQ (t->position(), position);
                EXPECT_EQ (t->ticks(), std::int32_t (events.size()));
            }
            if (c.turn == Turn::both && c.sent == c.expected)
            {
                EXPECT_EQ (verdictOf (*t), Verdict::smooth) << describe (*t);
            }
        }
    }
}

TEST (FaderOrEncoder, StatedClassificationExamplesAreUnchanged)
{
    struct Case
    {
        const char* what;
        std::vector<int> values;
        ControlMode mode;
        EncoderCoding coding;
    };
    const std::vector<Case> cases{
        { "a stream of 1s", std::vector<int> (30, 1), ControlMode::encoder, EncoderCoding::twosComplement },
        { "a stream of 127s and 1s", { 127, 127, 127, 1, 1, 127, 127, 1, 127, 127 }, ControlMode::encoder, EncoderCoding::twosComplement },
        { "a stream of 65s", std::vector<int> (30, 65), ControlMode::encoder, EncoderCoding::offset64 },
        { "a stream of 63s", std::vector<int> (30, 63), ControlMode::encoder, EncoderCoding::offset64 },
        { "65s and 63s", { 65, 65, 63, 63, 65, 63, 63, 65, 65, 65 }, ControlMode::encoder, EncoderCoding::offset64 },
        { "1..20 with 65..84", { 1, 1, 2, 65, 65, 66, 3, 70, 1, 1 }, ControlMode::encoder, EncoderCoding::signBit },
        { "values in 1..20 with repeats", { 3, 3, 7, 1, 1, 20, 12, 12, 5 }, ControlMode::encoder, EncoderCoding::twosComplement },
        { "0, 127, 0 is a button", { 0, 127, 0 }, ControlMode::button, EncoderCoding::none },
        { "0, 127, 0, 64 is a knob", { 0, 127, 0, 64 }, ControlMode::knobOrFader, EncoderCoding::none },
        { "two values are still waiting", { 30, 31, 30, 31 }, ControlMode::waiting, EncoderCoding::none },
        { "a knob resting near the bottom", { 1, 1, 1, 2, 3, 4, 5, 6, 30 }, ControlMode::knobOrFader, EncoderCoding::none },
    };
    for (const auto& c : cases)
    {
        TestSession session;
        std::vector<MidiEvent> events;
        double t = 100.0;
        for (int v : c.values)
            events.push_back (cc (t += 10.0, 7, v));
        session.process (events);
        const ControlTest* test = session.findControl (cc7);
        ASSERT_NE (test, nullptr) << c.what;
        EXPECT_EQ (test->mode(), c.mode) << c.what;
        EXPECT_EQ (test->coding(), c.coding) << c.what;
    }
}

TEST (FaderOrEncoder, AWalkThroughEightNeighbouringValuesIsASweepButSpeedsUpToSixAreNot)
{
    struct Case
    {
        const char* what;
        std::vector<int> values; // each sent three times
        ControlMode mode;
    };
    const std::vector<Case> cases{
        { "speeds 1..6 and back, clockwise", { 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6 }, ControlMode::encoder },
        { "speeds 1..7 and back, anticlockwise", { 127, 126, 125, 124, 123, 122, 121, 122, 123, 124, 125, 126, 127 }, ControlMode::encoder },
        { "offset 64 slowing, turning back and speeding up", { 58, 59, 60, 61, 62, 63, 65, 66, 67, 68, 69, 70 }, ControlMode::encoder },
        { "eight neighbouring values from the top", { 127, 126, 125, 124, 123, 122, 121, 120 }, ControlMode::knobOrFader },
        { "eight values with every other one skipped", { 44, 46, 48, 50, 52, 54, 56, 58 }, ControlMode::knobOrFader },
        { "a walk that twitches back by one on the way", { 127, 126, 127, 126, 125, 124, 125, 124, 123, 122, 121, 120 }, ControlMode::knobOrFader },
    };
    // Values outside 7 bits never come from the decoder; fed directly they end a walk safely.
    {
        ControlTest t;
        feedValues (t, { 1, 1, std::numeric_limits<int>::min(), 2, 2, std::numeric_limits<int>::max(), 3, 3, 3 });
        EXPECT_FALSE (t.walkedLikeASweep());
    }
    for (const auto& c : cases)
    {
        TestSession session;
        std::vector<MidiEvent> events;
        double t = 100.0;
        for (int v : c.values)
            for (int k = 0; k < 3; ++k)
                events.push_back (cc (t += 8.0, 7, v));
        session.process (events);
        const ControlTest* test = session.findControl (cc7);
        ASSERT_NE (test, nullptr) << c.what;
        EXPECT_EQ (test->mode(), c.mode) << c.what;
    }
}

TEST (FaderOrEncoder, AFaderLockedAsAnEncoderWhileRestingIsTakenForAFaderOnceItWalks)
{
    // Resting near the top for two seconds, its lowest bit twitching, while it resends looks
    // exactly like an encoder turned slowly anticlockwise, and is locked as one; the sweep that
    // follows shows it was a fader.
    std::vector<MidiEvent> events;
    for (int i = 0; i < 200; ++i)
        events.push_back (cc (1000.0 + i * 10.0, 7, (i / 7) % 2 == 0 ? 125 : 126));
    TestSession session;
    session.process (events);
    const ControlTest* t = session.findControl (cc7);
    ASSERT_NE (t, nullptr);
    ASSERT_EQ (t->mode(), ControlMode::encoder);
    ASSERT_TRUE (t->locked());
    // A locked encoder keeps its readings: they are replayed when its coding or mode changes.
    EXPECT_EQ (t->samples().size(), events.size());

    auto sweep = resendingFader ({ 127, 0, 127 }, 10.0, Fault::none);
    for (auto& e : sweep)
        e.time += 3000.0;
    drainInTicks (session, sweep);
    EXPECT_EQ (t->mode(), ControlMode::knobOrFader) << describe (*t);
    EXPECT_EQ (t->coding(), EncoderCoding::none);
    EXPECT_EQ (verdictOf (*t), Verdict::smooth) << describe (*t);
    // The whole history was analysed as a sweep, the resting readings too.
    EXPECT_EQ (t->count(), std::int32_t (events.size() + sweep.size()));
    // Nothing can change a locked fader's mode again, so the readings kept for that are let go.
    EXPECT_TRUE (t->samples().empty());
}
