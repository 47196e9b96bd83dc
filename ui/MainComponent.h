#pragma once

// The main window's content: the header with its toolbar and banners, one card per shown control,
// the button chips, the history panel and the message log panel, all drawn from the live test it
// owns. A 30 Hz timer
// ticks the live test and then brings the view up to date; the buttons forward the user's
// commands to it. Message thread only.

#include "analysis/ControlKey.h"
#include "live/LaunchOptions.h"
#include "live/LiveTest.h"
#include "paint/Palette.h"
#include "sound/ClickPlayer.h"
#include "sound/SoundSwitch.h"
#include "ui/ButtonsSummaryBar.h"
#include "ui/ButtonsView.h"
#include "ui/ControlCard.h"
#include "ui/EditableField.h"
#include "ui/FindingsLegendView.h"
#include "ui/FollowRule.h"
#include "ui/HoverTooltips.h"
#include "ui/PointerMoves.h"
#include "ui/PictureActions.h"
#include "ui/Shortcuts.h"
#include "ui/TickPacer.h"
#include "ui/WindowLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kw
{

class MainComponent final : public juce::Component, public juce::TooltipClient, private juce::Timer, private juce::KeyListener
{
public:
    explicit MainComponent (const LaunchOptions& options);
    ~MainComponent() override;

    /** The live test this window shows. */
    LiveTest& getLiveTest() noexcept { return live; }
    const LiveTest& getLiveTest() const noexcept { return live; }

    //==============================================================================================
    // Operations the other window features call

    /** Shows text instead of the device status for 6 s. */
    void showNotice (const juce::String& text, Severity severity);

    /** Starts a new, empty test; with saveFirst the one on screen is saved into the history. */
    void resetTest (bool saveFirst);

    /** Opens or closes the history panel. */
    void showHistory (bool open);

    /** Opens or closes the message log panel (it takes the history panel's place). */
    void showMessages (bool open);
    /** Opens the message log listing only one control's messages (a card's title was clicked). */
    void showMessagesOf (const ControlKey& key);

    /** Plays a saved test's recording as a new test, after saving the one on screen. */
    void replayTest (const TestRecord& record);

    /** The status line's menu: every present input with a tick when it is in the test. */
    void showInputsMenu();

    /** Places the cards and the button chips in the scroll view. */
    void layoutCards();

    /** True when there is anything to show or save: a button, pad or key, or a card. */
    bool hasContent() const { return live.hasContent(); }
    /** Anything in the card area: a card, a button, or a control or button of the layout not
        touched yet. */
    bool showsAnything() const { return hasContent() || ! untouchedCards.empty() || ! live.untouchedButtons().empty(); }
    /** The cards that stand in for the layout's controls not touched yet. */
    int getNumUntouchedCards() const noexcept { return (int) untouchedCards.size(); }

    /** Starts the simulated demo controller in this window (the empty state's "Try the demo"). */
    void startDemo();

    /** The whole test's result in words for the header ("Faults found", ...), empty while
        nothing is tested, and its colour. */
    const juce::String& getOverallText() const noexcept { return overallText; }
    juce::Colour getOverallColour() const noexcept { return overallColour; }

    /** The names of the inputs the empty state lists, or empty when it sees none. */
    juce::StringArray visibleInputNames() const;

    //==============================================================================================
    // Read access for the window's own parts and tests

    juce::String getControllerText() const { return makeModelEditor.getText(); }
    juce::Component* getOverlay() const noexcept { return overlay.get(); }
    juce::String getStatusText() const { return live.statusText(); }
    juce::Colour getStatusColour() const { return Palette::get().severityColour (live.statusSeverity()); }
    juce::String getCountsText() const { return live.countsText(); }
    int getToolbarHeight() const noexcept { return toolbarHeight; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ButtonsView& getButtonsView() noexcept { return buttonsView; }
    /** The card of a control, or nullptr when it has none. */
    ControlCard* findCard (const ControlKey& key) const;
    int getNumCards() const noexcept { return (int) cards.size(); }

    //==============================================================================================
    // The main loop

    /** One timer tick at the given high-resolution millisecond time; the timer passes the clock,
        tests and benchmarks their own times. */
    void tick (double nowMs);

    /** Called when an unattended run is over; by default the application is asked to quit. */
    std::function<void()> onQuitRequested;

    /** The window's image, as the unattended snapshot writes it. */
    juce::Image makeSnapshot();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Scrolling, clicking or pointing at the cards holds the follow-scrolling back for a while.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    /** Over the status line: that a click there chooses the inputs in the test. */
    juce::String getTooltip() override;
    /** Runs the command of a keyboard shortcut; false when the key has none or it could not run
        (a disabled button). */
    bool handleShortcut (const juce::KeyPress& key);
    void parentHierarchyChanged() override;

    /** The user scrolled, clicked or pointed at the cards at this time. */
    void userActedOnCards (double nowMs) { followRule.userActed (nowMs); }

    /** The title, overall result, status, instruction and counts above the toolbar. */
    void paintHeader (juce::Graphics& g, double nowMs);
    /** The logo at the header's top left, drawn once at its shown size and kept. */
    void paintHeaderLogo (juce::Graphics& g, juce::Point<int> topLeft);
    /** The untested-kinds line at the header's right; returns the new right end of the lines it
        shares the row with. */
    int paintUntestedLine (juce::Graphics& g, int right, double nowMs);
    /** The cue that the status line opens the inputs menu: a chevron after its text, and while
        the pointer is over it an underline and a pointing hand. */
    void paintStatusCue (juce::Graphics& g, float statusEnd, float right);
    void setStatusHovered (bool hovered);

    /** The toolbar's items, in flow order (the label, the editor and the eight buttons). */
    std::vector<juce::Component*> toolbarComponents();

    /** The history's "Report" and "Picture" commands for a saved test. */
    void openReportOf (const TestRecord& record);
    void openPictureOf (const TestRecord& record);

    juce::TextButton& getResetAllButton() noexcept { return resetAllButton; }
    juce::TextButton& getMessagesButton() noexcept { return messagesButton; }
    juce::TextButton& getNotesButton() noexcept { return notesButton; }
    juce::TextButton& getReportLinkButton() noexcept { return reportLinkButton; }
    juce::TextButton& getSoundButton() noexcept { return soundButton; }
    juce::TextButton& getSavePictureButton() noexcept { return savePictureButton; }
    juce::TextButton& getCopyPictureButton() noexcept { return copyPictureButton; }
    juce::TextButton& getPrintButton() noexcept { return printButton; }
    ClickPlayer& getClickPlayer() noexcept { return clickPlayer; }
    EditableField& getMakeModelEditor() noexcept { return makeModelEditor; }
    juce::TextButton& getTryDemoButton() noexcept { return tryDemoButton; }
    ButtonsSummaryBar& getButtonsSummary() noexcept { return buttonsSummary; }

private:
    //==============================================================================================
    // Start-up
    void buildWidgets();
    void startSound();

    //==============================================================================================
    // After the live test ticked or took a command: the view catches up with it
    void timerCallback() override;
    void onFrame (double nowMs);
    void syncWithLiveTest();
    void syncCards();
    void followMovingControl (double nowMs);
    void refreshButtons();
    void highlightCards (double nowMs);
    void updateStatus();
    void updateToolbar();
    void syncHistoryPanel();
    void askPendingQuestion();
    void runUnattendedSteps();

    //==============================================================================================
    // Cards
    void createCard (const ControlKey& key);

    //==============================================================================================
    // Unattended run
    void requestQuit();

    //==============================================================================================
    // Toolbar and banner handlers. Those of features built elsewhere (notes, pictures, report,
    // report link, comparison, sound, label editor) are the hook points where they attach.
    void openNotesEditor();
    void savePicture();
    void copyPicture();
    void printReport();
    void toggleSound();
    void openLabelEditor (const ControlKey& key);
    void showNoticeOf (const Notice& notice);
    /** A callback that shows a notice arriving later, if the window is still there. */
    std::function<void (const Notice&)> noticeLater();
    void paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> area);
    void paintCompareBanner (juce::Graphics& g, juce::Rectangle<int> area);

    //==============================================================================================
    // Layout
    void layoutBanners (int& y);
    bool isFromCardArea (const juce::MouseEvent& e) const;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    juce::Component::SafePointer<juce::Component> keyHost; // the window whose keys we listen to
    void repaintHeader();

    //==============================================================================================
    // State. The live test goes last, after every view of it.
    LiveTest live;

    juce::Viewport viewport;
    juce::Component content;
    ButtonsView buttonsView;
    ButtonsSummaryBar buttonsSummary; // shown above the cards while there are buttons
    juce::TextButton tryDemoButton{ "Try the demo" }; // in the empty state
    std::unique_ptr<juce::Component> overlay; // the history or message log panel while one is open
    FindingsLegendView footer;

    juce::TextButton resetAllButton{ "Reset all" }, messagesButton{ "Messages" };
    juce::Label controllerLabel{ {}, "Controller" };
    EditableField makeModelEditor;
    juce::TextButton notesButton{ "Notes" }, savePictureButton{ "Save picture" }, copyPictureButton{ "Copy picture" },
        printButton{ "Print / PDF" }, reportLinkButton{ "Report link" }, beforeAfterButton{ "Before / after" },
        historyButton{ "History" }, soundButton{ "Sound: off" };
    juce::TextButton finishButton{ "Finish and make report" }, cancelButton{ "Cancel" }, openButton{ "Open" },
        copyLinkButton{ "Copy link" }, closeButton{ "Close" }, stopComparingButton{ "Stop comparing" };

    int toolbarTop = 105, toolbarHeight = 44;
    juce::Rectangle<int> linkBanner, compareBanner;
    juce::Rectangle<int> statusArea; // a click here opens the inputs menu
    bool statusHovered = false;

    PictureActions pictureActions;
    OutputQueue outputs; // pictures and reports being made a slice at a time

    ClickPlayer clickPlayer;
    SoundSwitch soundSwitch;

    std::map<ControlKey, std::unique_ptr<ControlCard>> cards;
    // One per control of the layout not touched yet, in the layout's order, after the cards.
    std::vector<std::unique_ptr<ControlCard>> untouchedCards;
    /** The buttons, pads and keys heard, then the layout's ones not heard yet. */
    std::vector<ButtonRecord> buttonsToShow() const;
    FollowRule followRule;
    PointerMoves pointerMoves;
    HoverTooltips tooltips{ *this, 700, []
                            { return juce::Time::getMillisecondCounterHiRes(); } };

    int seenLayoutRevision = 0;
    bool showingEmptyState = true;
    static constexpr double tickIntervalMs = 1000.0 / 30.0;
    TickPacer pacer{ tickIntervalMs };  // which display frames carry a tick
    std::uint32_t highlightTicks = 0; // a card refreshes on one tick in cardTickEvery
    static constexpr std::uint32_t cardTickEvery = 2, graphTickEvery = 2 * cardTickEvery;
    bool quitSent = false;

    juce::String statusText, countsText, overallText;
    juce::Colour statusColour, overallColour;
    juce::Image headerLogo; // the logo at its size in the header, for headerLogoScale
    float headerLogoScale = 0.0f;
    juce::VBlankAttachment frames; // calls onFrame on each display frame while on screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace kw
