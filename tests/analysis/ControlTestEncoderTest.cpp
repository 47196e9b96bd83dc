/*
 * Checks how ControlTest tells a relative encoder from other controls, picks its coding and turns
 * each reading into signed ticks. Values go in through feedValues. The tests read back the mode,
 * coding, tick counts, position and issue log. Cases cover ties between codings, streams with too
 * few repeats, wrong-way ticks inside a steady turn, the rolling tick history, and a coding change
 * after locking.
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

TEST (EncoderClassification, SmallStepValuesWithRepeatsMakeAnEncoderAndTiesFollowTheCodingOrder)
{
    struct Case
    {
        const char* what;
        std::vector<int> values;
        EncoderCoding coding;
    };
    // Some streams are small steps in more than one coding. 65 is +1 in offset 64 and -1 in sign
    // bit, and offset 64 is expected. Values 1..20 fit both two's complement and sign bit, and
    // two's complement is expected.
    const std::vector<Case> cases = {
        { "65 is a small step of offset 64 and sign bit; sign bit must be strictly ahead", std::vector<int> (30, 65), EncoderCoding::offset64 },
        { "1..20 is a small step of two's complement and sign bit", { 1, 1, 2, 1, 1, 3, 1, 1, 20, 1 }, EncoderCoding::twosComplement },
        { "127 is two's complement only", { 1, 1, 127, 127, 1, 127 }, EncoderCoding::twosComplement },
        { "63 and 65 around the middle", { 65, 65, 63, 65, 63, 63 }, EncoderCoding::offset64 },
        { "65..84 with 1..20 is sign bit", { 1, 1, 65, 65, 66, 1 }, EncoderCoding::signBit },
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        feedValues (t, c.values);
        EXPECT_EQ (t.mode(), ControlMode::encoder) << c.what;
        EXPECT_EQ (t.coding(), c.coding) << c.what;
    }
}

TEST (EncoderClassification, FewRepeatsOrTooFewSmallStepsIsNoEncoder)
{
    struct Case
    {
        const char* what;
        std::vector<int> values;
    };
    // None of these may end up as an encoder. The last one repeats 1 but then climbs one step at a
    // time and leaves at 30.
    const std::vector<Case> cases = {
        { "no repeats", { 1, 2, 3, 4, 5, 6 } },
        { "one repeat", { 1, 1, 2, 3 } },
        { "a knob resting near the bottom", { 1, 1, 1, 2, 3, 4, 5, 6, 30 } },
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        feedValues (t, c.values);
        EXPECT_NE (t.mode(), ControlMode::encoder) << c.what;
    }
}

TEST (EncoderAnalysis, ThirtyOffsetStepsAreThirtyTicksClockwiseAndSixtyFourStandsStill)
{
    ControlTest t;
    // Each 65 decodes to +1 under offset 64, so thirty of them take the position to 30, and the
    // newest recent point holds that position.
    feedValues (t, std::vector<int> (30, 65));
    EXPECT_EQ (t.ticks(), 30);
    EXPECT_EQ (t.up(), 30);
    EXPECT_EQ (t.down(), 0);
    EXPECT_EQ (t.position(), 30);
    EXPECT_EQ (t.recent().back().value, 30.0);

    // 64 is "no movement" in offset coding.
    feedValues (t, { 64, 64 }, 5000.0);
    // Readings that decode to zero add neither ticks nor position.
    EXPECT_EQ (t.ticks(), 30);
    EXPECT_EQ (t.position(), 30);
}

TEST (EncoderAnalysis, EachCodingTurnsValuesIntoSignedTicks)
{
    struct Case
    {
        EncoderCoding coding;
        int raw;
        int tick;
    };
    // Two's complement reads 65 as 65 - 128 = -63 and 127 as -1, while 64 and 0 give no tick.
    // Offset 64 subtracts 64, so 0 gives -64. Sign bit takes the 64 bit as the sign, so 65 is -1
    // and 127 is -63, while 64 gives 0. None gives 0 for everything.
    const Case cases[] = {
        { EncoderCoding::twosComplement, 1, 1 },
        { EncoderCoding::twosComplement, 63, 63 },
        { EncoderCoding::twosComplement, 64, 0 },
        { EncoderCoding::twosComplement, 0, 0 },
        { EncoderCoding::twosComplement, 127, -1 },
        { EncoderCoding::twosComplement, 65, -63 },
        { EncoderCoding::offset64, 65, 1 },
        { EncoderCoding::offset64, 63, -1 },
        { EncoderCoding::offset64, 64, 0 },
        { EncoderCoding::offset64, 0, -64 },
        { EncoderCoding::signBit, 65, -1 },
        { EncoderCoding::signBit, 127, -63 },
        { EncoderCoding::signBit, 5, 5 },
        { EncoderCoding::signBit, 64, 0 },
        { EncoderCoding::none, 5, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeTick (c.coding, c.raw), c.tick) << int (c.coding) << " " << c.raw;
    EXPECT_EQ (codingName (EncoderCoding::twosComplement), "two's complement");
    EXPECT_EQ (codingName (EncoderCoding::offset64), "offset 64");
    EXPECT_EQ (codingName (EncoderCoding::signBit), "sign bit");
    EXPECT_EQ (codingName (EncoderCoding::none), "");
}

TEST (EncoderAnalysis, OneStepBackInASteadyTurnIsAWrongWayTick)
{
    struct Case
    {
        const char* what;
        std::vector<int> tail;
        double stepMs;
        int backward;
    };
    // A lone 127 between 1s within the time limit is one backward tick. Two 127s are a real
    // reversal, and 126 is two steps back. At 150 ms steps the four readings span 450 ms, past 400
    // ms, so it does not count.
    const std::vector<Case> cases = {
        { "1, 1, 127, 1", { 1, 1, 127, 1 }, 100.0, 1 },
        { "a real change of direction", { 1, 1, 127, 127 }, 100.0, 0 },
        { "a step back of two", { 1, 1, 126, 1 }, 100.0, 0 },
        { "spread over more than 400 ms", { 1, 1, 127, 1 }, 150.0, 0 },
        { "the other way round", { 127, 127, 1, 127 }, 100.0, 1 },
    };
    for (const auto& c : cases)
    {
        ControlTest t;
        // Ten 1s at 10 ms lock a two's complement encoder. The returned time is where the tail
        // starts, a second later.
        const double time = feedValues (t, std::vector<int> (10, 1), 0.0, 10.0);
        ASSERT_EQ (t.coding(), EncoderCoding::twosComplement);
        feedValues (t, c.tail, time + 1000.0, c.stepMs);
        EXPECT_EQ (t.backward(), c.backward) << c.what;
        if (c.backward == 1)
        {
            const auto& last = t.issues().back();
            EXPECT_EQ (last.kind, IssueKind::wrongWayTick) << c.what;
            // The issue carries the time of the odd reading out (the third in the tail, two steps
            // in), and its value is the position before the final reading was applied.
            EXPECT_EQ (last.time, time + 1000.0 + 2 * c.stepMs) << c.what;
            EXPECT_EQ (last.value, double (t.position() - decodeTick (t.coding(), c.tail.back()))) << c.what;
        }
    }
}

TEST (EncoderAnalysis, AStrayTickIsCountedOnce)
{
    ControlTest t;
    // A single 127 among twelve 1s must be counted as one backward tick, not once per following
    // reading.
    feedValues (t, { 1, 1, 1, 1, 1, 1, 127, 1, 1, 1, 1, 1 }, 0.0, 20.0);
    EXPECT_EQ (t.backward(), 1);
}

TEST (EncoderAnalysis, RecentTicksKeepsTheLatestNinetySix)
{
    ControlTest t;
    // Of 500 ticks only the newest 96 are kept, oldest first, so the front is a +1 and the back
    // the final -1. lastTicks holds 8.
    std::vector<int> values (500, 1);
    values.back() = 127;
    feedValues (t, values, 0.0, 5.0);
    ASSERT_EQ (t.recentTicks().size(), 96u);
    EXPECT_EQ (t.recentTicks().back(), -1);
    EXPECT_EQ (t.recentTicks().front(), 1);
    EXPECT_EQ (t.lastTicks().size(), 8u);
}

TEST (EncoderAnalysis, ACodingChangeAfterLockingReplaysEveryReadingUnderTheNewCoding)
{
    ControlTest t;
    // 30 readings of 5 look like two's complement (and sign bit; two's complement wins ties).
    double time = feedValues (t, std::vector<int> (30, 5), 0.0, 10.0);
    ASSERT_TRUE (t.locked());
    ASSERT_EQ (t.coding(), EncoderCoding::twosComplement);
    // 30 readings × 5 ticks each under two's complement.
    EXPECT_EQ (t.position(), 150);

    // Then steps of 66, which only sign bit and offset 64 read as small: sign bit pulls ahead.
    feedValues (t, std::vector<int> (31, 66), time, 10.0);
    EXPECT_EQ (t.mode(), ControlMode::encoder);
    EXPECT_EQ (t.coding(), EncoderCoding::signBit);
    EXPECT_EQ (t.ticks(), 61);
    // After the switch all 61 readings are decoded under sign bit: 30 × +5 and 31 × -2 give 150 -
    // 62 = 88, with 30 up and 31 down.
    EXPECT_EQ (t.position(), 30 * 5 - 31 * 2);
    EXPECT_EQ (t.up(), 30);
    EXPECT_EQ (t.down(), 31);
}
