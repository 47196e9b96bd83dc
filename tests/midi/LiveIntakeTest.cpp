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
    // A shared rig: a temporary settings folder, the real queue and device list over a fake
    // backend, and a session whose host collects the events it forwards live. devices is declared
    // after queue and backend because it is built from both, and members are constructed in
    // declaration order.
    struct TwoInputs
    {
        test::TempFolder temp{ "kw-intake" };
        Settings settings{ temp.folder };
        EventQueue queue;
        FakeMidiBackend backend;
        DeviceList devices{ queue, &backend };
        TestSession session;
        std::vector<MidiEvent> sentToSite;

        // Adds inputs "a" and "b"; the tests rely on the rescan placing them at device indices 0
        // and 1, which are also their event sources.
        TwoInputs()
        {
            backend.addInput ("a", "Mixer X");
            backend.addInput ("b", "MIDIIN2 (Keys Y)");
            devices.rescanInputs();
            // The host is connected to the devices and given its liveEvent callback before the
            // session receives it.
            SessionHost host;
            devices.connectTo (host);
            // The lambda captures this, so the rig must stay where it was built and never be
            // copied or moved.
            host.liveEvent = [this] (const MidiEvent& e)
            { sentToSite.push_back (e); };
            session.setHost (host);
        }

        // Forty rounds of a CC 7 on "a" (values 0, 3, … 117) and a note-on/off pair on "b": 40
        // messages from "a" and 80 from "b", 120 in total.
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
        // The intake reads and writes its input switches through these settings.
        LiveIntake intake (&rig.settings);
        intake.getSwitches().setOff ("Keys Y", true); // the key, not the exact name, is remembered

        rig.sweepBoth();
        // drain takes everything from the queue and passes it through the switches to the devices,
        // the session, the recording and the log.
        intake.drain (rig.queue, rig.devices, rig.session);

        // The 40 CCs from "a" make one control; the notes from the switched-off "b" make no
        // button.
        EXPECT_EQ (rig.session.controls().size(), 1u);
        EXPECT_TRUE (rig.session.buttons().empty());
        // The switched-off input is never marked as heard.
        EXPECT_FALSE (rig.devices[1].heard);
        EXPECT_TRUE (rig.devices[0].heard);
        for (const auto& e : rig.sentToSite)
            EXPECT_EQ (e.source, 0);
        // Only the 40 CCs from "a" reach the site.
        EXPECT_EQ (rig.sentToSite.size(), 40u);
        EXPECT_EQ (intake.getRecording().sources(), (std::vector<std::int32_t>{ 0 }));
        EXPECT_EQ (intake.getRecording().size(), 40u);

        // The log still shows every raw message, so a user can see what the input sends.
        EXPECT_EQ (intake.getLog().totalKept(), 120u);

        // The recording read back as a file lists only the input that was on.
        const auto file = SmfReader::parse (intake.recordingFile (rig.devices).data(), intake.recordingFile (rig.devices).size());
        EXPECT_EQ (file.inputs, (std::vector<std::string>{ "Mixer X" }));

        // Switched on again, its events count from then on.
        intake.getSwitches().setOff ("MIDIIN2 (Keys Y)", false);
        rig.sweepBoth();
        intake.drain (rig.queue, rig.devices, rig.session);
        // The second sweep's notes from "b" now make a button, and source 1 joins the recording.
        EXPECT_EQ (rig.session.buttons().size(), 1u);
        EXPECT_EQ (intake.getRecording().sources(), (std::vector<std::int32_t>{ 0, 1 }));
    }

    TEST (LiveIntake, TheChoiceComesBackFromTheSettings)
    {
        TwoInputs rig;
        {
            // The block ends `first` before the settings are read again from the same folder.
            LiveIntake first (&rig.settings);
            first.getSwitches().setOff ("Mixer X", true);
        }
        Settings reread (rig.temp.folder); // as a new run would load it
        LiveIntake second (&reread);
        // A different full name built on the remembered key "Mixer X" still counts as off.
        EXPECT_TRUE (second.getSwitches().isOff ("Mixer X MIDI 1"));
        EXPECT_FALSE (second.getSwitches().isOff ("Keys Y"));

        rig.sweepBoth();
        second.drain (rig.queue, rig.devices, rig.session);
        // With "a" off, no CCs arrive; the notes from "b" become buttons, not controls.
        EXPECT_TRUE (rig.session.controls().empty());
        // countOff counts the inputs of the device list that are off: only "Mixer X".
        EXPECT_EQ (second.getSwitches().countOff (rig.devices), 1);
    }

    TEST (LiveIntake, StatusLineCountsInputsThatAreOff)
    {
        TwoInputs rig;
        // off holds one flag per device index; a missing entry counts as on. A non-empty replay
        // replaces the whole status.
        struct Case
        {
            std::vector<bool> off;
            std::string playback;
            std::string text;
            Severity severity;
            std::string replay = {};
        };
        // Inputs that are on are listed by name, the number switched off and any playback text
        // follow after separators, and all inputs off turns into a prompt with minor severity.
        const Case cases[] = {
            { {}, "", "Listening to Mixer X, MIDIIN2 (Keys Y)", Severity::good },
            { { false, true }, "", "Listening to Mixer X   \xc2\xb7   1 input switched off", Severity::good },
            { { true, false }, "playing 0:03 / 1:00", "Listening to MIDIIN2 (Keys Y)   \xc2\xb7   1 input switched off   \xc2\xb7   playing 0:03 / 1:00", Severity::good },
            { { true }, "", "Listening to MIDIIN2 (Keys Y)   \xc2\xb7   1 input switched off", Severity::good },
            { { true, true }, "", "All 2 inputs are switched off: click here to switch one on.", Severity::minor },
            // While a replayed test is on screen its replay is the status, whatever the inputs do.
            { { true, false }, "", "Replaying the test of 1 May 2026, 10:00   \xc2\xb7   0:03 / 1:00", Severity::good, "Replaying the test of 1 May 2026, 10:00   \xc2\xb7   0:03 / 1:00" },
        };
        for (const auto& c : cases)
        {
            // The extras are built in the order off flags, playback text, replay text.
            StatusExtras extras{ c.off, c.playback, c.replay };
            const auto shown = StatusLine::deviceStatus (rig.devices, extras);
            EXPECT_EQ (shown.text, c.text);
            EXPECT_EQ (shown.severity, c.severity);
        }

        // With "b" gone only one input is left, so an input that is off gets the singular wording;
        // the extra off flag beyond the device count has no effect.
        rig.backend.removeInput ("b");
        rig.devices.rescanInputs();
        EXPECT_EQ (StatusLine::deviceStatus (rig.devices, { { true, false }, "", "" }).text,
                   "The only input is switched off: click here to switch it on.");
    }

    TEST (LiveIntake, PlaybackTextShowsPositionAndLength)
    {
        struct Case
        {
            double position, length;
            const char* text;
        };
        // Milliseconds are truncated to whole seconds (12999 gives 0:12), a position past the end
        // shows the length (90000 against 30000 gives 0:30), and an hour or more switches to
        // h:mm:ss (3723000 ms is 1:02:03).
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
        // Real-time messages are listed here instead of only being counted, so the clock gets a
        // line.
        log.setTypeShown (MessageLog::Type::realTime, true);
        // Events are {source, time in ms, status, data1, data2}. Times count from the first
        // message: 62001.25 - 1000 = 61001.25 ms gives "1:01.001". Pitch bend is data1 + 128 ×
        // data2 - 8192, so (0, 64) gives 0 and (127, 127) gives +8191. NRPN 261 is 2 × 128 + 5.
        // Song position (0, 1) gives 128 beats. Quarter frame 0x35 splits into piece 3 and value
        // 5.
        const std::vector<MidiEvent> stream = {
            { 0, 1000.0, 0xB0, 7, 127 },
            { 1, 1001.5, 0x99, 36, 100 },
            { 1, 62001.25, 0x89, 36, 0 },
            { 0, 62002.0, 0xC3, 5, 0 },
            { 0, 62003.0, 0xE1, 0, 64 },
            { 0, 62003.5, 0xE1, 0, 0 },
            { 0, 62003.7, 0xE1, 127, 127 },
            { 0, 62004.0, 0xF0, 0, 0 },
            { 0, 62005.0, 0xD0, 99, 0 },
            { 0, 62006.0, 0xA2, 60, 33 },
            { 0, 62007.0, 0xB1, 99, 2 }, // NRPN 261: incomplete until its LSB
            { 0, 62008.0, 0xB1, 98, 5 },
            { 0, 62009.0, 0xB1, 6, 64 },
            { 0, 62010.0, 0xB1, 101, 0 }, // RPN 0 (bend range) takes over the data entry
            { 0, 62011.0, 0xB1, 100, 0 },
            { 0, 62012.0, 0xB1, 38, 3 },
            { 0, 62013.0, 0xF2, 0, 1 },
            { 0, 62014.0, 0xF8, 0, 0 },
            { 0, 62015.0, 0xF1, 0x35, 0 },
        };
        SysExBatch sysEx;
        const std::uint8_t identity[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
        // Attaches the bytes to event index 7, the 0xF0 in the stream.
        sysEx.add (7, identity, sizeof identity);
        log.add (stream.data(), stream.size(), &sysEx);
        ASSERT_EQ (log.size(), stream.size());

        struct Want
        {
            const char *time, *channel, *type, *value, *bytes;
        };
        // The channel is the status's low nibble + 1, and system messages show none. Note 36 is
        // named C2 and 60 is named C4.
        const Want want[] = {
            { "0:00.000", "1", "Control change", "CC 7 = 127", "B0 07 7F" },
            { "0:00.001", "10", "Note on", "C2 (36) velocity 100", "99 24 64" },
            { "1:01.001", "10", "Note off", "C2 (36) velocity 0", "89 24 00" },
            { "1:01.002", "4", "Program change", "Program 5", "C3 05" },
            { "1:01.003", "2", "Pitch bend", "0", "E1 00 40" },
            { "1:01.003", "2", "Pitch bend", "-8192", "E1 00 00" },
            { "1:01.003", "2", "Pitch bend", "+8191", "E1 7F 7F" },
            { "1:01.004", "", "SysEx", "6 bytes", "F0 7E 7F 06 01 F7" },
            { "1:01.005", "1", "Channel pressure", "Pressure 99", "D0 63" },
            { "1:01.006", "3", "Poly aftertouch", "C4 (60) pressure 33", "A2 3C 21" },
            { "1:01.007", "2", "Control change", "CC 99 = 2 (NRPN MSB)", "B1 63 02" },
            { "1:01.008", "2", "Control change", "CC 98 = 5 (NRPN LSB), NRPN 261", "B1 62 05" },
            { "1:01.009", "2", "Control change", "CC 6 = 64 (data entry), NRPN 261", "B1 06 40" },
            { "1:01.010", "2", "Control change", "CC 101 = 0 (RPN MSB)", "B1 65 00" },
            { "1:01.011", "2", "Control change", "CC 100 = 0 (RPN LSB), RPN 0", "B1 64 00" },
            { "1:01.012", "2", "Control change", "CC 38 = 3 (data entry LSB), RPN 0", "B1 26 03" },
            { "1:01.013", "", "Song position", "Beat 128", "F2 00 01" },
            { "1:01.014", "", "Clock", "", "F8" },
            { "1:01.015", "", "Quarter frame", "Piece 3 = 5", "F1 35" },
        };
        for (size_t i = 0; i < stream.size(); ++i)
        {
            // The input name and the title are passed in and only copied onto the line.
            const auto line = log.describe (i, "in", "t");
            EXPECT_EQ (line.time, want[i].time) << i;
            EXPECT_EQ (line.channel, want[i].channel) << i;
            EXPECT_EQ (line.type, want[i].type) << i;
            EXPECT_EQ (line.value, want[i].value) << i;
            EXPECT_EQ (line.bytes, want[i].bytes) << i;
            EXPECT_EQ (line.input, "in");
            EXPECT_EQ (line.title, "t");
        }

        // A long SysEx shows its first 32 bytes and "…"; every byte is in allBytes.
        std::vector<std::uint8_t> dump{ 0xF0 };
        for (int i = 0; i < 100; ++i)
            dump.push_back ((std::uint8_t) i);
        dump.push_back (0xF7);
        SysExBatch longOne;
        longOne.add (0, dump.data(), dump.size());
        const MidiEvent longEvent{ 0, 62020.0, 0xF0, 0, 0 };
        log.add (&longEvent, 1, &longOne);
        const auto line = log.describe (log.size() - 1, "", "");
        EXPECT_EQ (line.value, "102 bytes");
        EXPECT_EQ (line.bytes.substr (0, 12), "F0 00 01 02 ");
        // 32 hex bytes joined by single spaces make 32 × 3 - 1 = 95 characters, and the space and
        // ellipsis add 4 more bytes of UTF-8.
        EXPECT_EQ (line.bytes.size(), 32u * 3 - 1 + 4); // 32 bytes, " …"
        EXPECT_EQ (line.bytes.substr (line.bytes.size() - 4), " \xe2\x80\xa6");
        // allBytes holds every byte: 102 × 3 - 1 = 305 characters.
        EXPECT_EQ (line.allBytes.size(), dump.size() * 3 - 1);
        EXPECT_EQ (log.bytesOf (log.size() - 1), dump);

        // A SysEx whose bytes never reached the log (a played file, the demo) says so.
        const MidiEvent bare{ 0, 62021.0, 0xF0, 0, 0 };
        // Added with no batch, so this SysEx has no bytes attached.
        log.add (&bare, 1);
        EXPECT_EQ (log.describe (log.size() - 1, "", "").value, "bytes not known");
    }

    TEST (MessageLog, TimesRunThroughTheTestNotFromClear)
    {
        MessageLog log;
        // The clock starts at the first message ever added, 5000 ms.
        log.add ({ { 0, 5000.0, 0xB0, 1, 1 }, { 0, 6500.0, 0xB0, 1, 2 } });
        log.clear();
        log.add ({ { 0, 7250.5, 0xB0, 1, 3 } });
        // clear does not reset the clock: 7250.5 - 5000 = 2250.5 ms, truncated to "0:02.250".
        EXPECT_EQ (log.describe (0, "", "").time, "0:02.250");

        // A new test counts from its own first message; lines from before it run negative.
        log.restartClock();
        log.add ({ { 0, 9000.0, 0xB0, 1, 4 } });
        // After restartClock the next message, at 9000, becomes zero, so the line at 7250.5 reads
        // -1749.5 ms, truncated to "-0:01.749".
        EXPECT_EQ (log.describe (0, "", "").time, "-0:01.749");
        EXPECT_EQ (log.describe (1, "", "").time, "0:00.000");
    }

    TEST (MessageLog, PauseFilterClearAndTheBound)
    {
        MessageLog log;
        std::vector<MidiEvent> batch;
        // Even i are source 0 and odd i source 1; every third i is a note-on, and the rest are
        // CCs.
        for (int i = 0; i < 12000; ++i)
            batch.push_back ({ i % 2, (double) i, (std::uint8_t) (i % 3 == 0 ? 0x90 : 0xB0), (std::uint8_t) (i % 128), 1 });
        log.add (batch);
        // 12000 added but the oldest are dropped: the first kept is at 2000, so the capacity is
        // 10000.
        EXPECT_EQ (log.totalKept(), MessageLog::capacity);
        EXPECT_EQ (log.event (0).time, 2000.0); // the oldest went first
        EXPECT_EQ (log.event (log.size() - 1).time, 11999.0); // newest last

        log.setInputFilter (1);
        // The odd i from 2000 to 11999 make 5000 lines from input 1.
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
        // Adding past capacity drops old lines, some of which were in view, so the view grows by
        // at most one.
        EXPECT_LE (log.size(), filtered + 1);
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (log.event (i).source, 1);

        // While paused, added lines do not show up in the listed view.
        log.setPaused (true);
        log.add ({ { 1, 30000.0, 0xB0, 1, 1 } });
        EXPECT_EQ (log.event (log.size() - 1).time, 20000.0);
        log.setPaused (false);

        log.setInputFilter (-1);
        log.setTypeShown (MessageLog::Type::noteOn, true);
        // With the filters cleared, the view covers every kept line again.
        EXPECT_EQ (log.size(), MessageLog::capacity);
        log.clear();
        EXPECT_EQ (log.size(), 0u);
        log.add ({ { 0, 50000.0, 0xB0, 1, 1 } });
        // The first message ever was at 0.0, so 50000 shows as 0:50.000.
        EXPECT_EQ (log.describe (0, "", "").time, "0:50.000"); // Clear does not restart the clock
    }

    TEST (LiveIntake, SystemMessagesReachTheLogButNotTheTestItsRecordingOrTheSite)
    {
        TwoInputs rig;
        LiveIntake intake (&rig.settings);
        const juce::uint8 identity[] = { 0x7E, 0x7F, 0x06, 0x01 };
        // Ten rounds of clock, CC and active sensing from "a", then song position, SysEx and tune
        // request from "b".
        for (int v = 0; v < 10; ++v)
        {
            rig.backend.deliver ("a", juce::MidiMessage::midiClock());
            rig.backend.deliver ("a", juce::MidiMessage::controllerEvent (1, 7, v * 10));
            rig.backend.deliver ("a", juce::MidiMessage (0xFE));
        }
        rig.backend.deliver ("b", juce::MidiMessage::songPositionPointer (64));
        rig.backend.deliver ("b", juce::MidiMessage::createSysExMessage (identity, 4));
        rig.backend.deliver ("b", juce::MidiMessage (0xF6));
        intake.drain (rig.queue, rig.devices, rig.session);

        // The test sees the knob and the SysEx (heard, not tested) as before, nothing else.
        EXPECT_EQ (rig.session.controls().size(), 1u);
        // The 10 CCs and the SysEx reach the site; no status above 0xF0 gets through.
        EXPECT_EQ (rig.sentToSite.size(), 11u);
        for (const auto& e : rig.sentToSite)
            EXPECT_LE (e.status, 0xF0);
        EXPECT_EQ (intake.getRecording().size(), 11u);
        // A SysEx alone does not mark "b" as heard.
        EXPECT_FALSE (rig.devices[1].heard);

        // The log lists the knob, the SysEx with its bytes and the system common messages, and
        // only counts the clock and active sensing.
        auto& log = intake.getLog();
        // 10 CCs plus the three messages from "b" are listed; the 20 clock and active-sensing
        // messages are only counted.
        EXPECT_EQ (log.size(), 13u);
        EXPECT_EQ (log.hiddenCount (0xF8), 10u);
        EXPECT_EQ (log.hiddenCount (0xFE), 10u);
        std::vector<std::string> types;
        // Indices 10 to 12 hold the three messages from "b", in arrival order.
        for (std::size_t i = 10; i < log.size(); ++i)
            types.push_back (log.describe (i, "", "").type);
        EXPECT_EQ (types, (std::vector<std::string>{ "Song position", "SysEx", "Tune request" }));
        EXPECT_EQ (log.describe (11, "", "").bytes, "F0 7E 7F 06 01 F7");

        // Listed on request.
        log.setTypeShown (MessageLog::Type::realTime, true);
        rig.backend.deliver ("a", juce::MidiMessage::midiClock());
        intake.drain (rig.queue, rig.devices, rig.session);
        EXPECT_EQ (log.describe (log.size() - 1, "", "").type, "Clock");
        // Once the clock is listed it is no longer counted as hidden, so the count stays at 10.
        EXPECT_EQ (log.hiddenCount (0xF8), 10u);
        EXPECT_EQ (rig.session.controls().size(), 1u);
    }

    // The log's words as a table of cells, read back from its saved text.
    std::vector<std::vector<std::string>> readTable (const std::string& text)
    {
        std::vector<std::vector<std::string>> rows;
        std::size_t at = 0;
        // Each row must end in CR LF; a last row without one fails the test and is dropped.
        while (at < text.size())
        {
            const auto end = text.find ("\r\n", at);
            EXPECT_NE (end, std::string::npos) << "every line ends in CR LF";
            if (end == std::string::npos)
                break;
            const auto line = text.substr (at, end - at);
            std::vector<std::string> cells;
            std::size_t from = 0;
            // Each tab closes a cell, and the text after the last tab is the final cell, so k tabs
            // give k + 1 cells and an empty line gives one empty cell.
            for (auto tab = line.find ('\t'); tab != std::string::npos; tab = line.find ('\t', from))
            {
                cells.push_back (line.substr (from, tab - from));
                from = tab + 1;
            }
            cells.push_back (line.substr (from));
            rows.push_back (cells);
            // Steps past the two characters of CR LF.
            at = end + 2;
        }
        return rows;
    }

    // Two inputs with channel messages, a SysEx with its bytes, system common and real-time
    // messages, and pitch bend.
    struct KnownLog
    {
        MessageLog log;

        KnownLog()
        {
            log.setTypeShown (MessageLog::Type::realTime, true);
            // Times run from 2000 ms. Song position (5, 3) is 5 + 3 × 128 = 389 beats, and 0xE3 is
            // pitch bend on channel 4.
            const std::vector<MidiEvent> stream = {
                { 0, 2000.0, 0xB0, 7, 100 },
                { 1, 2000.25, 0x90, 60, 99 },
                { 0, 2001.0, 0xF0, 0, 0 },
                { 1, 2002.5, 0xE3, 0, 0 },
                { 0, 2003.0, 0xF8, 0, 0 },
                { 1, 2004.0, 0x80, 60, 0 },
                { 0, 2005.0, 0xF2, 5, 3 },
                { 0, 2006.0, 0xC0, 12, 0 },
                { 1, 2010.0, 0xE3, 127, 127 },
            };
            SysExBatch sysEx;
            const std::uint8_t bytes[] = { 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7 };
            // Attaches the bytes to event index 2, the 0xF0.
            sysEx.add (2, bytes, sizeof bytes);
            log.add (stream.data(), stream.size(), &sysEx);
        }

        // Input 0's name holds a tab: the text export shows it as "Mixer X" so the columns
        // survive, while the MIDI file keeps the tab.
        static std::string nameOf (std::int32_t s) { return s == 0 ? "Mixer\tX" : "Keys Y"; }
        // Gives control changes a title of "CC n" and everything else an empty one.
        static std::string titleOf (const MidiEvent& e) { return (e.status & 0xF0) == 0xB0 ? "CC " + std::to_string (e.data1) : std::string(); }
    };

    TEST (MessageLog, SavedTextReadsBackAsTheColumnsShown)
    {
        KnownLog k;
        // toText uses the two callbacks to fill the Input and Control columns.
        const auto rows = readTable (k.log.toText (&KnownLog::nameOf, &KnownLog::titleOf));

        // A header row and then seven cells for each listed line; 2000.25 truncates to 0:00.000.
        const std::vector<std::vector<std::string>> want = {
            { "Time", "Input", "Ch", "Message", "Value", "Control", "Bytes" },
            { "0:00.000", "Mixer X", "1", "Control change", "CC 7 = 100", "CC 7", "B0 07 64" },
            { "0:00.000", "Keys Y", "1", "Note on", "C4 (60) velocity 99", "", "90 3C 63" },
            { "0:00.001", "Mixer X", "", "SysEx", "11 bytes", "", "F0 41 10 42 12 40 00 7F 00 41 F7" },
            { "0:00.002", "Keys Y", "4", "Pitch bend", "-8192", "", "E3 00 00" },
            { "0:00.003", "Mixer X", "", "Clock", "", "", "F8" },
            { "0:00.004", "Keys Y", "1", "Note off", "C4 (60) velocity 0", "", "80 3C 00" },
            { "0:00.005", "Mixer X", "", "Song position", "Beat 389", "", "F2 05 03" },
            { "0:00.006", "Mixer X", "1", "Program change", "Program 12", "", "C0 0C" },
            { "0:00.010", "Keys Y", "4", "Pitch bend", "+8191", "", "E3 7F 7F" },
        };
        ASSERT_EQ (rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ (rows[i], want[i]) << "line " << i;

        // What is saved is what is listed: with the notes hidden, they are not in the file.
        k.log.setTypeShown (MessageLog::Type::noteOn, false);
        k.log.setTypeShown (MessageLog::Type::noteOff, false);
        const auto shown = readTable (k.log.toText (&KnownLog::nameOf, &KnownLog::titleOf));
        // Hiding note-on and note-off removes exactly two rows; every row left still has seven
        // cells.
        EXPECT_EQ (shown.size(), want.size() - 2);
        for (const auto& row : shown)
            EXPECT_EQ (row.size(), 7u);
    }

    TEST (MessageLog, SavedMidiFileReadsBackAsTheSameMessages)
    {
        KnownLog k;
        // The hidden program change is left out of the file, so the file has 8 events.
        k.log.setTypeShown (MessageLog::Type::programChange, false); // what is shown is what is saved
        const auto bytes = k.log.toMidiFile (&KnownLog::nameOf);

        const auto file = SmfReader::parse (bytes.data(), bytes.size(), 0, true);
        ASSERT_TRUE (file.ok) << file.error;
        EXPECT_FALSE (file.damaged);
        EXPECT_TRUE (file.recording);
        // The inputs come back under their full names, tab included.
        EXPECT_EQ (file.inputs, (std::vector<std::string>{ "Mixer\tX", "Keys Y" }));

        // Same messages, same inputs, same spacing (to the file's 10-microsecond ticks), in time order.
        ASSERT_EQ (file.events.size(), k.log.size());
        for (std::size_t i = 0; i < k.log.size(); ++i)
        {
            const auto& want = k.log.event (i);
            const auto& got = file.events[i];
            EXPECT_EQ (got.source, want.source) << i;
            // File times start at the first message, so 2000 ms is subtracted before the
            // comparison.
            EXPECT_NEAR (got.time, want.time - 2000.0, 0.01) << i;
            EXPECT_EQ (got.status, want.status) << i;
            // A SysEx comes back with zero data bytes; its bytes are in file.sysEx instead.
            EXPECT_EQ (got.data1, want.status == 0xF0 ? 0 : want.data1) << i;
            EXPECT_EQ (got.data2, want.status == 0xF0 ? 0 : want.data2) << i;
        }
        ASSERT_EQ (file.sysEx.size(), 1u);
        EXPECT_EQ (file.sysEx[0], k.log.bytesOf (2));

        // Played as a file, it is channel messages and the SysEx, as a controller would send them.
        const auto played = SmfReader::parse (bytes.data(), bytes.size());
        // Of the 8 saved events, the clock and the song position drop out when read this way,
        // leaving 6.
        EXPECT_EQ (played.events.size(), k.log.size() - 2);
    }

    TEST (MessageLog, ControlAndTextFiltersAndTheSignThatOneIsOn)
    {
        MessageLog log;
        std::vector<MidiEvent> stream;
        // Each round: CC 1 and CC 33 on input 0, CC 7 on both inputs, and a pitch bend; 50 lines
        // in all.
        for (int v = 0; v < 10; ++v)
        {
            stream.push_back ({ 0, 1.0 * v, 0xB0, 1, (std::uint8_t) v }); // 14-bit pair 1/33
            stream.push_back ({ 0, 1.0 * v, 0xB0, 33, (std::uint8_t) v });
            stream.push_back ({ 0, 1.0 * v, 0xB0, 7, (std::uint8_t) v });
            stream.push_back ({ 1, 1.0 * v, 0xB0, 7, (std::uint8_t) v }); // same number, other input
            stream.push_back ({ 0, 1.0 * v, 0xE0, 0, (std::uint8_t) v });
        }
        // Two NRPN selections on channel 2, the first 261 (2 × 128 + 5) and the second 262, each
        // followed by a data entry.
        for (const std::uint8_t lsb : { 5, 6 })
        {
            stream.push_back ({ 0, 20.0, 0xB1, 99, 2 });
            stream.push_back ({ 0, 20.0, 0xB1, 98, lsb });
            stream.push_back ({ 0, 20.0, 0xB1, 6, 64 });
        }
        log.add (stream);
        EXPECT_FALSE (log.isFiltered());

        struct Case
        {
            ControlKey key;
            std::size_t lines;
        };
        // A key is {input, channel from 1, kind, number}. cc14 1 matches CC 1 and CC 33, giving 20
        // lines. NRPN 261 matches its LSB line and its data entry, but not the MSB line that came
        // before it. CC 7 on channel 2 matches nothing.
        const Case cases[] = {
            { { 0, 1, ControlKind::cc, 7 }, 10 },
            { { 1, 1, ControlKind::cc, 7 }, 10 },
            { { 0, 1, ControlKind::cc14, 1 }, 20 },
            { { 0, 1, ControlKind::bend, 0 }, 10 },
            { { 0, 2, ControlKind::nrpn, 2 * 128 + 5 }, 2 }, // its LSB selection and its data entry
            { { 0, 2, ControlKind::cc, 7 }, 0 },
        };
        for (const auto& c : cases)
        {
            log.setControlFilter (c.key);
            EXPECT_TRUE (log.isFiltered());
            EXPECT_EQ (log.size(), c.lines) << controlTitle (c.key) << " of input " << c.key.device;
        }

        // New lines respect the filter.
        log.setControlFilter (ControlKey{ 0, 1, ControlKind::cc, 7 });
        // Only the CC 7 passes, so 10 lines become 11.
        log.add ({ { 0, 30.0, 0xB0, 7, 1 }, { 0, 30.0, 0xB0, 8, 1 } });
        EXPECT_EQ (log.size(), 11u);
        log.setControlFilter (std::nullopt);

        // The search looks at the words and the bytes, in any case.
        log.setSearch ("nrpn 262");
        // Matches NRPN 262's LSB line and its data entry.
        EXPECT_EQ (log.size(), 2u);
        log.setSearch ("e0 00 09");
        // Matches only the bytes of the last pitch bend, whose value byte is 9.
        EXPECT_EQ (log.size(), 1u);
        log.setSearch ("PITCH");
        // Case-insensitive: all 10 pitch bends match.
        EXPECT_EQ (log.size(), 10u);
        EXPECT_TRUE (log.isFiltered());

        // Listing real-time messages is not a filter; hiding a type or an input is.
        log.clearFilters();
        EXPECT_FALSE (log.isFiltered());
        log.setTypeShown (MessageLog::Type::realTime, true);
        EXPECT_FALSE (log.isFiltered());
        log.setTypeShown (MessageLog::Type::sysEx, false);
        EXPECT_TRUE (log.isFiltered());
        log.clearFilters();
        EXPECT_TRUE (log.isTypeShown (MessageLog::Type::realTime));
        log.setInputFilter (1);
        EXPECT_TRUE (log.isFiltered());
    }

    TEST (MessageLog, MemoryStaysBoundedUnderAFloodOfSysExAndClock)
    {
        MessageLog log;
        std::vector<std::uint8_t> dump (20000, 0x11);
        dump.front() = 0xF0;
        dump.back() = 0xF7;
        // 30 rounds of 500 steps, each a clock followed by either a 20000-byte SysEx (even steps)
        // or a CC: 30000 events, 15000 of them clocks.
        for (int round = 0; round < 30; ++round)
        {
            std::vector<MidiEvent> batch;
            SysExBatch sysEx;
            for (int i = 0; i < 500; ++i)
            {
                batch.push_back ({ 0, round * 1000.0 + i, 0xF8, 0, 0 });
                if (i % 2 == 0)
                {
                    // The index is taken before the push, so it points at the SysEx event about to
                    // be added.
                    sysEx.add (batch.size(), dump.data(), dump.size());
                    batch.push_back ({ 0, round * 1000.0 + i, 0xF0, 0, 0 });
                }
                else
                    batch.push_back ({ 0, round * 1000.0 + i, 0xB0, 7, 1 });
            }
            log.add (batch.data(), batch.size(), &sysEx);
        }
        // Whole dumps are kept while they fit the byte budget, so the bytes kept fall short of it
        // by less than one dump.
        EXPECT_EQ (log.totalKept(), MessageLog::capacity);
        EXPECT_LE (log.sysExBytesKept(), MessageLog::sysExByteBudget);
        EXPECT_GT (log.sysExBytesKept(), MessageLog::sysExByteBudget - dump.size());
        // Every clock was hidden, so all 15000 are counted.
        EXPECT_EQ (log.hiddenCount (0xF8), 15000u);

        // The newest SysEx keeps its bytes; an old one keeps its length and says its bytes went.
        EXPECT_EQ (log.bytesOf (log.size() - 2), dump);
        EXPECT_EQ (log.describe (0, "", "").value, "20000 bytes (no longer kept)");
        EXPECT_EQ (log.lengthOf (0), 20000u);
    }

    TEST (MessageLog, TitlesFollowTheTestsControls)
    {
        TestSession session;
        std::vector<MidiEvent> events;
        double t = 0.0;
        for (int v = 0; v < 20; ++v)
        {
            // CC 1 followed by CC 33 on the same channel is seen by the session as one 14-bit
            // pair.
            events.push_back ({ 0, t += 1.0, 0xB0, 1, (std::uint8_t) v }); // 14-bit pair 1/33
            events.push_back ({ 0, t += 0.5, 0xB0, 33, (std::uint8_t) (v * 5) });
        }
        events.push_back ({ 0, t += 1.0, 0xB1, 99, 2 });
        events.push_back ({ 0, t += 1.0, 0xB1, 98, 5 });
        events.push_back ({ 0, t += 1.0, 0xB1, 6, 64 });
        // The session learns its controls from these events, and titleFor reads the titles from
        // them.
        session.process (events);

        struct Case
        {
            MidiEvent e;
            const char* title;
        };
        // CC 33 takes its pair's title, CC 7 is not a control of the session and gets a plain
        // title, the data entry on channel 2 takes its NRPN's title, a note is named by pitch, and
        // program change and SysEx get none.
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
        // Sources 4 and 9 alternate, 2 ms apart, starting at 100 ms.
        for (int i = 0; i < 30; ++i)
            recording.add ({ i % 2 == 0 ? 4 : 9, 100.0 + i * 2.0, 0xB0, 7, (std::uint8_t) i });
        const auto bytes = recording.toMidiFile ([] (std::int32_t s)
                                                 { return s == 4 ? "Left" : "Right"; });
        auto file = SmfReader::parse (bytes.data(), bytes.size());
        // The inputs come out in the order the sources first appear.
        ASSERT_EQ (file.inputs, (std::vector<std::string>{ "Left", "Right" }));

        EventQueue queue;
        // File input 0 is played as source 3 and input 1 as source 5.
        FilePlayer player (queue, std::vector<std::int32_t>{ 3, 5 }, file.events);
        // 30 events 2 ms apart span 29 × 2 = 58 ms.
        EXPECT_DOUBLE_EQ (player.lengthMs(), 58.0);
        player.startThread();
        // Polls for up to 400 × 5 ms, about 2 s.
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
