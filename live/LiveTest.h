#pragma once

// The live test without a window: the event queue, the device list with the demo controller or a
// played file, the test session, the button list, the current record with its autosave and
// history, the comparison, the report-link flow, the status line and the unattended run's
// decisions, with the intake that keeps the test's recording and the message log and leaves out
// switched-off inputs, all advanced by tick(nowMs). It never calls a view: a window reads it after each
// tick and forwards the user's commands; a headless run only ticks it. Message thread only;
// MIDI and demo threads reach it through the event queue alone.

#include "analysis/ControlKey.h"
#include "analysis/EventQueue.h"
#include "analysis/RecordTypes.h"
#include "analysis/Summaries.h"
#include "analysis/TestSession.h"
#include "live/BeforeAfter.h"
#include "live/LaunchOptions.h"
#include "live/LinkFlow.h"
#include "live/UnattendedRun.h"
#include "midi/DeviceList.h"
#include "midi/LiveIntake.h"
#include "midi/SmfReader.h"
#include "midi/StatusLine.h"
#include "output/UnattendedExport.h"
#include "records/AutosaveRule.h"
#include "records/ControlLayout.h"
#include "records/HistoryStore.h"
#include "records/LayoutStore.h"
#include "records/TestSaver.h"
#include "records/TestSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kw
{

class DemoSource;
class FilePlayer;
class MidiBackend;

class LiveTest final
{
public:
    /** backend: the system's MIDI inputs; when null and neither "--demo" nor "--play=" is given,
        the JUCE backend is made here. The options' data folder is applied before anything is
        read from it. */
    explicit LiveTest (const LaunchOptions& options, std::unique_ptr<MidiBackend> backend = nullptr);
    ~LiveTest();

    //==============================================================================================
    // Advancing

    /** One 30 Hz step at the high-resolution millisecond time nowMs: start-up actions on the
        first tick, input retries, drain, shown controls, buttons, activity, status, autosave and
        the unattended run. */
    void tick (double nowMs);

    /** What the last tick changed, for a view that repaints only what it must. */
    struct Changes
    {
        bool fault = false; // a fault turned up (the click)
        bool shownControls = false; // a control gained or lost its card
        bool buttons = false; // a shown field of the button list changed
        bool buttonCount = false; // the button list's length changed
        bool header = false; // status, counts or activity dots
        bool statusSeverity = false;
    };
    const Changes& lastChanges() const noexcept { return changes; }

    /** Grows by one whenever the banners or cards change size (report link, comparison, history
        panel, reset): a view lays itself out again when it differs from the last one it saw. */
    int layoutRevision() const noexcept { return layoutRev; }

    //==============================================================================================
    // Commands

    /** Starts a new, empty test; with saveFirst the one on screen is saved into the history. */
    void resetTest (bool saveFirst);
    /** "Reset all": asks first while a report-link test runs. */
    void resetPressed();
    void resetControl (const ControlKey& key);
    /** The make and model; a layout kept under it comes into force (unless "--layout=" named
        one). */
    void setControllerText (const juce::String& text);
    /** Learns the layout of a saved test and keeps it under the test's make and model (the
        make and model on screen when the test has none); it comes into force when that is the
        make and model on screen. Tells the user either way; false when it was not kept. */
    bool useAsLayout (const TestRecord& record);
    /** Holds the test against a layout from now on (none: against no layout). */
    void setLayout (std::optional<ControlLayout> layout);
    /** New notes for the test; they are saved at once. */
    void setNotes (const juce::String& text);
    /** Names a control (the label store, per device); the test is saved at once. */
    void setLabel (const ControlKey& key, const juce::String& name);
    /** Names a control of the layout that has not sent anything yet (its stand-in card's
        "Label"): kept as setLabel keeps any label, and as the layout's own name for it. */
    void setUntouchedLabel (const ControlRecord& standIn, const juce::String& name);
    /** The label of a control, empty when it has none. */
    juce::String labelOf (const ControlKey& key) const;
    /** Shows text on the status line for a while, as good news or bad (a view colours it). */
    void showNotice (const juce::String& text, Severity severity);
    /** Opens (saving the test first) or closes the history panel. */
    void setHistoryOpen (bool open);
    /** What the history panel lists: the newest saved tests, and which of them can be replayed. */
    struct SavedTests
    {
        std::vector<TestRecord> tests;
        std::set<std::string> replayable; // ids
    };
    /** The saved tests for the open panel, read off the message thread once the save asked for
        at its opening is written; null while they are being read (or the panel is closed). */
    const SavedTests* savedTests() const noexcept { return savedTestList ? &*savedTestList : nullptr; }
    /** At most this many saved tests are listed. */
    static constexpr int maxListedTests = 300;
    /** Starts the simulated demo controller, as "--demo" would have; nothing when it cannot
        start (see canStartDemo). */
    void startDemo();
    /** Plays a saved test's recording as a new test, after saving the one on screen and closing
        the history; the new test's notes name the one it replays. False, with a notice, when the
        recording cannot be read. While a save is still being written the replay starts at the
        tick after it is (true here; a recording that cannot be read is told then). */
    bool replay (const TestRecord& record);
    /** A replayed test is on screen, its recording playing or played: the live inputs are left
        out of it until the next test begins. */
    bool isReplaying() const noexcept { return ! replayName.empty(); }
    /** Switches an input (by device-list index) out of the test or back in; the choice is kept
        per device in the settings. Switched off, it leaves the test on screen at once: its
        controls, buttons, pads and keys and its readings in the recording go (switched back on,
        it starts afresh). */
    void setInputSwitchedOff (int index, bool off);
    bool isInputSwitchedOff (int index) const;

    /** Saves the live test when it changed (unforced: at most every 15 s, and not while a save is
        still being written) or always. The record is made now; the files are written by the
        saver's worker. */
    void autosave (bool force);
    /** The live test frozen into a record. */
    TestRecord makeRecord() const;
    /** The live test made now and handed to the saver; it and the current record have the
        test's history id already (kept for later saves even when this one fails). */
    TestRecord saveLiveRecord();
    /** Saves the live test (when there is anything to save) and waits up to timeoutMs for every
        save to reach the disk, reporting any that failed. The one step quitting takes; also for
        anything that must read what was saved. False when the time ran out. */
    bool finishSaving (int timeoutMs = TestSaver::quitWaitMs);
    /** Waits up to timeoutMs for the saves already handed over, without saving anew, and takes in
        how they went. False when the time ran out. */
    bool waitForSaves (int timeoutMs = TestSaver::quitWaitMs);

    BeforeAfter& comparison() noexcept { return beforeAfter; }
    const BeforeAfter& comparison() const noexcept { return beforeAfter; }
    /** The earlier test while comparing, else null. */
    const TestRecord* comparingWith() const;
    LinkFlow& link() noexcept { return *linkFlow; }
    const LinkFlow& link() const noexcept { return *linkFlow; }

    /** A yes/no question the report-link flow waits on; the view shows it and answers. */
    std::optional<LinkFlow::Question> takeQuestion();
    void answerQuestion (bool yes);
    /** Copies text to the clipboard (the link's "Copy link"); set by a view, else nothing. */
    std::function<void (const juce::String&)> copyText;

    //==============================================================================================
    // Unattended run

    /** The run's decisions, files, errors and exit status. */
    UnattendedRun& unattended() noexcept { return run; }
    const UnattendedRun& unattended() const noexcept { return run; }

    /** The program's version, as the window, the reports and the test files name it. */
    static juce::String version();

    //==============================================================================================
    // Read access

    const LaunchOptions& options() const noexcept { return opts; }
    EventQueue& queue() noexcept { return events; }
    const TestSession& session() const noexcept { return test; }
    const DeviceList& devices() const noexcept { return deviceList; }
    const std::vector<ButtonRecord>& buttons() const noexcept { return buttonList; }
    /** The controls that have a card, in key order. */
    const std::set<ControlKey>& shownControls() const noexcept { return shown; }
    /** The record a control's card draws now (with its before row while comparing). */
    ControlRecord cardRecord (const ControlKey& key, double nowMs) const;
    /** The layout the test is held against, or null. */
    const ControlLayout* layout() const noexcept { return layoutInForce ? &*layoutInForce : nullptr; }
    /** The layout's controls that have no card yet, in the layout's order, as records that
        stand in for their cards; brought up to date by each tick. */
    const std::vector<ControlRecord>& untouchedControls() const noexcept { return untouchedCards; }
    /** The layout's buttons, pads and keys not heard yet. */
    const std::vector<ButtonRecord>& untouchedButtons() const noexcept { return untouchedButtonList; }
    /** Whether a shown control is not in the layout (false without a layout). */
    bool isOutsideLayout (const ControlKey& key) const { return outsideLayout.count (key) > 0; }
    /** The layouts kept, for the make-and-model field's suggestions. */
    const LayoutStore& layouts() const noexcept { return layoutStore; }
    TestRecord& current() noexcept { return currentRecord; }
    const TestRecord& current() const noexcept { return currentRecord; }
    const juce::String& controllerText() const noexcept { return makeAndModel; }
    const HistoryStore& history() const noexcept { return store; }
    /** The switched-off inputs, the test's recording and the message log. */
    LiveIntake& intake() noexcept { return liveIntake; }
    const LiveIntake& intake() const noexcept { return liveIntake; }
    /** The file being played, or null. */
    const FilePlayer* filePlayer() const noexcept { return player.get(); }
    /** The stored logo, decoded when first asked for: only the outputs use it. */
    const juce::Image& logo() const;
    bool isHistoryOpen() const noexcept { return historyOpen; }
    /** True when there is anything to show or save: a button, pad or key, or a card. */
    bool hasContent() const { return ! buttonList.empty() || ! shown.empty(); }
    /** The demo can be offered: nothing tested yet and no simulated input running. */
    bool canStartDemo() const { return ! hasContent() && demo == nullptr && player == nullptr; }
    /** "Reset all" has something to act on: anything tested, or a report-link test to stop. */
    bool canReset() const;
    /** The report-link command can act: a running test can always be finished; a new one needs
        an input to test. */
    bool canUseReportLink() const;
    /** The names of the inputs present now, each once; empty when none is seen. */
    juce::StringArray inputNames() const;
    /** The whole test's outcome, from the same tally a saved test gets; empty while nothing is
        tested. Brought up to date by each tick. */
    const std::optional<Outcome>& overallOutcome() const noexcept { return overall; }
    /** The counts the outcome was made from, as of the last tick. */
    const ResultTally& overallTally() const noexcept { return overallCounts; }
    int tickCount() const noexcept { return ticks; }
    juce::String statusText() const;
    /** How the status line's text matters; a view colours it. */
    Severity statusSeverity() const { return status.severity(); }
    juce::String countsText() const;
    /** The untested kinds' count and which of the first 24 are lit (UntestedKind::isLit). */
    std::uint32_t activityMask() const noexcept { return activity; }

private:
    void startInputs();
    /** Plays a file's inputs as simulated entries named as the file says; name is for "Finished
        playing". */
    std::vector<std::int32_t> startPlaying (std::unique_ptr<SmfStream> stream, const std::vector<std::string>& inputs,
                                            const juce::File& source, const std::string& name);
    /** Ends the replayed test a new test replaces: its player stops, its inputs are retired and
        the live inputs take part again. */
    void endReplay();
    /** The device part of the status line while a replayed test is on screen. */
    std::string replayStatus() const;
    /** Takes every switched-off input out of the test on screen. */
    void leaveOutSwitchedOff();
    /** The played file is damaged: the unattended run's error and status. */
    void failPlayDamaged();
    /** Hands the record and a snapshot of the test's recording to the saver. */
    void saveWithRecording (TestRecord& record);
    /** The test's recording as it stands, for a save. */
    EventRecording::Snapshot recordingSnapshot() const;
    /** Takes in the saves the worker finished: the current record's id, or the failure shown. */
    void collectSaves();
    /** collectSaves after waiting for the saver: finished says whether it became idle, waitedMs how
        long it was given; a save still running is told. */
    void takeInSaves (bool finished, int waitedMs);
    /** The comparison file named at launch, once its worker has read it. */
    void takeCompareFile();
    /** Starts reading the saved tests for the panel once the saves are written, and takes them in. */
    void advanceHistoryRead (double nowMs);
    /** A replay asked for while a save was being written starts once it is. */
    void advancePendingReplay (double nowMs);
    bool startReplay (const TestRecord& record);
    /** Moves the export on by a slice, or (toTheEnd) finishes it here. */
    void advanceExport (bool toTheEnd);
    /** What the status line says is under way, or empty. */
    std::string busyText() const;
    void runStartActions();
    void drain();
    void updateShown();
    void refreshButtons();
    /** Works out which of the layout's controls and buttons are untouched and which shown
        controls are outside it; true when that changed. */
    bool updateLayoutMatch();
    /** Brings in the layout named by "--layout=", or the one kept for the make and model. */
    void chooseLayout();
    void updateActivity (double nowMs);
    void updateStatus (double nowMs);
    void runUnattendedChecks (double nowMs);
    /** Saves the test and hands it with everything the export folder holds to the run. */
    void runExport();
    void autosaveAt (bool force, double nowMs);
    /** Shows what the stores posted (a damaged file kept aside, a label not saved) and the
        session's readings left out, once; unattended runs also print them. */
    void showPendingNotices();
    /** Says when input arrives faster than the analysis takes it in: drains that each take
        several frames, or readings the full queue dropped. */
    void noteIntakePace (double drainMs, std::uint64_t dropped);
    /** A notice in the window, also printed by unattended runs. */
    void tellUser (const juce::String& text);
    SnapshotInputs snapshotInputs() const;
    LinkFlow::Hooks linkFlowHooks();
    /** What the tester typed about this test and where its readings come from, for the site. */
    ReportLink::TestDetails linkDetails() const;
    BeforeAfter::Hooks beforeAfterHooks();
    void relayout() { ++layoutRev; }

    // Declaration order is teardown order reversed: the queue goes last, after every input and
    // thread that could still push to it.
    LaunchOptions opts;
    UnattendedRun run;
    EventQueue events;
    std::unique_ptr<MidiBackend> backend; // real inputs only; null in demo and play modes
    DeviceList deviceList;
    TestSession test;
    LiveIntake liveIntake;
    std::vector<ButtonRecord> buttonList;
    std::set<ControlKey> shown;
    LayoutStore layoutStore;
    std::optional<ControlLayout> layoutInForce;
    bool layoutFromOption = false; // "--layout=" decides, whatever the make and model
    std::string layoutFileName; // of the make and model last looked up
    std::vector<ControlRecord> untouchedCards;
    std::vector<ButtonRecord> untouchedButtonList;
    std::set<ControlKey> outsideLayout;
    bool layoutDirty = true; // the match above is to be worked out again at the next tick
    std::map<std::string, std::string> deviceKeys; // device name to device key, kept per run
    std::optional<Outcome> overall;
    ResultTally overallCounts;

    mutable juce::Image logoImage;
    TestRecord currentRecord;
    juce::String makeAndModel;
    HistoryStore store;
    AutosaveRule autosaveRule;
    BeforeAfter beforeAfter;
    std::unique_ptr<LinkFlow> linkFlow;
    std::optional<LinkFlow::Question> question;
    std::function<void (bool)> questionAnswer;

    std::unique_ptr<DemoSource> demo;
    std::unique_ptr<FilePlayer> player;
    std::string playerName; // the played file's name, for "Finished playing"
    juce::File playerFile;
    bool playerEndShown = false;
    std::string replayName; // "the test of" and its date while a replayed test is on screen
    std::vector<std::int32_t> replaySources; // the replay's own inputs, the only ones in its test
    bool replayOfDemo = false; // the replayed test was of the simulated controller
    bool damageShown = false; // the played file's damage was told

    TestSaver saver{ HistoryStore() }; // after opts: the data folder is set by then

    StatusLine status;
    Changes changes;
    int layoutRev = 0;
    std::uint32_t activity = 0;
    bool historyOpen = false;

    double startTime = 0.0;
    int ticks = 0;
    // The export under way: the test as it was when it was asked for, the test file's save in
    // the history, then the files written a slice at a time.
    struct ExportUnderWay
    {
        TestRecord record;
        EventRecording::Snapshot recording;
        double askedMs = 0.0;
        std::unique_ptr<UnattendedExport::Job> job;
    };
    std::unique_ptr<ExportUnderWay> exporting;
    std::future<std::optional<TestRecord>> compareRead; // the "--compare=" file being read
    bool historyToRead = false; // the panel opened: its list is read once the saves are written
    double historyAskedMs = 0.0;
    std::future<SavedTests> historyRead;
    std::optional<SavedTests> savedTestList;
    std::optional<TestRecord> pendingReplay; // waits for the save being written
    double replayAskedMs = 0.0;
    bool playFailed = false; // the file to play could not be played: the test hears nothing
    juce::String saveError; // why the last save failed, empty after a good one
    bool leftOutShown = false; // the notice about readings beyond the bounds, once per test
    int slowDrainsInARow = 0;
    bool behindShown = false; // the notice about falling behind, once per test
    std::uint64_t droppedReadings = 0; // dropped by the full queue in this test

    JUCE_DECLARE_NON_COPYABLE (LiveTest)
};

} // namespace kw
