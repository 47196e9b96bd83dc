// The intake of the live test: switched-off inputs, the recording and the message log, fed by
// fake inputs through the real queue, device list and session.
#include "midi/LiveIntake.h"
#include "midi/FakeMidiBackend.h"
#include "midi/FilePlayer.h"
#include "midi/SmfReader.h"
#include "midi/StatusLine.h"
#include "records/Settings.h"

#include "TempFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    struct TwoInputs
    {
        test::TempFolder temp{ "kw-intake" };
        Settings settings{ temp.folder };
        EventQueue queue;
        FakeMidiBackend backend;
        DeviceList devices{ queue, &backend };
        TestSession session;
        std::vector<MidiEvent> sentToSite;

        TwoInputs()
        {
            backend.addInput ("a", "Mixer X");
            backend.addInput ("b", "MIDIIN2 (Keys Y)");
            devices.rescanInputs();
            SessionHost host;
            devices.connectTo (host);
            host.liveEvent = [this] (const MidiEvent& e)
            { sentToSite.push_back (e); };
            session.setHost (host);
        }

        void sweepBoth()
        {
            for (int v = 0; v < 40; ++v)
            {
                backend.deliver ("a", juce::MidiMessage::controllerEvent (1, 7, v * 3));
                backend.deliver ("b", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
                backend.deliver ("b", juce::MidiMessage::noteOff (1, 60));
            }
        }
    };

    TEST (LiveIntake, ASwitchedOffInputReachesNeitherTestNorRecordingNorSite)
    {
        TwoInputs rig;
        LiveIntake intake (&rig.settings);
        intake.getSwitches().setOff ("Keys Y", true); // the key, not the exact name, is remembered

        rig.sweepBoth();
        intake.drain (rig.queue, rig.devices, rig.session);

        EXPECT_EQ (rig.session.controls().size(), 1u);
        EXPECT_TRUE (rig.session.buttons().empty());
        EXPECT_FALSE (rig.devices[1].heard);
        EXPECT_TRUE (rig.devices[0].heard);
        for (const auto& e : rig.sentToSite)
            EXPECT_EQ (e.source, 0);
        EXPECT_EQ (rig.sentToSite.size(), 40u);
        EXPECT_EQ (intake.getRecording().sources(), (std::vector<std::int32_t>{ 0 }));
        EXPECT_EQ (intake.getRecording().size(), 40u);

        // The log still shows every raw message, so a user can see what the input sends.
        EXPECT_EQ (intake.getLog().totalKept(), 120u);

        const auto file = SmfReader::parse (intake.recordingFile (rig.devices).data(), intake.recordingFile (rig.devices).size());
        EXPECT_EQ (file.inputs, (std::vector<std::string>{ "Mixer X" }));

        // Switched on again, its events count from then on.
        intake.getSwitches().setOff ("MIDIIN2 (Keys Y)", false);
        rig.sweepBoth();
        intake.drain (rig.queue, rig.devices, rig.session);
        EXPECT_EQ (rig.session.buttons().size(), 1u);
        EXPECT_EQ (intake.getRecording().sources(), (std::vector<std::int32_t>{ 0, 1 }));
    }

    TEST (LiveIntake, TheChoiceComesBackFromTheSettings)
    {
        TwoInputs rig;
        {
            LiveIntake first (&rig.settings);
            first.getSwitches().setOff ("Mixer X", true);
        }
        Settings reread (rig.temp.folder); // as a new run would load it
        LiveIntake second (&reread);
        EXPECT_TRUE (second.getSwitches().isOff ("Mixer X MIDI 1"));
        EXPECT_FALSE (second.getSwitches().isOff ("Keys Y"));

        rig.sweepBoth();
        second.drain (rig.queue, rig.devices, rig.session);
        EXPECT_TRUE (rig.session.controls().empty());
        EXPECT_EQ (second.getSwitches().countOff (rig.devices), 1);
    }

    TEST (LiveIntake, StatusLineCountsInputsThatAreOff)
    {
        TwoInputs rig;
        const StatusColours colours;
        struct Case
        {
            std::vector<bool> off;
            std::string playback;
            std::string text;
            std::uint32_t colour;
            std::string replay = {};
        };
        const Case cases[] = {
            { {}, "", "Listening to Mixer X, MIDIIN2 (Keys Y)", colours.good },
            { { false, true }, "", "Listening to Mixer X   \xc2\xb7   1 input switched off", colours.good },
            { { true, false }, "playing 0:03 / 1:00", "Listening to MIDIIN2 (Keys Y)   \xc2\xb7   1 input switched off   \xc2\xb7   playing 0:03 / 1:00", colours.good },
            { { true }, "", "Listening to MIDIIN2 (Keys Y)   \xc2\xb7   1 input switched off", colours.good },
            { { true, true }, "", "All 2 inputs are switched off: click here to switch one on.", colours.warn },
            // While a replayed test is on screen its replay is the status, whatever the inputs do.
            { { true, false }, "", "Replaying the test of 1 May 2026, 10:00   \xc2\xb7   0:03 / 1:00", colours.good, "Replaying the test of 1 May 2026, 10:00   \xc2\xb7   0:03 / 1:00" },
        };
        for (const auto& c : cases)
        {
            StatusExtras extras{ c.off, c.playback, c.replay };
            const auto shown = StatusLine::deviceStatus (rig.devices, colours, extras);
            EXPECT_EQ (shown.text, c.text);
            EXPECT_EQ (shown.colour, c.colour);
        }

        rig.backend.removeInput ("b");
        rig.devices.rescanInputs();
        EXPECT_EQ (StatusLine::deviceStatus (rig.devices, colours, { { true, false }, "", "" }).text,
                   "The only input is switched off: click here to switch it on.");
    }

    TEST (LiveIntake, PlaybackTextShowsPositionAndLength)
    {
        struct Case
        {
            double position, length;
            const char* text;
        };
        const Case cases[] = {
            { 0.0, 20000.0, "0:00 / 0:20" },
            { 12999.0, 65000.0, "0:12 / 1:05" },
            { 90000.0, 30000.0, "0:30 / 0:30" },
            { 3723000.0, 7200000.0, "1:02:03 / 2:00:00" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (StatusLine::playbackText (c.position, c.length), c.text);
    }

    TEST (MessageLog, LinesForAKnownStream)
    {
        MessageLog log;
        const std::vector<MidiEvent> stream = {
            { 0, 1000.0, 0xB0, 7, 127 },
            { 1, 1001.5, 0x99, 36, 100 },
            { 1, 62001.25, 0x89, 36, 0 },
            { 0, 62002.0, 0xC3, 5, 0 },
            { 0, 62003.0, 0xE1, 0, 64 },
            { 0, 62004.0, 0xF0, 0, 0 },
            { 0, 62005.0, 0xD0, 99, 0 },
            { 0, 62006.0, 0xA2, 60, 33 },
        };
        log.add (stream);
        ASSERT_EQ (log.size(), stream.size());

        struct Want
        {
            const char *time, *channel, *type, *data;
        };
        const Want want[] = {
            { "0:00.000", "1", "Control change", "7 127" },
            { "0:00.001", "10", "Note on", "36 100" },
            { "1:01.001", "10", "Note off", "36 0" },
            { "1:01.002", "4", "Program change", "5" },
            { "1:01.003", "2", "Pitch bend", "0 64" },
            { "1:01.004", "", "SysEx", "" },
            { "1:01.005", "1", "Channel pressure", "99" },
            { "1:01.006", "3", "Poly aftertouch", "60 33" },
        };
        for (size_t i = 0; i < stream.size(); ++i)
        {
            const auto line = log.describe (i, "in", "t");
            EXPECT_EQ (line.time, want[i].time) << i;
            EXPECT_EQ (line.channel, want[i].channel) << i;
            EXPECT_EQ (line.type, want[i].type) << i;
            EXPECT_EQ (line.data, want[i].data) << i;
            EXPECT_EQ (line.input, "in");
            EXPECT_EQ (line.title, "t");
        }
    }

    TEST (MessageLog, PauseFilterClearAndTheBound)
    {
        MessageLog log;
        std::vector<MidiEvent> batch;
        for (int i = 0; i < 12000; ++i)
            batch.push_back ({ i % 2, (double) i, (std::uint8_t) (i % 3 == 0 ? 0x90 : 0xB0), (std::uint8_t) (i % 128), 1 });
        log.add (batch);
        EXPECT_EQ (log.totalKept(), MessageLog::capacity);
        EXPECT_EQ (log.event (0).time, 2000.0); // the oldest went first
        EXPECT_EQ (log.event (log.size() - 1).time, 11999.0); // newest last

        log.setInputFilter (1);
        EXPECT_EQ (log.size(), 5000u);
        for (size_t i = 0; i < log.size(); i += 97)
            EXPECT_EQ (log.event (i).source, 1);

        log.setTypeShown (MessageLog::Type::noteOn, false);
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (log.event (i).status, 0xB0);
        const auto filtered = log.size();

        // New lines respect the filters, and dropping old lines keeps the filtered view right.
        log.add ({ { 1, 20000.0, 0xB0, 1, 1 }, { 0, 20001.0, 0xB0, 1, 1 }, { 1, 20002.0, 0x90, 1, 1 } });
        EXPECT_EQ (log.event (log.size() - 1).time, 20000.0);
        EXPECT_LE (log.size(), filtered + 1);
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (log.event (i).source, 1);

        log.setPaused (true);
        log.add ({ { 1, 30000.0, 0xB0, 1, 1 } });
        EXPECT_EQ (log.event (log.size() - 1).time, 20000.0);
        log.setPaused (false);

        log.setInputFilter (-1);
        log.setTypeShown (MessageLog::Type::noteOn, true);
        EXPECT_EQ (log.size(), MessageLog::capacity);
        log.clear();
        EXPECT_EQ (log.size(), 0u);
        log.add ({ { 0, 50000.0, 0xB0, 1, 1 } });
        EXPECT_EQ (log.describe (0, "", "").time, "0:00.000");
    }

    TEST (MessageLog, TitlesFollowTheTestsControls)
    {
        TestSession session;
        std::vector<MidiEvent> events;
        double t = 0.0;
        for (int v = 0; v < 20; ++v)
        {
            events.push_back ({ 0, t += 1.0, 0xB0, 1, (std::uint8_t) v }); // 14-bit pair 1/33
            events.push_back ({ 0, t += 0.5, 0xB0, 33, (std::uint8_t) (v * 5) });
        }
        events.push_back ({ 0, t += 1.0, 0xB1, 99, 2 });
        events.push_back ({ 0, t += 1.0, 0xB1, 98, 5 });
        events.push_back ({ 0, t += 1.0, 0xB1, 6, 64 });
        session.process (events);

        struct Case
        {
            MidiEvent e;
            const char* title;
        };
        const Case cases[] = {
            { { 0, 0, 0xB0, 1, 0 }, "CC 1/33" },
            { { 0, 0, 0xB0, 33, 0 }, "CC 1/33" },
            { { 0, 0, 0xB0, 7, 0 }, "CC 7" },
            { { 0, 0, 0xB1, 6, 0 }, "NRPN 261" },
            { { 0, 0, 0xE4, 0, 0 }, "Pitch bend" },
            { { 0, 0, 0x90, 60, 1 }, "C4 (60)" },
            { { 0, 0, 0xC0, 60, 1 }, "" },
            { { 0, 0, 0xF0, 0, 0 }, "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (MessageLog::titleFor (c.e, session), c.title) << (int) c.e.status << " " << (int) c.e.data1;
    }

    TEST (FilePlayer, PlaysARecordingAsSeveralInputsAndTellsItsPosition)
    {
        EventRecording recording;
        for (int i = 0; i < 30; ++i)
            recording.add ({ i % 2 == 0 ? 4 : 9, 100.0 + i * 2.0, 0xB0, 7, (std::uint8_t) i });
        const auto bytes = recording.toMidiFile ([] (std::int32_t s)
                                                 { return s == 4 ? "Left" : "Right"; });
        auto file = SmfReader::parse (bytes.data(), bytes.size());
        ASSERT_EQ (file.inputs, (std::vector<std::string>{ "Left", "Right" }));

        EventQueue queue;
        FilePlayer player (queue, std::vector<std::int32_t>{ 3, 5 }, file.events);
        EXPECT_DOUBLE_EQ (player.lengthMs(), 58.0);
        player.startThread();
        for (int i = 0; i < 400 && ! player.hasFinished(); ++i)
            juce::Thread::sleep (5);
        ASSERT_TRUE (player.hasFinished());
        EXPECT_DOUBLE_EQ (player.positionMs(), 58.0);

        const auto& got = queue.takeAll();
        ASSERT_EQ (got.size(), 30u);
        for (const auto& e : got)
            EXPECT_EQ (e.source, e.data2 % 2 == 0 ? 3 : 5);
    }

} // namespace
} // namespace kw
