// The demo on a busy machine: however irregularly its thread wakes, it sends the same events with
// the same times as when it wakes every 2 ms, and the live test judges it the same way.

#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "midi/DemoGenerator.h"

#include <gtest/gtest.h>

#include <random>

namespace kw
{
namespace
{
    constexpr std::int32_t source = 0;
    constexpr double t0 = 7000.0;
    constexpr double runMs = 20000.0;

    /** One wake-up of the demo thread: how long after the start, and what it pushed. */
    struct WakeUp
    {
        double elapsed;
        std::vector<MidiEvent> events;
    };

    /** Drives a generator with wake-ups gapMin..gapMax ms apart (uniform, fixed seed), up to the
        last pass before runMs. */
    std::vector<WakeUp> driveIrregularly (std::uint32_t seed, double gapMin, double gapMax)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> gap (gapMin, gapMax);
        DemoGenerator gen (source);
        std::vector<WakeUp> wakeUps;
        const double last = runMs - 1.0; // simulate() runs passes while l < runMs
        for (double elapsed = 0.0;; elapsed = std::min (elapsed + gap (rng), last))
        {
            WakeUp w{ elapsed, {} };
            gen.advanceTo (t0, elapsed, w.events);
            wakeUps.push_back (std::move (w));
            if (elapsed >= last)
                break;
        }
        return wakeUps;
    }

    std::vector<MidiEvent> joined (const std::vector<WakeUp>& wakeUps)
    {
        std::vector<MidiEvent> all;
        for (const auto& w : wakeUps)
            all.insert (all.end(), w.events.begin(), w.events.end());
        return all;
    }

    /** How far ahead of its pass an event may be stamped: a pad's release (110 ms) and the
        double trigger's bounce are sent ahead, and so is the return from a drop-out (1 ms). */
    double leadOf (const MidiEvent& e)
    {
        if (e.status == 0x89 || e.status == 0x99)
            return 110.0;
        return e.status == 0xB0 && e.data1 == 22 ? 1.0 : 0.0;
    }

    TEST (DemoCatchUp, IrregularWakeUpsSendWhatATwoMillisecondDriveSends)
    {
        const auto reference = DemoGenerator::simulate (source, t0, runMs, DemoGenerator::passMs);
        ASSERT_GT (reference.size(), 5000u);

        struct Case
        {
            std::uint32_t seed;
            double gapMin, gapMax;
        };
        const Case cases[] = {
            { 1, 2.0, 150.0 },
            { 2, 2.0, 150.0 },
            { 3, 30.0, 150.0 }, // a machine loaded all the time
            { 4, 2.0, 3.0 }, // an idle machine, a little late now and then
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("seed " + std::to_string (c.seed));
            const auto wakeUps = driveIrregularly (c.seed, c.gapMin, c.gapMax);
            EXPECT_EQ (joined (wakeUps), reference);

            double longest = 0.0;
            for (std::size_t i = 1; i < wakeUps.size(); ++i)
            {
                longest = std::max (longest, wakeUps[i].elapsed - wakeUps[i - 1].elapsed);
                // Nothing is stamped after the clock reading of the wake-up that sent it, apart
                // from what the demo sends ahead.
                for (const auto& e : wakeUps[i].events)
                {
                    ASSERT_LE (e.time, t0 + wakeUps[i].elapsed + leadOf (e));
                }
            }
            EXPECT_GT (longest, c.gapMax * 0.9);
        }
    }

    TEST (DemoCatchUp, AStallBeyondTheCatchUpLimitPausesTheDemoInsteadOfSkipping)
    {
        DemoGenerator gen (source);
        std::vector<MidiEvent> out;
        for (double elapsed = 0.0; elapsed <= 3000.0; elapsed += 2.0)
            gen.advanceTo (t0, elapsed, out);
        const auto before = out.size();

        // Five seconds without a wake-up, then the usual pace again.
        gen.advanceTo (t0, 8000.0, out);
        const auto atWakeUp = out.size();
        for (double elapsed = 8002.0; elapsed <= 9000.0; elapsed += 2.0)
            gen.advanceTo (t0, elapsed, out);

        // The wake-up after the stall sends one pass, stamped with its own clock reading.
        ASSERT_GT (atWakeUp, before);
        for (std::size_t i = before; i < atWakeUp; ++i)
        {
            EXPECT_GE (out[i].time, t0 + 8000.0);
            EXPECT_LE (out[i].time, t0 + 8000.0 + leadOf (out[i]));
        }

        // The clean fader carries on one value at a time across the stall.
        int last = -1;
        double lastTime = 0.0;
        for (const auto& e : out)
        {
            if (e.status != 0xB0 || e.data1 != 21)
                continue;
            if (last >= 0)
            {
                EXPECT_EQ (std::abs (e.data2 - last), 1) << e.time;
                EXPECT_GT (e.time, lastTime);
            }
            last = e.data2;
            lastTime = e.time;
        }
        EXPECT_LE (lastTime, t0 + 9000.0);
    }

    TEST (DemoCatchUp, TheLiveTestOfAnIrregularlyDrivenDemoShowsEachBehaviour)
    {
        TestSession session;
        for (const auto& w : driveIrregularly (11, 2.0, 150.0))
            session.process (w.events);

        auto control = [&] (int channel, ControlKind kind, int number) -> const ControlTest&
        {
            const auto* t = session.findControl ({ source, channel, kind, number });
            EXPECT_NE (t, nullptr) << number;
            static const ControlTest none;
            return t != nullptr ? *t : none;
        };
        auto cc = [&] (int number) -> const ControlTest&
        { return control (1, ControlKind::cc, number); };

        struct Case
        {
            const char* what;
            const ControlTest& test;
            const char* kind;
            Verdict verdict;
            const char* finding; // empty: any
        };
        const Case cases[] = {
            { "CC 21", cc (21), "Knob or fader", Verdict::smooth, "Smooth from end to end" },
            { "CC 22", cc (22), "Knob or fader", Verdict::dirty, "Drops out for an instant: dust or a worn track" },
            { "CC 23", cc (23), "Knob or fader", Verdict::suspect, "Twitches on its own when left alone" },
            { "CC 24", cc (24), "Knob or fader", Verdict::suspect, "Doesn't reach the top (127)" },
            { "pitch bend", control (2, ControlKind::bend, 0), "Knob or fader, 14-bit", Verdict::smooth, "Smooth from end to end" },
            { "CC 30", cc (30), "Encoder, two's complement", Verdict::smooth, "Every tick went the right way" },
            { "CC 31", cc (31), "Encoder, two's complement", Verdict::dirty, "Ticks the wrong way: worn or dirty contacts" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (kindTextOf (c.test), c.kind);
            EXPECT_EQ (verdictOf (c.test), c.verdict) << findingOf (c.test);
            EXPECT_EQ (findingOf (c.test), c.finding);
        }

        EXPECT_EQ (cc (21).faultCount(), 0);
        EXPECT_GT (cc (22).jumps(), 0);
        EXPECT_GT (cc (22).spikes(), 0);
        EXPECT_GT (cc (23).flickers(), 0);
        EXPECT_EQ (cc (24).faultCount(), 0);
        EXPECT_EQ (cc (30).backward(), 0);
        EXPECT_GT (cc (31).backward(), 0);
        EXPECT_EQ (cc (64).mode(), ControlMode::button);

        int pads = 0;
        for (const auto& [key, button] : session.buttons())
        {
            ++pads;
            EXPECT_EQ (button.doubleTriggers() > 0, key.number == 39) << key.number;
        }
        EXPECT_EQ (pads, 4);
    }
} // namespace
} // namespace kw
