/*
 * Checks how one control's history of readings is graded and put into words. Histories are built
 * by feeding time, value and full-scale readings straight into a ControlTest, as sweeps between
 * turning points, encoder ticks and injected faults. Each test compares mode, verdict, finding and
 * kind text with the expected ones, or checks what makeControlRecord copies into a record and how
 * issueWords names its fault counts.
 */
#include "AnalysisTestSupport.h"

#include "analysis/Verdicts.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kw;
using namespace kwtest;

namespace
{
/** Feeds sweeps between the given turning points at one step per 20 ms. */
ControlTest swept (const std::vector<int>& turns, double start = 0.0)
{
    // The first turning point is fed alone, and each ramp then drops its first value, which is the
    // previous ramp's last, so no value is fed twice; swept of 0, 127, 0 feeds 255 readings ending
    // at 5080 ms.
    ControlTest t;
    double time = start;
    int at = turns.front();
    t.feed (time, at, 127);
    for (std::size_t i = 1; i < turns.size(); ++i)
    {
        const auto r = ramp (at, turns[i]);
        // Subtracting one step leaves time at this ramp's last reading, so the next ramp starts 20
        // ms later.
        time = feedValues (t, std::vector<int> (r.begin() + 1, r.end()), time + 20.0, 20.0) - 20.0;
        at = turns[i];
    }
    return t;
}

ControlTest encoder (int clockwise, int anticlockwise, int wrongWay = 0)
{
    ControlTest t;
    double time = 0.0;
    // Each call feeds n equal ticks 30 ms apart and moves time on for the next call.
    auto feedTicks = [&] (int value, int n)
    { time = feedValues (t, std::vector<int> (std::size_t (n), value), time, 30.0); };
    feedTicks (1, clockwise);
    // Each wrong-way tick is one 127 followed by three more clockwise ticks, so the clockwise
    // count grows by three for each wrong one.
    for (int i = 0; i < wrongWay; ++i)
    {
        feedTicks (127, 1);
        feedTicks (1, 3);
    }
    feedTicks (126, anticlockwise); // two steps back each (127 alone would look like a button)
    return t;
}

/** Moving up steadily, kicked back by two, then on: a backstep mid-sweep. */
const std::vector<int> kickedMidSweep{ 44, 45, 46, 47, 48, 49, 50, 51, 52, 50, 51 };

void addSpike (ControlTest& t, double time, int from)
{
    // Four readings 30 ms apart: the third leaps 40 above the start and the fourth is back beside
    // it, so from 60 they are 60, 61, 100, 62.
    for (const auto& r : std::vector<std::pair<double, int>>{ { time, from }, { time + 30, from + 1 }, { time + 60, from + 40 }, { time + 90, from + 2 } })
        t.feed (r.first, r.second, 127);
}
} // namespace

TEST (Verdicts, KnobGradesAndFindingsAlongAFaultlessSweep)
{
    struct Case
    {
        const char* what;
        std::vector<int> turns;
        Verdict verdict;
        const char* finding;
    };
    // Each sweep is faultless, so the verdict rests only on travel and turns. Under 40 % of 127
    // asks for a sweep, one stroke and a half still asks for more, and three long strokes that
    // never reach an end are suspect; the finding names the missed end.
    const std::vector<Case> cases = {
        { "barely moved", { 60, 66 }, Verdict::moveIt, "Sweep it slowly from end to end" },
        { "less than 40 % of the travel", { 10, 55 }, Verdict::moveIt, "Sweep it slowly from end to end" },
        { "one long stroke end to end and back to 100", { 0, 127, 100 }, Verdict::keepGoing, "Once more, back and forth" },
        { "taken on down to 0", { 0, 127, 0 }, Verdict::smooth, "Smooth from end to end" },
        { "only the bottom", { 0, 100 }, Verdict::keepGoing, "Take it all the way up to the top" },
        { "only the top", { 127, 30 }, Verdict::keepGoing, "Take it all the way down to 0" },
        { "neither end", { 10, 110 }, Verdict::keepGoing, "Take it all the way to both ends" },
        { "three long strokes missing both ends", { 5, 120, 5, 120 }, Verdict::suspect, "Doesn't reach either end" },
        { "three long strokes missing the top", { 0, 110, 0, 110 }, Verdict::suspect, "Doesn't reach the top (127)" },
        { "three long strokes missing the bottom", { 127, 20, 127, 20 }, Verdict::suspect, "Doesn't reach the bottom (0)" },
    };
    for (const auto& c : cases)
    {
        const auto t = swept (c.turns);
        ASSERT_EQ (t.mode(), ControlMode::knobOrFader) << c.what;
        EXPECT_EQ (t.faultCount(), 0) << c.what;
        EXPECT_EQ (verdictOf (t), c.verdict) << c.what;
        EXPECT_EQ (findingOf (t), c.finding) << c.what;
        EXPECT_EQ (kindTextOf (t), "Knob or fader") << c.what;
    }
}

TEST (Verdicts, FaultScoreMakesSuspectAndDirtyAndTheFindingNamesTheWorstFault)
{
    struct Case
    {
        const char* what;
        std::function<void (ControlTest&)> fault;
        Verdict verdict;
        const char* finding;
    };
    // Each fault lands on a smooth 0-127-0 sweep that ends at 5080 ms. One fault makes it suspect
    // and two make it dirty, and when a spike and a backstep are both present the finding names
    // the spike.
    const std::vector<Case> cases = {
        { "one spike", [] (ControlTest& t)
          { addSpike (t, 10000, 60); },
          Verdict::suspect, "Drops out for an instant: dust or a worn track" },
        { "two spikes", [] (ControlTest& t)
          { addSpike (t, 10000, 60); addSpike (t, 11000, 62); },
          Verdict::dirty, "Drops out for an instant: dust or a worn track" },
        { "one spike and one backstep",
          [] (ControlTest& t)
          {
              // One step every 100 ms from 8200 ms falls after the sweep and before the spike at
              // 10000 ms.
              feedValues (t, kickedMidSweep, 8200.0, 100.0);
              addSpike (t, 10000, 60);
          },
          Verdict::dirty, "Drops out for an instant: dust or a worn track" },
        { "one backstep", [] (ControlTest& t)
          { feedValues (t, kickedMidSweep, 8200.0, 100.0); },
          Verdict::suspect, "Kicks backwards while moving: noisy wiper" },
        { "one jump",
          [] (ControlTest& t)
          {
              // Five single steps 10 ms apart end at 9040 ms; the leap to 42 at 9120 ms is then
              // confirmed by 43.
              feedValues (t, { 30, 31, 32, 33, 34 }, 9000.0, 10.0);
              feedValues (t, { 42, 43 }, 9120.0, 10.0); // a leap of 8 at the pace of single steps
          },
          Verdict::suspect, "Dead spot: skips values in the same place" },
    };
    for (const auto& c : cases)
    {
        auto t = swept ({ 0, 127, 0 });
        ASSERT_EQ (verdictOf (t), Verdict::smooth);
        c.fault (t);
        EXPECT_EQ (verdictOf (t), c.verdict) << c.what;
        EXPECT_EQ (findingOf (t), c.finding) << c.what;
    }
}

TEST (Verdicts, FlickerAloneAddsOnePointAndTwitchesIsTheFinding)
{
    // Once the sweep has settled at 64, alternating 66 and 64 every 160 ms counts as one flicker,
    // and that alone makes it suspect.
    auto t = swept ({ 0, 127, 0, 64 });
    for (int i = 0; i < 10; ++i)
        t.feed (20000.0 + 160.0 * i, i % 2 == 0 ? 66 : 64, 127);
    ASSERT_EQ (t.flickers(), 1);
    EXPECT_EQ (verdictOf (t), Verdict::suspect);
    EXPECT_EQ (findingOf (t), "Twitches on its own when left alone");
}

TEST (Verdicts, EncoderGradesAndFindings)
{
    struct Case
    {
        const char* what;
        int clockwise, anticlockwise, wrongWay;
        Verdict verdict;
        const char* finding;
    };
    // Ten ticks each way are too few and twenty are enough; one wrong-way tick is suspect and
    // three are dirty.
    const Case cases[] = {
        { "too few ticks", 10, 10, 0, Verdict::moveIt, "Turn it both ways, steadily" },
        { "thirty clockwise only", 30, 0, 0, Verdict::keepGoing, "Now turn it anticlockwise" },
        { "thirty anticlockwise only", 0, 30, 0, Verdict::keepGoing, "Now turn it clockwise" },
        { "both ways", 20, 20, 0, Verdict::smooth, "Every tick went the right way" },
        { "one wrong-way tick", 30, 0, 1, Verdict::suspect, "Ticks the wrong way: worn or dirty contacts" },
        { "three wrong-way ticks", 30, 10, 3, Verdict::dirty, "Ticks the wrong way: worn or dirty contacts" },
    };
    for (const auto& c : cases)
    {
        const auto t = encoder (c.clockwise, c.anticlockwise, c.wrongWay);
        ASSERT_EQ (t.mode(), ControlMode::encoder) << c.what;
        EXPECT_EQ (t.backward(), c.wrongWay) << c.what;
        EXPECT_EQ (verdictOf (t), c.verdict) << c.what;
        EXPECT_EQ (findingOf (t), c.finding) << c.what;
        EXPECT_EQ (kindTextOf (t), "Encoder, two's complement") << c.what;
    }
}

TEST (Verdicts, WaitingAndButtonControlsAskForMovement)
{
    ControlTest waiting;
    ControlTest button;
    // The two values 0 and 127 are read as a button, which also asks for a sweep.
    feedValues (button, { 0, 127 });
    ControlTest wide;
    // Three readings at a 14-bit full scale move only 200 of 16383, too little travel to grade.
    wide.feed (0, 8000, 16383);
    wide.feed (10, 8100, 16383);
    wide.feed (20, 8200, 16383);
    struct Case
    {
        const ControlTest* test;
        const char* kindText;
        Verdict verdict;
    };
    const Case cases[] = { { &waiting, "Waiting for movement", Verdict::moveIt },
                           { &button, "Button", Verdict::moveIt },
                           { &wide, "Knob or fader, 14-bit", Verdict::moveIt } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (kindTextOf (*c.test), c.kindText);
        EXPECT_EQ (verdictOf (*c.test), c.verdict) << c.kindText;
        EXPECT_EQ (findingOf (*c.test), "Sweep it slowly from end to end") << c.kindText;
    }
}

TEST (ControlRecords, OnScreenRecordCoversTenSecondsUpToNowAndASavedOneTwentyUpToTheLastReading)
{
    ControlTest t;
    // One reading a second from 0 s to 30 s, values climbing.
    for (int i = 0; i <= 30; ++i)
        t.feed (1000.0 * i, 10 + 2 * i, 127);

    const ControlKey key{ 0, 2, ControlKind::cc, 7 };
    // After the test come whether the record is saved, the device name, the label and the current
    // time; the on-screen record spans the 10 s up to now.
    const auto card = makeControlRecord (key, t, false, "Mixer X", "Volume", 35000.0);
    EXPECT_EQ (card.span, 10000.0f);
    // Window 25 s .. 35 s: readings at 25..30 s, the one at 24 s is the start value.
    ASSERT_EQ (card.trace.size(), 6u);
    // Trace times are relative to the window's end. The reading at 25 s sits 10 s before now, and
    // the last, 10 + 2 × 30 = 70, sits 5 s before it.
    EXPECT_EQ (card.trace.front().time, -10000.0f);
    EXPECT_EQ (card.trace.back().time, -5000.0f);
    EXPECT_EQ (card.trace.back().value, 70.0f);
    EXPECT_TRUE (card.hasStartValue);
    EXPECT_EQ (card.startValue, 58.0f);

    // A saved record ignores the given time and ends its 20 s window 400 ms after the last
    // reading, at 30.4 s, so the reading at 10 s (value 30) becomes its start value.
    const auto saved = makeControlRecord (key, t, true, "Mixer X", "", 999999.0);
    EXPECT_EQ (saved.span, 20000.0f);
    // Window 10.4 s .. 30.4 s: readings at 11..30 s.
    ASSERT_EQ (saved.trace.size(), 20u);
    EXPECT_EQ (saved.trace.front().time, -19400.0f);
    EXPECT_EQ (saved.trace.back().time, -400.0f);
    EXPECT_EQ (saved.startValue, 30.0f);

    EXPECT_EQ (card.key, "Mixer X|ch2|cc|7");
    EXPECT_EQ (card.title, "CC 7");
    EXPECT_EQ (card.device, "Mixer X");
    EXPECT_EQ (card.label, "Volume");
    EXPECT_EQ (card.channel, 2);
    EXPECT_TRUE (card.moved);
    EXPECT_FALSE (card.encoder);
    EXPECT_TRUE (card.hasValue);
    EXPECT_EQ (card.lastRaw, 70);
    EXPECT_EQ (card.lastNorm, 70.0f);
    EXPECT_EQ (card.visits[70], 1);
}

TEST (ControlRecords, ARecordBeforeAnyMovementHasNoStartValueAndNoTrace)
{
    ControlTest t;
    const auto r = makeControlRecord ({ 1, 1, ControlKind::bend, 0 }, t, false, "MIDI input", "", 5000.0);
    EXPECT_FALSE (r.hasValue);
    EXPECT_FALSE (r.hasStartValue);
    EXPECT_TRUE (r.trace.empty());
    EXPECT_EQ (r.title, "Pitch bend");
    EXPECT_EQ (r.key, "MIDI input|ch1|bend|0");
    EXPECT_EQ (r.verdict, Verdict::moveIt);
    EXPECT_EQ (r.kindText, "Waiting for movement");
}

TEST (ControlRecords, FaultsAndDeadValuesAreCopiedForKnobsAndEncoderFieldsForEncoders)
{
    auto knob = swept ({ 0, 127, 0 });
    addSpike (knob, 10000, 60);
    const auto k = makeControlRecord ({}, knob, true, "D", "", 0.0);
    EXPECT_EQ (k.spikes, 1);
    ASSERT_EQ (k.issues.size(), 1u);
    // The sweep ends at 5080 ms and the spike's last reading is at 10090 ms, so the saved window
    // ends at 10490 ms, and the spike's peak of 100, at 10060 ms, lies 430 ms before that end.
    EXPECT_EQ (k.issues[0].time, float (10060.0 - (10090.0 + 400.0)));
    EXPECT_EQ (k.issues[0].value, 100.0f);
    EXPECT_EQ (k.ticks, 0);
    EXPECT_TRUE (k.recentTicks.empty());

    const auto enc = encoder (30, 10, 1);
    const auto e = makeControlRecord ({}, enc, true, "D", "", 0.0);
    EXPECT_TRUE (e.encoder);
    // This encoder record is not marked moved. It copies its tick counts from the ControlTest and
    // leaves the value histogram at zero, even though value 1 was fed.
    EXPECT_FALSE (e.moved);
    EXPECT_EQ (e.backward, 1);
    EXPECT_EQ (e.ticks, enc.ticks());
    EXPECT_EQ (e.up, enc.up());
    EXPECT_EQ (e.down, enc.down());
    EXPECT_EQ (e.position, enc.position());
    EXPECT_EQ (e.recentTicks.size(), enc.recentTicks().size());
    EXPECT_EQ (e.spikes, 0);
    EXPECT_EQ (e.visits[1], 0);
    EXPECT_EQ (issueWords (e), "1 wrong-way tick");
}

TEST (IssueWords, CountsInWordsSingularForOne)
{
    struct Case
    {
        bool encoder;
        int spikes, jumps, backsteps, flickers, holes, backward;
        const char* words;
    };
    // Knob counts are named in a fixed order, with zeros left out and an s added above one. A
    // knob's backward count is ignored, and an encoder shows only its wrong-way ticks.
    const Case cases[] = {
        { false, 0, 0, 0, 0, 0, 0, "" },
        { false, 1, 0, 0, 0, 0, 0, "1 spike" },
        { false, 2, 1, 3, 1, 2, 0, "2 spikes, 1 jump, 3 backsteps, 1 flicker, 2 holes" },
        { false, 0, 2, 0, 2, 1, 5, "2 jumps, 2 flickers, 1 hole" },
        { true, 3, 0, 0, 0, 0, 0, "" },
        { true, 0, 0, 0, 0, 0, 4, "4 wrong-way ticks" },
    };
    for (const auto& c : cases)
    {
        ControlRecord r;
        r.encoder = c.encoder;
        r.spikes = c.spikes;
        r.jumps = c.jumps;
        r.backsteps = c.backsteps;
        r.flickers = c.flickers;
        r.holes = c.holes;
        r.backward = c.backward;
        EXPECT_EQ (issueWords (r), c.words);
    }
}
