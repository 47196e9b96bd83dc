/*
 * Feeds raw events, built with the shared `cc`, `bend` and note helpers, through a fresh
 * `MidiDecoder` per test, and checks the `ControlReading`s it emits: key, value, full scale and
 * time. The decoder keeps state between calls, so the order of `decode` calls decides the result.
 * That state covers which controller pairs have been promoted to 14-bit, which NRPN or RPN
 * parameter is selected, and which controllers it has consumed. The tests cover plain 7-bit
 * controllers and pitch bend, silence for other messages, MSB/LSB promotion and how lone messages
 * delay it, NRPN and RPN data entry, and state kept apart per channel and device.
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

namespace
{
// Key fields are device 0 and the given channel (1 by default), so they compare directly against
// the keys the decoder emits for the `cc` helper's events.
ControlKey ccKey (int number, int channel = 1)
{
    return { 0, channel, ControlKind::cc, number };
}
ControlKey cc14Key (int number)
{
    return { 0, 1, ControlKind::cc14, number };
}
ControlKey nrpnKey (int number)
{
    return { 0, 1, ControlKind::nrpn, number };
}

/** n pairs of CC msb/lsb, 1 ms apart inside a pair, 10 ms between pairs. */
std::vector<MidiEvent> pairs (int msb, int count, double start, int firstValue = 10)
{
    std::vector<MidiEvent> events;
    for (int i = 0; i < count; ++i)
    {
        // For example, `pairs (1, 8, 100.0)` sends MSBs on CC 1 at 100, 110 … 170 with values 10 …
        // 17. Their LSBs go on CC 33 one millisecond later, with values 0, 5 … 35.
        const double t = start + 10.0 * i;
        // Masking keeps each value a legal 7-bit data byte even when `firstValue + i` or `5 * i`
        // passes 127.
        events.push_back (cc (t, msb, (firstValue + i) & 0x7F));
        events.push_back (cc (t + 1.0, msb + 32, (5 * i) & 0x7F));
    }
    return events;
}
} // namespace

TEST (MidiDecoder, SevenBitControllerAndPitchBendBecomeReadingsOfTheirOwnControls)
{
    MidiDecoder d;
    // The raw event is device 2 and status 0xB4, a control change on channel 5. Its data bytes
    // 0x87 and 0xFF expect to come out as controller 7 and value 127.
    const auto r = decodeAll (d, { cc (5.0, 7, 100, 3), bend (6.0, 8192 + 5), { 2, 7.0, 0xB4, 0x87, 0xFF } });
    ASSERT_EQ (r.size(), 3u);
    EXPECT_EQ (r[0].key, ccKey (7, 3));
    EXPECT_EQ (r[0].value, 100);
    EXPECT_EQ (r[0].fullScale, 127);
    EXPECT_EQ (r[0].time, 5.0);
    EXPECT_EQ (r[1].key, (ControlKey{ 0, 1, ControlKind::bend, 0 }));
    // Pitch bend keeps its full 14-bit value, 8192 + 5, on a 0 … 16383 scale.
    EXPECT_EQ (r[1].value, 8197);
    EXPECT_EQ (r[1].fullScale, 16383);
    // Data bytes with their top bit set are masked rather than trusted.
    EXPECT_EQ (r[2].key, (ControlKey{ 2, 5, ControlKind::cc, 7 }));
    EXPECT_EQ (r[2].value, 127);
}

TEST (MidiDecoder, NotesProgramChangesAndSystemMessagesGiveNoReading)
{
    MidiDecoder d;
    // Poly pressure (0xA0), program change (0xC0), channel pressure (0xD0) and SysEx (0xF0) give
    // no reading, just as notes give none.
    const auto r = decodeAll (d, { noteOn (1, 60, 100), noteOff (2, 60), { 0, 3, 0xA0, 1, 2 }, { 0, 4, 0xC0, 1, 0 }, { 0, 5, 0xD0, 1, 0 }, { 0, 6, 0xF0, 0, 0 } });
    EXPECT_TRUE (r.empty());
}

TEST (MidiDecoder, EightCleanPairsPromoteToFourteenBitOnTheEighth)
{
    MidiDecoder d;
    auto events = pairs (1, 8, 100.0);
    std::vector<ControlReading> out;
    // Decodes only the first seven pairs (events 0 … 13), one short of promotion, so every reading
    // so far is a plain 7-bit CC.
    for (std::size_t i = 0; i + 2 < events.size(); ++i)
        d.decode (events[i], out);
    EXPECT_FALSE (d.isConsumed (ccKey (1)));
    for (const auto& r : out)
        EXPECT_EQ (r.key.kind, ControlKind::cc);

    out.clear();
    d.decode (events[14], out); // eighth MSB: still 7-bit
    d.decode (events[15], out); // eighth LSB: now a pair
    // The eighth MSB still emits its own 7-bit reading, and the LSB that completes the pair then
    // emits the first 14-bit one.
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].key, ccKey (1));
    EXPECT_EQ (out[1].key, cc14Key (1));
    // The eighth pair carries MSB 10 + 7 = 17 and LSB 5 × 7 = 35, so the value is 17 × 128 + 35 =
    // 2211.
    EXPECT_EQ (out[1].value, 17 * 128 + 35);
    EXPECT_EQ (out[1].fullScale, 16383);
    EXPECT_EQ (out[1].time, events[15].time);
    EXPECT_TRUE (d.isConsumed (ccKey (1)));
    EXPECT_TRUE (d.isConsumed (ccKey (33)));
    EXPECT_EQ (controlTitle (cc14Key (1)), "CC 1/33");
}

TEST (MidiDecoder, LoneMessagesDelayPromotionToTenPairsPerLoneMessage)
{
    struct Case
    {
        const char* what;
        std::vector<MidiEvent> lone;
        int pairsBeforePromotion;
    };
    // Taken 2.5 ms apart, an MSB and LSB count as two lone messages rather than a clean pair, so
    // promotion waits 20 pairs.
    const std::vector<Case> cases = {
        { "a lone MSB", { cc (50.0, 1, 3) }, 10 },
        { "a lone LSB", { cc (50.0, 33, 3) }, 10 },
        { "an LSB 2.5 ms after its MSB", { cc (50.0, 1, 3), cc (52.5, 33, 3) }, 20 },
    };
    for (const auto& c : cases)
    {
        MidiDecoder d;
        decodeAll (d, c.lone);
        const auto events = pairs (1, 30, 100.0);
        int promotedAt = 0;
        // Stops at the first pair whose last reading is 14-bit. `promotedAt` is 1-based, and 30
        // pairs leave room for the 20-pair case.
        for (std::size_t i = 0; i < events.size() && promotedAt == 0; i += 2)
        {
            const auto r = decodeAll (d, { events[i], events[i + 1] });
            if (! r.empty() && r.back().key.kind == ControlKind::cc14)
                promotedAt = int (i / 2) + 1;
        }
        EXPECT_EQ (promotedAt, c.pairsBeforePromotion) << c.what;
    }
}

TEST (MidiDecoder, AfterPromotionAnMsbWithoutLsbIsEmittedLateWithLsbZeroAtItsOwnTime)
{
    MidiDecoder d;
    decodeAll (d, pairs (2, 8, 0.0));
    // Once CC 2 is promoted, an MSB alone gives no reading until the next MSB arrives. The held
    // value 40 × 128 then comes out stamped 500, not 600.
    const auto r = decodeAll (d, { cc (500.0, 2, 40), cc (600.0, 2, 41), cc (600.5, 34, 9) });
    ASSERT_EQ (r.size(), 2u);
    EXPECT_EQ (r[0].key, cc14Key (2));
    EXPECT_EQ (r[0].value, 40 * 128);
    EXPECT_EQ (r[0].time, 500.0);
    EXPECT_EQ (r[1].value, 41 * 128 + 9);
    EXPECT_EQ (r[1].time, 600.5);
}

TEST (MidiDecoder, NrpnValueIsSevenBitUntilADataEntryLsbArrives)
{
    MidiDecoder d;
    // CC 99 selects parameter MSB 1 and CC 98 selects LSB 2, so the number is 1 × 128 + 2 = 130. A
    // data entry MSB alone stays on a 7-bit scale.
    auto r = decodeAll (d, { cc (1, 99, 1), cc (2, 98, 2), cc (3, 6, 64) });
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].key, nrpnKey (130));
    EXPECT_EQ (r[0].value, 64);
    EXPECT_EQ (r[0].fullScale, 127);
    EXPECT_EQ (controlTitle (r[0].key), "NRPN 130");

    r = decodeAll (d, { cc (4, 38, 5) });
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].key, nrpnKey (130));
    EXPECT_EQ (r[0].value, 64 * 128 + 5);
    EXPECT_EQ (r[0].fullScale, 16383);

    // From now on the LSB carries the value; a further LSB combines with the same MSB.
    EXPECT_TRUE (decodeAll (d, { cc (5, 6, 65) }).empty());
    r = decodeAll (d, { cc (6, 38, 7), cc (7, 38, 8) });
    ASSERT_EQ (r.size(), 2u);
    EXPECT_EQ (r[0].value, 65 * 128 + 7);
    EXPECT_EQ (r[1].value, 65 * 128 + 8);

    // The selector and data entry controllers are consumed, so they no longer show up as controls
    // of their own.
    for (int c : { 99, 98, 6, 38 })
        EXPECT_TRUE (d.isConsumed (ccKey (c))) << c;
}

TEST (MidiDecoder, DataEntryLsbBeforeAnyMsbEmitsNothing)
{
    MidiDecoder d;
    // Parameter 0/9 is selected, but no data entry MSB has arrived for the LSB to join.
    EXPECT_TRUE (decodeAll (d, { cc (1, 99, 0), cc (2, 98, 9), cc (3, 38, 5) }).empty());
}

TEST (MidiDecoder, RpnDataEntryIsFlaggedAndNotAnalysed)
{
    MidiDecoder d;
    std::vector<ControlReading> out;
    // The flag is raised as soon as the RPN MSB selector arrives, and it stays raised through data
    // entry, which emits nothing.
    d.decode (cc (1, 101, 0), out);
    EXPECT_TRUE (d.rpnFlag());
    d.decode (cc (2, 100, 0), out);
    d.decode (cc (3, 6, 2), out);
    EXPECT_TRUE (d.rpnFlag());
    EXPECT_TRUE (out.empty());
    // Any other controller clears the flag.
    d.decode (cc (4, 7, 2), out);
    EXPECT_FALSE (d.rpnFlag());
}

TEST (MidiDecoder, SwitchingBetweenNrpnAndRpnSelectorsForgetsTheSelectedParameter)
{
    MidiDecoder d;
    // NRPN 1/2 selected, then an RPN LSB alone: the NRPN MSB must not survive into the RPN.
    decodeAll (d, { cc (1, 99, 1), cc (2, 98, 2), cc (3, 100, 5) });
    // Only the RPN LSB is set, so no parameter is selected and CC 6 is an ordinary controller.
    const auto r = decodeAll (d, { cc (4, 6, 30) });
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].key, ccKey (6));
}

TEST (MidiDecoder, DataEntryWithoutAParameterOrWithTheNullParameterIsAnOrdinaryController)
{
    struct Case
    {
        const char* what;
        std::vector<MidiEvent> before;
    };
    // 127/127 is MIDI's null parameter. In each case, data entry on CC 6 falls through as a 7-bit
    // controller and is not consumed.
    const std::vector<Case> cases = {
        { "nothing selected", {} },
        { "null parameter", { cc (1, 99, 127), cc (2, 98, 127) } },
        { "only the MSB selected", { cc (1, 99, 3) } },
    };
    for (const auto& c : cases)
    {
        MidiDecoder d;
        decodeAll (d, c.before);
        const auto r = decodeAll (d, { cc (10, 6, 64) });
        ASSERT_EQ (r.size(), 1u) << c.what;
        EXPECT_EQ (r[0].key, ccKey (6)) << c.what;
        EXPECT_EQ (r[0].value, 64) << c.what;
        EXPECT_FALSE (d.isConsumed (ccKey (6))) << c.what;
    }
}

TEST (MidiDecoder, ChannelsAndDevicesKeepSeparateState)
{
    MidiDecoder d;
    // Eight clean pairs promote CC 1/33 on channel 1 only.
    decodeAll (d, pairs (1, 8, 0.0));
    // The same controllers on channel 2 are still two 7-bit controls.
    const auto r = decodeAll (d, { cc (500, 1, 9, 2), cc (500.5, 33, 9, 2) });
    ASSERT_EQ (r.size(), 2u);
    EXPECT_EQ (r[0].key, ccKey (1, 2));
    EXPECT_EQ (r[1].key, ccKey (33, 2));
}
