/*
 * Feeds ControlTest with knob and fader readings and checks its sweep analysis. It covers how the
 * mode is chosen and locked, which readings are kept for replay, and how spikes, jumps, backsteps,
 * flicker, holes, strokes and range are counted and logged. Helpers build a knob that is already
 * locked, feed readings at chosen times, and copy the issue log. Most cases first feed a ramp so
 * that a pace and a direction exist. A short tail then does or does not trip a detector near one
 * of its time or size limits.
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

namespace
{
/** A knob that is already locked as a knob: 30 slow single steps up from `from`. */
ControlTest lockedKnob (int from = 30, double start = 0.0, double stepMs = 50.0)
{
    ControlTest t;
    // Thirty values from `from` to `from + 29`. The expectations below fail the calling test if
    // they did not classify and lock the knob.
    feedValues (t, ramp (from, from + 29), start, stepMs);
    EXPECT_EQ (t.mode(), ControlMode::knobOrFader);
    EXPECT_TRUE (t.locked());
    return t;
}

struct Reading
{
    double time;
    int raw;
};

// Feeds each reading at its own time, for uneven gaps that a fixed step cannot give. Full scale
// defaults to 7-bit.
void feedAll (ControlTest& t, const std::vector<Reading>& readings, int fullScale = 127)
{
    for (const auto& r : readings)
        t.feed (r.time, r.raw, fullScale);
}

// Copies the log so tests can count its events and index them.
std::vector<IssueEvent> issuesOf (const ControlTest& t)
{
    return t.issues().toVector();
}
} // namespace

TEST (ControlTestClassification, EndValuesMakeAButtonUntilAMiddleValueMakesItAKnob)
{
    ControlTest t;
    // Only the end values 0 and 127 have been seen, so it is a button.
    feedValues (t, { 0, 127 });
    EXPECT_EQ (t.mode(), ControlMode::button);
    feedValues (t, { 0 }, 2000.0);
    EXPECT_EQ (t.mode(), ControlMode::button);
    // While it is a button, none of its readings go through the sweep analysis.
    EXPECT_EQ (t.analysed(), 0);

    feedValues (t, { 64 }, 3000.0);
    EXPECT_EQ (t.mode(), ControlMode::knobOrFader);
    // All four readings were replayed into the sweep analysis.
    EXPECT_EQ (t.analysed(), 4);
    EXPECT_EQ (t.recent().size(), 4u);
    // 0 has two visits because both earlier 0s were replayed along with the 127.
    EXPECT_EQ (t.visits()[0], 2);
    EXPECT_EQ (t.visits()[64], 1);
}

TEST (ControlTestClassification, AKnobNeedsThreeDistinctValuesAndStaysAKnobOnceLocked)
{
    ControlTest t;
    // Only two distinct values keep it waiting. The third one, 42, makes it a knob, but not yet a
    // locked one.
    feedValues (t, { 40, 41, 40, 41 });
    EXPECT_EQ (t.mode(), ControlMode::waiting);
    feedValues (t, { 42 }, 2000.0);
    EXPECT_EQ (t.mode(), ControlMode::knobOrFader);
    EXPECT_FALSE (t.locked());

    auto locked = lockedKnob();
    // Encoder-like values after locking change nothing.
    feedValues (locked, std::vector<int> (40, 1), 10000.0);
    EXPECT_EQ (locked.mode(), ControlMode::knobOrFader);
    EXPECT_EQ (locked.coding(), EncoderCoding::none);
}

TEST (ControlTestClassification, RepeatedReadingsCountButAreNotAnalysedAgain)
{
    auto t = lockedKnob();
    const auto analysed = t.analysed();
    const auto repeats = t.repeats();
    const auto count = t.count();
    // The ramp ended on 59, so all three 59s are repeats. They raise count and repeats and set
    // lastTime to the third one's time (5020), but analysed stays the same.
    feedValues (t, { 59, 59, 59 }, 5000.0);
    EXPECT_EQ (t.count(), count + 3);
    EXPECT_EQ (t.repeats(), repeats + 3);
    EXPECT_EQ (t.lastTime(), 5020.0);
    EXPECT_EQ (t.analysed(), analysed);
}

TEST (ControlTestClassification, ALockedKnobKeepsNoReadingsAndGoesOnAnalysing)
{
    // Readings are kept only to be replayed when the mode changes, which a locked knob's never does.
    ControlTest t;
    // 23 readings (30..52) are too few to lock, and every one of them is stored.
    feedValues (t, ramp (30, 52), 0.0, 50.0);
    ASSERT_FALSE (t.locked());
    EXPECT_EQ (t.samples().size(), 23u);

    // Seven more readings make 30 in all, which locks the knob and empties the store.
    feedValues (t, ramp (53, 59), 1150.0, 50.0);
    ASSERT_TRUE (t.locked());
    ASSERT_EQ (t.mode(), ControlMode::knobOrFader);
    EXPECT_TRUE (t.samples().empty());

    feedValues (t, ramp (60, 127), 2000.0, 50.0);
    EXPECT_TRUE (t.samples().empty());
    // 23 + 7 + 68 = 98 readings were both counted and analysed, so analysis goes on after locking.
    EXPECT_EQ (t.count(), 98);
    EXPECT_EQ (t.analysed(), 98);
    EXPECT_TRUE (t.reachesTop());
    EXPECT_EQ (t.recent().back().time, 2000.0 + 67 * 50.0);
}

TEST (ControlTestClassification, ANewFullScaleStartsEverythingAfresh)
{
    auto t = lockedKnob();
    // A 14-bit reading after 7-bit ones starts over. The count is 1, it is unlocked and waiting,
    // and one reading is stored.
    t.feed (9000.0, 8000, 16383);
    EXPECT_EQ (t.count(), 1);
    EXPECT_EQ (t.fullScale(), 16383);
    EXPECT_FALSE (t.locked());
    EXPECT_EQ (t.mode(), ControlMode::waiting);
    EXPECT_EQ (t.samples().size(), 1u);
}

TEST (ControlTestSpikes, OneSampleDropOutIsASpikeAndItsVisitIsTakenBack)
{
    ControlTest t;
    // The ramp runs 40..60 at 50 ms and ends at 1000.
    feedValues (t, ramp (40, 60), 0.0, 50.0);
    // 60, 61, 62, 20, 63 all within 120 ms.
    feedAll (t, { { 1100, 61 }, { 1130, 62 }, { 1160, 20 }, { 1190, 63 } });
    // The 20 falls between 62 and 63, and the value is back within 120 ms. It is one spike and not
    // a jump, its visit is removed, and it is logged at its own time with its raw value.
    EXPECT_EQ (t.spikes(), 1);
    EXPECT_EQ (t.jumps(), 0);
    EXPECT_EQ (t.visits()[20], 0);
    const auto log = issuesOf (t);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].kind, IssueKind::spike);
    EXPECT_EQ (log[0].time, 1160.0);
    EXPECT_DOUBLE_EQ (log[0].value, 20.0);
    // The dropped-out value is not part of the reached range.
    EXPECT_GE (t.low(), 40.0);
}

TEST (ControlTestSpikes, ADropOutThatLastsTooLongOrComesBackElsewhereIsNoSpike)
{
    struct Case
    {
        const char* what;
        std::vector<Reading> tail;
    };
    // Each case breaks one condition: the return takes 130 ms, the dip to 58 is too small, or the
    // value stays down at 21.
    const std::vector<Case> cases = {
        { "returns after more than 120 ms", { { 1100, 61 }, { 1130, 62 }, { 1160, 20 }, { 1290, 63 } } },
        { "too small a dip", { { 1100, 61 }, { 1130, 62 }, { 1160, 58 }, { 1190, 63 } } },
        { "does not come back", { { 1100, 61 }, { 1130, 62 }, { 1160, 20 }, { 1190, 21 } } },
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        feedValues (t, ramp (40, 60), 0.0, 50.0);
        feedAll (t, c.tail);
        EXPECT_EQ (t.spikes(), 0) << c.what;
    }
}

TEST (ControlTestSpikes, RunsOfTwoAndThreeSamplesAreSpikesToo)
{
    for (int runLength : { 2, 3 })
    {
        ControlTest t;
        feedValues (t, ramp (40, 60), 0.0, 50.0);
        std::vector<Reading> tail{ { 1100, 61 }, { 1110, 62 } };
        for (int i = 0; i < runLength; ++i)
            tail.push_back ({ 1120.0 + 10 * i, 100 + i });
        tail.push_back ({ 1120.0 + 10 * runLength, 63 });
        feedAll (t, tail);
        EXPECT_EQ (t.spikes(), 1) << runLength;
        EXPECT_EQ (t.visits()[100], 0) << runLength;
    }
}

TEST (ControlTestJumps, ALeapAtTheUsualPaceIsAJumpUnlessTheValueComesStraightBack)
{
    struct Case
    {
        const char* what;
        Reading after;
        int jumps, spikes;
    };
    // Going on to 23 keeps the leap a jump. Coming back to 14 turns the 22 into a spike. Moving
    // back by one to 21 makes it neither.
    const Case cases[] = {
        { "carries on", { 1140, 23 }, 1, 0 },
        { "comes back within 120 ms", { 1140, 14 }, 0, 1 },
        { "bounces back the other way", { 1140, 21 }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        feedValues (t, ramp (0, 9), 0.0, 10.0); // lock-in and classification
        // The second ramp ends on 14 at 1040, so 22 at 1120 takes 80 ms for eight values, the same
        // 10 ms a value as before.
        feedValues (t, ramp (10, 14), 1000.0, 10.0);
        feedAll (t, { { 1120, 22 }, c.after });
        EXPECT_EQ (t.jumps(), c.jumps) << c.what;
        EXPECT_EQ (t.spikes(), c.spikes) << c.what;
        if (c.jumps == 1)
        {
            const auto log = issuesOf (t);
            ASSERT_EQ (log.size(), 1u);
            EXPECT_EQ (log[0].kind, IssueKind::jump);
            EXPECT_EQ (log[0].time, 1120.0);
            // 18 is halfway between 14 and 22.
            EXPECT_DOUBLE_EQ (log[0].value, 18.0);
        }
    }
}

TEST (ControlTestJumps, ALeapMuchFasterOrSlowerThanThePaceIsNoJump)
{
    // The ramp ends on 14 at 1140. A leap of 8 after 10 ms, or after 300 ms, is far from the 10 ms
    // a value pace.
    for (double gap : { 10.0, 300.0 })
    {
        ControlTest t;
        feedValues (t, ramp (0, 14), 1000.0, 10.0);
        feedAll (t, { { 1140.0 + gap, 22 }, { 1150.0 + gap, 23 } });
        EXPECT_EQ (t.jumps(), 0) << gap;
    }
}

TEST (ControlTestJumps, SnappingOntoAnEndFromWithinTenIsNoJump)
{
    struct Case
    {
        int from, to, after;
        int jumps;
    };
    // Leaps of 8, 8 and 10 that land on 127 or 0 are not jumps. The same leap of 10 landing on 110
    // is a jump.
    const Case cases[] = {
        { 119, 127, 126, 0 },
        { 8, 0, 1, 0 },
        { 117, 127, 126, 0 },
        { 100, 110, 111, 1 }, // the same leap away from the end
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        const int dir = c.to > c.from ? 1 : -1;
        double time = feedValues (t, ramp (c.from - dir * 30, c.from), 1000.0, 10.0);
        // Adds 10 ms for each further value of the leap, so it arrives at the ramp's pace.
        time += 10.0 * (std::abs (c.to - c.from) - 1);
        feedAll (t, { { time, c.to }, { time + 10.0, c.after } });
        EXPECT_EQ (t.jumps(), c.jumps) << c.from << " -> " << c.to;
    }
}

TEST (ControlTestBacksteps, AKickBackOfTwoToFourStepsMidSweepIsABackstep)
{
    struct Case
    {
        std::vector<int> values;
        int backsteps;
    };
    // From 52, a drop of 2 or 4 followed by a step up again is a backstep. One step back is
    // jitter, five is too many, and going on down to 49 is a reversal.
    const Case cases[] = {
        { { 50, 51, 52, 50, 51 }, 1 },
        { { 50, 51, 52, 48, 49 }, 1 },
        { { 50, 51, 52, 51, 52 }, 0 }, // one step back is ordinary jitter
        { { 50, 51, 55, 50, 51 }, 0 }, // five steps back
        { { 50, 51, 52, 50, 49 }, 0 }, // a real reversal
    };
    for (const auto& c : cases)
    {
        auto t = lockedKnob (0, 0.0, 20.0);
        // Moving up to the 50 at the same pace, so the kick comes mid-sweep.
        feedValues (t, ramp (45, 49), 4500.0, 100.0);
        feedValues (t, c.values, 5000.0, 100.0);
        EXPECT_EQ (t.backsteps(), c.backsteps) << c.values[3];
        if (c.backsteps == 1)
        {
            const auto log = issuesOf (t);
            ASSERT_FALSE (log.empty());
            EXPECT_EQ (log.back().kind, IssueKind::backstep);
            // Logged at the fourth value of the tail: 5000 + 3 × 100.
            EXPECT_EQ (log.back().time, 5300.0);
        }
    }
}

TEST (ControlTestBacksteps, ABackstepSpreadOverMoreThanOneAndAHalfSecondsIsNotCounted)
{
    auto t = lockedKnob (0, 0.0, 20.0);
    feedValues (t, ramp (42, 49), 1800.0, 400.0);
    // At 400 ms a reading, the five readings of the kick span 1.6 s.
    feedValues (t, { 50, 51, 52, 50, 51 }, 5000.0, 400.0);
    EXPECT_EQ (t.backsteps(), 0);
}

TEST (ControlTestFlicker, TwitchingToAndFroIsOneFlickerThenHeldUntilItLeavesTheBand)
{
    auto t = lockedKnob (40, 0.0, 20.0);
    // Ten samples over 1.5 s alternating 64 and 66 (a settled knob twitching).
    std::vector<int> twitch;
    for (int i = 0; i < 10; ++i)
        twitch.push_back (i % 2 == 0 ? 64 : 66);
    // Ten readings over 1.5 s (nine gaps of 1500/9 ms) make one flicker, logged with 65, between
    // 64 and 66.
    double time = feedValues (t, twitch, 5000.0, 1500.0 / 9.0);
    EXPECT_EQ (t.flickers(), 1);
    ASSERT_FALSE (t.issues().toVector().empty());
    EXPECT_EQ (t.issues().back().kind, IssueKind::flicker);
    EXPECT_DOUBLE_EQ (t.issues().back().value, 65.0);

    // Inside the band (62..68) nothing new is looked for, however it twitches.
    feedValues (t, { 62, 68, 62, 68, 63, 67, 62, 68, 62, 68, 62, 68, 63, 67, 62, 68, 62, 68, 62, 68 }, time, 150.0);
    EXPECT_EQ (t.flickers(), 1);
    EXPECT_EQ (t.backsteps(), 0);
    EXPECT_EQ (t.spikes(), 0);
}

TEST (ControlTestFlicker, TheHoldEndsOutsideTheBandOrAfterThreeQuietSeconds)
{
    struct Case
    {
        const char* what;
        double gap;
        int firstValue;
        int flickers;
    };
    // The second twitch alternates firstValue and firstValue - 2. 67/65 stays inside 62..68, while
    // 61/59 and 69/67 leave it. The 3.1 s pause ends the hold even inside the band.
    const Case cases[] = {
        { "still in the band", 200.0, 67, 1 },
        { "below the band", 200.0, 61, 2 },
        { "above the band", 200.0, 69, 2 },
        { "after a pause", 3100.0, 67, 2 },
    };
    for (const auto& c : cases)
    {
        auto t = lockedKnob (40, 0.0, 20.0);
        std::vector<int> twitch;
        for (int i = 0; i < 10; ++i)
            twitch.push_back (i % 2 == 0 ? 64 : 66);
        double time = feedValues (t, twitch, 5000.0, 1500.0 / 9.0);
        ASSERT_EQ (t.flickers(), 1);
        // Leave the band (or pause), then twitch again around where it is.
        const int base = c.firstValue;
        std::vector<int> again;
        for (int i = 0; i < 11; ++i)
            again.push_back (i % 2 == 0 ? base : base - 2);
        feedValues (t, again, time - 150.0 + c.gap, 1500.0 / 9.0);
        EXPECT_EQ (t.flickers(), c.flickers) << c.what;
    }
}

TEST (ControlTestFlicker, AFlickerWithdrawsTheBackstepsLoggedWhileItTwitched)
{
    auto t = lockedKnob();
    // Moved up to 62 and kicked back (a backstep, since it was moving), then left twitching.
    const std::vector<int> twitch{ 55, 56, 57, 58, 59, 60, 61, 62, 60, 61, 63, 61, 63, 61 };
    // 62 back to 60 comes while the knob is moving up, so it is a backstep. Every reading but the
    // last is fed, so the 61/63 twitch is not yet a flicker.
    const double time = feedValues (t, std::vector<int> (twitch.begin(), twitch.end() - 1), 5000.0, 150.0);
    ASSERT_EQ (t.backsteps(), 1);
    ASSERT_EQ (t.flickers(), 0);

    // The last 61 completes the flicker, which takes the backstep out of both the count and the
    // log.
    feedValues (t, { twitch.back() }, time, 150.0);
    EXPECT_EQ (t.flickers(), 1);
    EXPECT_EQ (t.backsteps(), 0);
    for (const auto& e : t.issues())
        EXPECT_NE (e.kind, IssueKind::backstep);
}

TEST (ControlTestHoles, AValueSteppedOverThreeTimesDuringSlowMovementIsAHole)
{
    ControlTest t;
    // Slow single steps at 100 ms, each pass skipping 70 and taking twice as long over it.
    auto pass = [&t] (double start, bool up)
    {
        // Each pass moves one value per 100 ms and spends 200 ms crossing the skipped 70, going
        // from 69 to 71 or from 71 to 69.
        std::vector<int> values = up ? ramp (60, 69) : ramp (80, 71);
        double time = feedValues (t, values, start, 100.0);
        t.feed (time + 100.0, up ? 71 : 69, 127);
        time += 200.0;
        return feedValues (t, up ? ramp (72, 80) : ramp (68, 60), time, 100.0);
    };
    double time = pass (1000.0, true);
    time = pass (time, false);
    EXPECT_EQ (t.holes(), 0); // stepped over only twice so far
    pass (time, true);
    // After the third pass, 70 has been stepped over three times and never visited, so it is a
    // hole.
    EXPECT_EQ (t.skips()[70], 3);
    EXPECT_EQ (t.visits()[70], 0);
    EXPECT_EQ (t.holes(), 1);
    EXPECT_EQ (t.shownHoles(), 1);
    EXPECT_TRUE (t.holeValues()[70]);
}

TEST (ControlTestHoles, TwelveHolesAreReportedButThirteenAreTakenForACoarseControl)
{
    struct Case
    {
        int holes;
        int shown;
    };
    // All 12 holes are shown. With 13, every one still counts as a hole but none is shown.
    const Case cases[] = { { 12, 12 }, { 13, 0 } };
    for (const auto& c : cases)
    {
        // A slow single-step sweep that steps over every fourth value, three passes.
        const int lo = 10, hi = lo + 4 * c.holes + 2;
        auto isHole = [&] (int v)
        { return v > lo && v < hi && (v - lo) % 4 == 3; };
        std::vector<int> up;
        for (int v = lo; v <= hi; ++v)
            if (! isHole (v))
                up.push_back (v);
        const std::vector<int> down (up.rbegin(), up.rend());

        ControlTest t;
        double time = 0.0;
        int previous = -1;
        for (const std::vector<int>& pass : { up, down, up })
            for (int v : pass)
            {
                // A step of 2 crosses a hole and takes 200 ms, and every other step takes 100 ms,
                // so the sweep stays slow.
                time += (previous >= 0 && std::abs (v - previous) == 2) ? 200.0 : 100.0;
                t.feed (time, v, 127);
                previous = v;
            }

        EXPECT_EQ (t.holes(), c.holes) << c.holes;
        EXPECT_EQ (t.shownHoles(), c.shown) << c.holes;
        int dead = 0;
        for (bool b : t.holeValues())
            dead += b ? 1 : 0;
        EXPECT_EQ (dead, c.shown) << c.holes;
    }
}

TEST (ControlTestRange, StrokesCountLongTravelsBetweenReversalsAndTheOneUnderWay)
{
    ControlTest t;
    // A full sweep 0..127 and then back down to 100 gives one finished stroke, and strokeCount
    // also counts the one under way.
    double time = feedValues (t, ramp (0, 127), 0.0, 20.0);
    time = feedValues (t, ramp (126, 100), time, 20.0);
    EXPECT_EQ (t.strokes(), 1);
    EXPECT_EQ (t.strokeCount(), 1);
    EXPECT_TRUE (t.reachesBottom());
    EXPECT_TRUE (t.reachesTop());
    EXPECT_NEAR (t.coverage(), 1.0, 1e-9);

    // strokes() still counts only the stroke ended by the reversal, while strokeCount also counts
    // the long one under way.
    feedValues (t, ramp (99, 0), time, 20.0);
    EXPECT_EQ (t.strokes(), 1);
    EXPECT_EQ (t.strokeCount(), 2); // the stroke under way is long already
}

TEST (ControlTestRange, ThreeLongStrokesThatMissBothEndsAreShortOfTheEnds)
{
    // Two up-and-down cycles between 5 and 120 make long strokes that miss both ends.
    ControlTest t;
    double time = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        time = feedValues (t, ramp (5, 120), time, 20.0);
        time = feedValues (t, ramp (119, 6), time, 20.0);
    }
    EXPECT_GE (t.strokeCount(), 3);
    EXPECT_FALSE (t.reachesBottom());
    EXPECT_FALSE (t.reachesTop());
    EXPECT_TRUE (t.endsShort());
    EXPECT_NEAR (t.low(), 5.0, 1e-9);
    EXPECT_NEAR (t.high(), 120.0, 1e-9);
}

// A step of 129 out of 16383 is one 127th of full scale, like a single 7-bit step, so the 14-bit
// sweep should meet the same thresholds.
TEST (ControlTestRange, FourteenBitValuesShareTheNormalisedThresholds)
{
    ControlTest t;
    double time = 0.0;
    for (int v = 0; v <= 16383; v += 129)
    {
        t.feed (time, v, 16383);
        time += 10.0;
    }
    t.feed (time, 16383, 16383);
    EXPECT_EQ (t.mode(), ControlMode::knobOrFader);
    EXPECT_TRUE (t.reachesBottom());
    EXPECT_TRUE (t.reachesTop());
    EXPECT_EQ (t.spikes() + t.jumps() + t.backsteps() + t.flickers(), 0);
}

TEST (ControlTestRange, RecentTraceKeepsThirtySecondsAndAtMostEightThousandPoints)
{
    // 10000 readings 1 ms apart. The trace is capped at 8000 points, with the newest last.
    ControlTest t;
    double time = 0.0;
    for (int i = 0; i < 10000; ++i)
    {
        t.feed (time, 20 + (i % 80), 127);
        time += 1.0;
    }
    EXPECT_EQ (t.recent().size(), 8000u);
    EXPECT_EQ (t.recent().back().time, time - 1.0);

    // 400 readings 100 ms apart span 39.9 s. Only the last 30 s stay, which is 301 points counting
    // both ends.
    ControlTest slow;
    time = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        slow.feed (time, 20 + (i % 80), 127);
        time += 100.0;
    }
    EXPECT_LE (slow.recent().back().time - slow.recent().front().time, 30000.0);
    EXPECT_EQ (slow.recent().size(), 301u);
}

TEST (ControlTestRange, StoredReadingsAreCutToTheNewestHalfWhenTheyPassTwoHundredThousand)
{
    // 200001 readings alternating 10 and 90. Passing 200000 cuts the store to its newest half,
    // leaving 100001 from time 100000, and the count is unaffected.
    ControlTest t;
    for (int i = 0; i <= 200000; ++i)
        t.feed (double (i), i % 2 == 0 ? 10 : 90, 127);
    EXPECT_EQ (t.samples().size(), 100001u);
    EXPECT_EQ (t.samples().front().time, 100000.0);
    EXPECT_EQ (t.count(), 200001);
}
