/*
 * Tests the MIDI input side against its real event queue: InputListener turns framework messages
 * into queued events tagged with its source index and keeps SysEx bytes alongside them, the
 * framework callback stamps events on the high-resolution millisecond clock, DemoSource runs a
 * thread that feeds the queue until it is stopped, and DemoSource::parseLabels splits label
 * strings into pairs. Each test builds a fresh EventQueue, lets the code under test push into it,
 * and reads the events back with takeAll, and the SysEx bytes with takenSysEx.
 */
#include "midi/InputListener.h"
#include "midi/DemoSource.h"
#include "midi/DeviceList.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    TEST (InputListener, TurnsMessagesIntoQueuedEventsOfItsSource)
    {
        // The arrival time in milliseconds, large enough that now - 2000 stays positive.
        constexpr double now = 100000.0;
        auto stamped = [] (juce::MidiMessage m, double ms)
        {
            // MidiMessage timestamps are taken here in seconds, so milliseconds are divided by
            // 1000: now - 10 becomes 99.99 s.
            m.setTimeStamp (ms / 1000.0);
            return m;
        };
        // A payload without F0 and F7; createSysExMessage wraps it, so the queued bytes come to 6.
        const juce::uint8 sysex[] = { 0x7E, 0x7F, 0x06, 0x01 };

        // One message and the single event expected from it: its time in milliseconds and its
        // three bytes.
        struct Case
        {
            std::string what;
            juce::MidiMessage message;
            bool queued;
            double time;
            int status, data1, data2;
        };
        // A stamp 10 ms old or 3 ms ahead is kept, while one 2 s old or 10 ms ahead falls back to
        // now, as does an unstamped message. Status bytes carry channel - 1 in their low nibble
        // (channel 10 gives 0x99, channel 3 gives 0xC2). Song position 200 splits into 7-bit bytes
        // 72 and 1.
        const std::vector<Case> cases{
            { "control change, stamp 10 ms ago", stamped (juce::MidiMessage::controllerEvent (1, 7, 64), now - 10.0), true, now - 10.0, 0xB0, 7, 64 },
            { "note-on stamped 2 s ago", stamped (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 99), now - 2000.0), true, now, 0x99, 36, 99 },
            { "stamped 3 ms ahead", stamped (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), now + 3.0), true, now + 3.0, 0x90, 60, 1 },
            { "stamped 10 ms ahead", stamped (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), now + 10.0), true, now, 0x90, 60, 1 },
            { "program change", juce::MidiMessage::programChange (3, 5), true, now, 0xC2, 5, 0 },
            { "system exclusive", juce::MidiMessage::createSysExMessage (sysex, 4), true, now, 0xF0, 0, 0 },
            // System messages are queued for the message log only; the intake keeps them from the test.
            { "active sensing", juce::MidiMessage (0xFE), true, now, 0xFE, 0, 0 },
            { "clock", juce::MidiMessage::midiClock(), true, now, 0xF8, 0, 0 },
            { "song position", juce::MidiMessage::songPositionPointer (200), true, now, 0xF2, 200 & 0x7F, 200 >> 7 },
            { "tune request", juce::MidiMessage (0xF6), true, now, 0xF6, 0, 0 },
        };

        // A fresh queue and listener for each case, so no event from one case leaks into the next.
        for (const auto& c : cases)
        {
            EventQueue queue;
            // 6 is the source index that every queued event must carry.
            InputListener listener (queue, 6);
            // The arrival time is passed in, so the test decides what "now" is.
            listener.handleMessage (c.message, now);
            auto& events = queue.takeAll();
            // ASSERT returns from the whole test on a mismatch, so events[0] is never read from an
            // empty batch.
            ASSERT_EQ (events.size(), c.queued ? 1u : 0u) << c.what;
            if (! c.queued)
                continue;
            EXPECT_EQ (events[0].source, 6) << c.what;
            // The expected times are exact sums, so a near-exact double comparison holds.
            EXPECT_DOUBLE_EQ (events[0].time, c.time) << c.what;
            EXPECT_EQ (events[0].status, c.status) << c.what;
            EXPECT_EQ (events[0].data1, c.data1) << c.what;
            EXPECT_EQ (events[0].data2, c.data2) << c.what;
            // A SysEx brings its bytes along for the log.
            const auto& sysEx = queue.takenSysEx();
            // Only the SysEx case should leave a span; every other case expects none.
            if (c.status == 0xF0)
            {
                ASSERT_EQ (sysEx.spans.size(), 1u) << c.what;
                const auto& span = sysEx.spans[0];
                // The span points at event 0 of the batch, and its length of 6 includes the F0 and
                // F7 added around the payload.
                EXPECT_EQ (span.event, 0u);
                EXPECT_EQ (span.length, 6u);
                // kept is the number of bytes stored; here all six come back unchanged.
                EXPECT_EQ (std::vector<std::uint8_t> (sysEx.data (span), sysEx.data (span) + span.kept),
                           (std::vector<std::uint8_t>{ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
            }
            else
                EXPECT_TRUE (sysEx.spans.empty()) << c.what;
        }
    }

    TEST (InputListener, FrameworkCallbackStampsOnTheHighResolutionClock)
    {
        EventQueue queue;
        InputListener listener (queue, 2);
        // before and after bracket the call, so the stamp must fall inside that window.
        const double before = juce::Time::getMillisecondCounterHiRes();
        listener.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 1, 1)); // stamp 0: arrival time
        const double after = juce::Time::getMillisecondCounterHiRes();
        auto& events = queue.takeAll();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_GE (events[0].time, before);
        EXPECT_LE (events[0].time, after);
    }

    TEST (DemoSource, ThreadFeedsTheQueueAndStopsWhenAsked)
    {
        EventQueue queue;
        // A device list with no backend; addSimulated returns the index that the demo uses as its
        // source.
        DeviceList devices{ queue, nullptr };
        const int index = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
        // Held in a unique_ptr so that reset can destroy it later in the test.
        auto demo = std::make_unique<DemoSource> (queue, index);
        EXPECT_EQ (demo->getThreadName(), "Demo controller");
        demo->startThread();

        std::vector<MidiEvent> got;
        // Polls for up to 500 × 10 ms, about 5 s, until at least 8 events have arrived.
        for (int i = 0; i < 500 && got.size() < 8; ++i)
        {
            juce::Thread::sleep (10);
            auto& batch = queue.takeAll();
            got.insert (got.end(), batch.begin(), batch.end());
        }
        // Waits at most 2000 ms; true means the thread has ended.
        EXPECT_TRUE (demo->stopThread (2000));
        ASSERT_GE (got.size(), 8u);

        // The first pass: the four faders' starting values, CC 21 first and at 0.
        EXPECT_EQ (got[0].status, 0xB0);
        EXPECT_EQ (got[0].data1, 21);
        EXPECT_EQ (got[0].data2, 0);
        for (const auto& e : got)
            EXPECT_EQ (e.source, index);

        // After destruction, anything already queued is drained, and a 20 ms wait must add
        // nothing, so no thread is still feeding the queue.
        demo.reset();
        queue.takeAll();
        juce::Thread::sleep (20);
        EXPECT_TRUE (queue.takeAll().empty());
    }

    TEST (DemoSource, LabelValuesSplitAtTheFirstEquals)
    {
        // The first '=' splits key from value: a later '=' stays in the value, a trailing '=' or
        // no '=' gives an empty value, a leading '=' gives an empty key, and non-ASCII bytes pass
        // through unchanged.
        const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases{
            { "ch1|cc|7=Volume", { "ch1|cc|7", "Volume" } },
            { "ch1|cc|21=Lo=Cut", { "ch1|cc|21", "Lo=Cut" } },
            { "ch2|bend|0=", { "ch2|bend|0", "" } },
            { "ch1|cc|30", { "ch1|cc|30", "" } },
            { "=Name", { "", "Name" } },
            { "ch1|cc|22=Fader \xc3\xa9", { "ch1|cc|22", "Fader \xc3\xa9" } },
        };
        std::vector<std::string> values;
        for (const auto& c : cases)
            values.push_back (c.first);
        // One pair comes back per value, in the same order as the input.
        const auto parsed = DemoSource::parseLabels (values);
        ASSERT_EQ (parsed.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ (parsed[i], cases[i].second) << cases[i].first;
    }
} // namespace
} // namespace kw
