#pragma once

// The main window's content, made of parts that each draw a share of the live test it owns: the
// header with the toolbar's buttons, the banners, the card area and the footer, and the history or
// message log panel over the cards while one is open. A 30 Hz timer ticks the live test and then
// hands the tick to each part; the toolbar's commands and the parts' hooks come back here, where
// the window lays its parts out and runs what needs more than one of them. Message thread only.

#include "analysis/ControlKey.h"
#include "live/LaunchOptions.h"
#include "live/LiveTest.h"
#include "sound/ClickPlayer.h"
#include "sound/SoundSwitch.h"
#include "ui/Banners.h"
#include "ui/CardsView.h"
#include "ui/FindingsLegendView.h"
#include "ui/HeaderView.h"
#include "ui/HoverTooltips.h"
#include "ui/PictureActions.h"
#include "ui/TickPacer.h"
#include "ui/Toolbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kw
{

class MainComponent final : public juce::Component, private juce::Timer, private juce::KeyListener
{
public:
    explicit MainComponent (const LaunchOptions& options);
    ~MainComponent() override;

    /** The live test this window shows. */
    LiveTest& getLiveTest() noexcept { return live; }

    /** The window's parts. */
    HeaderView& getHeader() noexcept { return header; }
    Toolbar& getToolbar() noexcept { return toolbar; }
    CardsView& getCards() noexcept { return cards; }
    /** The history or message log panel while one is open over the cards. */
    juce::Component* getOverlay() const noexcept { return overlay.get(); }
    ClickPlayer& getClickPlayer() noexcept { return clickPlayer; }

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

    /** True when there is anything to show or save: a button, pad or key, or a card. */
    bool hasContent() const { return live.hasContent(); }

    /** The history's "Report" and "Picture" commands for a saved test. */
    void openReportOf (const TestRecord& record);
    void openPictureOf (const TestRecord& record);

    //==============================================================================================
    // The main loop

    /** One timer tick at the given high-resolution millisecond time; the timer passes the clock,
        tests and benchmarks their own times. */
    void tick (double nowMs);

    /** Called when an unattended run is over; by default the application is asked to quit. */
    std::function<void()> onQuitRequested;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    //==============================================================================================
    // Start-up
    void setUpCommands();
    void startSound();

    //==============================================================================================
    // After the live test ticked or took a command: the parts catch up with it
    void timerCallback() override;
    void onFrame (double nowMs);
    void syncWithLiveTest();
    void updateToolbar();
    void syncHistoryPanel();
    bool messagesOpen() const;
    bool closeOverlay();
    void askPendingQuestion();
    void runUnattendedSteps();
    void requestQuit();

    //==============================================================================================
    // Commands and hooks. Those of features built elsewhere (notes, pictures, report, comparison,
    // sound, label editor, message log) are the hook points where they attach.
    void showMessagesOf (const ControlKey& key);
    void replayTest (const TestRecord& record);
    void openNotesEditor();
    void savePicture();
    void copyPicture();
    void printReport();
    void toggleSound();
    void openLabelEditor (const ControlKey& key);
    void showNoticeOf (const Notice& notice);
    /** A callback that shows a notice arriving later, if the window is still there. */
    std::function<void (const Notice&)> noticeLater();

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    juce::Component::SafePointer<juce::Component> keyHost; // the window whose keys we listen to

    //==============================================================================================
    // State. The live test goes first, so it goes last, after every view of it.
    LiveTest live;

    Toolbar toolbar;
    HeaderView header{ live, toolbar };
    Banners banners;
    CardsView cards;
    FindingsLegendView footer;
    std::unique_ptr<juce::Component> overlay; // the history or message log panel while one is open

    PictureActions pictureActions;
    OutputQueue outputs; // pictures and reports being made a slice at a time

    ClickPlayer clickPlayer;
    SoundSwitch soundSwitch;

    HoverTooltips tooltips{ *this, 700, []
                            { return juce::Time::getMillisecondCounterHiRes(); } };

    int seenLayoutRevision = 0;
    static constexpr double tickIntervalMs = 1000.0 / 30.0;
    TickPacer pacer{ tickIntervalMs }; // which display frames carry a tick
    bool quitSent = false;
    juce::VBlankAttachment frames; // calls onFrame on each display frame while on screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace kw
