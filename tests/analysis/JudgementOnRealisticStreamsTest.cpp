// Judgements on streams as controllers send them, through the whole live test (decoder, routing,
// analysis, verdicts, button list): a fader resting with a noisy lowest bit beside one that kicks
// back while it moves, a pad that strikes twice without letting go beside a clean one, and a
// resending fader that turns after a step of jitter beside an encoder that speeds up and back.

#include "AnalysisTestSupport.h"

#include "analysis/ButtonList.h"
#include "analysis/Verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kw;
using namespace kwtest;

namespace
{
const ControlKey fader{ 0, 1, ControlKind::cc, 7 };
const std::string kickFinding = "Kicks backwards while moving: noisy wiper";

/** Values sent one after another, msPerValue apart, from start. */
std::vector<MidiEvent> sent (const std::vector<int>& values, double start, double msPerValue)
{
    std::vector<MidiEvent> events;
    for (std::size_t i = 0; i < values.size(); ++i)
        events.push_back (cc (start + msPerValue * double (i), 7, values[i]));
    return events;
}

std::vector<int> joined (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (JudgementOnRealisticStreams, OnlyAKickWhileTheControlMovesIsABackstepNoiseAtRestIsNot)
{
    struct Case
    {
        const char* what;
        std::vector<int> before; // a sweep at 20 ms a value, ending where the case begins
        double pauseMs; // nobody touches it
        std::vector<int> values;
        double msPerValue;
        int backsteps;
    };
    const std::vector<Case> cases = {
        // Resting, as a fader's converter twitches by one either side of where it was left.
        { "resting with noise of one either side", ramp (0, 64), 3000.0, { 63, 64, 65, 63, 65 }, 200.0, 0 },
        { "resting with that noise sent quickly", ramp (0, 64), 3000.0, { 63, 64, 65, 63, 65 }, 40.0, 0 },
        { "resting, twitching on and on", ramp (0, 64), 3000.0, { 63, 64, 65, 63, 65, 64, 63, 65, 63, 64, 65, 63, 65, 64 }, 350.0, 0 },
        { "moved up to 52 long ago, then twitching", ramp (0, 52), 4000.0, { 50, 51, 52, 50, 51 }, 100.0, 0 },
        // Must not change: a kick back of two to four values while it sweeps.
        { "a kick of two mid-sweep", ramp (0, 60), 20.0, joined ({ 58, 59, 60, 61 }, ramp (62, 127)), 20.0, 1 },
        { "a kick of four mid-sweep", ramp (0, 60), 20.0, joined ({ 56, 57, 58, 59, 60, 61 }, ramp (62, 127)), 20.0, 1 },
        { "a kick during a slow sweep", ramp (0, 40), 300.0, { 41, 42, 43, 44, 45, 46, 44, 45, 46, 47, 48 }, 300.0, 1 },
        { "a kick while moving down", ramp (0, 127), 20.0, joined ({ 126, 125, 124, 123, 122, 121, 120, 122, 121, 120 }, ramp (119, 0)), 20.0, 1 },
        { "one value back is jitter, moving or not", ramp (0, 60), 20.0, joined ({ 59, 60, 61 }, ramp (62, 127)), 20.0, 0 },
    };
    for (const auto& c : cases)
    {
        TestSession session;
        auto events = sent (c.before, 1000.0, 20.0);
        const double start = events.back().time + c.pauseMs;
        for (const auto& e : sent (c.values, start, c.msPerValue))
            events.push_back (e);
        session.process (events);

        const ControlTest* t = session.findControl (fader);
        ASSERT_NE (t, nullptr) << c.what;
        ASSERT_EQ (t->mode(), ControlMode::knobOrFader) << c.what;
        EXPECT_EQ (t->backsteps(), c.backsteps) << c.what;
        EXPECT_EQ (t->spikes() + t->jumps(), 0) << c.what;
        if (c.backsteps == 0)
            EXPECT_NE (findingOf (*t), kickFinding) << c.what;
        else
            EXPECT_EQ (findingOf (*t), kickFinding) << c.what;
    }
}

TEST (JudgementOnRealisticStreams, APadStruckAgainWhileDownWithinFortyMillisecondsDoubleTriggers)
{
    struct Case
    {
        const char* what;
        std::vector<MidiEvent> events;
        int presses;
        ButtonStatus status;
    };
    const int pad = 39;
    const std::vector<Case> cases = {
        { "a second note-on 4 ms later, no note-off between", { noteOn (1000, pad, 90), noteOn (1004, pad, 90), noteOff (1110, pad) }, 1, ButtonStatus::chatter },
        { "a second note-on 8 ms later, no note-off between", { noteOn (1000, pad, 90), noteOn (1008, pad, 60), noteOff (1110, pad) }, 1, ButtonStatus::chatter },
        { "the same, then held", { noteOn (1000, pad, 90), noteOn (1006, pad, 90) }, 1, ButtonStatus::chatter },
        // Must not change.
        { "a clean pad, struck twice", { noteOn (1000, pad, 90), noteOff (1110, pad), noteOn (1700, pad, 80), noteOff (1810, pad) }, 2, ButtonStatus::ok },
        { "a note-on again after 40 ms while down is no press", { noteOn (1000, pad, 90), noteOn (1060, pad, 90), noteOff (1110, pad) }, 1, ButtonStatus::ok },
        { "released and struck again within 40 ms", { noteOn (1000, pad, 90), noteOff (1004, pad), noteOn (1012, pad, 90), noteOff (1110, pad) }, 2, ButtonStatus::chatter },
        { "a clean pad, still held", { noteOn (1000, pad, 90) }, 1, ButtonStatus::held },
    };
    for (const auto& c : cases)
    {
        TestSession session;
        const bool fault = session.process (c.events);
        const auto list = buildButtonList (session);
        ASSERT_EQ (list.size(), 1u) << c.what;
        EXPECT_EQ (list[0].presses, c.presses) << c.what;
        EXPECT_EQ (list[0].status, c.status) << c.what;
        // A double trigger is a fault as it happens (the click).
        EXPECT_EQ (fault, c.status == ButtonStatus::chatter) << c.what;
    }
}

TEST (JudgementOnRealisticStreams, AWalkBackAfterJitterAtTheTurnCountsFromTheFurthestValue)
{
    struct Case
    {
        const char* what;
        std::vector<int> values; // each sent three times, as a fader that resends its value does
        ControlMode mode;
    };
    const std::vector<Case> cases = {
        { "up to 75, one back, then down to 68: eight values from the top", { 70, 71, 72, 73, 74, 75, 74, 73, 72, 71, 70, 69, 68 }, ControlMode::knobOrFader },
        { "the same with the jitter twice at the turn", { 70, 71, 72, 73, 74, 75, 74, 75, 74, 73, 72, 71, 70, 69, 68 }, ControlMode::knobOrFader },
        { "down to 54, one back, then up to 61", { 59, 58, 57, 56, 55, 54, 55, 56, 57, 58, 59, 60, 61 }, ControlMode::knobOrFader },
        // Must not change.
        { "a clean turn by two values, eight from the top", { 70, 71, 72, 73, 74, 75, 73, 72, 71, 70, 69, 68 }, ControlMode::knobOrFader },
        { "one back at the turn, then only seven values from the top", { 70, 71, 72, 73, 74, 75, 74, 73, 72, 71, 70, 69 }, ControlMode::encoder },
        { "an offset-64 encoder speeding up to 7 and back", { 65, 66, 67, 68, 69, 70, 71, 70, 69, 68, 67, 66, 65 }, ControlMode::encoder },
        { "a two's complement encoder speeding up to 7 and back", { 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1 }, ControlMode::encoder },
    };
    for (const auto& c : cases)
    {
        TestSession session;
        std::vector<MidiEvent> events;
        double t = 100.0;
        for (int v : c.values)
            for (int k = 0; k < 3; ++k)
                events.push_back (cc (t += 8.0, 7, v));
        session.process (events);
        const ControlTest* test = session.findControl (fader);
        ASSERT_NE (test, nullptr) << c.what;
        EXPECT_EQ (test->mode(), c.mode) << c.what;
        EXPECT_EQ (test->walkedLikeASweep(), c.mode == ControlMode::knobOrFader) << c.what;
    }
}
