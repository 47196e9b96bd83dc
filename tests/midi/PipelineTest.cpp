// The MIDI side feeding the live test: devices, demo and file playback through the queue into
// a TestSession, as the window wires them.
#include "analysis/TestSession.h"
#include "midi/DemoGenerator.h"
#include "midi/DeviceList.h"
#include "midi/FakeMidiBackend.h"
#include "midi/FilePlayer.h"
#include "midi/SmfReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    // Builds the key of a continuous controller. The device is the input's index in the
    // DeviceList, or the index addSimulated returned, and the channel is one-based as
    // juce::MidiMessage::controllerEvent takes it.
    ControlKey cc (int device, int channel, int number)
    {
        return { device, channel, ControlKind::cc, number };
    }

    // Three inputs are connected, but only "b" sends channel messages. After draining, only it
    // counts as heard and gives the test its name, while the SysEx from "c" does not mark that
    // input. A reset then forgets which inputs were heard.
    TEST (Pipeline, HeardInputsNameTheTestAndAResetForgetsThem)
    {
        EventQueue queue;
        FakeMidiBackend backend;
        backend.addInput ("a", "Mixer X");
        backend.addInput ("b", "Pad Y");
        backend.addInput ("c", "Synth Z");
        DeviceList devices{ queue, &backend };
        // The scan makes the backend's inputs devices 0, 1 and 2 in the order they were added,
        // which is why devices[1] is "Pad Y" and the key below uses device 1.
        devices.rescanInputs();
        SessionHost host;
        devices.connectTo (host);
        TestSession session{ host };

        // Twenty values, 0, 6, … 114, on channel 2 controller 7, so the control found below must
        // count 20.
        for (int v = 0; v < 20; ++v)
            backend.deliver ("b", juce::MidiMessage::controllerEvent (2, 7, v * 6));
        const juce::uint8 sysex[] = { 0x7E, 0x00 };
        backend.deliver ("c", juce::MidiMessage::createSysExMessage (sysex, 2)); // not a channel message
        // Delivered events wait in the queue until drain hands them to the session, so the checks
        // come only after this call.
        session.drain (queue);

        EXPECT_FALSE (devices[0].heard);
        EXPECT_TRUE (devices[1].heard);
        EXPECT_FALSE (devices[2].heard);
        EXPECT_EQ (devices.connectedNames(), "Pad Y");
        const auto* test = session.findControl (cc (1, 2, 7));
        ASSERT_NE (test, nullptr);
        EXPECT_EQ (test->count(), 20);
        EXPECT_EQ (session.deviceName (1), "Pad Y");
        // There is no device 3 among the three inputs, so the session answers with its generic
        // name.
        EXPECT_EQ (session.deviceName (3), "MIDI input");

        session.resetAll();
        EXPECT_FALSE (devices[1].heard);
        // With nothing heard, the names go back to every connected input.
        EXPECT_EQ (devices.connectedNames(), "Mixer X, Pad Y, Synth Z");
    }

    // An input unplugged and plugged back under the same id must feed the same control. Both
    // batches of ten values land on one key for device 0, twenty in all.
    TEST (Pipeline, ControlsKeepTheirIdentityAcrossAnUnplug)
    {
        EventQueue queue;
        FakeMidiBackend backend;
        backend.addInput ("a", "Mixer X");
        DeviceList devices{ queue, &backend };
        // Lets the list follow the backend's notifyChanged calls made below.
        devices.watchDeviceChanges();
        devices.rescanInputs();
        SessionHost host;
        devices.connectTo (host);
        TestSession session{ host };

        for (int v = 0; v < 10; ++v)
            backend.deliver ("a", juce::MidiMessage::controllerEvent (1, 7, v));
        session.drain (queue);
        // Remove and re-add "a", with a change notice after each step, as an unplug and replug
        // would look to the list.
        backend.removeInput ("a");
        backend.notifyChanged();
        backend.addInput ("a", "Mixer X");
        backend.notifyChanged();
        for (int v = 10; v < 20; ++v)
            backend.deliver ("a", juce::MidiMessage::controllerEvent (1, 7, v));
        session.drain (queue);

        ASSERT_EQ (session.controls().size(), 1u);
        EXPECT_EQ (session.findControl (cc (0, 1, 7))->count(), 20);
    }

    TEST (Pipeline, DemoControllerShowsEachOfItsFaults)
    {
        TestSession session;
        session.process (DemoGenerator::simulate (0, 5000.0, 30000.0));

        const auto& controls = session.controls();
        // Looks a control up by key and returns its test. A missing key fails the expectation,
        // reporting the controller number.
        auto test = [&] (const ControlKey& key) -> const ControlTest&
        {
            auto it = controls.find (key);
            EXPECT_NE (it, controls.end()) << key.number;
            return it->second.test;
        };

        const auto& clean = test (cc (0, 1, 21));
        EXPECT_EQ (clean.mode(), ControlMode::knobOrFader);
        EXPECT_EQ (clean.spikes() + clean.jumps() + clean.backsteps() + clean.flickers(), 0);

        const auto& dirty = test (cc (0, 1, 22));
        EXPECT_EQ (dirty.mode(), ControlMode::knobOrFader);
        EXPECT_GT (dirty.jumps(), 0);
        EXPECT_GT (dirty.spikes(), 0);

        EXPECT_GT (test (cc (0, 1, 23)).flickers(), 0);
        EXPECT_EQ (test (cc (0, 1, 24)).mode(), ControlMode::knobOrFader);
        EXPECT_EQ (test (cc (0, 1, 24)).visits()[127], 0);

        const auto& bend = test ({ 0, 2, ControlKind::bend, 0 });
        EXPECT_EQ (bend.fullScale(), 16383);

        EXPECT_EQ (test (cc (0, 1, 30)).mode(), ControlMode::encoder);
        EXPECT_EQ (test (cc (0, 1, 31)).mode(), ControlMode::encoder);
        EXPECT_EQ (test (cc (0, 1, 30)).backward(), 0);
        EXPECT_GT (test (cc (0, 1, 31)).backward(), 0);
        EXPECT_EQ (test (cc (0, 1, 64)).mode(), ControlMode::button);

        // Only note-keyed buttons are pads. The demo must have exactly four, and only note 39 may
        // show double triggers.
        int pads = 0;
        for (const auto& [key, button] : session.buttons())
        {
            if (! key.note)
                continue;
            ++pads;
            EXPECT_EQ (button.doubleTriggers() > 0, key.number == 39) << key.number;
        }
        EXPECT_EQ (pads, 4);

        const auto untested = session.untestedNames();
        EXPECT_TRUE (std::any_of (untested.begin(), untested.end(), [] (const std::string& n)
                                  { return n.find ("Channel pressure") != std::string::npos; }));
    }

    TEST (Pipeline, APlayedFileReachesTheTestAsItsReadEventsDo)
    {
        // A fader sweep with a dead spot, recorded at 480 ticks per quarter with a tempo change.
        juce::MidiMessageSequence conductor, sweep;
        // 500000 µs per quarter at tick 0, then 250000 at tick 480. The sweep sits at v × 4 ticks
        // and runs to tick 508, so values from 120 on fall after the tempo change.
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 480);
        for (int v = 0; v <= 127; ++v)
            if (v < 50 || v > 58)
                sweep.addEvent (juce::MidiMessage::controllerEvent (1, 16, v), v * 4.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (conductor);
        file.addTrack (sweep);
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (file.writeTo (bytes, 1));
        const auto read = SmfReader::parse (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getDataSize());
        ASSERT_TRUE (read.ok);

        TestSession direct;
        direct.process (read.events);

        EventQueue queue;
        // No backend: the only device is the simulated one, and its index is used as the device in
        // the played key.
        DeviceList devices{ queue, nullptr };
        const int index = devices.addSimulated ("file:sweep.mid", "sweep (recording)");
        SessionHost host;
        devices.connectTo (host);
        TestSession played{ host };
        FilePlayer player (queue, index, read.events);
        player.startThread();
        // Polls for up to 1000 × 10 ms before giving up on playback.
        for (int i = 0; i < 1000 && ! player.hasFinished(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (player.hasFinished());
        // Drains once playback has finished, so every event the player queued reaches the session.
        played.drain (queue);

        const auto* a = direct.findControl (cc (0, 1, 16));
        const auto* b = played.findControl (cc (index, 1, 16));
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (a->count(), 119);
        EXPECT_EQ (b->count(), a->count());
        EXPECT_EQ (b->mode(), a->mode());
        EXPECT_EQ (b->jumps(), a->jumps());
        EXPECT_GT (a->jumps(), 0);
        EXPECT_EQ (b->visits(), a->visits());
        EXPECT_TRUE (devices[index].heard);
        EXPECT_EQ (devices.connectedNames(), "sweep (recording)");
    }
} // namespace
} // namespace kw
