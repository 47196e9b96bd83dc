// The live test's intake without a window: inputs switched out of the test (two fake
// controllers), the recording saved beside every saved test, Replay of a saved test and the
// status line of a played file.
#include "live/LiveTest.h"

#include "LiveTestSupport.h"
#include "TempFolder.h"

#include "analysis/EventRecording.h"
#include "midi/FakeMidiBackend.h"
#include "midi/FilePlayer.h"
#include "records/SafeFile.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    using TempFolder = test::TempFolder;
    using test::now;
    using test::optionsFor;
    using test::sweep;
    using test::tickUntil;

    int indexOf (const DeviceList& devices, const std::string& name)
    {
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i].name == name)
                return i;
        return -1;
    }

    std::unique_ptr<LiveTest> withTwoControllers (const juce::File& data)
    {
        auto backend = std::make_unique<FakeMidiBackend>();
        backend->addInput ("mx-1", "Mixer X");
        backend->addInput ("py-1", "Pads Y");
        return std::make_unique<LiveTest> (optionsFor (data), std::move (backend));
    }

    // A recording of two inputs, a fader on the first and a pad on the second (named unlike the
    // fake controllers, whose switches other tests change).
    juce::File writeTwoInputFile (const juce::File& folder)
    {
        EventRecording made;
        for (int i = 0; i < 10; ++i)
        {
            made.add ({ 0, 10.0 + i * 30.0, 0xB0, 7, (std::uint8_t) (i * 12) });
            made.add ({ 1, 10.5 + i * 30.0, 0x90, 60, 100 });
        }
        const auto bytes = made.toMidiFile ([] (std::int32_t s)
                                            { return s == 0 ? "Faders F" : "Drums D"; });
        const auto file = folder.getChildFile ("two.mid");
        writeBytesSafely (file, bytes.data(), bytes.size());
        return file;
    }
} // namespace

TEST (LiveTestInputs, ASwitchedOffInputStaysOutOfTheTestAndTheRecordingAndTheChoiceIsKept)
{
    TempFolder tmp;
    {
        auto live = withTwoControllers (tmp.folder);
        live->tick (now());
        const int mixer = indexOf (live->devices(), "Mixer X");
        const int pads = indexOf (live->devices(), "Pads Y");
        ASSERT_GE (mixer, 0);
        ASSERT_GE (pads, 0);

        live->setInputSwitchedOff (pads, true);
        EXPECT_TRUE (live->isInputSwitchedOff (pads));
        EXPECT_FALSE (live->isInputSwitchedOff (mixer));

        const double t = now();
        sweep (*live, 21, t, mixer);
        sweep (*live, 22, t, pads);
        live->tick (t + 100.0);

        for (const auto& [key, entry] : live->session().controls())
            EXPECT_EQ (key.device, mixer);
        EXPECT_NE (live->session().findControl ({ mixer, 1, ControlKind::cc, 21 }), nullptr);
        EXPECT_EQ (live->intake().getRecording().sources(), (std::vector<std::int32_t>{ mixer }));
        // The log still shows both inputs: it is how the user sees what is left out.
        EXPECT_EQ (live->intake().getLog().size(), 2u * 43u);
        EXPECT_TRUE (live->statusText().contains ("1 input switched off")) << live->statusText();

        // Switched back in, its readings count again.
        live->setInputSwitchedOff (pads, false);
        sweep (*live, 23, now(), pads);
        live->tick (now() + 100.0);
        EXPECT_NE (live->session().findControl ({ pads, 1, ControlKind::cc, 23 }), nullptr);
        EXPECT_FALSE (live->statusText().contains ("switched off")) << live->statusText();
        live->setInputSwitchedOff (pads, true);
    }

    auto again = withTwoControllers (tmp.folder);
    again->tick (now());
    EXPECT_TRUE (again->isInputSwitchedOff (indexOf (again->devices(), "Pads Y")));
    EXPECT_FALSE (again->isInputSwitchedOff (indexOf (again->devices(), "Mixer X")));
    EXPECT_TRUE (again->intake().getSwitches().isOff ("Pads Y"));

    // The settings are read once per process: later tests start with every input on.
    again->setInputSwitchedOff (indexOf (again->devices(), "Pads Y"), false);
}

TEST (LiveTestRecording, EverySaveWritesTheRecordingAndAResetStartsANewOne)
{
    TempFolder tmp;
    auto live = withTwoControllers (tmp.folder);
    live->tick (now());
    const int mixer = indexOf (live->devices(), "Mixer X");

    sweep (*live, 7, now(), mixer);
    live->tick (now() + 100.0);
    live->autosave (true);
    ASSERT_TRUE (live->waitForSaves());
    const auto firstId = live->current().id;
    ASSERT_FALSE (firstId.empty());
    ASSERT_TRUE (live->history().hasRecording (firstId));
    auto first = SmfReader::load (live->history().recordingFile (firstId));
    ASSERT_TRUE (first.ok) << first.notice;
    EXPECT_EQ (first.events.size(), 43u);
    EXPECT_EQ (first.inputs, (std::vector<std::string>{ "Mixer X" }));

    live->resetTest (true);
    EXPECT_EQ (live->intake().getRecording().size(), 0u);
    sweep (*live, 8, now(), mixer);
    sweep (*live, 9, now() + 10.0, mixer);
    live->tick (now() + 200.0);
    const auto record = live->saveLiveRecord();
    ASSERT_TRUE (live->waitForSaves());
    ASSERT_NE (record.id, firstId);
    auto second = SmfReader::load (live->history().recordingFile (record.id));
    ASSERT_TRUE (second.ok) << second.notice;
    EXPECT_EQ (second.events.size(), 86u);
    // The first test's recording is left as it was.
    EXPECT_EQ (SmfReader::load (live->history().recordingFile (firstId)).events.size(), 43u);
}

TEST (LiveTestRecording, ReplayPlaysTheSavedRecordingAsANewTestNamingTheOriginal)
{
    TempFolder tmp;
    auto live = std::make_unique<LiveTest> (optionsFor (tmp.folder, "--demo"));
    const double t = now();
    sweep (*live, 7, t, 0);
    live->tick (t + 100.0);
    live->setControllerText ("Mixer X");
    live->autosave (true);
    ASSERT_TRUE (live->waitForSaves());
    const auto original = live->current();
    ASSERT_FALSE (original.id.empty());
    ASSERT_TRUE (live->history().hasRecording (original.id));

    // A recording that is not the one its test.json names is not replayed.
    TestRecord listed;
    ASSERT_TRUE (live->history().loadTest (original.id, listed));
    const auto recordingFile = live->history().recordingFile (original.id);
    juce::MemoryBlock good;
    ASSERT_TRUE (recordingFile.loadFileAsData (good));
    ASSERT_TRUE (recordingFile.appendData ("x", 1));
    EXPECT_FALSE (live->replay (listed));
    EXPECT_TRUE (live->statusText().contains ("does not match its saved results")) << live->statusText();
    ASSERT_TRUE (recordingFile.replaceWithData (good.getData(), good.getSize()));

    // Opening History saves the test on screen; a replay asked for meanwhile starts once that is written.
    live->setHistoryOpen (true);
    ASSERT_TRUE (live->replay (listed));
    if (! live->isReplaying())
    {
        ASSERT_TRUE (tickUntil (
            *live, [&]
            { return live->isReplaying(); },
            10000.0));
    }
    EXPECT_FALSE (live->isHistoryOpen());
    EXPECT_NE (live->current().notes.find (original.id), std::string::npos) << live->current().notes;
    EXPECT_EQ (live->controllerText(), "Mixer X");
    ASSERT_NE (live->filePlayer(), nullptr);
    // The file is read as it plays: its length is known once the player has been through it.
    for (int i = 0; i < 500 && live->filePlayer()->lengthMs() == 0.0; ++i)
        juce::Thread::sleep (10);
    EXPECT_GT (live->filePlayer()->lengthMs(), 0.0);
    EXPECT_EQ (live->session().controls().size(), 0u); // a new test

    // A test without a recording cannot be replayed; the notice says so and nothing changes.
    TestRecord without = original;
    without.id = "no-such-test";
    const auto notes = live->current().notes;
    EXPECT_FALSE (live->replay (without));
    EXPECT_EQ (live->current().notes, notes);
}

TEST (LiveTestRecording, APlayedFileShowsItsProgressAndSaysWhenItIsFinished)
{
    TempFolder tmp;
    const auto file = writeTwoInputFile (tmp.folder);
    LiveTest live (optionsFor (tmp.folder.getChildFile ("data"), "\"--play=" + file.getFullPathName() + "\""));

    // Every input of the file is an input of the test, with the file's names.
    EXPECT_GE (indexOf (live.devices(), "Faders F"), 0);
    EXPECT_GE (indexOf (live.devices(), "Drums D"), 0);
    live.tick (now());
    ASSERT_NE (live.filePlayer(), nullptr);

    bool sawPlaying = false;
    const bool finished = tickUntil (
        live, [&]
        {
            sawPlaying = sawPlaying || live.statusText().contains ("playing");
            return live.statusText().contains ("Finished playing two.mid"); },
        10000.0);
    EXPECT_TRUE (finished) << live.statusText();
    EXPECT_TRUE (sawPlaying);
    EXPECT_EQ (live.intake().getRecording().size(), 20u);
    EXPECT_NE (live.session().findControl ({ indexOf (live.devices(), "Faders F"), 1, ControlKind::cc, 7 }), nullptr);
}

} // namespace kw
