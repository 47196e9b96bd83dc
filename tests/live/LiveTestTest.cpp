// The live test without any window: a fake controller, the demo controller and a played file feed
// it; ticks at chosen times drive autosave, the comparison, the unattended run and the
// report-link states.
#include "live/LiveTest.h"

#include "LiveTestSupport.h"
#include "TempFolder.h"

#include "midi/FakeMidiBackend.h"
#include "records/TestFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

    // Builds the key that the shown-controls set and cardRecord expect for a CC. The source
    // defaults to 0, the index of the single fake input. The fixed 1 matches the channel-1
    // messages the tests send, whether through controllerEvent (1, ...) or status byte 0xb0.
    ControlKey ccKey (int cc, int source = 0)
    {
        return { source, 1, ControlKind::cc, cc };
    }

    /** A live test listening to one fake controller, "Mixer X". */
    struct WithFakeController
    {
        // The extra text is passed on as command-line options, so one fixture covers plain,
        // compare, export, snapshot and server runs.
        explicit WithFakeController (const juce::String& extra = {})
        {
            // The backend is created here so that a raw pointer to it can be kept before its
            // ownership moves into the LiveTest.
            auto backend = std::make_unique<FakeMidiBackend>();
            // Stays valid only while live holds the backend; deliver calls go through it as the
            // MIDI thread would.
            fake = backend.get();
            fake->addInput ("mx-1", "Mixer X");
            // Giving the backend to the constructor replaces the real MIDI inputs, so each test
            // sees exactly the inputs added above.
            live = std::make_unique<LiveTest> (optionsFor (tmp.folder, extra), std::move (backend));
        }

        // Declared before live, so it is destroyed after it: the quit-time saves run by LiveTest's
        // destruction reach the folder before it is removed.
        TempFolder tmp;
        FakeMidiBackend* fake = nullptr;
        std::unique_ptr<LiveTest> live;
    };
} // namespace

// One CC swept by hand, one by the helper and a pedal-like CC 64 pressed three times. This shows
// which readings become shown controls and which become buttons.
TEST (LiveTest, AControllerMovedGivesShownControlsButtonsAndCounts)
{
    WithFakeController f;
    auto& live = *f.live;
    // The input is listed from construction, before any tick.
    EXPECT_EQ (live.devices().size(), 1);
    // The status text is only set by a tick.
    live.tick (now());
    EXPECT_EQ (live.statusText(), "Listening to Mixer X");
    // An input alone is not content; something must be moved.
    EXPECT_FALSE (live.hasContent());

    // Messages through the input, as the MIDI thread delivers them.
    for (int v = 0; v <= 127; v += 4)
        ASSERT_TRUE (f.fake->deliver ("mx-1", juce::MidiMessage::controllerEvent (1, 7, v)));
    // Adds CC 21 as the second moving control.
    sweep (live, 21, now());
    for (int i = 0; i < 3; ++i)
    {
        // Pushed straight into the queue with source 0, the fake input's index. Presses fall at
        // now−900, −700 and −500 ms, each let go 50 ms later (now−850, −650, −450), so all are in
        // the past when the next tick reads them.
        live.queue().push ({ 0, now() - 900.0 + i * 200.0, 0xb0, 64, 127 });
        live.queue().push ({ 0, now() - 850.0 + i * 200.0, 0xb0, 64, 0 });
    }
    // A single tick takes in everything delivered and queued above.
    live.tick (now());

    // CC 64 is absent: its on/off pairs are counted as the single button checked below, not shown
    // as a control.
    EXPECT_EQ (live.shownControls(), (std::set<ControlKey>{ ccKey (7), ccKey (21) }));
    // lastChanges describes only the most recent tick; this one added controls and a button.
    EXPECT_TRUE (live.lastChanges().shownControls);
    EXPECT_TRUE (live.lastChanges().buttonCount);
    ASSERT_EQ (live.buttons().size(), 1u);
    EXPECT_TRUE (live.hasContent());
    // Two: CC 7 and CC 21.
    EXPECT_TRUE (live.countsText().startsWith ("2 controls"));
    EXPECT_EQ (live.cardRecord (ccKey (21), now()).title, "CC 21");
    // A key never seen gives a default ControlRecord rather than failing.
    EXPECT_EQ (live.cardRecord (ccKey (99), now()).title, ControlRecord().title);

    // Nothing new: nothing changed.
    live.tick (now());
    // A tick with an empty queue clears the change flags that the previous tick set.
    EXPECT_FALSE (live.lastChanges().shownControls);
    EXPECT_FALSE (live.lastChanges().buttons);

    // Taken before the reset so the reset can be seen to bump it.
    const int before = live.layoutRevision();
    // Clears the test on screen; only two ticks have run.
    live.resetTest (false);
    EXPECT_FALSE (live.hasContent());
    // Any reset must raise layoutRevision so the layout is rebuilt.
    EXPECT_GT (live.layoutRevision(), before);
    // Nothing reached the history: the autosave check comes on the 30th tick, and only two ticks
    // ran.
    EXPECT_EQ (live.history().listTests (10).size(), 0u);
}

// With no backend given, --demo alone supplies an input that sends by itself.
TEST (LiveTest, DemoStreamReachesTheTest)
{
    TempFolder tmp;
    // No backend argument here, so the options decide the inputs.
    LiveTest live (optionsFor (tmp.folder, "--demo"));
    // The demo sends over time, so ticks repeat until it has moved at least two controls and one
    // button.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.shownControls().size() >= 2 && live.buttons().size() >= 1; },
        20000.0));
    // The simulated input is named in the status just as a real controller would be.
    EXPECT_EQ (live.statusText(), "Listening to Demo controller (simulated)");
    EXPECT_EQ (live.devices()[0].name, "Demo controller (simulated)");
    // A record made from a test with the demo in it is flagged demo.
    const auto record = live.makeRecord();
    EXPECT_TRUE (record.demo);
    EXPECT_FALSE (record.controls.empty());
}

// A MIDI file played back becomes an input, and its readings are judged like a live controller's.
TEST (LiveTest, PlayedFileIsAnalysedLikeAController)
{
    TempFolder tmp;
    juce::MidiMessageSequence track;
    for (int v = 0; v <= 127; ++v)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 7, v), v * 4.0); // ticks
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960); // 120 bpm: 4 ticks are about 2 ms
    midi.addTrack (track);
    // Written into the temp folder so it is removed with the test.
    const auto file = tmp.folder.getChildFile ("sweep.mid");
    {
        juce::FileOutputStream out (file);
        // The stream is closed when the block ends, before LiveTest opens the file.
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    // The whole option is quoted so that a path with spaces stays one argument.
    LiveTest live (optionsFor (tmp.folder, "\"--play=" + file.getFullPathName() + "\""));
    ASSERT_EQ (live.devices().size(), 1);
    // The input is named from the file name without its extension, with "(recording)" after it.
    EXPECT_EQ (live.devices()[0].name, "sweep (recording)");
    // Done once all 128 readings of CC 7 are counted; findControl is null until the first one
    // arrives.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.session().findControl (ccKey (7)) != nullptr
                 && live.session().findControl (ccKey (7))->count() == 128; },
        10000.0));
    // Only the file's one control shows.
    EXPECT_EQ (live.shownControls(), (std::set<ControlKey>{ ccKey (7) }));
    // One clean sweep up: no fault, though not yet judged smooth.
    const auto card = live.cardRecord (ccKey (7), now());
    EXPECT_EQ (card.title, "CC 7");
    // A clean sweep must be judged neither dirty nor suspect.
    EXPECT_NE (card.verdict, Verdict::dirty);
    EXPECT_NE (card.verdict, Verdict::suspect);
}

// Autosave checks every 30th tick, writes only after a change and keeps 15 s between writes. New
// notes bypass both limits.
TEST (LiveTest, AutosavesOnceASecondCheckOnlyWhenChangedAnd15sApart)
{
    // The controller name given on the command line is the one saved with the test.
    WithFakeController f ("\"--controller=Mixer X Mk2\"");
    auto& live = *f.live;
    const double t0 = now();
    // Counts ticks, not time: all ticks here share one timestamp until tickNumber is reached.
    auto tickTo = [&] (int tickNumber, double at)
    {
        while (live.tickCount() < tickNumber)
            live.tick (at);
        // Saves are written by a worker: what it was handed is on disk before anything is read.
        ASSERT_TRUE (live.waitForSaves());
    };

    // 29 ticks without content: nothing is saved.
    tickTo (29, t0);
    sweep (live, 21, t0);
    // The sweep alone saves nothing before the check tick.
    EXPECT_EQ (live.history().listTests (10).size(), 0u);
    tickTo (30, t0); // the 30th tick checks
    ASSERT_EQ (live.history().listTests (10).size(), 1u);
    // The id of the current test names its history folder; later saves rewrite it.
    const auto id = live.current().id;
    EXPECT_FALSE (id.empty());

    TestRecord saved;
    ASSERT_TRUE (live.history().loadTest (id, saved));
    // Taken from --controller, not from the input's name "Mixer X".
    EXPECT_EQ (saved.controller, "Mixer X Mk2");
    EXPECT_EQ (saved.controls.size(), 1u);

    // A change within 15 s waits; after that it is saved into the same folder.
    sweep (live, 22, t0 + 1000.0);
    // Tick 60 comes 1 s after the first save: 1 s < 15 s, so the file still holds one control.
    tickTo (60, t0 + 1000.0);
    ASSERT_TRUE (live.history().loadTest (id, saved));
    EXPECT_EQ (saved.controls.size(), 1u);
    // Tick 90 at 16 s: 16 s ≥ 15 s, so the change to CC 22 is written.
    tickTo (90, t0 + 16000.0);
    ASSERT_TRUE (live.history().loadTest (id, saved));
    EXPECT_EQ (saved.controls.size(), 2u);
    // Still one entry: later saves overwrite the first test's folder and make no new one.
    EXPECT_EQ (live.history().listTests (10).size(), 1u);

    // New notes are saved at once.
    live.setNotes ("  Serial 42 ");
    ASSERT_TRUE (live.waitForSaves());
    ASSERT_TRUE (live.history().loadTest (id, saved));
    EXPECT_EQ (saved.notes, "Serial 42");
}

// A saved test named by --compare supplies the "before" verdict for each matching control.
TEST (LiveTest, ComparesWithATestFileNamedAtStart)
{
    TempFolder tmp;
    TestRecord before;
    before.id = "2025-02-02 09-09-09";
    ControlRecord knob;
    // The key joins device name, channel, kind and number. It must match the fake input "Mixer X"
    // and CC 21 for the card to find it.
    knob.key = "Mixer X|ch1|cc|21";
    knob.title = "CC 21";
    knob.verdict = Verdict::suspect;
    before.controls = { knob };
    const auto file = tmp.folder.getChildFile ("before.json");
    // Written in the same JSON form that the history uses.
    ASSERT_TRUE (file.replaceWithText (jsonFileText (testToJson (before))));

    WithFakeController f ("\"--compare=" + file.getFullPathName() + "\"");
    auto& live = *f.live;
    // The file is read off the message thread; the comparison comes with a tick after it is read.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.comparison().isComparing(); },
        10000.0));
    // The test being compared with is kept and can be read back.
    ASSERT_NE (live.comparingWith(), nullptr);
    EXPECT_EQ (live.comparingWith()->id, before.id);

    // Even values 0..126: 64 readings of CC 21 through the input.
    for (int v = 0; v <= 127; v += 2)
        f.fake->deliver ("mx-1", juce::MidiMessage::controllerEvent (1, 21, v));
    live.tick (now());
    const auto card = live.cardRecord (ccKey (21), now());
    EXPECT_TRUE (card.hasBefore);
    // beforeText starts with the earlier verdict in capitals, here the suspect set above.
    EXPECT_TRUE (juce::String (card.beforeText).startsWith ("SUSPECT")) << card.beforeText;
    // While comparing, a record made now names the earlier test.
    EXPECT_EQ (live.makeRecord().beforeId, before.id);

    // Stopping clears both the test compared with and the beforeId of new records.
    live.comparison().stopComparing();
    EXPECT_EQ (live.comparingWith(), nullptr);
    EXPECT_EQ (live.makeRecord().beforeId, "");
}

// With --after, the run waits its time, writes the export and then asks to quit; nothing happens
// before that.
TEST (LiveTest, UnattendedExportWaitsForItsTimeThenWritesAndAsksToQuit)
{
    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("out");
    // --after=2: a tick at 1 s does nothing, and one at 2.5 s starts the export.
    WithFakeController f ("--after=2 \"--export=" + out.getFullPathName() + "\"");
    auto& live = *f.live;
    const double t0 = now();
    sweep (live, 21, t0);

    // 1 s after start: before the time, so no quit and no output folder.
    live.tick (t0 + 1000.0);
    EXPECT_FALSE (live.unattended().isQuitRequested());
    EXPECT_FALSE (out.exists());

    // The files are written while the window goes on, which shows that it is busy meanwhile.
    live.tick (t0 + 2500.0);
    live.tick (t0 + 2501.0);
    EXPECT_TRUE (live.statusText().contains ("writing the export")) << live.statusText();
    // Quit is asked for only after every export file is written.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.unattended().isQuitRequested(); },
        20000.0, t0 + 2600.0 - now()));
    // The busy text goes once the export is done.
    EXPECT_FALSE (live.statusText().contains ("writing the export")) << live.statusText();
    // No --snapshot was given, so no picture of the window is ever due.
    EXPECT_FALSE (live.unattended().isSnapshotDue());
    // The export writes these four files into its own folder.
    for (auto* name : { "picture.png", "report.html", "test.json", "result.txt" })
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
    // result.txt begins with the id of the test that was exported.
    EXPECT_TRUE (out.getChildFile ("result.txt").loadFileAsString().startsWith ("id: " + juce::String (live.current().id)));
    // The run also saved the test once into the history.
    EXPECT_EQ (live.history().listTests (10).size(), 1u);
}

// A snapshot is only marked due: the view must hand over an image, and only after writing it is
// quit asked for.
TEST (LiveTest, UnattendedSnapshotIsAskedOfTheViewAndWrittenSafely)
{
    TempFolder tmp;
    // "shots" does not exist beforehand, so the write has to make the folder.
    const auto shot = tmp.folder.getChildFile ("shots/window.png");
    const auto out = tmp.folder.getChildFile ("out");
    struct Case
    {
        const char* name;
        juce::String extra;
        bool exports;
    };
    // Both cases use --after=0; the second adds an export, which must finish before the snapshot
    // is due.
    const Case cases[] = {
        { "snapshot alone", "--after=0", false },
        { "export, then snapshot", "--after=0 \"--export=" + out.getFullPathName() + "\"", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the previous case's picture, so each case is checked on its own output.
        shot.deleteFile();
        WithFakeController f (c.extra + " \"--snapshot=" + shot.getFullPathName() + "\"");
        auto& live = *f.live;
        // Ticks until the run is waiting for the view's image.
        ASSERT_TRUE (tickUntil (
            live, [&]
            { return live.unattended().isSnapshotDue(); },
            20000.0, 1.0));
        // Still waiting for the image, so no quit yet.
        EXPECT_FALSE (live.unattended().isQuitRequested());
        // When the export is asked for, it is on disk before the snapshot is due; otherwise
        // nothing is exported.
        EXPECT_EQ (out.getChildFile ("test.json").existsAsFile(), c.exports);

        // A 40×30 image filled with one colour, so a single pixel proves the PNG round trip.
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        image.clear (image.getBounds(), juce::Colour (0xff151a20));
        live.unattended().writeSnapshot (image);
        // Writing the snapshot ends the run and clears the due flag.
        EXPECT_TRUE (live.unattended().isQuitRequested());
        EXPECT_FALSE (live.unattended().isSnapshotDue());
        const auto read = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (read.isValid());
        EXPECT_EQ (read.getWidth(), 40);
        EXPECT_EQ (read.getPixelAt (3, 3).getARGB(), 0xff151a20u);
        // The picture passes through a sibling "window.png.new", which must be gone once it is in
        // place.
        EXPECT_FALSE (shot.getSiblingFile ("window.png.new").exists());

        // Nothing happens twice.
        live.tick (now() + 2.0);
        EXPECT_FALSE (live.unattended().isSnapshotDue());
    }
}

// Walks the report-link states none → starting → live → finishing → finished → none, with the
// buttons and toolbar each state shows. Reset asks first while a link test runs.
TEST (LiveTest, ReportLinkStatesAndTheResetQuestion)
{
    // Loopback port 9, so no server answers; each state is reached by calling the flow's handlers.
    WithFakeController f ("--server=http://127.0.0.1:9");
    auto& live = *f.live;
    auto& flow = live.link();
    // A tested control gives the test content, which the link and reset questions depend on.
    sweep (live, 21, now());
    live.tick (now());
    ASSERT_TRUE (live.hasContent());

    struct Expect
    {
        const char* name;
        LinkState state;
        bool banner, progress, finishEnabled, finished, toolbarEnabled;
        const char* toolbar;
    };
    // Checks every display flag of the flow against one row of expectations.
    const auto check = [&] (const Expect& e)
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (flow.getState(), e.state);
        EXPECT_EQ (flow.showsBanner(), e.banner);
        EXPECT_EQ (flow.showsProgressButtons(), e.progress);
        EXPECT_EQ (flow.finishButtonEnabled(), e.finishEnabled);
        EXPECT_EQ (flow.showsFinishedButtons(), e.finished);
        EXPECT_EQ (flow.toolbarEnabled(), e.toolbarEnabled);
        EXPECT_EQ (flow.toolbarText(), e.toolbar);
    };

    check ({ "none", LinkState::none, false, false, false, false, true, "Report link" });
    // Taken so the start of the link test can be seen to change the layout.
    int revision = live.layoutRevision();

    // The toolbar asks before starting; "no" leaves everything as it was.
    flow.toolbarPressed();
    // takeQuestion hands a pending question out once; asking again gives nothing.
    auto question = live.takeQuestion();
    ASSERT_TRUE (question.has_value());
    EXPECT_EQ (question->yes, "Start the test");
    EXPECT_FALSE (live.takeQuestion().has_value());
    // "No" starts nothing and keeps the test.
    live.answerQuestion (false);
    check ({ "still none", LinkState::none, false, false, false, false, true, "Report link" });
    EXPECT_TRUE (live.hasContent());

    // "--server=" on loopback where nobody listens: the client's answers are given by hand.
    flow.startLinkTest();
    // While starting, both the finish button and the toolbar are disabled; the banner's appearance
    // bumps the layout revision.
    check ({ "starting", LinkState::starting, true, true, false, false, false, "Finish report" });
    EXPECT_GT (live.layoutRevision(), revision);
    // The code moves the flow to live and is stored on the current test.
    flow.onCode ("K7Q2M");
    check ({ "live", LinkState::live, true, true, true, false, true, "Finish report" });
    EXPECT_EQ (live.current().testCode, "K7Q2M");

    // "Reset all" while live asks first; keeping on changes nothing.
    live.resetPressed();
    question = live.takeQuestion();
    ASSERT_TRUE (question.has_value());
    EXPECT_EQ (question->title, "Stop the report-link test?");
    live.answerQuestion (false);
    check ({ "kept live", LinkState::live, true, true, true, false, true, "Finish report" });
    EXPECT_TRUE (live.hasContent());

    // While finishing, finish and the toolbar are disabled again.
    flow.finishLink();
    check ({ "finishing", LinkState::finishing, true, true, false, false, false, "Finish report" });
    // The URL is stored on the test and the status says the link is ready.
    flow.onReady ("http://127.0.0.1:9/r/abc");
    check ({ "finished", LinkState::finished, true, false, false, true, true, "Report link" });
    EXPECT_EQ (live.current().reportUrl, "http://127.0.0.1:9/r/abc");
    EXPECT_EQ (live.statusText(), "Your report link is ready.");

    juce::String copied;
    // copyText is a hook; set here, copyLink hands it the URL instead of using a clipboard.
    live.copyText = [&copied] (const juce::String& text)
    { copied = text; };
    flow.copyLink();
    EXPECT_EQ (copied, "http://127.0.0.1:9/r/abc");

    // Finished: "Reset all" resets at once, without a question.
    live.resetPressed();
    EXPECT_FALSE (live.takeQuestion().has_value());
    EXPECT_FALSE (live.hasContent());
    // Closing the finished panel returns the flow to none, with the toolbar ready to start again.
    flow.closeFinished();
    check ({ "closed", LinkState::none, false, false, false, false, true, "Report link" });
}

// Reset needs something tested; the report link needs at least one input, and each stays offered
// while a link test runs.
TEST (LiveTest, ResetAndReportLinkAreOfferedOnlyWhenTheyCanAct)
{
    struct Case
    {
        const char* name;
        bool input, moved, linkRunning;
        bool canReset, canUseLink;
    };
    // An input alone allows the link but not a reset; moving a control allows both.
    const Case cases[] = {
        { "empty, no input", false, false, false, false, false },
        { "empty, an input present", true, false, false, false, true },
        { "tested", true, true, false, true, true },
        { "report link running", true, true, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder tmp;
        auto backend = std::make_unique<FakeMidiBackend>();
        if (c.input)
            backend->addInput ("mx-1", "Mixer X");
        // Without an input the fake backend lists nothing, and the options alone add none.
        LiveTest live (optionsFor (tmp.folder, "--server=http://127.0.0.1:9"), std::move (backend));
        live.tick (now());
        if (c.moved)
        {
            sweep (live, 21, now());
            live.tick (now());
        }
        if (c.linkRunning)
        {
            live.link().startLinkTest();
            // The code puts the flow into the live state, as in the report-link test above.
            live.link().onCode ("K7Q2M");
        }
        EXPECT_EQ (live.canReset(), c.canReset);
        EXPECT_EQ (live.canUseReportLink(), c.canUseLink);
        // inputNames lists the fake input only when it was added.
        EXPECT_EQ (live.inputNames().contains ("Mixer X"), c.input);
    }
}

// The overall outcome is ok, minor or fault according to the worst finding, and it matches
// outcomeOf on a record of the same moment.
TEST (LiveTest, OverallOutcomeFollowsTheTally)
{
    // Up and down once over three seconds, ending at endMs; with spike, one reading far off the
    // line on the way up.
    const auto fullSweep = [] (LiveTest& live, double endMs, bool spike)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int v = 0; v <= 127; v += 2)
            {
                // Pass 0 runs from endMs−3000 to endMs−1740, pass 1 from endMs−1500 to endMs−240,
                // so everything is in the past at endMs.
                const double at = endMs - 3000.0 + pass * 1500.0 + v * 10.0;
                // Up through even values 0..126, then down through 127−v, from 127 to 1.
                const int value = pass == 0 ? v : 127 - v;
                live.queue().push ({ 0, at, 0xb0, 21, (std::uint8_t) value });
                // At value 60 the reading jumps to 127 3 ms later and comes back 3 ms after that.
                if (spike && pass == 0 && v == 60)
                {
                    live.queue().push ({ 0, at + 3.0, 0xb0, 21, 127 });
                    live.queue().push ({ 0, at + 6.0, 0xb0, 21, (std::uint8_t) value });
                }
            }
    };
    // Two presses of a pad; a second one starting within 40 ms of the first is a double trigger.
    const auto pad = [] (LiveTest& live, double at, bool doubleTrigger)
    {
        // 30 ms falls inside the 40 ms window and counts as a double trigger; 200 ms does not.
        const double again = doubleTrigger ? 30.0 : 200.0;
        // 0x99/0x89 are note-on/note-off on MIDI channel 10 for note 36; the second press has
        // velocity 90.
        live.queue().push ({ 0, at, 0x99, 36, 100 });
        live.queue().push ({ 0, at + 15.0, 0x89, 36, 0 });
        live.queue().push ({ 0, at + again, 0x99, 36, 90 });
        live.queue().push ({ 0, at + again + 60.0, 0x89, 36, 0 });
    };
    struct Case
    {
        const char* name;
        bool spike, doubleTrigger;
        Outcome outcome;
    };
    const Case cases[] = {
        { "clean sweep, working pad", false, false, Outcome::ok },
        { "a spike", true, false, Outcome::minor },
        { "a double-triggering pad", false, true, Outcome::fault },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WithFakeController f;
        auto& live = *f.live;
        live.tick (now());
        // With nothing moved there is no outcome at all, rather than ok.
        EXPECT_FALSE (live.overallOutcome().has_value()) << "nothing tested yet";

        const double t = now();
        fullSweep (live, t, c.spike);
        // The pad presses start at t−800 and end at the latest at t−540; one tick then takes the
        // sweep and pad together.
        pad (live, t - 800.0, c.doubleTrigger);
        live.tick (t);
        ASSERT_TRUE (live.overallOutcome().has_value());
        EXPECT_EQ (*live.overallOutcome(), c.outcome);
        // The same outcome a saved test of this moment gets.
        EXPECT_EQ (*live.overallOutcome(), outcomeOf (live.makeRecord()));

        // A reset clears the outcome back to none.
        live.resetTest (false);
        EXPECT_FALSE (live.overallOutcome().has_value()) << "a new test has no result yet";
    }
}

// The demo can be started only while the test is empty, and a second start adds no input.
TEST (LiveTest, DemoStartsOnDemandOnlyInAnEmptyTest)
{
    WithFakeController f;
    auto& live = *f.live;
    live.tick (now());
    // The fake input has been seen but nothing has moved yet.
    ASSERT_TRUE (live.canStartDemo());

    const int revision = live.layoutRevision();
    // Starting adds the demo input and changes the layout.
    live.startDemo();
    EXPECT_FALSE (live.canStartDemo()) << "already running";
    EXPECT_GT (live.layoutRevision(), revision);
    EXPECT_TRUE (live.inputNames().contains ("Demo controller (simulated)"));
    const int inputs = live.devices().size();
    // Already running, so the number of inputs stays the same.
    live.startDemo();
    EXPECT_EQ (live.devices().size(), inputs) << "a second start adds nothing";

    // The demo's own readings give the test content.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.hasContent(); },
        20000.0));
    EXPECT_TRUE (live.makeRecord().demo) << "a test with the demo in it is marked simulated";

    // A controller already moved: the demo is not mixed into a real test.
    WithFakeController other;
    sweep (*other.live, 21, now());
    other.live->tick (now());
    // Once a real control has moved, the demo is refused and no input is added.
    EXPECT_FALSE (other.live->canStartDemo());
    other.live->startDemo();
    EXPECT_FALSE (other.live->inputNames().contains ("Demo controller (simulated)"));
}

// --show=history opens the panel on the first tick, not at construction. Opening it saves the test
// and lists it only once the save is written.
TEST (LiveTest, HistoryPanelOpensOnTheFirstTickWhenAskedAndSavesFirst)
{
    WithFakeController f ("--show=history");
    auto& live = *f.live;
    sweep (live, 21, now());
    // Not open before the first tick.
    EXPECT_FALSE (live.isHistoryOpen());
    live.tick (now());
    EXPECT_TRUE (live.isHistoryOpen());
    live.tick (now());
    live.setHistoryOpen (true); // opening saves the test first, and lists it once it is written
    // The list appears on a later tick, after the save has reached disk.
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.savedTests() != nullptr; },
        10000.0));
    ASSERT_EQ (live.savedTests()->tests.size(), 1u);
    // The current test is the single saved one.
    EXPECT_EQ (live.savedTests()->tests[0].id, live.current().id);
    // Closing drops the list.
    live.setHistoryOpen (false);
    EXPECT_EQ (live.savedTests(), nullptr);
    EXPECT_FALSE (live.isHistoryOpen());
}

} // namespace kw

namespace kw
{
namespace
{
    // A failed save names the test's folder and the cause, leaves the last good file as it was,
    // and the next good save reports recovery.
    TEST (LiveTestTrouble, AFailedAutosaveIsShownWithTheFolderAndTheCauseAndKeepsTheSavedTest)
    {
        WithFakeController f;
        auto& live = *f.live;

        // A first good save.
        const double t = 50000.0;
        sweep (live, 7, t);
        live.tick (t);
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());
        // Each test is saved into its own folder, so exactly one exists after the first save.
        const auto tests = live.history().historyFolder().findChildFiles (juce::File::findDirectories, false);
        ASSERT_EQ (tests.size(), 1);
        const auto saved = tests[0].getChildFile ("test.json");
        const auto good = saved.loadFileAsString();
        ASSERT_TRUE (good.isNotEmpty());

        // A folder in the way of the ".new" file stops even root: the next save fails.
        ASSERT_TRUE (saved.getSiblingFile ("test.json.new").createDirectory().wasOk());
        sweep (live, 21, t + 20000.0);
        live.tick (t + 20000.0);
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());

        EXPECT_TRUE (live.statusText().contains ("Could not save the test in " + tests[0].getFullPathName()))
            << live.statusText();
        EXPECT_TRUE (live.statusText().contains ("Trying again at the next autosave.")) << live.statusText();
        // The failed save leaves the earlier file untouched.
        EXPECT_EQ (saved.loadFileAsString(), good);

        // Once the trouble is gone the next save writes the whole test and says so.
        ASSERT_TRUE (saved.getSiblingFile ("test.json.new").deleteRecursively());
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());
        EXPECT_EQ (live.statusText(), "The test is saved again.");
        // The new save includes CC 21, moved after the first save.
        EXPECT_TRUE (saved.loadFileAsString().contains ("21"));
    }

    // Buttons beyond TestSession::maxButtons still count, but their readings are left out. The
    // status mentions this once per test.
    TEST (LiveTestTrouble, ReadingsBeyondTheBoundsAreNoticedOncePerTest)
    {
        WithFakeController f;
        auto& live = *f.live;
        const double t = 10000.0;

        struct Step
        {
            const char* name;
            int notes; // distinct notes pressed in this step (every note of channels 1-16)
            bool noticeExpected;
        };
        // The bound on distinct buttons in a session.
        const int cap = (int) TestSession::maxButtons;
        const Step steps[] = {
            { "within the bound", 10, false },
            { "beyond the bound", cap + 5, true },
        };

        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.name);
            // Each step starts a new test, so the notice is checked afresh.
            live.resetTest (false);
            for (int i = 0; i < s.notes; ++i)
                live.queue().push ({ 0, t + i * 0.01, (std::uint8_t) (0x90 | (i / 128 % 16)), (std::uint8_t) (i % 128), 100 });
            live.tick (t + 100.0);
            // Readings are left out only when the step goes past the bound.
            EXPECT_EQ (live.session().readingsLeftOut() > 0, s.noticeExpected);
            EXPECT_EQ (live.statusText().contains ("readings of any more are counted but left out"), s.noticeExpected)
                << live.statusText();
        }
    }
} // namespace
} // namespace kw

namespace kw
{
namespace
{
    // When the recording cannot be saved, an unattended run ends with notSaved and reports the
    // reason in its errors and in result.txt. The saved test keeps its results but cannot be
    // replayed.
    TEST (LiveTestTrouble, ARecordingThatCannotBeSavedFailsAnUnattendedRunLikeItsTestFile)
    {
        TempFolder tmp;
        const auto out = tmp.folder.getChildFile ("out");
        WithFakeController f ("--after=2 \"--export=" + out.getFullPathName() + "\"");
        auto& live = *f.live;
        const double t0 = now();
        sweep (live, 21, t0);
        live.tick (t0 + 100.0);
        // A first save writes both test.json and the recording.
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());
        const auto folder = live.history().testFolder (live.current().id);
        ASSERT_TRUE (live.history().hasRecording (live.current().id));

        // A folder where recording.mid.new goes: the recording cannot be saved, test.json can.
        ASSERT_TRUE (folder.getChildFile ("recording.mid.new").createDirectory().wasOk());
        // A second control, so the next save holds newer results.
        sweep (live, 22, t0 + 200.0);
        ASSERT_TRUE (tickUntil (
            live, [&]
            { return live.unattended().isQuitRequested(); },
            20000.0, t0 + 2500.0 - now()));
        // The reason joins the test folder with the system's error text for writing onto a folder.
        const auto reason = "Could not save the recording of the test in " + folder.getFullPathName() + ": Is a directory.";
        EXPECT_EQ (live.unattended().exitStatus(), ExitStatuses::notSaved);
        ASSERT_FALSE (live.unattended().errors().isEmpty());
        EXPECT_EQ (live.unattended().errors()[0], reason);
        // Each error becomes an "error: " line in result.txt.
        const auto lines = juce::StringArray::fromLines (out.getChildFile ("result.txt").loadFileAsString().trimEnd());
        EXPECT_TRUE (lines.contains ("error: " + reason)) << lines.joinIntoString ("|");

        // The saved test keeps its newer results but is not offered for replay with the old recording.
        TestRecord saved;
        ASSERT_TRUE (live.history().loadTest (live.current().id, saved));
        // test.json was written with both controls.
        EXPECT_EQ (saved.controls.size(), 2u);
        // The record on disk no longer matches its older recording, so replay is refused.
        EXPECT_FALSE (live.history().canReplay (saved));
    }

    // Destroying the LiveTest while an export is under way completes the export before it returns.
    TEST (LiveTestTrouble, QuittingDuringAnExportFinishesIt)
    {
        TempFolder tmp;
        const auto out = tmp.folder.getChildFile ("out");
        std::string id;
        {
            WithFakeController f ("--after=1 \"--export=" + out.getFullPathName() + "\"");
            auto& live = *f.live;
            const double t0 = now();
            // Many busy controls, so that the export is still under way after its first ticks.
            for (int cc = 0; cc < 64; ++cc)
                sweep (live, cc, t0 - 5000.0 + cc);
            live.tick (t0);
            // With --after=1, 1.5 s is past the time, so the export starts on this tick.
            live.tick (t0 + 1500.0); // the export begins
            live.tick (t0 + 1501.0);
            ASSERT_FALSE (live.unattended().isQuitRequested());
            EXPECT_TRUE (live.statusText().contains ("writing the export")) << live.statusText();
            // Kept so it can be checked after live is gone.
            id = live.current().id;
        } // the quit

        // The unfinished export is written out in full, recording included.
        for (auto* name : { "picture.png", "report.html", "test.json", "recording.mid", "result.txt" })
            EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
        EXPECT_TRUE (out.getChildFile ("result.txt").loadFileAsString().startsWith ("id: " + juce::String (id)));
        TestRecord exported;
        ASSERT_TRUE (readTestFile (out.getChildFile ("test.json"), exported));
        // All 64 swept controls are in the exported test.
        EXPECT_EQ (exported.controls.size(), 64u);
    }

    // An export folder that cannot be created ends the run with notWritten and an error naming the
    // files that were not written.
    TEST (LiveTestTrouble, AnExportIntoAFolderThatCannotBeMadeEndsTheRunWithStatus3)
    {
        TempFolder tmp;
        const auto blocker = tmp.folder.getChildFile ("a-file");
        // A plain file where a folder is needed, so the folder under it cannot be made.
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        WithFakeController f ("--after=1 \"--export=" + blocker.getChildFile ("out").getFullPathName() + "\"");
        auto& live = *f.live;
        const double t0 = now();
        sweep (live, 21, t0);
        ASSERT_TRUE (tickUntil (
            live, [&]
            { return live.unattended().isQuitRequested(); },
            20000.0, t0 + 1500.0 - now()));
        // Status 3 in the test's name is ExitStatuses::notWritten.
        EXPECT_EQ (live.unattended().exitStatus(), ExitStatuses::notWritten);
        ASSERT_FALSE (live.unattended().errors().isEmpty());
        EXPECT_TRUE (live.unattended().errors()[0].startsWith ("Could not write picture.png, report.html, test.json, result.txt into "))
            << live.unattended().errors()[0];
    }

    // The history lists at most maxListedTests tests, newest first, with the test being saved
    // included once its write is done.
    TEST (LiveTestTrouble, HistoryListsTheNewestTestsWithTheOneBeingSavedWhenItOpens)
    {
        WithFakeController f;
        auto& live = *f.live;
        // Lets the saver finish the history read it does at start before more tests are added
        // beside it.
        ASSERT_TRUE (live.waitForSaves()); // the saver's look at the history at start is over
        {
            // 320 earlier tests, a day apart.
            HistoryStore store (f.tmp.folder);
            for (int i = 0; i < 320; ++i)
            {
                TestRecord earlier;
                // Start times in milliseconds from 1700000000000, one day (86400000 ms) apart.
                earlier.started = (std::int64_t) 1700000000000 + (std::int64_t) i * 86400000;
                ControlRecord knob;
                knob.key = "Mixer X|ch1|cc|21";
                earlier.controls = { knob };
                juce::String why;
                ASSERT_TRUE (store.saveTest (earlier, &why)) << why;
            }
        }
        const double t0 = now();
        // A long recording, so that its save is still being written when History opens.
        for (int i = 0; i < 400000; ++i)
            live.queue().push ({ 0, t0 + i * 0.05, 0xB0, (std::uint8_t) (21 + i % 8), (std::uint8_t) (i % 128) });
        // The tick at t0 + 20 s takes in the whole recording.
        live.tick (t0 + 20000.0);
        live.setHistoryOpen (true);
        EXPECT_TRUE (live.isHistoryOpen());
        ASSERT_TRUE (tickUntil (
            live, [&]
            { return live.savedTests() != nullptr; },
            20000.0));
        const auto& listed = live.savedTests()->tests;
        // 321 tests exist; the list is capped at maxListedTests.
        ASSERT_EQ (listed.size(), (size_t) LiveTest::maxListedTests);
        // The test on screen is the newest, and its recording was written before the list was read.
        EXPECT_EQ (listed[0].id, live.current().id);
        EXPECT_EQ (listed[0].controls.size(), 8u);
        // Its recording was on disk when the list was built, so it is marked replayable.
        EXPECT_EQ (live.savedTests()->replayable.count (live.current().id), 1u);
        for (size_t i = 1; i < listed.size(); ++i)
            EXPECT_GT (listed[i - 1].id, listed[i].id);
    }

    // Destroying the LiveTest waits until the save in progress, including its large recording, is
    // fully written.
    TEST (LiveTestTrouble, QuittingWaitsForTheSaveInProgress)
    {
        {
            WithFakeController f;
            auto& live = *f.live;
            const double t0 = now();
            // A long recording, so that the save is still being written when the test ends.
            for (int i = 0; i < 400000; ++i)
                live.queue().push ({ 0, t0 + i * 0.05, 0xB0, (std::uint8_t) (21 + i % 8), (std::uint8_t) (i % 128) });
            // One tick takes in the 20 s of readings before the save starts.
            live.tick (t0 + 20000.0);
            live.autosave (true);
            // Destruction must not return before the files are on disk.
            f.live.reset(); // the quit path: saves and waits for the disk
            // A fresh store reads only what reached the disk.
            HistoryStore store (f.tmp.folder);
            const auto listed = store.listTests (10);
            ASSERT_EQ (listed.size(), 1u);
            // The recording on disk matches its stamp in the saved test.
            EXPECT_TRUE (store.recordingMatches (listed[0]));
            EXPECT_EQ (listed[0].recording.state, RecordingStamp::State::saved);
        }
    }
} // namespace
} // namespace kw
