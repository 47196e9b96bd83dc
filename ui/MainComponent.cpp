/*
 * Builds the main window from the live test, header, banners, cards, footer and toolbar, and keeps
 * the view in step with the live test. Ticks come from a timer until display frames arrive, then
 * from frames through the pacer. Each tick advances the live test, the tooltips and the cards,
 * then calls syncWithLiveTest, which updates the cards, the history overlay, the layout, header
 * and toolbar, and asks any pending question. One overlay slot holds either the message log or the
 * history panel and covers the card area. Callbacks given to panels, dialogs and later jobs hold a
 * SafePointer and do nothing once the window is gone.
 */
#include "ui/MainComponent.h"

#include "midi/MessageLog.h"
#include "output/OpenExternally.h"
#include "output/TestOutputs.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"
#include "records/Settings.h"
#include "records/Utf8Text.h"
#include "ui/BeforeAfterMenu.h"
#include "ui/HistoryPanel.h"
#include "ui/LabelEditor.h"
#include "ui/MessageLogPanel.h"
#include "ui/NotesEditor.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

namespace
{
    // One clock in milliseconds for timer ticks, frames and card records, so their times can be
    // compared.
    double nowHiRes()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

//==================================================================================================
// Start-up

MainComponent::MainComponent (const LaunchOptions& launchOptions)
    : live (launchOptions)
    , toolbar (live.link().toolbarTooltip())
    , banners (live, [this]
               { syncWithLiveTest(); })
    , cards (live, *this, { [this] (const ControlKey& key)
                     { openLabelEditor (key); },
                     [this] (const ControlKey& key)
                     { showMessagesOf (key); },
                     [this]
                     { syncWithLiveTest(); } })
    , soundSwitch (clickPlayer, Settings::shared())
{
    // The whole window is painted by its parts and here, so the window behind need not paint first.
    setOpaque (true);
    Fonts::installAsDefault();
    WindowLookAndFeel::install();
    // The live test copies text through this hook, which puts it on the system clipboard.
    live.copyText = [] (const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard (text); };

    addAndMakeVisible (header);
    addAndMakeVisible (banners);
    addAndMakeVisible (cards);
    addAndMakeVisible (footer);
    // A change of inputs in the header goes through the same sync as a tick.
    header.onInputsChanged = [this]
    { syncWithLiveTest(); };
    setUpCommands();
    setWantsKeyboardFocus (true);
    startSound();

    const auto& options = live.options();
    // A saved size below 720 by 520 falls back per side: a saved width of 600 gives 1360 while a
    // saved height of 700 is kept.
    setSize (options.windowWidth >= 720 ? options.windowWidth : 1360,
             options.windowHeight >= 520 ? options.windowHeight : 880);
    // Taking the current revision now keeps the first sync from laying out and refreshing every
    // card a second time.
    seenLayoutRevision = live.layoutRevision();

    // The window's ticks ride on the display's frames once it is on screen (see onFrame); until
    // then, and whenever it is off screen, a timer keeps them going.
    startTimer (juce::roundToInt (tickIntervalMs));
    // The attachment calls onFrame on each display frame while the component is on screen; onFrame
    // then stops the timer.
    frames = juce::VBlankAttachment (this, [this]
                                     { onFrame (nowHiRes()); });

    // "--show=messages" opens the message log once the window is up.
    if (options.showPanel == "messages")
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        // Deferred to the message loop, so it runs after construction; the SafePointer skips it if
        // the window is gone first.
        juce::MessageManager::callAsync ([safe]
                                         {
            if (safe != nullptr)
                safe->showMessages (true); });
    }
}

void MainComponent::setUpCommands()
{
    using C = WindowCommand;
    // Commands that go to the live test: the view then catches up with what it did.
    const auto liveCommand = [this] (std::function<void()> action)
    {
        return [this, action]
        {
            action();
            syncWithLiveTest();
        };
    };
    // Only reset and the report link go through liveCommand; the other buttons call window methods
    // that sync or update on their own.
    toolbar.setAction (C::resetAll, liveCommand ([this]
                                                 { live.resetPressed(); })); // a running report-link test asks first
    toolbar.setAction (C::messages, [this]
                       { showMessages (! messagesOpen()); });
    toolbar.setAction (C::notes, [this]
                       { openNotesEditor(); });
    toolbar.setAction (C::savePicture, [this]
                       { savePicture(); });
    toolbar.setAction (C::copyPicture, [this]
                       { copyPicture(); });
    toolbar.setAction (C::print, [this]
                       { printReport(); });
    toolbar.setAction (C::reportLink, liveCommand ([this]
                                                   { live.link().toolbarPressed(); }));
    // The menu is anchored at the toolbar's own button and works on the live comparison.
    toolbar.setAction (C::beforeAfter, [this]
                       { BeforeAfterMenu::show (toolbar.button (WindowCommand::beforeAfter), live.comparison()); });
    toolbar.setAction (C::history, [this]
                       { showHistory (! live.isHistoryOpen()); });
    toolbar.setAction (C::sound, [this]
                       { toggleSound(); });
    // closeOverlay returns false when nothing was open, so the toolbar can tell whether anything
    // was closed.
    toolbar.onCloseOverlay = [this]
    { return closeOverlay(); };
}

void MainComponent::startSound()
{
    // The button text is set only when startFromSetting returns true; otherwise it keeps its
    // initial text.
    if (soundSwitch.startFromSetting())
        toolbar.button (WindowCommand::sound).setButtonText (soundSwitch.buttonText());
}

MainComponent::~MainComponent()
{
    // The key listener is taken off the top-level window, which may outlive this component and
    // would otherwise call a deleted listener.
    if (keyHost != nullptr)
        keyHost->removeKeyListener (this);
    stopTimer();
    // An empty attachment stops frame callbacks before the members they touch are destroyed.
    frames = juce::VBlankAttachment();
    overlay = nullptr;
}

//==================================================================================================
// Operations for the other features

void MainComponent::showNotice (const juce::String& text, Severity severity)
{
    live.showNotice (text, severity);
    // header.update() reports whether the header changed; only then are the cards told the status
    // changed.
    if (header.update())
        cards.statusChanged();
}

void MainComponent::resetTest (bool saveFirst)
{
    live.resetTest (saveFirst);
    // The live test resets first; the cards drop their own state before the sync brings them in
    // line with the reset test.
    cards.reset();
    syncWithLiveTest();
}

void MainComponent::showHistory (bool open)
{
    // Only the flag changes here; syncHistoryPanel, reached through the sync, makes or deletes the
    // panel.
    live.setHistoryOpen (open);
    syncWithLiveTest();
}

bool MainComponent::messagesOpen() const
{
    // True only when the one overlay slot holds the message log; the history panel gives false.
    return dynamic_cast<MessageLogPanel*> (overlay.get()) != nullptr;
}

void MainComponent::showMessages (bool open)
{
    // Asking for the state already shown does nothing, so a second open does not rebuild the
    // panel.
    if (open == messagesOpen())
        return;

    if (open)
    {
        // History and messages share the overlay slot: without clearing the history flag first,
        // the next sync would find no history panel and replace the log with one.
        if (live.isHistoryOpen())
            showHistory (false);

        MessageLogPanel::Source source;
        juce::Component::SafePointer<MainComponent> safe (this);
        // Each hook holds a SafePointer, so a call after the window is gone gives an empty answer
        // or does nothing.
        source.inputNames = [safe]
        { return safe != nullptr ? safe->live.devices().allNames() : std::vector<std::string>{}; };
        source.titleFor = [safe] (const MidiEvent& e)
        { return safe != nullptr ? MessageLog::titleFor (e, safe->live.session()) : std::string(); };
        source.close = [safe]
        {
            if (safe != nullptr)
                safe->showMessages (false);
        };
        source.notice = [safe] (const juce::String& text, bool good)
        {
            if (safe != nullptr)
                safe->showNotice (text, good ? Severity::good : Severity::fault);
        };
        overlay = std::make_unique<MessageLogPanel> (live.intake().getLog(), std::move (source));
        addAndMakeVisible (*overlay);
    }
    else
        overlay = nullptr;

    // The toggle follows the state without firing its action again; resized then marks the cards
    // covered and lays the overlay over them.
    toolbar.button (WindowCommand::messages).setToggleState (open, juce::dontSendNotification);
    resized();
    repaint();
    if (open && overlay != nullptr && isShowing())
        overlay->grabKeyboardFocus(); // the arrow keys move through the messages at once
}

void MainComponent::showMessagesOf (const ControlKey& key)
{
    showMessages (true);
    // The filter names the control by its card title at this moment.
    if (auto* panel = dynamic_cast<MessageLogPanel*> (overlay.get()))
        panel->filterToControl (key, live.cardRecord (key, nowHiRes()).title);
}

bool MainComponent::closeOverlay()
{
    if (overlay == nullptr)
        return false;
    // Any overlay that is not the log is the history panel, so clearing its flag closes it; true
    // says a panel was there to close.
    if (messagesOpen())
        showMessages (false);
    else
        showHistory (false);
    return true;
}

void MainComponent::replayTest (const TestRecord& record)
{
    // Only a replay that started shows the controller text in the header; the sync runs either
    // way.
    if (live.replay (record))
        header.showControllerText();
    syncWithLiveTest();
}

//==================================================================================================
// The main loop

void MainComponent::timerCallback()
{
    const double now = nowHiRes();
    // Timer ticks always run; the pacer only hears of them, while frame ticks wait for frameIsDue.
    pacer.tickedAt (now);
    tick (now);
}

void MainComponent::onFrame (double nowMs)
{
    // A tick on the frame that paints it saves the timer's own wake-up 30 times a second, and
    // what changed reaches the screen on that frame instead of the next. Frames come 60 or more
    // times a second: the ticks keep to 30 a second on average, whatever the display's rate.
    if (isTimerRunning())
        stopTimer();
    // The first frame takes the ticks over from the timer; parentHierarchyChanged restarts the
    // timer once the window leaves the screen.
    if (pacer.frameIsDue (nowMs))
        tick (nowMs);
}

void MainComponent::tick (double nowMs)
{
    if (auto* peer = getPeer())
        live.unattended().setClipboardWindow (peer->getNativeHandle());

    live.tick (nowMs);
    tooltips.tick (nowMs);

    // A fault among this tick's changes plays a click only while the click player is enabled.
    if (live.lastChanges().fault && clickPlayer.isEnabled())
        clickPlayer.requestClick();

    // Sync comes after the live tick so the view shows this tick's changes; unattended steps such
    // as a snapshot run last, on the updated view.
    syncWithLiveTest();
    if (auto* panel = dynamic_cast<MessageLogPanel*> (overlay.get()))
        panel->refresh();
    cards.tick (nowMs);
    runUnattendedSteps();
}

void MainComponent::syncWithLiveTest()
{
    cards.sync();
    // The history overlay is settled before the layout check below, so a resize there sees the
    // overlay as it now is.
    syncHistoryPanel();

    // A changed revision is seen on one sync only: the stored value is updated at once, so later
    // syncs skip this block until it changes again.
    if (live.layoutRevision() != seenLayoutRevision)
    {
        seenLayoutRevision = live.layoutRevision();
        resized();
        // A comparison begun or ended changes what every card shows.
        cards.refreshCards();
        repaint();
    }

    if (header.update())
        cards.statusChanged();
    updateToolbar();
    // Asked last, after the view has caught up; each pending question is taken out once, so a sync
    // every tick does not show it twice.
    askPendingQuestion();
}

void MainComponent::updateToolbar()
{
    toolbar.update (live, messagesOpen());
}

void MainComponent::syncHistoryPanel()
{
    // The saved tests are read off the message thread: the panel opens at once, says that it is
    // reading, and lists them when they are there.
    const auto fill = [this]
    {
        auto* panel = dynamic_cast<HistoryPanel*> (overlay.get());
        const auto* saved = live.savedTests();
        // Lists the tests only into a panel still reading and only once the live test holds them;
        // until then later syncs try again. A test is replayable when its id is in the saved
        // replayable ids.
        if (panel != nullptr && panel->isReading() && saved != nullptr)
            panel->showTests (saved->tests, live.current().id, [saved] (const TestRecord& test)
                              { return saved->replayable.count (test.id) > 0; });
    };
    const bool open = live.isHistoryOpen();
    // When the panel's presence already matches the flag, only fill is tried; this is how a panel
    // opened while reading gets its list on a later tick.
    if (open == (dynamic_cast<HistoryPanel*> (overlay.get()) != nullptr))
        return fill();

    if (open)
    {
        HistoryPanel::Actions actions;
        // Every action does nothing once the window is gone; compare and useAsLayout change the
        // live test directly, so they sync the view themselves.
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
            {
                safe->live.comparison().compareWith (record);
                safe->syncWithLiveTest();
            }
        };
        actions.replay = [safe] (const TestRecord& record)
        {
            if (safe != nullptr)
                safe->replayTest (record);
        };
        actions.useAsLayout = [safe] (const TestRecord& record)
        {
            if (safe != nullptr)
            {
                safe->live.useAsLayout (record);
                safe->syncWithLiveTest();
            }
        };
        actions.openFolder = [safe]
        {
            if (safe != nullptr)
                openExternally (safe->live.history().historyFolder());
        };
        actions.close = [safe]
        {
            if (safe != nullptr)
                safe->showHistory (false);
        };
        // Opened in the reading state; fill then lists the tests at once if they were already
        // read.
        overlay = std::make_unique<HistoryPanel> (std::move (actions));
        addAndMakeVisible (*overlay);
        fill();
    }
    else
    {
        // Reached only when the overlay is the history panel, since a closed flag with the message
        // log open returns above; the log is never deleted here.
        overlay = nullptr;
    }
    // Toolbar, layout and paint are refreshed only on an actual open or close.
    updateToolbar();
    resized();
    repaint();
}

void MainComponent::askPendingQuestion()
{
    auto question = live.takeQuestion();
    if (! question.has_value())
        return;

    juce::Component::SafePointer<MainComponent> safe (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle (question->title)
                                      .withMessage (question->message)
                                      .withButton (question->yes)
                                      .withButton (question->no)
                                      .withAssociatedComponent (this),
                                  [safe] (int result)
                                  {
                                      if (safe == nullptr)
                                          return;
                                      // Result 1 is the first button, yes; any other result,
                                      // dismissing included, counts as no.
                                      safe->live.answerQuestion (result == 1);
                                      safe->syncWithLiveTest();
                                  });
}

//==================================================================================================
// Unattended run

void MainComponent::runUnattendedSteps()
{
    if (live.unattended().isSnapshotDue())
    {
        // The picture shows the window from its first row of cards, not wherever it followed to.
        cards.scrollToTop();
        // The snapshot covers the whole window with its children at scale 1.
        live.unattended().writeSnapshot (createComponentSnapshot (getLocalBounds(), true, 1.0f));
    }
    // quitSent keeps the quit from being requested again on later ticks.
    if (live.unattended().isQuitRequested() && ! quitSent)
    {
        quitSent = true;
        requestQuit();
    }
}

void MainComponent::requestQuit()
{
    // A set onQuitRequested takes the quit over; otherwise the app quits with the unattended run's
    // exit status as its return value.
    if (onQuitRequested)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        app->setApplicationReturnValue (live.unattended().exitStatus());
        app->systemRequestedQuit();
    }
}

//==================================================================================================
// Commands

void MainComponent::openNotesEditor()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    NotesEditor::launch (this, fromUtf8 (live.current().notes), [safe] (const juce::String& text)
                         {
        if (safe == nullptr)
            return;
        safe->live.setNotes (text);
        // On save only the notes and the toolbar change.
        safe->updateToolbar(); });
}

void MainComponent::toggleSound()
{
    const auto notice = soundSwitch.toggle();
    toolbar.button (WindowCommand::sound).setButtonText (soundSwitch.buttonText());
    // A notice is shown only when toggling gave text.
    if (notice.text.isNotEmpty())
        showNotice (notice.text, notice.severity);
}

void MainComponent::showNoticeOf (const Notice& notice)
{
    if (! notice.isEmpty())
        showNotice (notice.text, notice.severity);
}

std::function<void (const Notice&)> MainComponent::noticeLater()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    // For jobs that finish later: the notice is shown if the window still exists and dropped
    // otherwise.
    return [safe] (const Notice& notice)
    {
        if (safe != nullptr)
            safe->showNoticeOf (notice);
    };
}

void MainComponent::savePicture()
{
    // The live test is saved first, so the picture is made from the record as saved.
    const auto record = live.saveLiveRecord();
    pictureActions.savePicture (record, live.comparingWith(), live.logo(), outputs, noticeLater());
}

void MainComponent::copyPicture()
{
    const auto record = live.saveLiveRecord();
    showNoticeOf (PictureActions::copyPicture (record, live.comparingWith(), live.logo(), getTopLevelComponent()));
}

void MainComponent::printReport()
{
    // Printing opens the report of the freshly saved live record.
    openReportOf (live.saveLiveRecord());
}

void MainComponent::openReportOf (const TestRecord& record)
{
    // Made a slice at a time: the notice comes, and the browser opens, once it is written. A
    // second request while it is being made is not started again.
    outputs.start (TestOutputs::reportJob (record, live.history(), live.logo(), live.comparingWith(), live.current().id),
                   noticeLater());
}

void MainComponent::openPictureOf (const TestRecord& record)
{
    outputs.start (TestOutputs::pictureJob (record, live.history(), live.logo()), noticeLater());
}

void MainComponent::openLabelEditor (const ControlKey& key)
{
    juce::Component::SafePointer<MainComponent> safe (this);
    // The key is copied into the callback, so it outlives this call; the cards refresh to show the
    // new label.
    LabelEditor::launch (this, fromUtf8 (controlTitle (key)), live.labelOf (key),
                         [safe, key] (const juce::String& text)
                         {
                             if (safe == nullptr)
                                 return;
                             safe->live.setLabel (key, text);
                             safe->cards.refreshCards();
                         });
}

//==================================================================================================
// Keys

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Only the toolbar's key handling is tried; a key it declines goes on.
    return toolbar.handleKey (key);
}

void MainComponent::parentHierarchyChanged()
{
    // Off screen no frames come: the timer takes the ticks back until they do.
    if (getPeer() == nullptr && ! isTimerRunning())
        startTimer (juce::roundToInt (tickIntervalMs));

    // Keys reach the window when nothing inside it has the focus; listening there catches them
    // whichever part of the window they went to, after the focused editor had its say.
    auto* top = getTopLevelComponent();
    // Runs on every hierarchy change; an unchanged top level keeps its one listener, so it is
    // never added twice.
    if (top == keyHost.getComponent())
        return;
    if (keyHost != nullptr)
        keyHost->removeKeyListener (this);
    // No listener when this component is its own top level, as it already gets its keys as a
    // component.
    keyHost = top != this ? top : nullptr;
    if (keyHost != nullptr)
        keyHost->addKeyListener (this);
}

//==================================================================================================
// Layout and painting

void MainComponent::resized()
{
    // Laid out top to bottom: a window 880 high with the header ending at 100, banners 40 and
    // footer 60 gives cards 880 - 140 - 60 = 680.
    const int w = getWidth(), h = getHeight();
    header.setBounds (0, 0, w, HeaderView::heightFor (w));
    int y = header.getBottom();

    banners.setBounds (0, y, w, banners.wantedHeight());
    banners.layOut();
    y = banners.getBottom();

    const int footerHeight = FindingsLegendView::heightFor (w);
    // The card height stays at zero or more when the window is too short for header, banners and
    // footer.
    const juce::Rectangle<int> cardArea (0, y, w, juce::jmax (0, h - y - footerHeight));
    // The cards learn they are covered before their layout, and the overlay gets exactly the card
    // area.
    cards.setCovered (overlay != nullptr);
    cards.setBounds (cardArea);
    cards.layOut();
    if (overlay != nullptr)
        overlay->setBounds (cardArea);
    footer.setBounds (0, h - footerHeight, w, footerHeight);
}

void MainComponent::paint (juce::Graphics& g)
{
    // Fills everything, as the component is opaque; the parts paint over it.
    g.fillAll (Palette::get().background);
}

} // namespace kw
