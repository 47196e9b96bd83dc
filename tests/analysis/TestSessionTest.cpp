/*
 * Drives TestSession through an EventQueue of MIDI events and checks how each drained batch is
 * sorted into controls, buttons and untested message kinds. drain takes the queued events and
 * returns true only when that batch raised a new fault, so the fault tests drain in several
 * batches and expect false once nothing new happens. A session built on a FakeHost gets its device
 * names, heard flags and clock from it, and the fake's live events and clear calls are checked
 * too.
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

namespace
{
const ControlKey cc7{ 0, 1, ControlKind::cc, 7 };

// Pushes one CC per value of ramp, both ends included, stepMs apart; 10 to 40 gives 31 events.
void sweep (EventQueue& q, int controller, int from, int to, double start, double stepMs = 10.0, int channel = 1)
{
    double time = start;
    for (int v : ramp (from, to))
    {
        q.push (cc (time, controller, v, channel));
        time += stepMs;
    }
}
} // namespace

TEST (TestSession, AnEmptyBatchChangesNothingAndReportsNoFault)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    EXPECT_FALSE (s.drain (q));
    // The start time is set only once an event arrives, so an empty drain leaves it at 0 and
    // forwards nothing live.
    EXPECT_EQ (s.startedMs(), 0);
    EXPECT_TRUE (s.controls().empty());
    EXPECT_TRUE (fake.live.empty());
}

TEST (TestSession, ACcMovingAloneBecomesItsOwnShownControl)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    sweep (q, 7, 10, 40, 0.0);
    EXPECT_FALSE (s.drain (q));

    ASSERT_EQ (s.controls().size(), 1u);
    const auto& [key, entry] = *s.controls().begin();
    EXPECT_EQ (key, cc7);
    EXPECT_EQ (controlTitle (key), "CC 7");
    EXPECT_EQ (controlId (key), "ch1|cc|7");
    EXPECT_EQ (fullControlId (s.deviceName (key.device), key), "Mixer X|ch1|cc|7");
    EXPECT_EQ (entry.test.fullScale(), 127);
    EXPECT_EQ (entry.test.mode(), ControlMode::knobOrFader);
    EXPECT_TRUE (s.isShown (key));
    // The start time comes from the host's clock, not from the event's own time, and all 31
    // readings are forwarded live.
    EXPECT_EQ (s.startedMs(), fake.clock);
    EXPECT_TRUE (fake.heard[0]);
    EXPECT_EQ (fake.live.size(), 31u);
}

TEST (TestSession, ControlIdentifiersByKind)
{
    struct Case
    {
        ControlKey key;
        const char* title;
        const char* id;
    };
    // A 14-bit pair is titled by its MSB controller and the LSB 32 above it. An unknown kind gets
    // no title, but its id falls back to cc.
    const Case cases[] = {
        { { 0, 1, ControlKind::cc, 7 }, "CC 7", "ch1|cc|7" },
        { { 0, 16, ControlKind::cc14, 1 }, "CC 1/33", "ch16|cc14|1" },
        { { 0, 2, ControlKind::nrpn, 1234 }, "NRPN 1234", "ch2|nrpn|1234" },
        { { 0, 1, ControlKind::bend, 0 }, "Pitch bend", "ch1|bend|0" },
        { { 0, 1, ControlKind (9), 3 }, "", "ch1|cc|3" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (controlTitle (c.key), c.title);
        EXPECT_EQ (controlId (c.key), c.id);
    }
    EXPECT_EQ (fullControlId ("Mixer X", cases[0].key), "Mixer X|ch1|cc|7");
}

TEST (TestSession, ControlsAreOrderedByDeviceChannelKindAndNumber)
{
    TestSession s;
    EventQueue q;
    for (const auto& e : { cc (0, 9, 1, 2), cc (1, 8, 1, 1), bend (2, 100), MidiEvent{ 1, 3, 0xB0, 0, 5 }, cc (4, 70, 1, 1) })
        q.push (e);
    s.drain (q);
    std::vector<ControlKey> keys;
    for (const auto& [k, e] : s.controls())
        keys.push_back (k);
    // MidiEvent fields are device, time, status, data1 and data2, so the raw event is CC 0 on
    // device 1, channel 1. The map orders keys by device, channel, kind (cc before bend) and
    // number, not by arrival.
    const std::vector<ControlKey> expected{ { 0, 1, ControlKind::cc, 8 }, { 0, 1, ControlKind::cc, 70 }, { 0, 1, ControlKind::bend, 0 }, { 0, 2, ControlKind::cc, 9 }, { 1, 1, ControlKind::cc, 0 } };
    EXPECT_EQ (keys, expected);
}

TEST (TestSession, UntestedKindsAreListedOncePerNameInFirstHeardOrder)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    q.push ({ 0, 10, 0xC2, 5, 0 }); // program change ch 3
    q.push ({ 0, 11, 0xF0, 0, 0 });
    q.push ({ 0, 12, 0xC0, 1, 0 });
    q.push ({ 0, 13, 0xC2, 6, 0 });
    q.push ({ 0, 14, 0xA0, 60, 5 });
    q.push ({ 0, 15, 0xDF, 60, 0 });
    // CC 101 and 100 select an RPN and CC 6 then writes its data, so the three are listed once as
    // RPN and give no control reading.
    q.push (cc (16, 101, 0));
    q.push (cc (17, 100, 0));
    q.push (cc (18, 6, 2));
    q.push (noteOn (19, 60, 10));
    q.push (bend (20, 5));
    q.push ({ 0, 5, 0xF0, 0, 0 }); // an older SysEx stamp keeps the later time
    s.drain (q);

    const std::vector<std::string> expected{ "Program change ch 3", "SysEx", "Program change ch 1", "Poly aftertouch ch 1",
                                             "Channel pressure ch 16", "RPN ch 1" };
    EXPECT_EQ (s.untestedNames(), expected);
    // The first entry keeps its first-heard place but takes the time of its second program change,
    // 13.
    EXPECT_EQ (s.untested()[0].lastHeard, 13.0);
    EXPECT_EQ (s.untested()[1].lastHeard, 11.0);
    EXPECT_EQ (s.untested()[5].lastHeard, 18.0);
    // No reading came from the RPN.
    EXPECT_EQ (s.controls().size(), 1u); // pitch bend
}

TEST (TestSession, OnlyChannelMessagesFromListedDevicesMarkADeviceHeard)
{
    FakeHost fake;
    fake.names = { "A", "B", "C" };
    fake.heard.assign (3, false);
    TestSession s (fake.host());
    EventQueue q;
    // Only device 2's note marks a device. SysEx is not a channel message, and devices 7 and -1
    // lie outside the host's list, so their names fall back to the generic one.
    q.push ({ 1, 1, 0xF0, 0, 0 });
    q.push ({ 2, 2, 0x90, 1, 1 });
    q.push ({ 7, 3, 0x90, 1, 1 });
    q.push ({ -1, 4, 0x90, 1, 1 });
    s.drain (q);
    EXPECT_EQ (fake.heard, (std::vector<bool>{ false, false, true }));
    EXPECT_EQ (s.deviceName (7), "MIDI input");
    EXPECT_EQ (s.deviceName (-1), "MIDI input");
    EXPECT_EQ (s.deviceName (1), "B");
}

TEST (TestSession, ASpikeReportsAFaultOnceAndAWithdrawnFaultFollowsTheCountDown)
{
    TestSession s;
    EventQueue q;
    sweep (q, 7, 40, 60, 0.0, 50.0);
    EXPECT_FALSE (s.drain (q));
    for (const auto& e : { cc (1100, 7, 61), cc (1130, 7, 62), cc (1160, 7, 20), cc (1190, 7, 63) })
        q.push (e);
    // A reading of 20 between 62 and 63 is a drop-out. The batch holding it returns true, and the
    // next clean batch returns false.
    EXPECT_TRUE (s.drain (q));
    EXPECT_EQ (s.controls().at (cc7).lastFaultCount, 1);
    q.push (cc (1300, 7, 64));
    EXPECT_FALSE (s.drain (q));
}

TEST (TestSession, AJumpIsAFaultOnlyOnceTheNextReadingConfirmsIt)
{
    TestSession s;
    EventQueue q;
    // Readings 0 to 14 end at 990 ms; then 22 arrives 80 ms later, eight steps at the pace of one
    // per 10 ms.
    sweep (q, 7, 0, 14, 850.0, 10.0);
    q.push (cc (1070, 7, 22)); // pending jump (a leap at the usual pace)...
    EXPECT_FALSE (s.drain (q));
    q.push (cc (1080, 7, 23)); // ...confirmed
    EXPECT_TRUE (s.drain (q));
    EXPECT_EQ (s.findControl (cc7)->jumps(), 1);
}

TEST (TestSession, DoubleTriggeredNoteIsAFault)
{
    TestSession s;
    EventQueue q;
    q.push (noteOn (0, 36, 100));
    q.push (noteOff (20, 36));
    EXPECT_FALSE (s.drain (q));
    // A new note-on 10 ms after the note-off counts as a double trigger; the note-off after it
    // adds nothing new.
    q.push (noteOn (30, 36, 100));
    EXPECT_TRUE (s.drain (q));
    EXPECT_EQ (s.lastDoubleTriggerTotal(), 1);
    q.push (noteOff (50, 36));
    EXPECT_FALSE (s.drain (q));
}

TEST (TestSession, EncoderWrongWayTickIsAFault)
{
    TestSession s;
    EventQueue q;
    for (int i = 0; i < 30; ++i)
        q.push (cc (10.0 * i, 16, 1));
    // Value 1 is one step clockwise. After thirty of them, 127, one step back in two's complement,
    // is taken as a wrong-way tick.
    EXPECT_FALSE (s.drain (q));
    for (const auto& e : { cc (300, 16, 127), cc (310, 16, 1) })
        q.push (e);
    EXPECT_TRUE (s.drain (q));
}

TEST (TestSession, FourteenBitPairReplacesItsTwoSevenBitCards)
{
    TestSession s;
    EventQueue q;
    for (int i = 0; i < 40; ++i)
    {
        q.push (cc (10.0 * i, 1, 20 + i));
        // On every step CC 33 follows CC 1 by half a millisecond, which makes the session treat
        // the two as one pair.
        q.push (cc (10.0 * i + 0.5, 33, (i * 7) & 0x7F));
    }
    s.drain (q);
    const ControlKey msb{ 0, 1, ControlKind::cc, 1 }, lsb{ 0, 1, ControlKind::cc, 33 }, pair{ 0, 1, ControlKind::cc14, 1 };
    EXPECT_FALSE (s.isShown (msb, true));
    EXPECT_FALSE (s.isShown (lsb, true));
    EXPECT_TRUE (s.isShown (pair));
    EXPECT_EQ (s.findControl (pair)->fullScale(), 16383);
}

TEST (TestSession, ResetControlRestartsOneControlAndKeepsItsCard)
{
    TestSession s;
    EventQueue q;
    sweep (q, 7, 10, 40, 0.0);
    sweep (q, 8, 10, 40, 0.0);
    s.drain (q);
    s.resetControl (cc7);
    s.resetControl ({ 0, 1, ControlKind::cc, 99 }); // unknown: nothing happens
    ASSERT_EQ (s.controls().size(), 2u);
    EXPECT_EQ (s.findControl (cc7)->count(), 0);
    // A reset control returns to waiting with no readings, while the other control keeps all 31 of
    // its own.
    EXPECT_EQ (s.findControl (cc7)->mode(), ControlMode::waiting);
    EXPECT_TRUE (s.isShown (cc7, true));
    EXPECT_FALSE (s.isShown (cc7, false));
    EXPECT_EQ (s.findControl ({ 0, 1, ControlKind::cc, 8 })->count(), 31);
}

TEST (TestSession, ResetAllEmptiesTheTestButKeepsWhatTheDecoderLearned)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    for (int i = 0; i < 10; ++i)
    {
        q.push (cc (10.0 * i, 1, 20 + i));
        q.push (cc (10.0 * i + 0.5, 33, 0));
    }
    q.push (noteOn (200, 36, 100));
    q.push (noteOn (201, 37, 100));
    q.push (noteOff (205, 37));
    // Note 37 sounds again 5 ms after its note-off, giving one double trigger, and the program
    // change becomes the one untested kind.
    q.push (noteOn (210, 37, 100));
    q.push ({ 0, 220, 0xC0, 1, 0 });
    EXPECT_TRUE (s.drain (q));
    ASSERT_EQ (s.lastDoubleTriggerTotal(), 1);
    ASSERT_EQ (s.untested().size(), 1u);

    s.resetAll();
    EXPECT_TRUE (s.controls().empty());
    EXPECT_TRUE (s.buttons().empty());
    EXPECT_TRUE (s.untested().empty());
    EXPECT_EQ (s.startedMs(), 0);
    EXPECT_EQ (s.lastDoubleTriggerTotal(), 0);
    // resetAll asks the host to clear once and drops the heard flag of device 0.
    EXPECT_EQ (fake.clearCalls, 1);
    EXPECT_FALSE (fake.heard[0]);

    // The learned pair is still a pair.
    q.push (cc (1000, 1, 50));
    q.push (cc (1000.5, 33, 3));
    // One CC 1 and CC 33 pair half a millisecond apart is enough to give a cc14 control at once,
    // because the pairing learned before resetAll survives it.
    s.drain (q);
    ASSERT_EQ (s.controls().size(), 1u);
    EXPECT_EQ (s.controls().begin()->first.kind, ControlKind::cc14);
}
