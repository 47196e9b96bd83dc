/*
 * Runs the live test as one object driven by tick(). The constructor sets the data folder, chooses
 * the inputs (demo, a played MIDI file, or the system's devices), wires the report-link flow and
 * the comparison through hook tables, and settles the layout. Each tick drains queued readings
 * into the test session, recomputes the shown controls, the button list, the layout match, the
 * activity mask and the status, takes in finished saves and background reads, checks for an
 * autosave every 30 ticks, and advances an unattended run and its export. The changes flags are
 * cleared at the start of each tick and set by whatever changed, for the window to read
 * afterwards. The comparison file and the saved-test list are read on std::async tasks, saves are
 * taken back from the saver once done, and the export runs in time slices, so later ticks pick up
 * their results.
 */
#include "live/LiveTest.h"

#include "analysis/ButtonList.h"
#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "midi/DemoSource.h"
#include "midi/FilePlayer.h"
#include "midi/JuceMidiBackend.h"
#include "midi/SmfReader.h"
#include "output/OutputQueue.h"
#include "output/PngEncoder.h"
#include "output/UnattendedExport.h"
#include "paint/Logo.h"
#include "records/DataFolder.h"
#include "records/DeviceKey.h"
#include "records/LabelStore.h"
#include "records/UserNotices.h"
#include "records/Utf8Text.h"

#include <algorithm>
#include <tuple>

#ifndef KW_VERSION
// Fallback when the build gives no version; version() returns it and makeRecord stamps it on every
// record.
#define KW_VERSION "0.0.0"
#endif

namespace kw
{

namespace
{
    double nowHiRes()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    bool usesSystemInputs (const LaunchOptions& o)
    {
        // The system backend is used only with neither --demo nor --play; this also decides
        // whether blocked devices are retried and which branch startInputs takes.
        return ! o.demoMode && o.playFile == juce::File();
    }

    // The data folder must be set before the history, labels or settings are first touched.
    const LaunchOptions& withDataFolder (const LaunchOptions& o)
    {
        // Returns its argument so it can run inside the initialiser of opts, before the members
        // initialised after it use the data folder.
        setDataFolderOverride (o.dataPath);
        return o;
    }
} // namespace

//==================================================================================================
// Start-up and teardown

LiveTest::LiveTest (const LaunchOptions& launchOptions, std::unique_ptr<MidiBackend> systemInputs)
    : opts (withDataFolder (launchOptions))
    , run (opts)
    , backend (! usesSystemInputs (opts) ? nullptr
               : systemInputs != nullptr ? std::move (systemInputs)
                                         : std::make_unique<JuceMidiBackend>())
    , deviceList (events, backend.get())
    , beforeAfter (beforeAfterHooks())
{
    // The backend member is null in demo and play runs, else the given backend or a new
    // JuceMidiBackend; startTime is the zero from which the unattended run counts its time.
    startTime = nowHiRes();
    makeAndModel = opts.controllerText;
    // The --notes text starts the first record; runStartActions puts it back after the reset that
    // --link makes.
    currentRecord.notes = opts.notesText.toStdString();

    linkFlow = std::make_unique<LinkFlow> (opts.serverUrl, linkFlowHooks());

    SessionHost host;
    deviceList.connectTo (host);
    // Each reading goes to the report-link client only while the link test is live; in any other
    // state getLiveClient is null and nothing is sent.
    host.liveEvent = [this] (const MidiEvent& e)
    {
        if (auto* client = linkFlow->getLiveClient())
            client->queueEvent (e.source, e.time, e.status, e.data1, e.data2);
    };
    // Device names are converted and passed to the flow, which drops them while no client exists.
    deviceList.onScanned = [this] (const std::vector<std::string>& names)
    {
        juce::StringArray list;
        for (auto& n : names)
            list.add (fromUtf8 (n));
        linkFlow->setDevices (list);
    };
    test.setHost (std::move (host));

    // A large test file takes a while to read: the window shows meanwhile, and the comparison
    // comes with the tick after it is read.
    if (opts.compareFile != juce::File())
        compareRead = std::async (std::launch::async, [file = opts.compareFile]
                                  { return BeforeAfter::readCompareFile (file); });

    // The session host is set before any input starts.
    startInputs();

    if (opts.layoutName.isNotEmpty())
    {
        // The layout named at launch holds for the whole run; one that cannot be read leaves
        // the test without a layout, never without a test.
        layoutFromOption = true;
        ControlLayout chosen;
        juce::String why;
        juce::String reason;
        // A layoutPath that names an existing file is read as a file; otherwise the option text is
        // taken, trimmed, as a make and model in the layout store.
        if (opts.layoutPath.existsAsFile())
        {
            if (readLayoutFile (opts.layoutPath, chosen, &why))
                layoutInForce = std::move (chosen);
            else
                reason = "The layout " + opts.layoutPath.getFullPathName() + " could not be read (" + why
                         + "): the test goes on without a layout.";
        }
        else if (auto kept = layoutStore.load (opts.layoutName.trim().toStdString()))
            layoutInForce = std::move (kept);
        else
            reason = "No layout is kept for " + opts.layoutName + ": the test goes on without a layout.";

        // A layout that cannot be had goes into the run's errors and shows as a fault notice;
        // layoutInForce stays empty.
        if (reason.isNotEmpty())
        {
            run.addError (reason);
            status.showNotice (reason.toStdString(), Severity::fault, nowHiRes());
        }
    }
    else
        chooseLayout();
}

void LiveTest::startDemo()
{
    // The demo source gets the index of a new simulated device entry, so its readings carry that
    // device.
    if (! canStartDemo())
        return;
    const int index = deviceList.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
    demo = std::make_unique<DemoSource> (events, index);
    demo->startThread();
    changes.header = true;
    relayout();
}

void LiveTest::startInputs()
{
    if (opts.demoMode)
    {
        startDemo();

        // The --demo-labels values are parsed and stored as labels under the demo device's name.
        std::vector<std::string> values;
        for (const auto& v : opts.demoLabels)
            values.push_back (v.toStdString());
        for (const auto& [id, name] : DemoSource::parseLabels (values))
            kw::setLabel (DeviceList::demoName, id, name);
        return;
    }

    if (opts.playFile != juce::File())
    {
        // Only the start of the file is read here; the player reads the rest as it plays.
        std::string notice;
        std::vector<std::string> inputs;
        auto stream = SmfReader::open (opts.playFile, notice, inputs);
        if (! notice.empty())
            status.showNotice (notice, Severity::fault, nowHiRes());
        // Without a stream the test never runs: playFailed marks the export as not run, and the
        // run fails with notPlayed, using the reader's notice or a fallback naming the file.
        if (stream == nullptr)
        {
            playFailed = true;
            run.fail (notice.empty() ? "Could not play " + opts.playFile.getFullPathName() : juce::String::fromUTF8 (notice.c_str()),
                      ExitStatuses::notPlayed);
            return;
        }
        // An unattended run with a damaged file fails with playDamaged, yet the readable part is
        // still played.
        if (stream->isDamaged() && run.isUnattended())
            failPlayDamaged();
        startPlaying (std::move (stream), inputs, opts.playFile, opts.playFile.getFileName().toStdString());
        return;
    }

    // With a backend of a type other than JuceMidiBackend, device changes are watched and inputs
    // scanned, but startWatching is not called.
    JuceMidiBackend::silenceAlsaErrors();
    deviceList.watchDeviceChanges();
    deviceList.rescanInputs();
    if (auto* juceBackend = dynamic_cast<JuceMidiBackend*> (backend.get()))
        juceBackend->startWatching();
}

const juce::Image& LiveTest::logo() const
{
    // Made on the first call and cached in logoImage; every later call returns the same image.
    if (! logoImage.isValid())
        logoImage = Logo::image();
    return logoImage;
}

std::vector<std::int32_t> LiveTest::startPlaying (std::unique_ptr<SmfStream> stream, const std::vector<std::string>& inputs,
                                                  const juce::File& source, const std::string& name)
{
    // Each input of a recording becomes an input of its own, so its controls keep their devices.
    std::vector<std::int32_t> indices;
    // Example: a file with three inputs gives identifierFor(source), then that plus "#1" and "#2";
    // the indices come back in input order, and a replay keeps them as replaySources.
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto identifier = FilePlayer::identifierFor (source) + (i == 0 ? std::string() : "#" + std::to_string (i));
        indices.push_back (deviceList.addSimulated (identifier, inputs[i]));
    }
    // Any earlier player is destroyed by this assignment.
    player = std::make_unique<FilePlayer> (events, indices, std::move (stream));
    playerName = name;
    playerFile = source;
    playerEndShown = false;
    // Damage found while opening was told with the opening's notice; later damage once it is found.
    damageShown = player->isDamaged();
    player->startThread();
    return indices;
}

void LiveTest::runStartActions()
{
    // Called from tick on its first run only.
    if (opts.showPanel == "history")
        setHistoryOpen (true);
    if (opts.startLink)
    {
        // resetTest clears currentRecord, so the launch notes are put back unless something else
        // has set notes since.
        linkFlow->startAtLaunch(); // saves and resets the test on screen, then starts without asking
        // The notes given at launch belong to the test the program starts with: this one.
        if (currentRecord.notes.empty())
            currentRecord.notes = opts.notesText.toStdString();
    }
}

LiveTest::~LiveTest()
{
    // Quitting during an export finishes it: a script waiting for its files gets them all.
    if (exporting != nullptr)
        advanceExport (true);
    finishSaving();
    linkFlow.reset(); // stops the report-link worker
    if (demo != nullptr)
        demo->stopThread (2000);
    demo = nullptr;
    player = nullptr;
    deviceList.closeAll();
}

//==================================================================================================
// The main loop

void LiveTest::tick (double nowMs)
{
    // Cleared at the start of every tick; the flags set below describe this tick only.
    changes = {};
    if (++ticks == 1)
        runStartActions();

    // Blocked devices are retried on every 60th tick, and only with system inputs.
    if (usesSystemInputs (opts) && ticks % 60 == 0)
        deviceList.retryBlocked();

    // While an unattended run waits for the report link to finish, later readings stay queued:
    // the site never gets them, so the exported test is made from the readings it did get.
    if (! run.isWaitingForLink())
        drain();
    updateShown();
    refreshButtons();
    // The layout match is recomputed only when marked dirty or when shown controls or buttons
    // changed; a changed match counts as a change of shown controls.
    if (layoutDirty || changes.shownControls || changes.buttons)
    {
        layoutDirty = false;
        if (updateLayoutMatch())
            changes.shownControls = true;
    }
    updateActivity (nowMs);
    updateStatus (nowMs);

    collectSaves();
    takeCompareFile();
    advanceHistoryRead (nowMs);
    advancePendingReplay (nowMs);
    // On every 30th tick a save is checked for, unforced, so it is skipped while the saver is
    // busy.
    if (ticks % 30 == 0)
        autosaveAt (false, nowMs);

    showPendingNotices();

    // Checked before advanceExport, so an export started in this tick takes its first step in the
    // same tick.
    runUnattendedChecks (nowMs);
    advanceExport (false);
}

void LiveTest::takeCompareFile()
{
    // A zero wait only polls. get() leaves the future invalid, which ends the wait in
    // runUnattendedChecks and the "reading the comparison file" busy text.
    if (! compareRead.valid() || compareRead.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return;
    if (auto record = compareRead.get())
    {
        beforeAfter.compareWithFile (std::move (*record));
        relayout();
    }
    else
    {
        const auto reason = "The comparison file could not be read as a test: " + opts.compareFile.getFullPathName();
        run.addError (reason);
        showNotice (reason, Severity::fault);
    }
    // The busy text has changed, so the status is refreshed now.
    updateStatus (nowHiRes());
}

void LiveTest::advanceHistoryRead (double nowMs)
{
    // The list shows the test on screen as it was saved at the opening: it is read once that
    // save is written (or, should the disk hang, once quitting would have given up on it).
    // One read at a time: a panel opened again while one runs waits for it, then reads afresh.
    if (historyToRead && ! historyRead.valid() && (! saver.isBusy() || nowMs - historyAskedMs > TestSaver::quitWaitMs))
    {
        historyToRead = false;
        // Saves that have finished are taken in first, so the record's id and any save error are
        // current before the list is read.
        collectSaves();
        historyRead = std::async (std::launch::async, [this]
                                  {
            SavedTests list;
            // The store is read on the async task: at most maxListedTests tests, with the ids
            // whose recording can be replayed.
            list.tests = store.listTests (maxListedTests);
            for (const auto& saved : list.tests)
                if (store.canReplay (saved))
                    list.replayable.insert (saved.id);
            return list; });
    }
    if (historyRead.valid() && historyRead.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
    {
        // get() leaves the future invalid, so the next read can start.
        auto list = historyRead.get();
        // A panel closed meanwhile has no use for it.
        if (historyOpen && ! historyToRead)
            savedTestList = std::move (list);
        updateStatus (nowMs);
    }
}

void LiveTest::drain()
{
    const double started = juce::Time::getMillisecondCounterHiRes();
    changes.fault = liveIntake.drain (events, deviceList, test);
    // The drain is timed around the intake's work; the dropped count comes from the event queue's
    // last take.
    noteIntakePace (juce::Time::getMillisecondCounterHiRes() - started, events.droppedBeforeLastTake());
}

void LiveTest::noteIntakePace (double drainMs, std::uint64_t dropped)
{
    // A drain longer than a few frames, tick after tick, means the readings pile up faster than
    // they are analysed: the cards and the log show them later and later. One slow tick (after the
    // window was held up, say) only catches up.
    constexpr double slowDrainMs = 100.0;
    constexpr int slowDrainsToTell = 5;
    // Any drain of 100 ms or less resets the count. Example: five slow ticks in a row tell the
    // user once; behindShown keeps it to once per test, until resetTest clears it.
    slowDrainsInARow = drainMs > slowDrainMs ? slowDrainsInARow + 1 : 0;
    if (slowDrainsInARow >= slowDrainsToTell && ! behindShown)
    {
        behindShown = true;
        tellUser ("Knobwright is falling behind: readings arrive faster than it can test them, so the cards show "
                  "them late.");
    }

    if (dropped > 0)
    {
        // The first readings dropped in a test show a notice and go to the run's log; later
        // batches only go to the log, while droppedReadings keeps the total.
        const bool first = droppedReadings == 0;
        droppedReadings += dropped;
        if (first)
            tellUser ("Readings arrived faster than Knobwright could take them in: "
                      + juce::String ((juce::int64) dropped) + " were left out of this test.");
        else
            run.tell (juce::String ((juce::int64) dropped) + " more readings were left out: they arrived faster than "
                      + "Knobwright could take them in.");
    }
}

void LiveTest::tellUser (const juce::String& text)
{
    showNotice (text, Severity::fault);
    run.tell (text);
}

void LiveTest::updateShown()
{
    std::set<ControlKey> now;
    for (const auto& [key, entry] : test.controls())
        if (test.isShown (key, entry, shown.count (key) > 0))
            now.insert (key);

    if (now != shown)
    {
        shown = std::move (now);
        changes.shownControls = true;
    }
}

void LiveTest::refreshButtons()
{
    auto newest = buildButtonList (test);

    // Only the fields a button shows are compared, entry by entry in order.
    const auto sameShown = [] (const ButtonRecord& a, const ButtonRecord& b)
    {
        return a.device == b.device && a.channel == b.channel && a.number == b.number && a.note == b.note
               && a.status == b.status;
    };
    const bool sameLength = newest.size() == buttonList.size();
    bool same = sameLength;
    for (size_t i = 0; same && i < newest.size(); ++i)
        same = sameShown (newest[i], buttonList[i]);

    // Press counts and velocities stay current for saving even when nothing shown changed.
    buttonList = std::move (newest);
    changes.buttons = ! same;
    // The count flag is separate: a change of entries at equal length sets buttons but not
    // buttonCount.
    changes.buttonCount = ! sameLength;
}

void LiveTest::updateActivity (double nowMs)
{
    const auto& untested = test.untested();
    // The top eight bits hold the untested count capped at 127, the low 24 one bit per lit entry
    // among the first 24. Example: 30 untested with entries 0 and 2 lit gives (30 << 24) | 5.
    std::uint32_t mask = (std::uint32_t) juce::jmin ((int) untested.size(), 127) << 24;
    for (size_t i = 0; i < untested.size() && i < 24; ++i)
        if (untested[i].isLit (nowMs))
            mask |= 1u << i;

    if (mask != activity)
    {
        activity = mask;
        changes.header = true;
    }
}

void LiveTest::updateStatus (double nowMs)
{
    std::vector<Verdict> verdicts;
    verdicts.reserve (shown.size());
    // Verdicts come only from controls on screen; a key whose control is gone is skipped.
    for (const auto& key : shown)
        if (const auto* control = test.findControl (key))
            verdicts.push_back (verdictOf (*control));

    const auto oldSeverity = status.severity();

    // The status line counts what was heard; the overall result also what the layout still
    // expects, and follows every verdict, even one that leaves the counts as they were.
    const auto heard = tally (verdicts, buttonList);
    std::optional<Outcome> outcome;
    auto counts = heard;
    addUntouched (counts, (std::int32_t) untouchedCards.size(), (std::int32_t) untouchedButtonList.size());
    // No outcome while the test is empty; the header also changes when only the counts move.
    if (hasContent())
        outcome = outcomeOf (counts);
    // What the headline says the test left out follows these counts.
    const bool noteChanged = counts.controls != overallCounts.controls || counts.notDone != overallCounts.notDone
                             || counts.buttonsHeld != overallCounts.buttonsHeld
                             || counts.buttonsPressed != overallCounts.buttonsPressed
                             || counts.untouched != overallCounts.untouched
                             || counts.buttonsUntouched != overallCounts.buttonsUntouched;
    overallCounts = counts;
    if (outcome != overall || noteChanged)
    {
        overall = outcome;
        changes.header = true;
    }

    StatusExtras extras;
    liveIntake.getSwitches().refresh (deviceList);
    extras.switchedOff = liveIntake.getSwitches().switchedOffSources();
    extras.busy = busyText();
    if (isReplaying())
        extras.replay = replayStatus();
    else if (player != nullptr)
    {
        // Damage found while playing is told once; the unattended run fails only for the file
        // given at launch, not for a replay.
        if (! damageShown && player->isDamaged())
        {
            damageShown = true;
            const auto text = SmfReader::damageNotice (playerFile);
            status.showNotice (text, Severity::fault, nowMs);
            if (run.isUnattended() && playerFile == opts.playFile)
                failPlayDamaged();
        }
        // While playing the status shows the position; the end is told once, through
        // playerEndShown.
        if (! player->hasFinished())
            extras.playback = "playing " + StatusLine::playbackText (player->positionMs(), player->lengthMs());
        else if (! playerEndShown)
        {
            playerEndShown = true;
            status.showNotice ("Finished playing " + playerName, Severity::good, nowMs);
        }
    }

    // The status line takes the heard counts with the untouched totals set in place, not added
    // through addUntouched.
    auto shownCounts = heard;
    shownCounts.untouched = (std::int32_t) untouchedCards.size();
    shownCounts.buttonsUntouched = (std::int32_t) untouchedButtonList.size();
    // update returns false when the status line did not change: then no header change is flagged.
    if (! status.update (deviceList, shownCounts, nowMs, extras))
        return;

    changes.header = true;
    // Set only when the severity itself moved, not for every new status text.
    changes.statusSeverity = status.severity() != oldSeverity;
}

bool LiveTest::canReset() const
{
    return hasContent() || isLinkRunning (linkFlow->getState());
}

bool LiveTest::canUseReportLink() const
{
    const auto state = linkFlow->getState();
    // A live link test can always be finished; from none or finished a new one needs at least one
    // present input; starting and finishing never allow it.
    if (state == LinkState::live)
        return true;
    return (state == LinkState::none || state == LinkState::finished) && ! inputNames().isEmpty();
}

juce::StringArray LiveTest::inputNames() const
{
    juce::StringArray names;
    // Only present entries count, each name once.
    for (const auto& entry : deviceList.getEntries())
        if (entry.present)
            names.addIfNotAlreadyThere (fromUtf8 (entry.name));
    return names;
}

juce::String LiveTest::statusText() const
{
    return fromUtf8 (status.text());
}

juce::String LiveTest::countsText() const
{
    return fromUtf8 (status.counts());
}

//==================================================================================================
// Commands

void LiveTest::resetTest (bool saveFirst)
{
    // With saveFirst the old test is saved, forced, before anything is cleared.
    if (saveFirst)
        autosave (true);

    // A replay ends first, so its inputs are retired before the new test begins.
    endReplay();
    test.resetAll();
    liveIntake.startNewTest();
    saver.startNewTest();
    shown.clear();
    buttonList.clear();
    overall.reset();
    layoutDirty = true;
    // The once-per-test notices (left-out readings, falling behind) can show again in the new
    // test.
    leftOutShown = false;
    slowDrainsInARow = 0;
    behindShown = false;
    droppedReadings = 0;

    // A fresh record has no id, so the next save makes a new folder; the autosave rule starts over
    // with it.
    currentRecord = TestRecord{};
    autosaveRule.reset();
    relayout();
}

void LiveTest::resetPressed()
{
    linkFlow->resetPressed();
}

void LiveTest::resetControl (const ControlKey& key)
{
    // A key the session does not hold is ignored.
    if (test.findControl (key) != nullptr)
        test.resetControl (key);
}

void LiveTest::setControllerText (const juce::String& text)
{
    makeAndModel = text;
    chooseLayout();
}

void LiveTest::chooseLayout()
{
    // A layout fixed by --layout or setLayout is never replaced by typing a make and model.
    if (layoutFromOption)
        return;
    const auto name = makeAndModel.trim().toStdString();
    const auto fileName = layoutFileNameOf (name);
    // Names that map to the same file name leave the layout as it is; the window is laid out again
    // only when a layout was or now is in force.
    if (fileName == layoutFileName)
        return;
    layoutFileName = fileName;
    const bool had = layoutInForce.has_value();
    layoutInForce = layoutStore.load (name);
    if (had || layoutInForce)
    {
        layoutDirty = true;
        relayout();
    }
}

void LiveTest::setLayout (std::optional<ControlLayout> chosen)
{
    // Fixes the choice for the rest of the run, as --layout does; an empty optional means no
    // layout.
    layoutFromOption = true;
    layoutInForce = std::move (chosen);
    layoutDirty = true;
    relayout();
}

bool LiveTest::useAsLayout (const TestRecord& record)
{
    // The layout is named after the test's controller, or the make and model on screen when the
    // test has none.
    auto name = fromUtf8 (record.controller).trim();
    if (name.isEmpty())
        name = makeAndModel.trim();
    auto learnt = layoutFromTest (record, name.toStdString());
    if (learnt.controls.empty() && learnt.buttons.empty())
    {
        showNotice ("That test has no controls, buttons, pads or keys to learn a layout from.", Severity::fault);
        return false;
    }
    juce::String why;
    if (! layoutStore.save (learnt, &why))
    {
        showNotice (why, Severity::fault);
        return false;
    }
    showNotice ("Layout kept for " + name + ": " + juce::String ((int) learnt.controls.size()) + " controls and "
                    + juce::String ((int) learnt.buttons.size()) + " buttons, pads and keys.",
                Severity::good);

    // The new layout takes effect only when the layout is not fixed and it maps to the same file
    // as the make and model on screen.
    if (! layoutFromOption && layoutFileNameOf (makeAndModel.trim().toStdString()) == layoutFileNameOf (learnt.name))
    {
        layoutFileName = layoutFileNameOf (learnt.name);
        layoutInForce = std::move (learnt);
        layoutDirty = true;
        relayout();
    }
    return true;
}

bool LiveTest::updateLayoutMatch()
{
    std::vector<ControlRecord> cards;
    std::vector<ButtonRecord> buttons;
    std::set<ControlKey> outside;

    if (layoutInForce)
    {
        // The cache of device keys is cleared once it holds more than 256 entries, which bounds
        // its growth.
        if (deviceKeys.size() > 256)
            deviceKeys.clear();
        const auto keyOf = [this] (const std::string& device) -> const std::string&
        {
            auto found = deviceKeys.find (device);
            if (found == deviceKeys.end())
                found = deviceKeys.emplace (device, deviceKey (device)).first;
            return found->second;
        };

        // Controls are matched by device key and control id rather than by ControlKey, so a layout
        // matches whatever index its device has now.
        std::set<std::pair<std::string, std::string>> inLayout, touched;
        for (const auto& c : layoutInForce->controls)
            inLayout.insert ({ keyOf (c.device), c.controlId });
        for (const auto& key : shown)
        {
            // Shown controls absent from the layout are marked outside it.
            std::pair<std::string, std::string> match{ keyOf (deviceList.deviceName (key.device)), controlId (key) };
            if (inLayout.count (match) == 0)
                outside.insert (key);
            touched.insert (std::move (match));
        }
        for (const auto& c : layoutInForce->controls)
        {
            if (touched.count ({ keyOf (c.device), c.controlId }) > 0)
                continue;
            auto label = labelFor (c.device, c.controlId);
            if (label.empty())
                label = c.label;
            auto record = untouchedControlRecord (c.device, c.controlId, c.title, c.kindText, label, c.channel, c.encoder);
            record.span = 10000.0f;
            beforeAfter.markCard (record);
            cards.push_back (std::move (record));
        }

        std::set<std::tuple<std::string, std::int32_t, std::int32_t, bool>> heard;
        // Buttons match by device key, channel, number and whether they are notes.
        for (const auto& b : buttonList)
            heard.insert ({ keyOf (b.device), b.channel, b.number, b.note });
        for (const auto& b : layoutInForce->buttons)
        {
            if (heard.count ({ keyOf (b.device), b.channel, b.number, b.note }) > 0)
                continue;
            ButtonRecord r;
            r.device = b.device;
            r.channel = b.channel;
            r.number = b.number;
            r.note = b.note;
            r.untouched = true;
            buttons.push_back (r);
        }
    }

    const auto sameCards = [] (const std::vector<ControlRecord>& a, const std::vector<ControlRecord>& b)
    {
        if (a.size() != b.size())
            return false;
        // Cards count as the same when key, label and before-comparison fields agree.
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].key != b[i].key || a[i].label != b[i].label || a[i].hasBefore != b[i].hasBefore
                || a[i].beforeText != b[i].beforeText)
                return false;
        return true;
    };
    const bool changed = ! sameCards (cards, untouchedCards) || outside != outsideLayout
                         || buttons.size() != untouchedButtonList.size();
    untouchedCards = std::move (cards);
    untouchedButtonList = std::move (buttons);
    outsideLayout = std::move (outside);
    return changed;
}

void LiveTest::setNotes (const juce::String& text)
{
    // Notes are stored trimmed, and saved at once.
    currentRecord.notes = text.trim().toStdString();
    autosave (true);
}

void LiveTest::setLabel (const ControlKey& key, const juce::String& name)
{
    kw::setLabel (deviceList.deviceName (key.device), controlId (key), name.toStdString());
    autosave (true);
}

void LiveTest::setUntouchedLabel (const ControlRecord& standIn, const juce::String& name)
{
    const auto id = controlIdOfRecord (standIn);
    kw::setLabel (standIn.device, id, name.toStdString());

    // An emptied label would otherwise bring back the name the layout was learnt with.
    if (layoutInForce)
    {
        for (auto& c : layoutInForce->controls)
            if (c.device == standIn.device && c.controlId == id)
                c.label = name.trim().toStdString();
        // A layout kept for the make and model keeps the name for the next unit; one named at
        // launch is the user's file and is left as it is.
        if (! layoutFromOption)
            layoutStore.save (*layoutInForce);
    }
    layoutDirty = true;
    autosave (true);
}

juce::String LiveTest::labelOf (const ControlKey& key) const
{
    return fromUtf8 (labelFor (deviceList.deviceName (key.device), controlId (key)));
}

void LiveTest::showNotice (const juce::String& text, Severity severity)
{
    const auto now = nowHiRes();
    // The status is updated now, not at the next tick, so the notice shows at once.
    status.showNotice (text.toStdString(), severity, now);
    updateStatus (now);
    changes.header = true;
}

void LiveTest::setHistoryOpen (bool open)
{
    // The panel lists what is on disk, so the live test must be there, as it is now: its list
    // is read once this save is written, off the message thread.
    if (open)
    {
        // Opening forces a save and drops any old list; advanceHistoryRead reads the new one once
        // the save is written.
        autosave (true);
        savedTestList.reset();
        historyToRead = true;
        historyAskedMs = nowHiRes();
    }
    else
    {
        historyToRead = false;
        savedTestList.reset();
    }
    if (historyOpen != open)
    {
        // The window is laid out again only when the panel actually opens or closes.
        historyOpen = open;
        relayout();
    }
}

bool LiveTest::replay (const TestRecord& record)
{
    // The site would take the replayed readings for the controller's own.
    if (isLinkRunning (linkFlow->getState()))
    {
        showNotice ("Finish the report-link test before replaying a saved test.", Severity::fault);
        return false;
    }

    // The recording may still be on its way to the disk: a save of it just handed over is
    // finished first, without holding up the window.
    if (saver.isSaving (record.id))
    {
        // The replay starts from advancePendingReplay once the save is written; true means the
        // replay is under way.
        pendingReplay = record;
        replayAskedMs = nowHiRes();
        changes.header = true;
        return true;
    }
    return startReplay (record);
}

void LiveTest::advancePendingReplay (double nowMs)
{
    if (! pendingReplay)
        return;
    const bool saving = saver.isSaving (pendingReplay->id);
    // Waits while the record is still being saved, up to quitWaitMs after the request; after that
    // the replay starts anyway and the unfinished save is reported.
    if (saving && nowMs - replayAskedMs <= TestSaver::quitWaitMs)
        return;
    const auto record = std::move (*pendingReplay);
    pendingReplay.reset();
    takeInSaves (! saving, TestSaver::quitWaitMs);
    startReplay (record);
    updateStatus (nowMs);
}

bool LiveTest::startReplay (const TestRecord& record)
{
    const auto source = store.recordingFile (record.id);
    // A record with an unknown recording stamp skips this check.
    if (record.recording.state != RecordingStamp::State::unknown && ! store.canReplay (record))
    {
        showNotice ("The recording of the test " + fromUtf8 (record.id)
                        + " does not match its saved results, so it cannot be replayed.",
                    Severity::fault);
        return false;
    }
    std::string notice;
    std::vector<std::string> inputs;
    auto stream = SmfReader::open (source, notice, inputs);
    if (stream == nullptr)
    {
        showNotice (fromUtf8 (notice), Severity::fault);
        return false;
    }

    // The history closes and the test on screen is saved and reset before the replay begins.
    setHistoryOpen (false);
    resetTest (true);
    player = nullptr; // a replay replaces any file still playing
    const auto date = dateTextOf (record);
    // A replay is a test of its own: the live inputs stay out of it until the next test.
    replaySources = startPlaying (std::move (stream), inputs, source, "the test of " + date);
    // Only the replay's own inputs feed the new test until endReplay calls keepAll.
    liveIntake.keepOnly (replaySources);
    replayName = "the test of " + date;
    replayOfDemo = record.demo;
    changes.header = true;
    // The new test names the one it replays, in its notes.
    currentRecord.notes = "Replay of the test of " + date + " (" + record.id + ")";
    if (! record.controller.empty())
        makeAndModel = fromUtf8 (record.controller);
    if (! notice.empty())
        showNotice (fromUtf8 (notice), Severity::fault);
    return true;
}

void LiveTest::endReplay()
{
    if (! isReplaying())
        return;
    player = nullptr; // stops its thread
    // Retired, the replay's inputs stay out of every later test, with any readings still queued.
    for (const auto index : replaySources)
        deviceList.retireSimulated (index);
    replaySources.clear();
    replayName.clear();
    liveIntake.keepAll();
    changes.header = true;
}

std::string LiveTest::busyText() const
{
    // The first match wins: export, comparison, pending replay, then the history list.
    if (exporting != nullptr)
        return "writing the export";
    if (compareRead.valid())
        return "reading the comparison file";
    if (pendingReplay)
        return "saving the test before the replay";
    if (historyOpen && ! savedTestList)
        return "reading the saved tests";
    return {};
}

std::string LiveTest::replayStatus() const
{
    const auto& switches = liveIntake.getSwitches();
    bool othersLive = false;
    for (int i = 0; i < deviceList.size() && ! othersLive; ++i)
        othersLive = deviceList[i].present && ! switches.isSourceOff (i)
                     && std::find (replaySources.begin(), replaySources.end(), i) == replaySources.end();

    const std::string dot ("   \xc2\xb7   ");
    if (player != nullptr && ! player->hasFinished())
        return "Replaying " + replayName + dot + StatusLine::playbackText (player->positionMs(), player->lengthMs())
               + (othersLive ? dot + "live inputs paused" : std::string());
    return "Finished replaying " + replayName + (othersLive ? dot + "live inputs paused until Reset all" : std::string());
}

void LiveTest::setInputSwitchedOff (int index, bool off)
{
    // An index outside the list is ignored; the switch is keyed by the entry's name.
    if (index < 0 || index >= deviceList.size())
        return;
    auto& switches = liveIntake.getSwitches();
    switches.setOff (deviceList[index].name, off);
    switches.refresh (deviceList);
    leaveOutSwitchedOff();
    updateStatus (nowHiRes());
}

void LiveTest::leaveOutSwitchedOff()
{
    const auto off = liveIntake.getSwitches().switchedOffSources();
    bool any = false;
    // Each switched-off source loses its controls, its recording and its heard flag; shown
    // controls and buttons are recomputed only if any source was removed.
    for (std::size_t i = 0; i < off.size(); ++i)
    {
        if (! off[i])
            continue;
        const auto source = (std::int32_t) i;
        test.removeDevice (source);
        liveIntake.getRecording().removeSource (source);
        deviceList.clearHeard (source);
        any = true;
    }
    if (! any)
        return;

    updateShown();
    refreshButtons();
}

bool LiveTest::isInputSwitchedOff (int index) const
{
    return index >= 0 && index < deviceList.size() && liveIntake.getSwitches().isOff (deviceList[index].name);
}

SnapshotInputs LiveTest::snapshotInputs() const
{
    SnapshotInputs in;
    in.current = currentRecord;
    in.buttonList = buttonList;
    in.makeAndModel = makeAndModel.toStdString();
    for (const auto& entry : deviceList.getEntries())
        in.devices.push_back ({ entry.name, entry.heard });
    in.connectedNames = deviceList.connectedNames();
    // A replay is as simulated as the test it replays, whatever runs beside it.
    in.demo = isReplaying() ? replayOfDemo : (opts.demoMode || demo != nullptr);
    in.beforeId = beforeAfter.beforeId();
    in.nowMs = juce::Time::currentTimeMillis();
    // hasCard reads this object's shown set, so the inputs must not outlive this LiveTest.
    in.hasCard = [this] (const ControlKey& key)
    { return shown.count (key) > 0; };
    return in;
}

void LiveTest::autosave (bool force)
{
    autosaveAt (force, nowHiRes());
}

void LiveTest::autosaveAt (bool force, double nowMs)
{
    // A save still being written is not doubled: the next check, a second later, comes back.
    if (! force && saver.isBusy())
        return;
    // The rule weighs force, content, a fingerprint of the test and the time since the last save.
    if (! autosaveRule.isSaveDue (force, hasContent(), changeFingerprint (test, snapshotInputs()), nowMs))
        return;
    // The id the saver returns is kept, so later saves of this test go to the same folder.
    currentRecord.id = saver.save (makeRecord(), recordingSnapshot());
}

void LiveTest::saveWithRecording (TestRecord& record)
{
    // The live test keeps this folder from now on, even if this save fails: the next one tries
    // the same folder again.
    record.id = saver.save (record, recordingSnapshot());
    currentRecord.id = record.id;
}

EventRecording::Snapshot LiveTest::recordingSnapshot() const
{
    return liveIntake.getRecording().snapshot ([this] (std::int32_t source)
                                               { return deviceList.deviceName (source); });
}

bool LiveTest::finishSaving (int timeoutMs)
{
    autosave (true);
    return waitForSaves (timeoutMs);
}

bool LiveTest::waitForSaves (int timeoutMs)
{
    // Waits up to timeoutMs, then takes in the results either way.
    const bool finished = saver.waitUntilIdle (timeoutMs);
    takeInSaves (finished, timeoutMs);
    return finished;
}

void LiveTest::takeInSaves (bool finished, int waitedMs)
{
    collectSaves();
    if (! finished)
    {
        // Example: a 5000 ms wait reads "5 s"; the division is integral, so 1500 ms reads "1 s".
        const auto text = "The test was still being saved after " + juce::String (waitedMs / 1000)
                          + " s; the previous save of it is kept.";
        tellUser (text);
    }
}

void LiveTest::collectSaves()
{
    for (auto& done : saver.takeDone())
    {
        if (done.saved)
        {
            // A save of a test that was reset meanwhile names that test's folder, not this one's.
            if (done.test == saver.testNumber())
                currentRecord.id = done.id;
            // After a failure, the first good save says so and clears the error.
            if (saveError.isNotEmpty())
                showNotice ("The test is saved again.", Severity::good);
            saveError.clear();
            continue;
        }

        // The previous save stays on disk; the next autosave tries again, changed or not.
        autosaveRule.reset();
        auto error = done.error;
        if (error.isEmpty())
            error = "Could not save the test in " + dataFolder().getFullPathName() + ".";
        // An error equal to the last one is not shown or logged again.
        if (error != saveError)
        {
            showNotice (error + " Trying again at the next autosave.", Severity::fault);
            run.tell (error);
        }
        saveError = error;
    }
}

void LiveTest::showPendingNotices()
{
    for (const auto& text : UserNotices::take())
        tellUser (text);

    // Told once per test; resetTest clears leftOutShown.
    if (! leftOutShown && test.readingsLeftOut() > 0)
    {
        leftOutShown = true;
        const auto text = juce::String ("This test holds at most ") + juce::String ((int) TestSession::maxControls)
                          + " controls and " + juce::String ((int) TestSession::maxButtons)
                          + " buttons; readings of any more are counted but left out.";
        tellUser (text);
    }
}

TestRecord LiveTest::makeRecord() const
{
    auto record = makeTestRecord (test, snapshotInputs());
    record.version = version().toStdString();
    // The layout's controls are applied with the labels stored now.
    if (layoutInForce)
        applyLayout (record, *layoutInForce, [] (const std::string& device, const std::string& id)
                     { return labelFor (device, id); });
    return record;
}

TestRecord LiveTest::saveLiveRecord()
{
    auto record = makeRecord();
    saveWithRecording (record);
    return record;
}

const TestRecord* LiveTest::comparingWith() const
{
    // A pointer into beforeAfter, valid only while that comparison is kept.
    return beforeAfter.isComparing() ? &beforeAfter.getBefore() : nullptr;
}

ControlRecord LiveTest::cardRecord (const ControlKey& key, double nowMs) const
{
    const auto* control = test.findControl (key);
    // An empty record for a key the session does not hold.
    if (control == nullptr)
        return {};
    const auto device = deviceList.deviceName (key.device);
    auto record = makeControlRecord (key, *control, false, device, labelFor (device, controlId (key)), nowMs);
    record.outsideLayout = isOutsideLayout (key);
    beforeAfter.markCard (record);
    return record;
}

std::optional<LinkFlow::Question> LiveTest::takeQuestion()
{
    // A moved-from optional stays engaged, so it is reset to make the question taken only once.
    auto q = std::move (question);
    question.reset();
    return q;
}

void LiveTest::answerQuestion (bool yes)
{
    // The callback is moved out before it runs, so a new question asked from within it is not
    // cleared.
    auto then = std::move (questionAnswer);
    questionAnswer = nullptr;
    if (then)
        then (yes);
}

//==================================================================================================
// The report link and the comparison

LinkFlow::Hooks LiveTest::linkFlowHooks()
{
    LinkFlow::Hooks h;
    h.resetTest = [this] (bool saveFirst)
    { resetTest (saveFirst); };
    h.showNotice = [this] (const juce::String& text, bool good)
    { showNotice (text, good ? Severity::good : Severity::fault); };
    h.layoutChanged = [this]
    { relayout(); };
    // A banner repaint lays out the whole window again.
    h.repaintBanner = [this]
    { relayout(); };
    h.setTestCode = [this] (const juce::String& code)
    { currentRecord.testCode = code.toStdString(); };
    h.setReportUrl = [this] (const juce::String& url)
    { currentRecord.reportUrl = url.toStdString(); };
    h.getTestCode = [this]
    { return fromUtf8 (currentRecord.testCode); };
    h.autosaveNow = [this]
    { autosave (true); };
    h.deviceNames = [this]
    {
        juce::StringArray names;
        for (auto& n : deviceList.allNames())
            names.add (fromUtf8 (n));
        return names;
    };
    h.ask = [this] (const LinkFlow::Question& q, std::function<void (bool)> then)
    {
        // A question still open is dropped: only the latest one can be answered.
        question = q;
        questionAnswer = std::move (then);
    };
    h.copyText = [this] (const juce::String& text)
    {
        // Nothing is copied while the owner has set no copyText.
        if (copyText)
            copyText (text);
    };
    h.testDetails = [this]
    { return linkDetails(); };
    return h;
}

ReportLink::TestDetails LiveTest::linkDetails() const
{
    ReportLink::TestDetails details;
    details.makeAndModel = makeAndModel.trim();
    details.notes = fromUtf8 (currentRecord.notes);
    for (const auto& key : shown)
    {
        const auto label = labelOf (key);
        if (label.isNotEmpty())
            details.labels.push_back ({ fromUtf8 (deviceList.deviceName (key.device)), fromUtf8 (controlId (key)), label });
    }
    if (layoutInForce)
        details.layout = layoutToJson (*layoutInForce);
    // A file player, which includes a replay, counts first, then the demo, else a device.
    details.input = player != nullptr                  ? ReportLink::TestDetails::Input::file
                    : opts.demoMode || demo != nullptr ? ReportLink::TestDetails::Input::demo
                                                       : ReportLink::TestDetails::Input::device;
    return details;
}

BeforeAfter::Hooks LiveTest::beforeAfterHooks()
{
    BeforeAfter::Hooks h;
    h.hasContent = [this]
    { return hasContent(); };
    h.makeTestRecord = [this]
    { return makeRecord(); };
    // Reports true at once; whether the write succeeded comes later through collectSaves.
    h.saveTest = [this] (TestRecord& record)
    { saveWithRecording (record); return true; };
    h.resetTestWithoutSaving = [this]
    { resetTest (false); };
    h.showNotice = [this] (const juce::String& text, Severity severity)
    { showNotice (text, severity); };
    h.layout = [this]
    {
        // The stand-ins for untouched controls show the comparison too.
        layoutDirty = true;
        relayout();
    };
    h.openHistory = [this]
    { setHistoryOpen (true); };
    h.closeHistory = [this]
    { setHistoryOpen (false); };
    return h;
}

//==================================================================================================
// Unattended run

juce::String LiveTest::version()
{
    return KW_VERSION;
}

void LiveTest::failPlayDamaged()
{
    // Part of the file was played; a script must still learn that the test is not the whole file.
    run.fail (juce::String::fromUTF8 (SmfReader::damageNotice (opts.playFile).c_str()), ExitStatuses::playDamaged);
}

void LiveTest::runUnattendedChecks (double nowMs)
{
    // The export and the snapshot show the comparison asked for: they wait until it is read.
    if (compareRead.valid())
        return;
    const bool playing = player != nullptr && ! player->hasFinished();
    // The run is told the elapsed time in ms, the link state, whether a client exists and whether
    // a file still plays.
    switch (run.step (nowMs - startTime, linkFlow->getState(), linkFlow->getClient() != nullptr, playing))
    {
        case UnattendedRun::Action::exportNow:
            runExport();
            break;
        case UnattendedRun::Action::finishLink:
            linkFlow->finishLink();
            break;
        case UnattendedRun::Action::snapshot:
        case UnattendedRun::Action::none:
            break;
    }
}

void LiveTest::runExport()
{
    // The live test is saved and its recording captured now; advanceExport does the rest over
    // later ticks.
    exporting = std::make_unique<ExportUnderWay>();
    exporting->record = saveLiveRecord();
    exporting->recording = recordingSnapshot();
    exporting->askedMs = nowHiRes();
    changes.header = true;
}

void LiveTest::advanceExport (bool toTheEnd)
{
    if (exporting == nullptr)
        return;
    auto& under = *exporting;
    if (under.job == nullptr)
    {
        // The exported test is the one in the history: its save is written first, while the
        // window goes on.
        const int waited = (int) (nowHiRes() - under.askedMs);
        // Until the save is written the export waits, up to quitWaitMs, without holding the
        // window, unless quitting.
        if (! toTheEnd && saver.isBusy() && waited <= TestSaver::quitWaitMs)
            return;
        // Example: when quitting with 1200 ms already waited, the saver gets quitWaitMs minus 1200
        // ms, never less than zero.
        const bool finished = toTheEnd ? saver.waitUntilIdle (juce::jmax (0, TestSaver::quitWaitMs - waited)) : ! saver.isBusy();
        takeInSaves (finished, TestSaver::quitWaitMs);
        // A save error fails the run with notSaved, yet the export is still written.
        if (saveError.isNotEmpty())
            run.fail (saveError, ExitStatuses::notSaved);
        UnattendedExport::Request request;
        request.record = std::move (under.record);
        request.testRan = ! playFailed;
        request.comparingWith = comparingWith(); // copied by the job
        request.logo = logo();
        request.linkMessage = linkFlow->getMessage();
        request.recordingSnapshot = std::move (under.recording);
        run.prepareExport (request);
        under.job = std::make_unique<UnattendedExport::Job> (std::move (request));
    }

    // When quitting the job finishes in one call; otherwise it takes one slice of sliceMs per tick
    // until step reports it done.
    if (toTheEnd)
        under.job->finish();
    else if (! under.job->step (OutputQueue::sliceMs))
        return;

    const auto outcome = under.job->outcome();
    // The export is released before the run is told, and the status refresh drops the busy text.
    exporting.reset();
    run.exportWritten (outcome, ! playFailed);
    updateStatus (nowHiRes());
}

} // namespace kw
