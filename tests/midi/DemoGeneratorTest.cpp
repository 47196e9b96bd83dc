/*
 * Tests DemoGenerator, which produces a repeatable stream of MIDI events imitating a controller
 * whose controls behave well or badly in set ways. Most tests share one 20-second simulate() run
 * stamped from t0, cached by run(), and filter it with select(). since() turns a stamp back into
 * milliseconds from the start. Other tests drive step() directly to check the first pass and how a
 * stalled loop is handled. The static helpers uniform(), tri() and c7() are checked against exact
 * values.
 */
#include "midi/DemoGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kw
{
namespace
{
    constexpr std::int32_t source = 3;
    constexpr double t0 = 1000.0;
    constexpr double runMs = 20000.0;

    // The function-local static computes the run once, and every test reads that same vector.
    const std::vector<MidiEvent>& run()
    {
        static const auto events = DemoGenerator::simulate (source, t0, runMs);
        return events;
    }

    // A negative data1 matches any first data byte, so select (0xE1) returns every pitch-bend
    // event.
    std::vector<MidiEvent> select (int status, int data1 = -1)
    {
        std::vector<MidiEvent> out;
        for (const auto& e : run())
            if (e.status == status && (data1 < 0 || e.data1 == data1))
                out.push_back (e);
        return out;
    }

    double since (const MidiEvent& e)
    {
        return e.time - t0;
    }

    // A generator built with source 0 must match an mt19937 seeded with 12345. Each value is a
    // 53-bit fraction built from two outputs: the first keeps its high 21 bits (floor of a /
    // 2048), and the second is shifted up by 21 bits (times 2097152). The sum is then divided by
    // 2^53.
    TEST (DemoGenerator, UniformTakesTwoOutputsHighPartSecond)
    {
        std::mt19937 reference (12345);
        DemoGenerator gen (0);
        for (int i = 0; i < 3; ++i)
        {
            const double a = reference();
            const double b = reference();
            const double expected = (b * 2097152.0 + std::floor (a / 2048.0)) / 9007199254740992.0;
            EXPECT_EQ (gen.uniform(), expected) << i;
        }
        // A further 100000 draws must all stay within [0, 1).
        for (int i = 0; i < 100000; ++i)
        {
            const double u = gen.uniform();
            ASSERT_GE (u, 0.0);
            ASSERT_LT (u, 1.0);
        }
    }

    TEST (DemoGenerator, HelpersShapeTheTriangleAndRoundHalvesAway)
    {
        // With a period of 6000, tri goes from -3 at the start up to 130 at the midpoint and back.
        // It passes 63.5 at the quarter points and repeats after one period, as 7500 shows.
        const std::vector<std::pair<double, double>> triCases{ { 0.0, -3.0 }, { 1500.0, 63.5 }, { 3000.0, 130.0 }, { 4500.0, 63.5 }, { 6000.0, -3.0 }, { 7500.0, 63.5 } };
        for (const auto& [x, y] : triCases)
            EXPECT_DOUBLE_EQ (DemoGenerator::tri (x, 6000.0), y) << x;

        // c7 rounds halves up and clamps to 0..127. For example, 0.49 gives 0, 0.5 gives 1, 126.5
        // gives 127, and -3 and 130 are clamped.
        const std::vector<std::pair<double, int>> c7Cases{ { -3.0, 0 }, { 0.49, 0 }, { 0.5, 1 }, { 63.5, 64 }, { 126.5, 127 }, { 130.0, 127 } };
        for (const auto& [x, v] : c7Cases)
            EXPECT_EQ (DemoGenerator::c7 (x), v) << x;
    }

    TEST (DemoGenerator, FirstPassSendsEveryStartingValueEvenZero)
    {
        std::vector<MidiEvent> out;
        DemoGenerator gen (source);
        // A single step at elapsed 0 must send each control's starting value, even a zero, all
        // stamped t0 and in this order.
        gen.step (t0, 0.0, out);

        struct Expected
        {
            int status, data1, data2;
        };
        const std::vector<Expected> expected{
            { 0xB0, 21, 0 },
            { 0xB0, 22, 46 },
            { 0xB0, 23, 0 },
            { 0xB0, 24, 29 },
            { 0xE1, 0, 0 },
            { 0xD0, 71, 0 },
            { 0xB0, 30, 1 },
        };
        ASSERT_EQ (out.size(), expected.size() + 1); // and CC 31, whose direction is random
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (out[i].status, expected[i].status) << i;
            EXPECT_EQ (out[i].data1, expected[i].data1) << i;
            EXPECT_EQ (out[i].data2, expected[i].data2) << i;
        }
        EXPECT_EQ (out.back().data1, 31);
        for (const auto& e : out)
        {
            EXPECT_EQ (e.source, source);
            EXPECT_EQ (e.time, t0);
        }
    }

    // simulate is deterministic, so a second call must equal the cached run. Events sent ahead may
    // fall after the run's end, so the bound allows just under 111 ms past it.
    TEST (DemoGenerator, RunsAreRepeatableAndStampedOnTheGivenClock)
    {
        const auto again = DemoGenerator::simulate (source, t0, runMs);
        EXPECT_EQ (again, run());
        for (const auto& e : run())
        {
            ASSERT_EQ (e.source, source);
            ASSERT_GE (e.time, t0);
            ASSERT_LT (e.time, t0 + runMs + 111.0);
        }
        // Only five statuses may appear: controller change and channel pressure on channel 1,
        // pitch bend on channel 2, and note on and off on channel 10.
        const std::set<int> statuses{ 0xB0, 0xE1, 0xD0, 0x99, 0x89 };
        for (const auto& e : run())
            ASSERT_TRUE (statuses.count (e.status)) << int (e.status);
    }

    // CC 21 must change by exactly 1 between consecutive events and take all 128 values over the
    // 20 s.
    TEST (DemoGenerator, CleanFaderVisitsEveryValueOneStepAtATime)
    {
        const auto cc21 = select (0xB0, 21);
        std::set<int> values;
        for (size_t i = 0; i < cc21.size(); ++i)
        {
            values.insert (cc21[i].data2);
            if (i > 0)
            {
                ASSERT_EQ (std::abs (cc21[i].data2 - cc21[i - 1].data2), 1) << since (cc21[i]);
            }
        }
        EXPECT_EQ (values.size(), 128u);
    }

    // CC 22 never sends 60..66. A drop-out is a pair whose second event comes 1 ms after the
    // first: the first is at 0 or 127, and the second is back inside 16..111.
    TEST (DemoGenerator, DeadSpotIsSkippedAndDropOutsComeBackAMillisecondLater)
    {
        const auto cc22 = select (0xB0, 22);
        std::vector<double> dropOuts;
        for (size_t i = 0; i < cc22.size(); ++i)
        {
            ASSERT_FALSE (cc22[i].data2 >= 60 && cc22[i].data2 <= 66) << since (cc22[i]);
            const bool pair = i + 1 < cc22.size() && cc22[i + 1].time == cc22[i].time + 1.0;
            if (pair)
            {
                EXPECT_TRUE (cc22[i].data2 == 0 || cc22[i].data2 == 127);
                EXPECT_GE (cc22[i + 1].data2, 16);
                EXPECT_LE (cc22[i + 1].data2, 111);
                dropOuts.push_back (since (cc22[i]));
            }
        }
        // There must be at least five drop-outs, the first after 1700 ms, with consecutive ones
        // 1200 to 5000 ms apart.
        ASSERT_GE (dropOuts.size(), 5u);
        EXPECT_GT (dropOuts[0], 1700.0);
        for (size_t i = 1; i < dropOuts.size(); ++i)
        {
            EXPECT_GE (dropOuts[i] - dropOuts[i - 1], 1200.0);
            // At most 3000 ms until due, plus the wait for a value inside 16..111 that changed.
            EXPECT_LT (dropOuts[i] - dropOuts[i - 1], 5000.0);
        }
    }

    // Within each 10-second cycle, CC 23 stays at 86..88 from 4000 to 7000 ms and is 0 from 8500
    // ms. For example, an event at 14500 ms gives b = 4500, so its value must lie in 86..88.
    TEST (DemoGenerator, FaderLeftAloneTwitchesBetween86And88)
    {
        int twitches = 0;
        for (const auto& e : select (0xB0, 23))
        {
            const double b = std::fmod (since (e), 10000.0);
            if (b >= 4000.0 && b < 7000.0)
            {
                EXPECT_GE (e.data2, 86) << since (e);
                EXPECT_LE (e.data2, 88) << since (e);
                ++twitches;
            }
            if (b >= 8500.0)
            {
                EXPECT_EQ (e.data2, 0);
            }
        }
        EXPECT_GE (twitches, 40); // about every 130 ms, twice in 20 s
    }

    // The highest CC 24 value over the whole run must be 118.
    TEST (DemoGenerator, ShortFaderStopsAt118)
    {
        int top = 0;
        for (const auto& e : select (0xB0, 24))
            top = std::max (top, (int) e.data2);
        EXPECT_EQ (top, 118);
    }

    // data2 holds the high 7 bits and data1 the low 7, so value = data2 * 128 + data1 spans
    // 0..16383. Both ends must appear, and no event may repeat the previous value.
    TEST (DemoGenerator, PitchBendIsFourteenBitOnChannelTwoWithoutSmallNoise)
    {
        const auto bends = select (0xE1);
        ASSERT_GT (bends.size(), 100u);
        bool bottom = false, top = false;
        int last = -1;
        for (const auto& e : bends)
        {
            const int value = e.data2 * 128 + e.data1;
            bottom |= value == 0;
            top |= value == 16383;
            // Steps into either end are exempt; every other change must exceed 3.
            if (last >= 0 && value != 0 && value != 16383)
            {
                EXPECT_GT (std::abs (value - last), 3) << since (e);
            }
            EXPECT_NE (value, last);
            last = value;
        }
        EXPECT_TRUE (bottom);
        EXPECT_TRUE (top);
    }

    // Every pressure event has data2 = 0 and none falls between 6500 and 15500 ms, yet some come
    // after 15500.
    TEST (DemoGenerator, ChannelPressureIsHeardHalfTheTime)
    {
        const auto pressure = select (0xD0);
        ASSERT_FALSE (pressure.empty());
        for (const auto& e : pressure)
        {
            EXPECT_FALSE (since (e) >= 6500.0 && since (e) < 15500.0) << since (e);
            EXPECT_EQ (e.data2, 0);
        }
        EXPECT_TRUE (std::any_of (pressure.begin(), pressure.end(), [] (const MidiEvent& e)
                                  { return since (e) >= 15500.0; }));
    }

    // CC 30 and CC 31 tick at the same stamps, 445 times from 0 to 19980 ms. Passes sit on a 2 ms
    // grid, so a 45 ms spacing shows up as gaps of 44 or 46.
    TEST (DemoGenerator, EncodersTickEvery45MsAndOneSometimesGoesTheWrongWay)
    {
        const auto cc30 = select (0xB0, 30);
        const auto cc31 = select (0xB0, 31);
        ASSERT_EQ (cc30.size(), cc31.size());
        EXPECT_EQ (cc30.size(), 445u); // 0, 45, 90, ... up to 19980 ms (on a 2 ms grid)

        int wrong = 0;
        for (size_t i = 0; i < cc30.size(); ++i)
        {
            // CC 30 sends 1 in the first 3000 ms of each 6000 ms cycle and 127 otherwise. For
            // example, 7000 ms gives fmod 1000, so the value must be 1.
            const bool cw = std::fmod (since (cc30[i]), 6000.0) < 3000.0;
            EXPECT_EQ (cc30[i].data2, cw ? 1 : 127) << since (cc30[i]);
            EXPECT_EQ (cc31[i].time, cc30[i].time);
            ASSERT_TRUE (cc31[i].data2 == 1 || cc31[i].data2 == 127);
            wrong += cc31[i].data2 != cc30[i].data2 ? 1 : 0;
            if (i > 0)
            {
                const double gap = cc30[i].time - cc30[i - 1].time;
                EXPECT_TRUE (gap == 44.0 || gap == 46.0) << since (cc30[i]);
            }
        }
        EXPECT_GE (wrong, 5); // about one in 25
        EXPECT_LE (wrong, 40);
    }

    // Pad hits and releases on channel 10 and sustain CC 64 must match this timeline exactly for
    // the first 4200 ms. Each release comes 110 ms after its hit, except pad 39's quick 4 ms
    // release before the bounce at 3312. Sustain goes down at 2000 and 4000 ms and comes up 150 ms
    // later.
    TEST (DemoGenerator, SustainAndPadsFollowTheirSchedule)
    {
        struct Expected
        {
            double at;
            int status, data1;
            int data2; // -1: a velocity in 60..119
        };
        const std::vector<Expected> timeline{
            { 1200, 0x99, 36, -1 },
            { 1310, 0x89, 36, 0 },
            { 1900, 0x99, 37, -1 },
            { 2000, 0xB0, 64, 127 },
            { 2010, 0x89, 37, 0 },
            { 2150, 0xB0, 64, 0 },
            { 2600, 0x99, 38, -1 },
            { 2710, 0x89, 38, 0 },
            { 3300, 0x99, 39, -1 },
            { 3304, 0x89, 39, 0 },
            { 3312, 0x99, 39, -1 },
            { 3410, 0x89, 39, 0 },
            { 4000, 0xB0, 64, 127 }, // the button comes before the pad within one pass
            { 4000, 0x99, 36, -1 },
            { 4110, 0x89, 36, 0 },
            { 4150, 0xB0, 64, 0 },
        };
        std::vector<MidiEvent> actual;
        for (const auto& e : run())
            if (e.status == 0x99 || e.status == 0x89 || (e.status == 0xB0 && e.data1 == 64))
                if (since (e) < 4200.0)
                    actual.push_back (e);
        // stable_sort keeps pass order among equal stamps, which puts the sustain press before the
        // pad hit at 4000 ms.
        std::stable_sort (actual.begin(), actual.end(), [] (const MidiEvent& a, const MidiEvent& b)
                          { return a.time < b.time; });

        ASSERT_EQ (actual.size(), timeline.size());
        for (size_t i = 0; i < timeline.size(); ++i)
        {
            const auto& x = timeline[i];
            const auto& e = actual[i];
            EXPECT_EQ (since (e), x.at) << i;
            EXPECT_EQ (e.status, x.status) << i;
            EXPECT_EQ (e.data1, x.data1) << i;
            if (x.data2 >= 0)
            {
                EXPECT_EQ (e.data2, x.data2) << i;
            }
            else
            {
                EXPECT_GE (e.data2, 60) << i;
                EXPECT_LE (e.data2, 119) << i;
            }
        }
        // The bounce repeats the velocity of the first hit.
        EXPECT_EQ (actual[8].data2, actual[10].data2);
    }

    // After one step at 0, a step five seconds late sends a single encoder tick rather than the
    // roughly 111 that fall due in 5000 ms. The step 2 ms after that sends neither an encoder tick
    // nor a pad hit.
    TEST (DemoGenerator, AStalledLoopDoesNotCatchUpInABurst)
    {
        DemoGenerator gen (0);
        std::vector<MidiEvent> out;
        gen.step (0.0, 0.0, out);
        out.clear();
        gen.step (5000.0, 5000.0, out); // five seconds late
        const auto count = std::count_if (out.begin(), out.end(), [] (const MidiEvent& e)
                                          { return e.status == 0xB0 && e.data1 == 30; });
        EXPECT_EQ (count, 1);
        out.clear();
        gen.step (5002.0, 5002.0, out);
        EXPECT_TRUE (std::none_of (out.begin(), out.end(), [] (const MidiEvent& e)
                                   { return e.status == 0x99 || (e.status == 0xB0 && e.data1 == 30); }));
    }
} // namespace
} // namespace kw
