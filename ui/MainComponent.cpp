#include "ui/MainComponent.h"

#include "analysis/Verdicts.h"
#include "output/OpenExternally.h"
#include "output/TestOutputs.h"
#include "paint/ButtonChips.h"
#include "paint/CardPainter.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/Settings.h"
#include "ui/BeforeAfterMenu.h"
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

    using paint::fromUtf8;

    constexpr int headerHeight = 104;
    constexpr int footerHeight = 30;
} // namespace

//==================================================================================================
// Start-up

MainComponent::MainComponent (const LaunchOptions& launchOptions)
    : live (launchOptions)
    , soundSwitch (clickPlayer, Settings::shared())
{
    Fonts::installAsDefault();
    live.copyText = [] (const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard (text); };

    buildWidgets();
    startSound();

    const auto& options = live.options();
    setSize (options.windowWidth >= 720 ? options.windowWidth : 1360,
             options.windowHeight >= 520 ? options.windowHeight : 880);
    seenLayoutRevision = live.layoutRevision();

    startTimer (1000 / 30);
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
    {
        // While a report-link test runs, its flow asks before resetting.
        live.resetPressed();
        syncWithLiveTest();
    };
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
    makeModelEditor.setText (live.controllerText(), false);
    makeModelEditor.onTextChange = [this]
    { live.setControllerText (makeModelEditor.getText()); };
    makeModelEditor.onReturnKey = [this]
    { makeModelEditor.giveAwayKeyboardFocus(); };
    makeModelEditor.setTextToShowWhenEmpty ("Make and model", palette.faint);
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
        std::function<void()> onClick;
    };
    const auto reportLinkTip = live.link().toolbarTooltip();
    ToolbarButton toolbar[] = {
        { notesButton, "Notes for the picture and report: serial number, what you cleaned or replaced, condition", [this]
          { openNotesEditor(); } },
        { savePictureButton, "Save the whole test as one picture (PNG), for a listing, a message or your records", [this]
          { savePicture(); } },
        { copyPictureButton, "Copy that picture, ready to paste into a message, email or document", [this]
          { copyPicture(); } },
        { printButton, "Open a printable report in your browser: print it, or save it as a PDF from there", [this]
          { printReport(); } },
        { reportLinkButton, nullptr, command ([this]
                                              { live.link().toolbarPressed(); }) },
        { beforeAfterButton, "Compare with an earlier test: before and after cleaning or a repair", [this]
          { BeforeAfterMenu::show (beforeAfterButton, live.comparison()); } },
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
        styleButton (*b, false);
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
    stopTimer();
    overlay = nullptr;
    cards.clear();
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
    live.showNotice (text, colour);
    updateStatus();
}

void MainComponent::resetTest (bool saveFirst)
{
    live.resetTest (saveFirst);
    syncWithLiveTest();
}

void MainComponent::showHistory (bool open)
{
    live.setHistoryOpen (open);
    syncWithLiveTest();
}

//==================================================================================================
// The main loop

void MainComponent::timerCallback()
{
    tick (nowHiRes());
}

void MainComponent::tick (double nowMs)
{
    if (auto* peer = getPeer())
        live.setClipboardWindow (peer->getNativeHandle());

    live.tick (nowMs);
    const auto& changes = live.lastChanges();

    if (changes.fault && clickPlayer.isEnabled())
        clickPlayer.requestClick();

    syncWithLiveTest();
    if (changes.follow.has_value())
        followControl (*changes.follow);
    highlightCards (nowMs);
    runUnattendedSteps();
}

void MainComponent::syncWithLiveTest()
{
    syncCards();
    refreshButtons();
    syncHistoryPanel();

    if (live.layoutRevision() != seenLayoutRevision)
    {
        seenLayoutRevision = live.layoutRevision();
        resized();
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

    if (changed)
    {
        layoutCards();
        repaint();
    }
}

void MainComponent::followControl (const ControlKey& key)
{
    const auto* card = findCard (key);
    if (card == nullptr)
        return;
    const auto cardBounds = card->getBounds();
    if (! viewport.getViewArea().contains (cardBounds))
        viewport.setViewPosition (0, juce::jmax (0, cardBounds.getY() - 12));
}

void MainComponent::refreshButtons()
{
    const auto& changes = live.lastChanges();
    const auto& buttons = live.buttons();
    if (! changes.buttons && buttonsView.getRecords().size() == buttons.size())
        return;

    buttonsView.setRecords (buttons);
    if (changes.buttonCount || buttons.empty())
    {
        layoutCards();
        repaint();
    }
    buttonsView.repaint();
}

void MainComponent::highlightCards (double nowMs)
{
    const auto& session = live.session();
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

void MainComponent::updateStatus()
{
    const auto text = live.statusText();
    const auto colour = live.statusColour();
    const auto counts = live.countsText();
    const bool headerChanged = live.lastChanges().header;
    if (text == statusText && colour == statusColour && counts == countsText && ! headerChanged)
        return;

    const bool colourChanged = colour != statusColour;
    statusText = text;
    statusColour = colour;
    countsText = counts;
    repaintHeader();

    // The empty state's title follows the status colour.
    if (! hasContent() && colourChanged)
        repaint (viewport.getBounds());
}

void MainComponent::updateToolbar()
{
    const bool anything = hasContent();
    for (auto* b : { &savePictureButton, &copyPictureButton, &printButton })
        if (b->isEnabled() != anything)
            b->setEnabled (anything);

    const juce::String notesText = live.current().notes.empty() ? "Notes" : juce::String::fromUTF8 ("Notes \xe2\x9c\x93");
    if (notesButton.getButtonText() != notesText)
        notesButton.setButtonText (notesText);

    const auto& flow = live.link();
    const auto linkText = flow.toolbarText();
    if (reportLinkButton.getButtonText() != linkText)
    {
        reportLinkButton.setButtonText (linkText);
        styleButton (reportLinkButton, flow.toolbarEmphasised());
    }
    if (reportLinkButton.isEnabled() != flow.toolbarEnabled())
        reportLinkButton.setEnabled (flow.toolbarEnabled());

    beforeAfterButton.setToggleState (live.comparison().isComparing(), juce::dontSendNotification);
    historyButton.setToggleState (overlay != nullptr, juce::dontSendNotification);

    const auto names = fromUtf8 (live.devices().connectedNames());
    const auto placeholder = names.isNotEmpty() ? names : juce::String ("Make and model");
    if (makeModelEditor.getTextToShowWhenEmpty() != placeholder)
        makeModelEditor.setTextToShowWhenEmpty (placeholder, Palette::get().faint);
}

void MainComponent::syncHistoryPanel()
{
    const bool open = live.isHistoryOpen();
    if (open == (overlay != nullptr))
        return;

    if (open)
    {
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
    historyButton.setToggleState (overlay != nullptr, juce::dontSendNotification);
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
    if (live.isSnapshotDue())
        live.writeSnapshot (makeSnapshot());
    if (live.isQuitRequested() && ! quitSent)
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
        app->setApplicationReturnValue (live.exitStatus());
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
        showNotice (notice.text, notice.colour);
}

void MainComponent::showNoticeOf (const Notice& notice)
{
    if (! notice.isEmpty())
        showNotice (notice.text, notice.colour);
}

void MainComponent::savePicture()
{
    const auto record = live.saveLiveRecord();
    juce::Component::SafePointer<MainComponent> safe (this);
    pictureActions.savePicture (record, live.comparingWith(), live.logo(), [safe] (const Notice& notice)
                                {
        if (safe != nullptr)
            safe->showNoticeOf (notice); });
}

void MainComponent::copyPicture()
{
    const auto record = live.saveLiveRecord();
    showNoticeOf (PictureActions::copyPicture (record, live.comparingWith(), live.logo(), getTopLevelComponent()));
}

void MainComponent::printReport()
{
    const auto record = live.saveLiveRecord();
    showNoticeOf (TestOutputs::writeReport (record, live.history(), live.logo(), live.comparingWith(), live.current().id));
}

void MainComponent::openReportOf (const TestRecord& record)
{
    showNoticeOf (TestOutputs::writeReport (record, live.history(), live.logo(), live.comparingWith(), live.current().id));
}

void MainComponent::openPictureOf (const TestRecord& record)
{
    showNoticeOf (TestOutputs::openPictureOf (record, live.history(), live.logo()));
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
                                 card->repaint();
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
    const auto& buttonList = live.buttons();
    const int h = cardHeight (live.comparison().isComparing());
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

    if (const auto& logo = live.logo(); logo.isValid())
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
