#include "ui/MainComponent.h"

#include "analysis/Verdicts.h"
#include "midi/MessageLog.h"
#include "output/OpenExternally.h"
#include "output/TestOutputs.h"
#include "paint/ButtonChips.h"
#include "paint/CardPainter.h"
#include "paint/Fonts.h"
#include "paint/Logo.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/Settings.h"
#include "ui/BeforeAfterMenu.h"
#include "ui/HistoryPanel.h"
#include "ui/LabelEditor.h"
#include "ui/MessageLogPanel.h"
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

    constexpr int headerHeight = 104;

    // Fills or strokes a small shape with the clip narrowed to the shape's own pixels. The
    // renderer builds a shape's edge table as tall as the whole clip, which for a repaint of the
    // window is most of a megabyte to clear and walk for a 10-pixel dot.
    template <typename Draw>
    void drawWithin (juce::Graphics& g, juce::Rectangle<float> shapeBounds, Draw&& draw)
    {
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (shapeBounds.getSmallestIntegerContainer()))
            draw();
    }
} // namespace

//==================================================================================================
// Start-up

MainComponent::MainComponent (const LaunchOptions& launchOptions)
    : live (launchOptions)
    , soundSwitch (clickPlayer, Settings::shared())
{
    // The whole window is painted here, so the window behind need not paint first.
    setOpaque (true);
    Fonts::installAsDefault();
    WindowLookAndFeel::install();
    live.copyText = [] (const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard (text); };

    buildWidgets();
    startSound();

    const auto& options = live.options();
    setSize (options.windowWidth >= 720 ? options.windowWidth : 1360,
             options.windowHeight >= 520 ? options.windowHeight : 880);
    seenLayoutRevision = live.layoutRevision();

    // The window's ticks ride on the display's frames once it is on screen (see onFrame); until
    // then, and whenever it is off screen, a timer keeps them going.
    startTimer (juce::roundToInt (tickIntervalMs));
    frames = juce::VBlankAttachment (this, [this]
                                     { onFrame (nowHiRes()); });

    // "--show=messages" opens the message log once the window is up.
    if (options.showPanel == "messages")
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
                                         {
            if (safe != nullptr)
                safe->showMessages (true); });
    }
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

    WindowLookAndFeel::styleButton (tryDemoButton, true);
    tryDemoButton.setTooltip ("Start a simulated controller with known faults, to see how a test goes");
    tryDemoButton.onClick = [this]
    { startDemo(); };
    addChildComponent (tryDemoButton);

    WindowLookAndFeel::styleButton (resetAllButton, false);
    resetAllButton.setTooltip ("Start a fresh test. The one on screen is kept in History.");
    resetAllButton.onClick = [this]
    {
        // While a report-link test runs, its flow asks before resetting.
        live.resetPressed();
        syncWithLiveTest();
    };
    addAndMakeVisible (resetAllButton);

    WindowLookAndFeel::styleButton (messagesButton, false);
    messagesButton.setTooltip ("The raw MIDI messages as they arrive: pause, filter, copy and save. Clicking a card's title "
                               "lists that control's messages.");
    messagesButton.onClick = [this]
    { showMessages (dynamic_cast<MessageLogPanel*> (overlay.get()) == nullptr); };
    addAndMakeVisible (messagesButton);

    controllerLabel.setFont (Fonts::ui (13.0f));
    controllerLabel.setColour (juce::Label::textColourId, palette.dim);
    controllerLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (controllerLabel);

    makeModelEditor.setFont (Fonts::ui (14.0f));
    makeModelEditor.setTooltip ("The controller's make and model, as you'd write it in a listing. Shown on the picture and report.");
    makeModelEditor.setText (live.controllerText());
    makeModelEditor.onTextChange = [this]
    { live.setControllerText (makeModelEditor.getText()); };
    makeModelEditor.setPlaceholder ("Make and model");
    addAndMakeVisible (makeModelEditor);

    // Every command goes to the live test; the view then catches up with what it did.
    const auto command = [this] (std::function<void()> action)
    {
        return [this, action]
        {
            action();
            syncWithLiveTest();
        };
    };

    struct ToolbarButton
    {
        juce::TextButton& button;
        const char* tooltip;
        Shortcuts::Command command;
        std::function<void()> onClick;
    };
    using Command = Shortcuts::Command;
    const auto reportLinkTip = live.link().toolbarTooltip();
    ToolbarButton toolbar[] = {
        { notesButton, "Notes for the picture and report: serial number, what you cleaned or replaced, condition", Command::notes, [this]
          { openNotesEditor(); } },
        { savePictureButton, "Save the whole test as one picture (PNG), for a listing, a message or your records", Command::savePicture, [this]
          { savePicture(); } },
        { copyPictureButton, "Copy that picture, ready to paste into a message, email or document", Command::copyPicture, [this]
          { copyPicture(); } },
        { printButton, "Open a printable report in your browser: print it, or save it as a PDF from there", Command::print, [this]
          { printReport(); } },
        { reportLinkButton, nullptr, Command::reportLink, command ([this]
                                                                   { live.link().toolbarPressed(); }) },
        { beforeAfterButton, "Compare with an earlier test: before and after cleaning or a repair", Command::beforeAfter, [this]
          { BeforeAfterMenu::show (beforeAfterButton, live.comparison()); } },
        { historyButton, "Every test you've done, saved as you go", Command::history, [this]
          { showHistory (! live.isHistoryOpen()); } },
        { soundButton, "Click when a fault turns up, so you can watch the knob instead of the screen", Command::sound, [this]
          { toggleSound(); } },
    };
    for (auto& t : toolbar)
    {
        WindowLookAndFeel::styleButton (t.button, false);
        t.button.setTooltip (Shortcuts::tooltipWith (t.tooltip != nullptr ? juce::String (t.tooltip) : reportLinkTip, t.command));
        t.button.onClick = t.onClick;
        addAndMakeVisible (t.button);
    }
    setWantsKeyboardFocus (true);

    WindowLookAndFeel::styleButton (finishButton, true);
    finishButton.onClick = command ([this]
                                    { live.link().finishLink(); });
    cancelButton.onClick = command ([this]
                                    { live.link().cancelLink(); });
    openButton.onClick = command ([this]
                                  { live.link().openReport(); });
    copyLinkButton.onClick = command ([this]
                                      { live.link().copyLink(); });
    closeButton.onClick = command ([this]
                                   { live.link().closeFinished(); });
    stopComparingButton.onClick = command ([this]
                                           { live.comparison().stopComparing(); });
    for (auto* b : { &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        WindowLookAndFeel::styleButton (*b, false);
    for (auto* b : { &finishButton, &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        addChildComponent (*b);
}

void MainComponent::startSound()
{
    if (soundSwitch.startFromSetting())
        soundButton.setButtonText (soundSwitch.buttonText());
}

MainComponent::~MainComponent()
{
    if (keyHost != nullptr)
        keyHost->removeKeyListener (this);
    stopTimer();
    frames = juce::VBlankAttachment();
    overlay = nullptr;
    cards.clear();
    untouchedCards.clear();
}

//==================================================================================================
// Operations for the other features

void MainComponent::showNotice (const juce::String& text, Severity severity)
{
    live.showNotice (text, severity);
    updateStatus();
}

void MainComponent::startDemo()
{
    live.startDemo();
    syncWithLiveTest();
}

juce::StringArray MainComponent::visibleInputNames() const
{
    return live.inputNames();
}

void MainComponent::resetTest (bool saveFirst)
{
    live.resetTest (saveFirst);
    buttonsSummary.setRecords ({});
    followRule.reset();
    syncWithLiveTest();
}

void MainComponent::showHistory (bool open)
{
    live.setHistoryOpen (open);
    syncWithLiveTest();
}

void MainComponent::showMessages (bool open)
{
    const bool isOpen = dynamic_cast<MessageLogPanel*> (overlay.get()) != nullptr;
    if (open == isOpen)
        return;

    if (open)
    {
        if (live.isHistoryOpen())
            showHistory (false);

        MessageLogPanel::Source source;
        juce::Component::SafePointer<MainComponent> safe (this);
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

    messagesButton.setToggleState (open, juce::dontSendNotification);
    resized();
    repaint();
    if (open && overlay != nullptr && isShowing())
        overlay->grabKeyboardFocus(); // the arrow keys move through the messages at once
}

void MainComponent::showMessagesOf (const ControlKey& key)
{
    showMessages (true);
    if (auto* panel = dynamic_cast<MessageLogPanel*> (overlay.get()))
        panel->filterToControl (key, live.cardRecord (key, nowHiRes()).title);
}

void MainComponent::replayTest (const TestRecord& record)
{
    if (live.replay (record))
        makeModelEditor.setText (live.controllerText());
    syncWithLiveTest();
}

void MainComponent::showInputsMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Inputs in the test");
    const auto& entries = live.devices().getEntries();
    bool any = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (! entries[i].present)
            continue;
        any = true;
        menu.addItem ((int) i + 1, fromUtf8 (entries[i].name), true, ! live.isInputSwitchedOff ((int) i));
    }
    if (! any)
        menu.addItem (-1, "No inputs", false, false);
    juce::Component::SafePointer<MainComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (statusArea)), [safe] (int result)
                        {
        if (safe == nullptr || result <= 0)
            return;
        const int index = result - 1;
        safe->live.setInputSwitchedOff (index, ! safe->live.isInputSwitchedOff (index));
        // A switched-off input's cards and buttons go at once.
        safe->syncWithLiveTest(); });
}

void MainComponent::mouseUp (const juce::MouseEvent& e)
{
    if (statusArea.contains (e.getPosition()))
        showInputsMenu();
}

//==================================================================================================
// The main loop

void MainComponent::timerCallback()
{
    const double now = nowHiRes();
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
    if (pacer.frameIsDue (nowMs))
        tick (nowMs);
}

void MainComponent::tick (double nowMs)
{
    if (auto* peer = getPeer())
        live.unattended().setClipboardWindow (peer->getNativeHandle());

    live.tick (nowMs);
    tooltips.tick (nowMs);
    const auto& changes = live.lastChanges();

    if (changes.fault && clickPlayer.isEnabled())
        clickPlayer.requestClick();

    syncWithLiveTest();
    if (auto* panel = dynamic_cast<MessageLogPanel*> (overlay.get()))
        panel->refresh();
    followMovingControl (nowMs);
    highlightCards (nowMs);
    runUnattendedSteps();
}

void MainComponent::syncWithLiveTest()
{
    syncCards();
    refreshButtons();
    syncHistoryPanel();

    // The empty state's texts are the window's own painting: they go and come back with the
    // first and last control or button.
    if (const bool empty = ! showsAnything(); empty != showingEmptyState)
    {
        showingEmptyState = empty;
        repaint (viewport.getBounds());
    }

    if (live.layoutRevision() != seenLayoutRevision)
    {
        seenLayoutRevision = live.layoutRevision();
        resized();
        // A comparison begun or ended changes what every card shows.
        for (auto& [key, card] : cards)
            card->refresh();
        repaint();
    }

    updateStatus();
    updateToolbar();
    askPendingQuestion();
}

void MainComponent::syncCards()
{
    const auto& shown = live.shownControls();
    bool changed = false;

    for (auto it = cards.begin(); it != cards.end();)
    {
        if (shown.count (it->first) == 0)
        {
            it = cards.erase (it);
            changed = true;
        }
        else
            ++it;
    }

    for (const auto& key : shown)
    {
        if (cards.count (key) == 0)
        {
            createCard (key);
            changed = true;
        }
    }

    // The layout's controls not touched yet stand in line after the others; each card shows
    // whichever stand-in is at its place, so a control that starts moving just shortens the line.
    const auto& standIns = live.untouchedControls();
    if (standIns.size() != untouchedCards.size() || live.lastChanges().shownControls)
    {
        changed = changed || standIns.size() != untouchedCards.size();
        while (untouchedCards.size() > standIns.size())
            untouchedCards.pop_back();
        while (untouchedCards.size() < standIns.size())
        {
            const auto index = untouchedCards.size();
            auto card = std::make_unique<ControlCard> (
                [this, index]
                {
                    const auto& list = live.untouchedControls();
                    return index < list.size() ? list[index] : ControlRecord{};
                },
                [] {},
                [] {});
            card->getResetButton().setVisible (false);
            card->getLabelButton().setVisible (false);
            content.addAndMakeVisible (*card);
            untouchedCards.push_back (std::move (card));
        }
        for (auto& card : untouchedCards)
            card->refresh();
    }

    // Cards that come, go or move repaint their own old and new places.
    if (changed)
        layoutCards();
}

std::vector<ButtonRecord> MainComponent::buttonsToShow() const
{
    const auto& untouched = live.untouchedButtons();
    if (untouched.empty())
        return live.buttons();
    auto all = live.buttons();
    all.insert (all.end(), untouched.begin(), untouched.end());
    return all;
}

void MainComponent::followMovingControl (double nowMs)
{
    const auto& session = live.session();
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
        if (dynamic_cast<MessageLogPanel*> (overlay.get()) != nullptr)
            showMessages (false);
        else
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
    // Off screen no frames come: the timer takes the ticks back until they do.
    if (getPeer() == nullptr && ! isTimerRunning())
        startTimer (juce::roundToInt (tickIntervalMs));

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
    // A card appearing or the view scrolling under a pointer that lies still is not the user
    // hovering; taken for it, it would hold the view still while new cards come.
    if (isFromCardArea (e) && pointerMoves.isUserMove (e))
        userActedOnCards (nowHiRes());
    if (e.eventComponent == this)
        setStatusHovered (statusArea.contains (e.getPosition()));
}

void MainComponent::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setStatusHovered (false);
}

void MainComponent::setStatusHovered (bool hovered)
{
    if (hovered == statusHovered)
        return;
    statusHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (statusArea.expanded (4));
}

juce::String MainComponent::getTooltip()
{
    return statusHovered ? "Click to choose which inputs take part in the test" : juce::String();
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
    const auto& changes = live.lastChanges();
    const auto buttons = buttonsToShow();
    if (! changes.buttons && ! changes.shownControls && buttonsView.getRecords().size() == buttons.size())
        return;

    buttonsView.setRecords (buttons);
    buttonsSummary.setRecords (buttons);
    if (changes.buttonCount || buttons.empty())
    {
        // The summary bar comes and goes with the first and last button.
        if (buttonsSummary.isVisible() == buttons.empty())
            resized();
        else
            layoutCards();
    }
    buttonsView.repaint();
}

void MainComponent::highlightCards (double nowMs)
{
    const auto& session = live.session();
    // A card takes in its new readings on every other tick (15 times a second, half of the cards
    // on each tick, so that every frame has the same work) and its trace scrolls on every other
    // of those (7.5 times a second, a step of about 5 pixels of a 10-second graph). The highlight
    // follows every tick.
    ++highlightTicks;
    std::uint32_t index = 0;
    for (auto& [key, card] : cards)
    {
        const auto phase = highlightTicks + index++;
        const auto* test = session.findControl (key);
        if (test == nullptr)
            continue;
        const double age = nowMs - test->lastTime();
        const bool active = test->isActive (nowMs);
        card->setActive (active);
        if (phase % cardTickEvery != 0)
            continue;
        const bool graphTick = phase % graphTickEvery == 0;
        const bool newReadings = test->count() != card->seenCount || test->lastTime() != card->seenLastTime;
        // The card works out which of its bands changed and repaints only those.
        if (newReadings || (graphTick && test->count() > 0 && age < 11000.0))
        {
            card->seenCount = test->count();
            card->seenLastTime = test->lastTime();
            card->refresh (graphTick);
        }
    }
}

void MainComponent::updateStatus()
{
    const auto text = live.statusText();
    const auto colour = Palette::get().severityColour (live.statusSeverity());
    const auto counts = live.countsText();
    const bool headerChanged = live.lastChanges().header;
    if (text == statusText && colour == statusColour && counts == countsText && ! headerChanged)
        return;

    statusText = text;
    statusColour = colour;
    countsText = counts;

    // The whole test's result in words, in its outcome's colour.
    const auto& palette = Palette::get();
    if (const auto& outcome = live.overallOutcome(); outcome.has_value())
    {
        overallText = fromUtf8 (headlineWithNoteOf (live.overallTally()));
        overallColour = palette.severityColour (severityOf (*outcome));
    }
    else
        overallText = {};
    // The dot and the text open the inputs menu.
    const int textWidth = (int) std::ceil (Fonts::ui (15.0f, true).getStringWidthFloat (statusText));
    statusArea = { 14, 46, juce::jmax (0, juce::jmin (resetAllButton.getX() - 30, 22 + textWidth + 8 + 16)), 22 };
    repaintHeader();

    // The empty state's title follows the status colour, and its list of inputs the status.
    if (! showsAnything())
        repaint (viewport.getBounds());
}

void MainComponent::updateToolbar()
{
    const bool anything = hasContent();
    for (auto* b : { &savePictureButton, &copyPictureButton, &printButton })
        if (b->isEnabled() != anything)
            b->setEnabled (anything);

    // A bullet marks notes present: the interface face has no tick mark.
    const juce::String notesText = live.current().notes.empty() ? "Notes" : juce::String::fromUTF8 ("Notes \xe2\x80\xa2");
    if (notesButton.getButtonText() != notesText)
        notesButton.setButtonText (notesText);

    const auto& flow = live.link();
    const auto linkText = flow.toolbarText();
    if (reportLinkButton.getButtonText() != linkText)
    {
        reportLinkButton.setButtonText (linkText);
        WindowLookAndFeel::styleButton (reportLinkButton, flow.toolbarEmphasised());
    }
    if (reportLinkButton.isEnabled() != live.canUseReportLink())
        reportLinkButton.setEnabled (live.canUseReportLink());

    beforeAfterButton.setToggleState (live.comparison().isComparing(), juce::dontSendNotification);
    historyButton.setToggleState (live.isHistoryOpen(), juce::dontSendNotification);
    messagesButton.setToggleState (dynamic_cast<MessageLogPanel*> (overlay.get()) != nullptr, juce::dontSendNotification);

    if (resetAllButton.isEnabled() != live.canReset())
        resetAllButton.setEnabled (live.canReset());

    const bool offerDemo = live.canStartDemo() && overlay == nullptr;
    if (tryDemoButton.isVisible() != offerDemo)
    {
        tryDemoButton.setVisible (offerDemo);
        repaint (viewport.getBounds());
    }

    const auto names = fromUtf8 (live.devices().connectedNames());
    const auto placeholder = names.isNotEmpty() ? names : juce::String ("Make and model");
    makeModelEditor.setPlaceholder (placeholder);
}

void MainComponent::syncHistoryPanel()
{
    const bool open = live.isHistoryOpen();
    if (open == (dynamic_cast<HistoryPanel*> (overlay.get()) != nullptr))
        return;

    if (open)
    {
        messagesButton.setToggleState (false, juce::dontSendNotification);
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
        overlay = std::make_unique<HistoryPanel> (live.history(), live.current().id, std::move (actions));
        addAndMakeVisible (*overlay);
    }
    else
    {
        overlay = nullptr;
    }
    historyButton.setToggleState (open, juce::dontSendNotification);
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
                                      safe->live.answerQuestion (result == 1);
                                      safe->syncWithLiveTest();
                                  });
}

//==================================================================================================
// Cards

void MainComponent::createCard (const ControlKey& key)
{
    auto card = std::make_unique<ControlCard> (
        [this, key]
        { return live.cardRecord (key, nowHiRes()); },
        [this, key]
        { live.resetControl (key); },
        [this, key]
        { openLabelEditor (key); });
    card->onTitleClick = [this, key]
    { showMessagesOf (key); };
    content.addAndMakeVisible (*card);
    cards[key] = std::move (card);
}

ControlCard* MainComponent::findCard (const ControlKey& key) const
{
    const auto found = cards.find (key);
    return found == cards.end() ? nullptr : found->second.get();
}

//==================================================================================================
// Unattended run

void MainComponent::runUnattendedSteps()
{
    if (live.unattended().isSnapshotDue())
    {
        // The picture shows the window from its first row of cards, not wherever it followed to.
        viewport.setViewPosition (0, 0);
        live.unattended().writeSnapshot (makeSnapshot());
    }
    if (live.unattended().isQuitRequested() && ! quitSent)
    {
        quitSent = true;
        requestQuit();
    }
}

juce::Image MainComponent::makeSnapshot()
{
    return createComponentSnapshot (getLocalBounds(), true, 1.0f);
}

void MainComponent::requestQuit()
{
    if (onQuitRequested)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        app->setApplicationReturnValue (live.unattended().exitStatus());
        app->systemRequestedQuit();
    }
}

//==================================================================================================
// Toolbar and banner handlers

void MainComponent::openNotesEditor()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    NotesEditor::launch (this, fromUtf8 (live.current().notes), [safe] (const juce::String& text)
                         {
        if (safe == nullptr)
            return;
        safe->live.setNotes (text);
        safe->updateToolbar(); });
}

void MainComponent::toggleSound()
{
    const auto notice = soundSwitch.toggle();
    soundButton.setButtonText (soundSwitch.buttonText());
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
    return [safe] (const Notice& notice)
    {
        if (safe != nullptr)
            safe->showNoticeOf (notice);
    };
}

void MainComponent::savePicture()
{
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
    LabelEditor::launch (this, fromUtf8 (controlTitle (key)), live.labelOf (key),
                         [safe, key] (const juce::String& text)
                         {
                             if (safe == nullptr)
                                 return;
                             safe->live.setLabel (key, text);
                             for (auto& [k, card] : safe->cards)
                                 card->refresh();
                         });
}

void MainComponent::paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> area)
{
    const int left = finishButton.isVisible() ? finishButton.getX() : openButton.isVisible() ? openButton.getX()
                                                                                             : -1;
    live.link().paintLinkBanner (g, area, left);
}

void MainComponent::paintCompareBanner (juce::Graphics& g, juce::Rectangle<int> area)
{
    live.comparison().paintBanner (g, area, stopComparingButton.getX());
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
    messagesButton.setBounds (resetAllButton.getX() - 118, 16, 110, 30);

    const auto toolbar = WindowLayout::layoutToolbar (w, toolbarTop);
    const auto items = toolbarComponents();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds (toolbar.items[i]);
    toolbarHeight = toolbar.height;

    int y = toolbarTop + toolbarHeight + 1;
    layoutBanners (y);

    // The buttons, pads and keys are summed up above the cards, so they show without scrolling.
    const bool summary = ! buttonsToShow().empty() && overlay == nullptr;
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

    const auto& flow = live.link();
    const bool running = flow.showsProgressButtons();
    const bool finished = flow.showsFinishedButtons();
    if (flow.showsBanner())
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
    finishButton.setEnabled (flow.finishButtonEnabled());
    for (auto* b : { &closeButton, &copyLinkButton, &openButton })
        b->setVisible (finished);

    const bool comparing = live.comparison().isComparing();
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
    const auto buttonList = buttonsToShow();
    const int h = cardHeight (live.comparison().isComparing());
    const int chips = buttonList.empty() ? 0 : buttonChipsHeight (buttonList, available - 24);
    const auto grid = WindowLayout::layoutCards (available, viewport.getMaximumVisibleHeight(),
                                                 (int) (cards.size() + untouchedCards.size()), h, ! buttonList.empty(), chips);

    size_t i = 0;
    for (auto& [key, card] : cards)
        card->setBounds (grid.cards[i++]);
    for (auto& card : untouchedCards)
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

    // Cards and chips repaint on their own many times a second: the header's texts are laid out
    // only when the header itself needs painting.
    if (g.clipRegionIntersects ({ 0, 0, w, juce::jmax (headerHeight, toolbarTop + toolbarHeight) + 1 }))
        paintHeader (g, nowMs);

    if (! linkBanner.isEmpty())
        paintLinkBanner (g, linkBanner);
    if (! compareBanner.isEmpty())
        paintCompareBanner (g, compareBanner);

    if (! showsAnything() && overlay == nullptr)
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

void MainComponent::paintHeaderLogo (juce::Graphics& g, juce::Point<int> topLeft)
{
    // Drawn once at the size it is shown and then copied: scaling the stored 128-pixel picture
    // down resamples every pixel of it on each header repaint.
    constexpr int size = 30;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! headerLogo.isValid() || headerLogoScale != scale)
    {
        const int pixels = juce::jmax (1, juce::roundToInt ((float) size * scale));
        headerLogo = juce::Image (juce::Image::ARGB, pixels, pixels, true, juce::SoftwareImageType());
        juce::Graphics lg (headerLogo);
        Logo::draw (lg, (float) pixels);
        headerLogoScale = scale;
    }
    g.drawImageTransformed (headerLogo, juce::AffineTransform::scale ((float) size / (float) headerLogo.getWidth())
                                            .translated ((float) topLeft.x, (float) topLeft.y));
}

void MainComponent::paintHeader (juce::Graphics& g, double nowMs)
{
    const auto& palette = Palette::get();
    const int w = getWidth();

    g.setColour (palette.panel);
    g.fillRect (0, 0, w, toolbarTop + toolbarHeight);
    g.setColour (palette.edge);
    g.drawHorizontalLine (toolbarTop + toolbarHeight, 0.0f, (float) w);
    g.setColour (palette.edge.withMultipliedAlpha (0.5f));
    g.drawHorizontalLine (headerHeight, 18.0f, (float) (w - 18));

    int r = resetAllButton.getX() - 16;

    paintHeaderLogo (g, { 18, 12 });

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
            drawWithin (g, pill, [&]
            {
                g.setColour (overallColour.withAlpha ((juce::uint8) 46));
                g.fillRoundedRectangle (pill, 12.0f);
                g.setColour (overallColour);
                g.drawRoundedRectangle (pill.reduced (0.5f), 12.0f, 1.0f);
            });
            paint::drawTextIn (g, overallText, font, overallColour, pill.reduced (14.0f, 0.0f), juce::Justification::centred);
        }
    }

    const juce::Rectangle<float> dot (18.0f, 52.0f, 10.0f, 10.0f);
    drawWithin (g, dot, [&]
    {
        g.setColour (statusColour);
        g.fillEllipse (dot);
    });
    const auto statusFont = Fonts::ui (15.0f, true);
    const auto statusBox = juce::Rectangle<int> (36, 46, r - 36, 22).toFloat();
    paint::drawTextIn (g, statusText, statusFont, statusColour, statusBox, leftCentred);
    // On a narrow window the counts start after the status text instead of running under it.
    const float statusEnd = 36.0f + juce::jmin (paint::measuredWidth (statusFont, statusText), juce::jmax (0.0f, statusBox.getWidth()));
    paintStatusCue (g, statusEnd, (float) r);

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
}

void MainComponent::paintStatusCue (juce::Graphics& g, float statusEnd, float right)
{
    if (statusText.isEmpty())
        return;
    if (statusHovered)
    {
        g.setColour (statusColour);
        g.fillRect (juce::Rectangle<float> (36.0f, 66.0f, statusEnd - 36.0f, 1.0f));
    }
    const float x = statusEnd + 7.0f;
    if (x + 8.0f > right)
        return;
    juce::Path chevron;
    chevron.startNewSubPath (x, 55.0f);
    chevron.lineTo (x + 4.0f, 59.0f);
    chevron.lineTo (x + 8.0f, 55.0f);
    g.setColour (statusHovered ? statusColour : Palette::get().dim);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

int MainComponent::paintUntestedLine (juce::Graphics& g, int right, double nowMs)
{
    const auto& untested = live.session().untested();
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
        const bool lit = untested[i].isLit (nowMs);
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
