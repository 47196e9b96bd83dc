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
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/Comparison.h"
#include "records/DataFolder.h"
#include "records/LabelStore.h"
#include "records/Settings.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"
#include "ui/HistoryPanel.h"
#include "ui/LabelEditor.h"
#include "ui/NotesEditor.h"
#include "ui/WindowLayout.h"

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
    WindowLookAndFeel::install();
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
    viewport.addMouseListener (this, true);

    content.addChildComponent (buttonsView);
    addAndMakeVisible (footer);

    addChildComponent (buttonsSummary);
    buttonsSummary.onShow = [this]
    {
        userActedOnCards (nowHiRes());
        viewport.setViewPosition (0, juce::jmax (0, buttonsView.getY() - 12));
    };

    styleButton (tryDemoButton, true);
    tryDemoButton.setTooltip ("Start a simulated controller with known faults, to see how a test goes");
    tryDemoButton.onClick = [this]
    { startDemo(); };
    addChildComponent (tryDemoButton);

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
        Shortcuts::Command command;
        std::function<void()> onClick;
    };
    using Command = Shortcuts::Command;
    const auto reportLinkTip = linkFlow->toolbarTooltip();
    ToolbarButton toolbar[] = {
        { notesButton, "Notes for the picture and report: serial number, what you cleaned or replaced, condition", Command::notes, [this]
          { openNotesEditor(); } },
        { savePictureButton, "Save the whole test as one picture (PNG), for a listing, a message or your records", Command::savePicture, [this]
          { savePicture(); } },
        { copyPictureButton, "Copy that picture, ready to paste into a message, email or document", Command::copyPicture, [this]
          { copyPicture(); } },
        { printButton, "Open a printable report in your browser: print it, or save it as a PDF from there", Command::print, [this]
          { printReport(); } },
        { reportLinkButton, nullptr, Command::reportLink, [this]
          { reportLinkClicked(); } },
        { beforeAfterButton, "Compare with an earlier test: before and after cleaning or a repair", Command::beforeAfter, [this]
          { openComparisonMenu(); } },
        { historyButton, "Every test you've done, saved as you go", Command::history, [this]
          { showHistory (overlay == nullptr); } },
        { soundButton, "Click when a fault turns up, so you can watch the knob instead of the screen", Command::sound, [this]
          { toggleSound(); } },
    };
    for (auto& t : toolbar)
    {
        styleButton (t.button, false);
        t.button.setTooltip (Shortcuts::tooltipWith (t.tooltip != nullptr ? juce::String (t.tooltip) : reportLinkTip, t.command));
        t.button.onClick = t.onClick;
        addAndMakeVisible (t.button);
    }
    setWantsKeyboardFocus (true);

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
    if (keyHost != nullptr)
        keyHost->removeKeyListener (this);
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

void MainComponent::startDemo()
{
    if (demo != nullptr)
        return;
    const int index = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
    demo = std::make_unique<DemoSource> (queue, index);
    demo->startThread();
    updateStatus (nowHiRes());
    resized();
    repaint();
}

juce::StringArray MainComponent::visibleInputNames() const
{
    juce::StringArray names;
    for (const auto& entry : devices.getEntries())
        if (entry.present)
            names.addIfNotAlreadyThere (fromUtf8 (entry.name));
    return names;
}

void MainComponent::resetTest (bool saveFirst)
{
    if (saveFirst)
        autosave (true);

    deleteAllCards();
    session.resetAll();
    buttonList.clear();
    buttonsView.setRecords ({});
    buttonsSummary.setRecords ({});
    followRule.reset();

    current = TestRecord{};
    autosaveRule.reset();

    resized();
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
    in.demo = options.demoMode || demo != nullptr;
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
    if (history.saveTest (record))
        current.id = record.id;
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
    std::vector<FollowRule::Candidate> candidates;
    candidates.reserve (cards.size());
    for (const auto& [key, card] : cards)
        if (const auto* test = session.findControl (key))
            candidates.push_back ({ key, test->lastTime(), test->count() > 0 });

    const auto target = followRule.next (candidates, nowMs, [this] (const ControlKey& key)
                                         { return viewport.getViewArea().contains (cards[key]->getBounds()); });
    if (target.has_value())
        viewport.setViewPosition (0, juce::jmax (0, cards[*target]->getY() - 12));
}

bool MainComponent::handleShortcut (const juce::KeyPress& key)
{
    const auto command = Shortcuts::commandFor (key);
    if (! command.has_value())
        return false;

    if (*command == Shortcuts::Command::closeOverlay)
    {
        if (overlay == nullptr)
            return false;
        showHistory (false);
        return true;
    }

    juce::TextButton* button = nullptr;
    switch (*command)
    {
        case Shortcuts::Command::notes:
            button = &notesButton;
            break;
        case Shortcuts::Command::savePicture:
            button = &savePictureButton;
            break;
        case Shortcuts::Command::copyPicture:
            button = &copyPictureButton;
            break;
        case Shortcuts::Command::print:
            button = &printButton;
            break;
        case Shortcuts::Command::reportLink:
            button = &reportLinkButton;
            break;
        case Shortcuts::Command::beforeAfter:
            button = &beforeAfterButton;
            break;
        case Shortcuts::Command::history:
            button = &historyButton;
            break;
        case Shortcuts::Command::sound:
            button = &soundButton;
            break;
        case Shortcuts::Command::closeOverlay:
            break;
    }
    // A key does what a click on its button does, and nothing while the button is disabled.
    if (button == nullptr || ! button->isEnabled() || ! button->isVisible())
        return false;
    if (button->onClick)
        button->onClick();
    return true;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return handleShortcut (key);
}

void MainComponent::parentHierarchyChanged()
{
    // Keys reach the window when nothing inside it has the focus; listening there catches them
    // whichever part of the window they went to, after the focused editor had its say.
    auto* top = getTopLevelComponent();
    if (top == keyHost.getComponent())
        return;
    if (keyHost != nullptr)
        keyHost->removeKeyListener (this);
    keyHost = top != this ? top : nullptr;
    if (keyHost != nullptr)
        keyHost->addKeyListener (this);
}

bool MainComponent::isFromCardArea (const juce::MouseEvent& e) const
{
    return e.eventComponent == &viewport || viewport.isParentOf (e.eventComponent);
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isFromCardArea (e))
        userActedOnCards (nowHiRes());
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (isFromCardArea (e))
        userActedOnCards (nowHiRes());
}

void MainComponent::mouseMove (const juce::MouseEvent& e)
{
    if (isFromCardArea (e))
        userActedOnCards (nowHiRes());
}

void MainComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isFromCardArea (e))
        userActedOnCards (nowHiRes());
    else if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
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
    buttonsSummary.setRecords (buttonList);
    if (! sameLength)
    {
        // The summary bar comes and goes with the first and last button.
        if (buttonsSummary.isVisible() == buttonList.empty())
            resized();
        else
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
        const bool newReadings = test->count() != card->shownCount || test->lastTime() != card->shownLastTime;
        if (active != card->active || newReadings)
        {
            card->active = active;
            card->shownCount = test->count();
            card->shownLastTime = test->lastTime();
            card->repaint();
        }
        else if (test->count() > 0 && age < 11000.0)
        {
            // Only the trace moves on as time passes.
            card->repaintGraph();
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

    if (! status.update (devices, StatusCounts::from (verdicts, buttonList), nowMs, colours))
        return;

    statusText = fromUtf8 (status.text());
    statusColour = juce::Colour (status.colour());
    countsText = fromUtf8 (status.counts());

    // The whole test's result, from the same tally the saved test gets.
    if (hasContent())
    {
        TestRecord tallied;
        tallied.buttons = buttonList;
        for (const auto v : verdicts)
        {
            ControlRecord c;
            c.verdict = v;
            tallied.controls.push_back (std::move (c));
        }
        const auto outcome = outcomeOf (tallied);
        overallText = fromUtf8 (headlineOf (outcome));
        overallColour = outcome == Outcome::fault   ? palette.bad
                        : outcome == Outcome::minor ? palette.warn
                        : outcome == Outcome::ok    ? palette.good
                                                    : palette.accent;
    }
    else
        overallText = {};
    repaintHeader();

    // The empty state's title follows the status colour, and its list of inputs the status.
    if (! hasContent())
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
    // Starting a report-link test needs a controller to test; a running one can always finish.
    const bool anyInput = ! visibleInputNames().isEmpty();
    const bool linkEnabled = linkState == 2 || ((linkState == 0 || linkState == 4) && anyInput);
    if (reportLinkButton.isEnabled() != linkEnabled)
        reportLinkButton.setEnabled (linkEnabled);

    beforeAfterButton.setToggleState (beforeAfter.isComparing(), juce::dontSendNotification);

    // "Reset all" has nothing to clear in an empty window (while a report link runs it asks).
    const bool resettable = anything || linkRunning;
    if (resetAllButton.isEnabled() != resettable)
        resetAllButton.setEnabled (resettable);

    const bool offerDemo = ! anything && overlay == nullptr && demo == nullptr && player == nullptr;
    if (tryDemoButton.isVisible() != offerDemo)
    {
        tryDemoButton.setVisible (offerDemo);
        repaint (viewport.getBounds());
    }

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
    UnattendedExport::runExport (request);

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
    // The picture shows the window from its first row of cards, not wherever it followed to.
    viewport.setViewPosition (0, 0);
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
    if (history.saveTest (record))
        current.id = record.id;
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

    // The buttons, pads and keys are summed up above the cards, so they show without scrolling.
    const bool summary = ! buttonList.empty() && overlay == nullptr;
    buttonsSummary.setVisible (summary);
    if (summary)
    {
        buttonsSummary.setBounds (0, y, w, ButtonsSummaryBar::height);
        y += ButtonsSummaryBar::height;
    }

    const int footerHeight = FindingsLegendView::heightFor (w);
    const juce::Rectangle<int> cardArea (0, y, w, juce::jmax (0, h - y - footerHeight));
    tryDemoButton.setBounds (cardArea.getCentreX() - 70, cardArea.getY() + juce::jmax (0, cardArea.getHeight() - 80) / 2 + 92, 140, 32);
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

    const auto leftCentred = juce::Justification::centredLeft;
    const auto titleFont = Fonts::ui (24.0f, true);
    paint::drawTextIn (g, "Knobwright", titleFont, palette.text, { 58.0f, 12.0f, 400.0f, 30.0f }, leftCentred);

    // The whole test's result beside the title, in its outcome's colour.
    if (overallText.isNotEmpty())
    {
        const auto font = Fonts::ui (14.0f, true);
        const float x = 58.0f + std::ceil (paint::measuredWidth (titleFont, "Knobwright")) + 18.0f;
        const float room = (float) resetAllButton.getX() - 16.0f - x;
        const float width = juce::jmin (paint::measuredWidth (font, overallText) + 28.0f, room);
        if (width > 40.0f)
        {
            const juce::Rectangle<float> pill (x, 15.0f, width, 24.0f);
            g.setColour (overallColour.withAlpha ((juce::uint8) 46));
            g.fillRoundedRectangle (pill, 12.0f);
            g.setColour (overallColour);
            g.drawRoundedRectangle (pill.reduced (0.5f), 12.0f, 1.0f);
            paint::drawTextIn (g, overallText, font, overallColour, pill.reduced (14.0f, 0.0f), juce::Justification::centred);
        }
    }

    g.setColour (statusColour);
    g.fillEllipse (18.0f, 52.0f, 10.0f, 10.0f);
    const auto statusFont = Fonts::ui (15.0f, true);
    const auto statusBox = juce::Rectangle<int> (36, 46, r - 36, 22).toFloat();
    paint::drawTextIn (g, statusText, statusFont, statusColour, statusBox, leftCentred);
    // On a narrow window the counts start after the status text instead of running under it.
    const float statusEnd = 36.0f + juce::jmin (paint::measuredWidth (statusFont, statusText), juce::jmax (0.0f, statusBox.getWidth()));

    r = paintUntestedLine (g, r, nowMs);

    // The instruction keeps whole sentences: the second goes first when the line is short.
    const auto instructionFont = Fonts::ui (14.0f);
    const juce::String sweepText ("Sweep every knob and fader slowly from end to end and back a few times, then let go.");
    const juce::String pressText (" Press every button, pad and key.");
    const auto instructionBox = juce::Rectangle<int> (18, 74, r - 18, 20).toFloat();
    const bool bothFit = paint::measuredWidth (instructionFont, sweepText + pressText) <= instructionBox.getWidth();
    paint::drawTextIn (g, bothFit ? sweepText + pressText : sweepText, instructionFont, palette.dim, instructionBox, leftCentred);

    const float countsLeft = juce::jmax ((float) (w - 620), statusText.isEmpty() ? 0.0f : statusEnd + 24.0f);
    paint::drawTextIn (g, countsText, Fonts::ui (13.0f), palette.dim, { countsLeft, 60.0f, (float) (w - 18) - countsLeft, 20.0f },
                       juce::Justification::centredRight);

    if (! linkBanner.isEmpty())
        paintLinkBanner (g, linkBanner);
    if (! compareBanner.isEmpty())
        paintCompareBanner (g, compareBanner);

    if (! hasContent() && overlay == nullptr)
    {
        const auto area = viewport.getBounds();
        const int e = juce::jmax (0, area.getHeight() - 80);
        const bool waiting = statusColour == palette.bad || statusColour == palette.warn;
        paint::drawTextIn (g, waiting ? "Waiting for a MIDI controller" : "Move a knob or fader on your controller",
                           Fonts::ui (22.0f, true), palette.text,
                           juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), e).toFloat(), juce::Justification::centred);
        paint::drawTextIn (g, "Each knob, fader and encoder gets its own card here as soon as it moves. Buttons, pads and keys are listed under the cards.",
                           Fonts::ui (14.0f), palette.dim,
                           juce::Rectangle<int> (area.getX() + 18, area.getY() + 40, area.getWidth() - 36, e).toFloat(),
                           juce::Justification::centred);

        // What the program can hear, so a newcomer knows whether the controller is seen at all.
        const auto names = visibleInputNames();
        const auto inputs = names.isEmpty() ? juce::String ("No MIDI inputs found. Plug a controller in, or try the demo.")
                                            : (names.size() == 1 ? "Input found: " : "Inputs found: ") + names.joinIntoString (", ");
        paint::drawTextIn (g, inputs, Fonts::ui (14.0f, true), names.isEmpty() ? palette.warn : palette.good,
                           juce::Rectangle<int> (area.getX() + 18, area.getY() + 70, area.getWidth() - 36, e).toFloat(),
                           juce::Justification::centred);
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
