#include "ui/MainComponent.h"

#include "analysis/ButtonList.h"
#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "app/UnattendedRun.h"
#include "midi/DemoSource.h"
#include "midi/FilePlayer.h"
#include "midi/JuceMidiBackend.h"
#include "midi/SmfReader.h"
#include "output/OpenExternally.h"
#include "output/TestOutputs.h"
#include "output/TestPicture.h"
#include "output/UnattendedExport.h"
#include "paint/ButtonChips.h"
#include "paint/CardPainter.h"
#include "paint/Fonts.h"
#include "paint/Logo.h"
#include "paint/Palette.h"
#include "records/Comparison.h"
#include "records/DataFolder.h"
#include "records/LabelStore.h"
#include "records/Settings.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"
#include "records/UserNotices.h"
#include "ui/HistoryPanel.h"
#include "ui/LabelEditor.h"
#include "ui/NotesEditor.h"
#include "ui/WindowLayout.h"

#include <iostream>

namespace kw
{

namespace
{
    double nowHiRes()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    juce::String fromUtf8 (const std::string& s)
    {
        return juce::String::fromUTF8 (s.c_str(), (int) s.size());
    }

    constexpr int headerHeight = 104;
    constexpr int footerHeight = 30;
} // namespace

//==================================================================================================
// Start-up

LaunchOptions MainComponent::withDataFolder (const LaunchOptions& o)
{
    // The data folder must be set before the history, labels or settings are first touched.
    setDataFolderOverride (o.dataPath);
    return o;
}

MainComponent::MainComponent (const LaunchOptions& launchOptions)
    : options (withDataFolder (launchOptions))
    , backend (options.demoMode || options.playFile != juce::File() ? nullptr : std::make_unique<JuceMidiBackend>())
    , devices (queue, backend.get())
    , beforeAfter (beforeAfterHooks())
    , soundSwitch (clickPlayer, Settings::shared())
{
    Fonts::installAsDefault();
    startTime = nowHiRes();
    logo = Logo::image();

    linkFlow = std::make_unique<LinkFlow> (options.serverUrl, linkFlowHooks(), this);

    SessionHost host;
    devices.connectTo (host);
    host.liveEvent = [this] (const MidiEvent& e)
    {
        if (auto* link = linkFlow->getLiveClient())
            link->queueEvent (e.source, e.time, e.status, e.data1, e.data2);
    };
    devices.onScanned = [this] (const std::vector<std::string>& names)
    {
        juce::StringArray list;
        for (auto& n : names)
            list.add (fromUtf8 (n));
        linkFlow->setDevices (list);
    };
    session.setHost (std::move (host));

    buildWidgets();

    current.notes = options.notesText.toStdString();
    if (options.compareFile != juce::File())
        beforeAfter.loadCompareFile (options.compareFile);
    startSound();

    startInputs();

    setSize (options.windowWidth >= 720 ? options.windowWidth : 1360,
             options.windowHeight >= 520 ? options.windowHeight : 880);

    startTimer (1000 / 30);
    postStartActions();
}

void MainComponent::buildWidgets()
{
    const auto& palette = Palette::get();

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    content.addChildComponent (buttonsView);
    addAndMakeVisible (footer);

    styleButton (resetAllButton, false);
    resetAllButton.setTooltip ("Start a fresh test. The one on screen is kept in History.");
    resetAllButton.onClick = [this]
    { resetAllClicked(); };
    addAndMakeVisible (resetAllButton);

    controllerLabel.setFont (Fonts::ui (13.0f));
    controllerLabel.setColour (juce::Label::textColourId, palette.dim);
    controllerLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (controllerLabel);

    makeModelEditor.setFont (Fonts::ui (14.0f));
    makeModelEditor.setColour (juce::TextEditor::backgroundColourId, palette.well);
    makeModelEditor.setColour (juce::TextEditor::textColourId, palette.text);
    makeModelEditor.setColour (juce::TextEditor::outlineColourId, palette.edge);
    makeModelEditor.setColour (juce::TextEditor::focusedOutlineColourId, palette.accent);
    makeModelEditor.setIndents (8, 6);
    makeModelEditor.setTooltip ("The controller's make and model, as you'd write it in a listing. Shown on the picture and report.");
    makeModelEditor.setText (options.controllerText, false);
    makeModelEditor.onReturnKey = [this]
    { makeModelEditor.giveAwayKeyboardFocus(); };
    makeModelEditor.setTextToShowWhenEmpty ("Make and model", palette.faint);
    addAndMakeVisible (makeModelEditor);

    struct ToolbarButton
    {
        juce::TextButton& button;
        const char* tooltip;
        std::function<void()> onClick;
    };
    const auto reportLinkTip = linkFlow->toolbarTooltip();
    ToolbarButton toolbar[] = {
        { notesButton, "Notes for the picture and report: serial number, what you cleaned or replaced, condition", [this]
          { openNotesEditor(); } },
        { savePictureButton, "Save the whole test as one picture (PNG), for a listing, a message or your records", [this]
          { savePicture(); } },
        { copyPictureButton, "Copy that picture, ready to paste into a message, email or document", [this]
          { copyPicture(); } },
        { printButton, "Open a printable report in your browser: print it, or save it as a PDF from there", [this]
          { printReport(); } },
        { reportLinkButton, nullptr, [this]
          { reportLinkClicked(); } },
        { beforeAfterButton, "Compare with an earlier test: before and after cleaning or a repair", [this]
          { openComparisonMenu(); } },
        { historyButton, "Every test you've done, saved as you go", [this]
          { showHistory (overlay == nullptr); } },
        { soundButton, "Click when a fault turns up, so you can watch the knob instead of the screen", [this]
          { toggleSound(); } },
    };
    for (auto& t : toolbar)
    {
        styleButton (t.button, false);
        t.button.setTooltip (t.tooltip != nullptr ? juce::String (t.tooltip) : reportLinkTip);
        t.button.onClick = t.onClick;
        addAndMakeVisible (t.button);
    }

    styleButton (finishButton, true);
    finishButton.onClick = [this]
    { finishReportLink(); };
    cancelButton.onClick = [this]
    { cancelReportLink(); };
    openButton.onClick = [this]
    { openReportUrl(); };
    copyLinkButton.onClick = [this]
    { copyReportLink(); };
    closeButton.onClick = [this]
    { closeLinkBanner(); };
    stopComparingButton.onClick = [this]
    { stopComparing(); };
    for (auto* b : { &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        styleButton (*b, false);
    for (auto* b : { &finishButton, &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        addChildComponent (*b);
}

void MainComponent::startSound()
{
    if (soundSwitch.startFromSetting())
        soundButton.setButtonText (soundSwitch.buttonText());
}

BeforeAfter::Hooks MainComponent::beforeAfterHooks()
{
    BeforeAfter::Hooks h;
    h.hasContent = [this]
    { return hasContent(); };
    h.makeTestRecord = [this]
    { return makeRecord(); };
    h.saveTest = [this] (TestRecord& record)
    {
        const bool saved = history.saveTest (record);
        if (saved)
            current.id = record.id;
        return saved;
    };
    h.resetTestWithoutSaving = [this]
    { resetTest (false); };
    h.showNotice = [this] (const juce::String& text, juce::Colour colour)
    { showNotice (text, colour); };
    h.layout = [this]
    {
        resized();
        repaint();
    };
    h.openHistory = [this]
    { showHistory (true); };
    h.closeHistory = [this]
    { showHistory (false); };
    return h;
}

void MainComponent::startInputs()
{
    if (options.demoMode)
    {
        const int index = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
        demo = std::make_unique<DemoSource> (queue, index);
        demo->startThread();

        std::vector<std::string> values;
        for (const auto& v : options.demoLabels)
            values.push_back (v.toStdString());
        for (const auto& [id, name] : DemoSource::parseLabels (values))
            setLabel (DeviceList::demoName, id, name);
        return;
    }

    if (options.playFile != juce::File())
    {
        auto file = SmfReader::load (options.playFile);
        if (! file.notice.empty())
            status.showNotice (file.notice, Palette::get().bad.getARGB(), nowHiRes());
        if (! file.ok)
        {
            // Nothing will be heard: an unattended run says so and exits with a failure.
            playFailed = true;
            runErrors.addIfNotAlreadyThere (juce::String::fromUTF8 (file.notice.c_str()));
            if (isUnattended())
                std::cerr << file.notice << std::endl;
        }
        if (file.ok)
        {
            const int index = devices.addSimulated (FilePlayer::identifierFor (options.playFile),
                                                    SmfReader::inputNameFor (options.playFile));
            player = std::make_unique<FilePlayer> (queue, index, std::move (file.events));
            player->startThread();
        }
        return;
    }

    JuceMidiBackend::silenceAlsaErrors();
    devices.watchDeviceChanges();
    devices.rescanInputs();
    if (auto* juceBackend = dynamic_cast<JuceMidiBackend*> (backend.get()))
        juceBackend->startWatching();
}

void MainComponent::postStartActions()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    if (options.showPanel == "history")
        juce::MessageManager::callAsync ([safe]
                                         {
            if (safe != nullptr)
                safe->showHistory (true); });
    if (options.startLink)
        juce::MessageManager::callAsync ([safe]
                                         {
            // Saves and resets the test on screen, then starts without the dialog.
            if (safe != nullptr)
                safe->linkFlow->startAtLaunch(); });
}

MainComponent::~MainComponent()
{
    stopTimer();
    autosave (true);
    linkFlow.reset(); // stops the report-link worker
    if (demo != nullptr)
        demo->stopThread (2000);
    demo = nullptr;
    player = nullptr;
    overlay = nullptr;
    devices.closeAll();
    deleteAllCards();
}

//==================================================================================================
// Operations for the other features

void MainComponent::styleButton (juce::TextButton& button, bool emphasised)
{
    const auto& palette = Palette::get();
    const juce::Colour dark (0xff0b1a2e);
    button.setColour (juce::TextButton::buttonColourId, emphasised ? palette.accent : palette.card);
    button.setColour (juce::TextButton::buttonOnColourId, palette.accent);
    button.setColour (juce::TextButton::textColourOffId, emphasised ? dark : palette.text);
    button.setColour (juce::TextButton::textColourOnId, dark);
    button.setColour (juce::ComboBox::outlineColourId, palette.edge);
}

void MainComponent::showNotice (const juce::String& text, juce::Colour colour)
{
    status.showNotice (text.toStdString(), colour.getARGB(), nowHiRes());
    updateStatus (nowHiRes());
    repaintHeader();
}

bool MainComponent::hasContent() const
{
    return ! buttonList.empty() || ! cards.empty();
}

void MainComponent::resetTest (bool saveFirst)
{
    if (saveFirst)
        autosave (true);

    deleteAllCards();
    session.resetAll();
    buttonList.clear();
    buttonsView.setRecords ({});
    lastFollowed.reset();

    current = TestRecord{};
    autosaveRule.reset();

    layoutCards();
    repaint();
}

void MainComponent::showHistory (bool open)
{
    if (open)
    {
        autosave (true);
        HistoryPanel::Actions actions;
        juce::Component::SafePointer<MainComponent> safe (this);
        actions.openReport = [safe] (const TestRecord& record)
        {
            if (safe != nullptr)
                safe->openReportOf (record);
        };
        actions.openPicture = [safe] (const TestRecord& record)
        {
            if (safe != nullptr)
                safe->openPictureOf (record);
        };
        actions.compare = [safe] (const TestRecord& record)
        {
            if (safe != nullptr)
                safe->beforeAfter.compareWith (record);
        };
        actions.openFolder = [safe]
        {
            if (safe != nullptr)
                openExternally (safe->history.historyFolder());
        };
        actions.close = [safe]
        {
            if (safe != nullptr)
                safe->showHistory (false);
        };
        overlay = std::make_unique<HistoryPanel> (history, current.id, std::move (actions));
        addAndMakeVisible (*overlay);
        historyButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        overlay = nullptr;
        historyButton.setToggleState (false, juce::dontSendNotification);
    }
    resized();
    repaint();
}

SnapshotInputs MainComponent::snapshotInputs() const
{
    SnapshotInputs in;
    in.current = current;
    in.buttonList = buttonList;
    in.makeAndModel = makeModelEditor.getText().toStdString();
    for (const auto& entry : devices.getEntries())
        in.devices.push_back ({ entry.name, entry.heard });
    in.connectedNames = devices.connectedNames();
    in.demo = options.demoMode;
    in.beforeId = beforeAfter.beforeId();
    in.nowMs = juce::Time::currentTimeMillis();
    in.hasCard = [this] (const ControlKey& key)
    { return cards.count (key) > 0; };
    return in;
}

void MainComponent::autosave (bool force)
{
    if (! autosaveRule.isSaveDue (force, hasContent(), changeFingerprint (session, snapshotInputs()), nowHiRes()))
        return;
    auto record = makeRecord();
    saveRecord (record);
}

void MainComponent::saveRecord (TestRecord& record)
{
    juce::String error;
    if (history.saveTest (record, &error))
    {
        current.id = record.id;
        if (saveError.isNotEmpty())
            showNotice ("The test is saved again.", Palette::get().good);
        saveError.clear();
        return;
    }

    // The previous save is kept on disk; the next autosave tries again, changed or not.
    autosaveRule.reset();
    if (error != saveError)
    {
        showNotice (error + " Trying again at the next autosave.", Palette::get().bad);
        if (isUnattended())
            std::cerr << error << std::endl;
    }
    saveError = error;
}

bool MainComponent::isUnattended() const
{
    return options.exportFolder != juce::File() || options.snapshotFile != juce::File();
}

void MainComponent::showUserNotices()
{
    // Messages from the stores (a damaged file kept aside, a label that could not be saved).
    for (const auto& text : UserNotices::take())
    {
        showNotice (text, Palette::get().bad);
        if (isUnattended())
            std::cerr << text << std::endl;
    }
}

TestRecord MainComponent::makeRecord() const
{
    return makeTestRecord (session, snapshotInputs());
}

//==================================================================================================
// The main loop

void MainComponent::timerCallback()
{
    tick (nowHiRes());
}

void MainComponent::tick (double nowMs)
{
    ++tickCount;

    if (! options.demoMode && tickCount % 60 == 0)
        devices.retryBlocked();

    // While an unattended run waits for the report link to finish, later readings stay queued:
    // the site never gets them, so the exported test is made from the readings it did get.
    if (! waitingForLinkToFinish)
        drainQueue();
    syncCards (nowMs);
    refreshButtons();
    updateActivity (nowMs);
    highlightCards (nowMs);
    updateStatus (nowMs);
    updateToolbar();

    if (tickCount % 30 == 0)
        autosave (false);

    showUserNotices();

    runUnattendedChecks (nowMs);
}

void MainComponent::drainQueue()
{
    if (session.drain (queue) && clickPlayer.isEnabled())
        clickPlayer.requestClick();
}

void MainComponent::syncCards (double nowMs)
{
    bool changed = false;

    for (const auto& [key, entry] : session.controls())
    {
        const auto found = cards.find (key);
        const bool hasCard = found != cards.end();
        const bool shown = session.isShown (key, entry, hasCard);

        if (shown && ! hasCard)
        {
            createCard (key);
            changed = true;
        }
        else if (! shown && hasCard)
        {
            cards.erase (found);
            changed = true;
        }
    }

    if (changed)
    {
        layoutCards();
        repaint();
    }

    followMovingControl (nowMs);
}

void MainComponent::followMovingControl (double nowMs)
{
    const ControlKey* latestKey = nullptr;
    double latestTime = 0.0;

    for (const auto& [key, card] : cards)
    {
        const auto* test = session.findControl (key);
        if (test == nullptr || test->count() <= 0)
            continue;
        if (latestKey == nullptr || test->lastTime() > latestTime)
        {
            latestKey = &key;
            latestTime = test->lastTime();
        }
    }

    if (latestKey == nullptr || (lastFollowed.has_value() && *lastFollowed == *latestKey) || nowMs - latestTime >= 500.0)
        return;

    lastFollowed = *latestKey;
    const auto cardBounds = cards[*latestKey]->getBounds();
    if (! viewport.getViewArea().contains (cardBounds))
        viewport.setViewPosition (0, juce::jmax (0, cardBounds.getY() - 12));
}

void MainComponent::refreshButtons()
{
    auto newest = buildButtonList (session);

    const auto sameShown = [] (const ButtonRecord& a, const ButtonRecord& b)
    {
        return a.device == b.device && a.channel == b.channel && a.number == b.number && a.note == b.note
               && a.status == b.status;
    };
    const bool sameLength = newest.size() == buttonList.size();
    bool same = sameLength;
    for (size_t i = 0; same && i < newest.size(); ++i)
        same = sameShown (newest[i], buttonList[i]);

    buttonList = std::move (newest);
    if (same)
        return;

    buttonsView.setRecords (buttonList);
    if (! sameLength)
    {
        layoutCards();
        repaint();
    }
    buttonsView.repaint();
}

void MainComponent::updateActivity (double nowMs)
{
    const auto& untested = session.untested();
    std::uint32_t mask = (std::uint32_t) juce::jmin ((int) untested.size(), 127) << 24;
    for (size_t i = 0; i < untested.size() && i < 24; ++i)
        if (nowMs - untested[i].lastHeard < 800.0)
            mask |= 1u << i;

    if (mask != activityMask)
    {
        activityMask = mask;
        repaintHeader();
    }
}

void MainComponent::highlightCards (double nowMs)
{
    for (auto& [key, card] : cards)
    {
        const auto* test = session.findControl (key);
        if (test == nullptr)
            continue;
        const double age = nowMs - test->lastTime();
        const bool active = test->count() > 0 && age < 1500.0;
        if (active != card->active || (test->count() > 0 && age < 11000.0))
        {
            card->active = active;
            card->repaint();
        }
    }
}

void MainComponent::updateStatus (double nowMs)
{
    std::vector<Verdict> verdicts;
    verdicts.reserve (cards.size());
    for (const auto& [key, card] : cards)
        if (const auto* test = session.findControl (key))
            verdicts.push_back (verdictOf (*test));

    const auto& palette = Palette::get();
    const StatusColours colours{ palette.good.getARGB(), palette.warn.getARGB(), palette.bad.getARGB() };
    const auto oldColour = statusColour;

    if (! status.update (devices, StatusCounts::from (verdicts, buttonList), nowMs, colours))
        return;

    statusText = fromUtf8 (status.text());
    statusColour = juce::Colour (status.colour());
    countsText = fromUtf8 (status.counts());
    repaintHeader();

    // The empty state's title follows the status colour.
    if (! hasContent() && statusColour != oldColour)
        repaint (viewport.getBounds());
}

void MainComponent::updateToolbar()
{
    const bool anything = hasContent();
    for (auto* b : { &savePictureButton, &copyPictureButton, &printButton })
        if (b->isEnabled() != anything)
            b->setEnabled (anything);

    const juce::String notesText = current.notes.empty() ? "Notes" : juce::String::fromUTF8 ("Notes \xe2\x9c\x93");
    if (notesButton.getButtonText() != notesText)
        notesButton.setButtonText (notesText);

    const int linkState = getLinkState();
    const bool linkRunning = linkState >= 1 && linkState <= 3;
    const juce::String linkText = linkRunning ? "Finish report" : "Report link";
    if (reportLinkButton.getButtonText() != linkText)
    {
        reportLinkButton.setButtonText (linkText);
        styleButton (reportLinkButton, linkRunning);
    }
    const bool linkEnabled = ! (linkState == 1 || linkState == 3);
    if (reportLinkButton.isEnabled() != linkEnabled)
        reportLinkButton.setEnabled (linkEnabled);

    beforeAfterButton.setToggleState (beforeAfter.isComparing(), juce::dontSendNotification);

    const auto names = fromUtf8 (devices.connectedNames());
    const auto placeholder = names.isNotEmpty() ? names : juce::String ("Make and model");
    if (makeModelEditor.getTextToShowWhenEmpty() != placeholder)
        makeModelEditor.setTextToShowWhenEmpty (placeholder, Palette::get().faint);
}

void MainComponent::runUnattendedChecks (double nowMs)
{
    UnattendedRun::State s;
    s.hasExport = options.exportFolder != juce::File();
    s.exportDone = exportDone;
    s.hasSnapshot = options.snapshotFile != juce::File();
    s.snapshotDone = snapshotDone;
    s.startLink = options.startLink;
    s.linkState = getLinkState();
    s.linkWorkerExists = linkFlow->getClient() != nullptr;
    s.afterSeconds = options.afterSeconds;
    s.elapsedMs = nowMs - startTime;

    switch (UnattendedRun::next (s))
    {
        case UnattendedRun::Action::exportNow:
            runExport();
            break;
        case UnattendedRun::Action::finishLink:
            waitingForLinkToFinish = true;
            linkFlow->finishLink();
            break;
        case UnattendedRun::Action::snapshot:
            takeSnapshot();
            break;
        case UnattendedRun::Action::none:
            break;
    }
}

//==================================================================================================
// Cards

ControlRecord MainComponent::cardRecord (const ControlKey& key) const
{
    const auto* test = session.findControl (key);
    if (test == nullptr)
        return {};
    const auto device = devices.deviceName (key.device);
    auto record = makeControlRecord (key, *test, false, device, labelFor (device, controlId (key)), nowHiRes());
    beforeAfter.markCard (record);
    return record;
}

void MainComponent::createCard (const ControlKey& key)
{
    auto card = std::make_unique<ControlCard> (
        [this, key]
        { return cardRecord (key); },
        [this, key]
        {
            if (session.findControl (key) != nullptr)
                session.resetControl (key);
        },
        [this, key]
        { openLabelEditor (key); });
    content.addAndMakeVisible (*card);
    cards[key] = std::move (card);
}

void MainComponent::deleteAllCards()
{
    cards.clear();
}

ControlCard* MainComponent::findCard (const ControlKey& key) const
{
    const auto found = cards.find (key);
    return found == cards.end() ? nullptr : found->second.get();
}

//==================================================================================================
// Unattended run

void MainComponent::runExport()
{
    exportDone = true;
    UnattendedExport::Request request;
    request.record = saveLiveRecord();
    request.comparingWith = comparingWith();
    request.logo = logo;
    request.linkMessage = linkFlow->getMessage();
    request.folder = options.exportFolder;
    request.copyToClipboard = options.copyToClipboard;
    if (auto* peer = getPeer())
        request.nativeWindowHandle = peer->getNativeHandle();
    request.testRan = ! playFailed;
    request.errors = runErrors;
    if (saveError.isNotEmpty())
        request.errors.add (saveError);
    const auto outcome = UnattendedExport::runExport (request);

    // Scripts read the exit status: a test that could not be played or saved is a failure.
    if (! request.errors.isEmpty() || ! outcome.resultWritten)
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue (1);

    if (options.snapshotFile != juce::File())
        takeSnapshot();
    else
        requestQuit();
}

juce::Image MainComponent::makeSnapshot()
{
    return createComponentSnapshot (getLocalBounds(), true, 1.0f);
}

void MainComponent::takeSnapshot()
{
    snapshotDone = true;
    const auto image = makeSnapshot();
    const auto file = options.snapshotFile;
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    {
        juce::FileOutputStream out (file, 32768);
        if (out.openedOk())
        {
            juce::PNGImageFormat png;
            png.writeImageToStream (image, out);
        }
    }
    requestQuit();
}

void MainComponent::requestQuit()
{
    if (onQuitRequested)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==================================================================================================
// Toolbar and banner handlers

void MainComponent::resetAllClicked()
{
    // While a report-link test runs, its flow asks before resetting.
    linkFlow->resetPressed();
}

void MainComponent::openNotesEditor()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    NotesEditor::launch (this, fromUtf8 (current.notes), [safe] (const juce::String& text)
                         {
        if (safe == nullptr)
            return;
        safe->current.notes = text.trim().toStdString();
        safe->updateToolbar();
        safe->autosave (true); });
}

void MainComponent::toggleSound()
{
    const auto notice = soundSwitch.toggle();
    soundButton.setButtonText (soundSwitch.buttonText());
    if (notice.text.isNotEmpty())
        showNotice (notice.text, notice.colour);
}
TestRecord MainComponent::saveLiveRecord()
{
    auto record = makeRecord();
    saveRecord (record);
    return record;
}

const TestRecord* MainComponent::comparingWith() const
{
    return beforeAfter.isComparing() ? &beforeAfter.getBefore() : nullptr;
}

void MainComponent::showNoticeOf (const Notice& notice)
{
    if (! notice.isEmpty())
        showNotice (notice.text, notice.colour);
}

void MainComponent::savePicture()
{
    const auto record = saveLiveRecord();
    juce::Component::SafePointer<MainComponent> safe (this);
    pictureActions.savePicture (record, comparingWith(), logo, [safe] (const Notice& notice)
                                {
        if (safe != nullptr)
            safe->showNoticeOf (notice); });
}

void MainComponent::copyPicture()
{
    const auto record = saveLiveRecord();
    showNoticeOf (PictureActions::copyPicture (record, comparingWith(), logo, getTopLevelComponent()));
}

void MainComponent::printReport()
{
    const auto record = saveLiveRecord();
    showNoticeOf (TestOutputs::writeReport (record, history, logo, comparingWith(), current.id));
}

void MainComponent::openReportOf (const TestRecord& record)
{
    showNoticeOf (TestOutputs::writeReport (record, history, logo, comparingWith(), current.id));
}

void MainComponent::openPictureOf (const TestRecord& record)
{
    showNoticeOf (TestOutputs::openPictureOf (record, history, logo));
}

void MainComponent::reportLinkClicked()
{
    linkFlow->toolbarPressed();
}
void MainComponent::openComparisonMenu()
{
    beforeAfter.showMenu (beforeAfterButton);
}
void MainComponent::finishReportLink()
{
    linkFlow->finishLink();
}
void MainComponent::cancelReportLink()
{
    linkFlow->cancelLink();
}
void MainComponent::openReportUrl()
{
    linkFlow->openReport();
}
void MainComponent::stopComparing()
{
    beforeAfter.stopComparing();
}

void MainComponent::openLabelEditor (const ControlKey& key)
{
    const auto device = devices.deviceName (key.device);
    const auto id = controlId (key);
    juce::Component::SafePointer<MainComponent> safe (this);
    LabelEditor::launch (this, fromUtf8 (controlTitle (key)), fromUtf8 (labelFor (device, id)),
                         [safe, device, id] (const juce::String& text)
                         {
                             if (safe == nullptr)
                                 return;
                             setLabel (device, id, text.toStdString());
                             for (auto& [k, card] : safe->cards)
                                 card->repaint();
                             safe->autosave (true);
                         });
}
void MainComponent::paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> area)
{
    const int left = finishButton.isVisible() ? finishButton.getX() : openButton.isVisible() ? openButton.getX()
                                                                                             : -1;
    linkFlow->paintLinkBanner (g, area, left);
}

LinkFlow::Hooks MainComponent::linkFlowHooks()
{
    LinkFlow::Hooks h;
    h.resetTest = [this] (bool saveFirst)
    { resetTest (saveFirst); };
    h.showNotice = [this] (const juce::String& text, bool good)
    { showNotice (text, good ? Palette::get().good : Palette::get().bad); };
    h.layoutChanged = [this]
    {
        updateToolbar();
        resized();
        repaint();
    };
    h.repaintBanner = [this]
    { repaint (linkBanner); };
    h.setTestCode = [this] (const juce::String& code)
    { current.testCode = code.toStdString(); };
    h.setReportUrl = [this] (const juce::String& url)
    { current.reportUrl = url.toStdString(); };
    h.getTestCode = [this]
    { return fromUtf8 (current.testCode); };
    h.autosaveNow = [this]
    { autosave (true); };
    h.deviceNames = [this]
    {
        juce::StringArray names;
        for (auto& n : devices.allNames())
            names.add (fromUtf8 (n));
        return names;
    };
    h.openUrl = [] (const juce::String& url)
    { openExternally (juce::URL (url)); };
    return h;
}
void MainComponent::paintCompareBanner (juce::Graphics& g, juce::Rectangle<int> area)
{
    beforeAfter.paintBanner (g, area, stopComparingButton.getX());
}

void MainComponent::copyReportLink()
{
    linkFlow->copyLink();
}

void MainComponent::closeLinkBanner()
{
    linkFlow->closeFinished();
}

//==================================================================================================
// Layout and painting

std::vector<juce::Component*> MainComponent::toolbarComponents()
{
    return { &controllerLabel, &makeModelEditor, &notesButton, &savePictureButton, &copyPictureButton,
             &printButton, &reportLinkButton, &beforeAfterButton, &historyButton, &soundButton };
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    resetAllButton.setBounds (w - 128, 16, 110, 30);

    const auto toolbar = WindowLayout::layoutToolbar (w, toolbarTop);
    const auto items = toolbarComponents();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds (toolbar.items[i]);
    toolbarHeight = toolbar.height;

    int y = toolbarTop + toolbarHeight + 1;
    layoutBanners (y);

    const juce::Rectangle<int> cardArea (0, y, w, juce::jmax (0, h - y - footerHeight));
    viewport.setBounds (cardArea);
    if (overlay != nullptr)
        overlay->setBounds (cardArea);
    footer.setBounds (0, h - footerHeight, w, footerHeight);

    layoutCards();
}

void MainComponent::layoutBanners (int& y)
{
    const int w = getWidth();

    const int linkState = getLinkState();
    const bool running = linkState >= 1 && linkState <= 3;
    const bool finished = linkState == 4;
    if (linkState != 0)
    {
        linkBanner = { 0, y, w, 72 };
        y += 72;
    }
    else
        linkBanner = {};

    const int c = linkBanner.getY() + linkBanner.getHeight() / 2 - 17;
    cancelButton.setBounds (w - 112, c, 84, 34);
    finishButton.setBounds (cancelButton.getX() - 204, c, 196, 34);
    closeButton.setBounds (w - 104, c, 76, 34);
    copyLinkButton.setBounds (closeButton.getX() - 104, c, 96, 34);
    openButton.setBounds (copyLinkButton.getX() - 84, c, 76, 34);
    cancelButton.setVisible (running);
    finishButton.setVisible (running);
    finishButton.setEnabled (linkState == 2);
    for (auto* b : { &closeButton, &copyLinkButton, &openButton })
        b->setVisible (finished);

    const bool comparing = beforeAfter.isComparing();
    if (comparing)
    {
        compareBanner = { 0, y, w, 44 };
        stopComparingButton.setBounds (w - 168, compareBanner.getY() + compareBanner.getHeight() / 2 - 14, 140, 28);
        y += 44;
    }
    else
        compareBanner = {};
    stopComparingButton.setVisible (comparing);
}

void MainComponent::layoutCards()
{
    const int available = viewport.getMaximumVisibleWidth();
    const int h = cardHeight (beforeAfter.isComparing());
    const int chips = buttonList.empty() ? 0 : buttonChipsHeight (buttonList, available - 24);
    const auto grid = WindowLayout::layoutCards (available, viewport.getMaximumVisibleHeight(), (int) cards.size(), h,
                                                 ! buttonList.empty(), chips);

    size_t i = 0;
    for (auto& [key, card] : cards)
        card->setBounds (grid.cards[i++]);

    buttonsView.setVisible (grid.buttonsVisible);
    buttonsView.setBounds (grid.buttons);
    content.setSize (grid.content.getWidth(), grid.content.getHeight());
}

void MainComponent::repaintHeader()
{
    repaint (0, 0, getWidth(), headerHeight);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const int w = getWidth();
    const double nowMs = nowHiRes();

    g.fillAll (palette.background);
    g.setColour (palette.panel);
    g.fillRect (0, 0, w, toolbarTop + toolbarHeight);
    g.setColour (palette.edge);
    g.drawHorizontalLine (toolbarTop + toolbarHeight, 0.0f, (float) w);
    g.setColour (palette.edge.withMultipliedAlpha (0.5f));
    g.drawHorizontalLine (headerHeight, 18.0f, (float) (w - 18));

    int r = resetAllButton.getX() - 16;

    if (logo.isValid())
        g.drawImageWithin (logo, 18, 12, 30, 30, juce::RectanglePlacement::centred);

    g.setColour (palette.text);
    g.setFont (Fonts::ui (24.0f, true));
    g.drawText ("Knobwright", juce::Rectangle<int> (58, 12, 400, 30), juce::Justification::centredLeft, true);

    g.setColour (statusColour);
    g.fillEllipse (18.0f, 52.0f, 10.0f, 10.0f);
    g.setFont (Fonts::ui (15.0f, true));
    g.drawText (statusText, juce::Rectangle<int> (36, 46, r - 36, 22), juce::Justification::centredLeft, true);

    r = paintUntestedLine (g, r, nowMs);

    g.setColour (palette.dim);
    g.setFont (Fonts::ui (14.0f));
    g.drawText ("Sweep every knob and fader slowly from end to end and back a few times, then let go. Press every button, pad and key.",
                juce::Rectangle<int> (18, 74, r - 18, 20), juce::Justification::centredLeft, true);

    g.setFont (Fonts::ui (13.0f));
    g.drawText (countsText, juce::Rectangle<int> (w - 620, 60, 602, 20), juce::Justification::centredRight, true);

    if (! linkBanner.isEmpty())
        paintLinkBanner (g, linkBanner);
    if (! compareBanner.isEmpty())
        paintCompareBanner (g, compareBanner);

    if (! hasContent() && overlay == nullptr)
    {
        const auto area = viewport.getBounds();
        const int e = juce::jmax (0, area.getHeight() - 80);
        const bool waiting = statusColour == palette.bad || statusColour == palette.warn;
        g.setColour (palette.text);
        g.setFont (Fonts::ui (22.0f, true));
        g.drawText (waiting ? "Waiting for a MIDI controller" : "Move a knob or fader on your controller",
                    juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), e), juce::Justification::centred, true);
        g.setColour (palette.dim);
        g.setFont (Fonts::ui (14.0f));
        g.drawText ("Each knob, fader and encoder gets its own card here as soon as it moves. Buttons, pads and keys are listed under the cards.",
                    juce::Rectangle<int> (area.getX(), area.getY() + 40, area.getWidth(), e), juce::Justification::centred, true);
    }
}

int MainComponent::paintUntestedLine (juce::Graphics& g, int right, double nowMs)
{
    const auto& untested = session.untested();
    if (untested.empty())
        return right;

    const auto& palette = Palette::get();
    const auto plain = Fonts::ui (13.0f), bold = Fonts::ui (13.0f, true);
    const juce::String label ("Heard but not tested:");
    const float limit = (float) getWidth() * 0.55f;
    const float labelWidth = plain.getStringWidthFloat (label);
    float e = labelWidth;

    size_t taken = 0;
    for (; taken < untested.size(); ++taken)
    {
        const float f = e + 26.0f + bold.getStringWidthFloat (fromUtf8 (untested[taken].name));
        if (taken > 0 && f > limit)
            break;
        e = f;
    }

    juce::String more;
    if (taken < untested.size())
    {
        more = "+" + juce::String ((int) (untested.size() - taken)) + " more";
        e += plain.getStringWidthFloat (more) + 14.0f;
    }

    float x = (float) getWidth() - 18.0f - e;
    right = juce::jmin (right, (int) x - 24);

    g.setColour (palette.dim);
    g.setFont (plain);
    g.drawText (label, juce::Rectangle<float> (x, 80.0f, labelWidth + 2.0f, 20.0f), juce::Justification::centredLeft, false);
    x += labelWidth;

    for (size_t i = 0; i < taken; ++i)
    {
        const auto name = fromUtf8 (untested[i].name);
        const bool lit = nowMs - untested[i].lastHeard < 800.0;
        x += 14.0f;
        g.setColour (lit ? palette.warn : palette.faint);
        g.fillEllipse (x, 86.5f, 7.0f, 7.0f);
        x += 12.0f;
        const float nameWidth = bold.getStringWidthFloat (name);
        g.setColour (lit ? palette.text : palette.dim);
        g.setFont (bold);
        g.drawText (name, juce::Rectangle<float> (x, 80.0f, nameWidth + 2.0f, 20.0f), juce::Justification::centredLeft, false);
        x += nameWidth;
    }

    if (more.isNotEmpty())
    {
        g.setColour (palette.dim);
        g.setFont (plain);
        g.drawText (more, juce::Rectangle<float> (x + 14.0f, 80.0f, plain.getStringWidthFloat (more) + 2.0f, 20.0f),
                    juce::Justification::centredLeft, false);
    }
    return right;
}

} // namespace kw
