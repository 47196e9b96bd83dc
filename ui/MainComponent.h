#pragma once

// The main window's content and the program's hub: owns the live test, the event queue, the
// device list, the cards and the button chips, the header with its toolbar and banners, and runs
// everything that changes on screen from one 30 Hz timer. Message thread only: other threads
// reach it through the event queue alone.

#include "analysis/ControlKey.h"
#include "analysis/EventQueue.h"
#include "analysis/RecordTypes.h"
#include "analysis/TestSession.h"
#include "app/LaunchOptions.h"
#include "midi/DeviceList.h"
#include "midi/StatusLine.h"
#include "records/AutosaveRule.h"
#include "records/HistoryStore.h"
#include "records/TestSnapshot.h"
#include "sound/ClickPlayer.h"
#include "sound/SoundSwitch.h"
#include "ui/BeforeAfter.h"
#include "ui/ButtonsView.h"
#include "ui/ControlCard.h"
#include "ui/FindingsLegendView.h"
#include "ui/LinkFlow.h"
#include "ui/PictureActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kw
{

class DemoSource;
class FilePlayer;
class MidiBackend;

class MainComponent final : public juce::Component, private juce::Timer
{
public:
    explicit MainComponent (const LaunchOptions& options);
    ~MainComponent() override;

    //==============================================================================================
    // Operations the other window features call

    /** Shows text instead of the device status for 6 s. */
    void showNotice (const juce::String& text, juce::Colour colour);

    /** Starts a new, empty test; with saveFirst the one on screen is saved into the history. */
    void resetTest (bool saveFirst);

    /** Opens or closes the history panel. */
    void showHistory (bool open);

    /** Places the cards and the button chips in the scroll view. */
    void layoutCards();

    /** True when there is anything to show or save: a button, pad or key, or a card. */
    bool hasContent() const;

    /** The five colours of a text button: accent when emphasised, else the card colour. */
    static void styleButton (juce::TextButton& button, bool emphasised);

    /** Saves the live test now when it changed (unforced: at most every 15 s) or always (forced). */
    void autosave (bool force);

    /** The live test frozen into a record (for saving, pictures and reports). */
    TestRecord makeRecord() const;

    //==============================================================================================
    // Read access

    const LaunchOptions& getOptions() const noexcept { return options; }
    juce::String getControllerText() const { return makeModelEditor.getText(); }
    TestRecord& getCurrentRecord() noexcept { return current; }
    const TestRecord& getBeforeRecord() const noexcept { return beforeAfter.getBefore(); }
    bool isComparing() const noexcept { return beforeAfter.isComparing(); }
    BeforeAfter& getBeforeAfter() noexcept { return beforeAfter; }
    juce::Component* getOverlay() const noexcept { return overlay.get(); }
    const juce::Image& getLogo() const noexcept { return logo; }
    const DeviceList& getDeviceList() const noexcept { return devices; }
    const TestSession& getSession() const noexcept { return session; }
    const std::vector<ButtonRecord>& getButtonList() const noexcept { return buttonList; }
    const HistoryStore& getHistory() const noexcept { return history; }
    int getLinkState() const noexcept { return linkFlow != nullptr ? linkFlow->getState() : 0; }
    LinkFlow& getLinkFlow() noexcept { return *linkFlow; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Colour getStatusColour() const noexcept { return statusColour; }
    const juce::String& getCountsText() const noexcept { return countsText; }
    int getToolbarHeight() const noexcept { return toolbarHeight; }
    int getTickCount() const noexcept { return tickCount; }
    EventQueue& getEventQueue() noexcept { return queue; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ButtonsView& getButtonsView() noexcept { return buttonsView; }
    /** The card of a control, or nullptr when it has none. */
    ControlCard* findCard (const ControlKey& key) const;
    /** The record a control's card draws now (with its before row while comparing). */
    ControlRecord cardRecordFor (const ControlKey& key) const { return cardRecord (key); }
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

    /** The untested-kinds line at the header's right; returns the new right end of the lines it
        shares the row with. */
    int paintUntestedLine (juce::Graphics& g, int right, double nowMs);

    /** The toolbar's items, in flow order (the label, the editor and the eight buttons). */
    std::vector<juce::Component*> toolbarComponents();

    /** The history's "Report" and "Picture" commands for a saved test. */
    void openReportOf (const TestRecord& record);
    void openPictureOf (const TestRecord& record);

    juce::TextButton& getResetAllButton() noexcept { return resetAllButton; }
    juce::TextButton& getNotesButton() noexcept { return notesButton; }
    juce::TextButton& getReportLinkButton() noexcept { return reportLinkButton; }
    juce::TextButton& getSoundButton() noexcept { return soundButton; }
    juce::TextButton& getSavePictureButton() noexcept { return savePictureButton; }
    juce::TextButton& getCopyPictureButton() noexcept { return copyPictureButton; }
    juce::TextButton& getPrintButton() noexcept { return printButton; }
    ClickPlayer& getClickPlayer() noexcept { return clickPlayer; }
    juce::TextEditor& getMakeModelEditor() noexcept { return makeModelEditor; }

private:
    //==============================================================================================
    // Start-up
    static LaunchOptions withDataFolder (const LaunchOptions& o);
    void buildWidgets();
    void startSound();
    void startInputs();
    bool isUnattended() const;
    /** Saves the record into the history; a failure is shown (once until it changes), and the
        next autosave tries again. */
    void saveRecord (TestRecord& record);
    void showUserNotices();
    void postStartActions();

    //==============================================================================================
    // The timer tick, one step each
    void timerCallback() override;
    void drainQueue();
    void syncCards (double nowMs);
    void followMovingControl (double nowMs);
    void refreshButtons();
    void updateActivity (double nowMs);
    void highlightCards (double nowMs);
    void updateStatus (double nowMs);
    void updateToolbar();
    void runUnattendedChecks (double nowMs);

    //==============================================================================================
    // Cards
    ControlRecord cardRecord (const ControlKey& key) const;
    void createCard (const ControlKey& key);
    void deleteAllCards();

    //==============================================================================================
    // Unattended run
    void runExport();
    /** Writes picture.png and report.html; returns whether the picture reached the clipboard
        (only tried with "--copy"). */
    void takeSnapshot();
    void requestQuit();

    //==============================================================================================
    // Toolbar and banner handlers. Those of features built elsewhere (notes, pictures, report,
    // report link, comparison, sound, label editor) are the hook points where they attach.
    void resetAllClicked();
    void openNotesEditor();
    void savePicture();
    void copyPicture();
    void printReport();
    void reportLinkClicked();
    void openComparisonMenu();
    void toggleSound();
    void finishReportLink();
    void cancelReportLink();
    void openReportUrl();
    void copyReportLink();
    void closeLinkBanner();
    void stopComparing();
    void openLabelEditor (const ControlKey& key);
    /** The live test as the picture and report commands use it: made now and saved into the
        history, whose id the current record takes when the save succeeds. */
    TestRecord saveLiveRecord();
    /** The window's earlier test while it compares, else null. */
    const TestRecord* comparingWith() const;
    void showNoticeOf (const Notice& notice);
    void paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> area);
    LinkFlow::Hooks linkFlowHooks();
    void paintCompareBanner (juce::Graphics& g, juce::Rectangle<int> area);

    //==============================================================================================
    // Layout
    void layoutBanners (int& y);
    BeforeAfter::Hooks beforeAfterHooks();
    void repaintHeader();
    SnapshotInputs snapshotInputs() const;

    //==============================================================================================
    // State. Declaration order is teardown order reversed: the queue goes last, after every
    // input and thread that could still push to it.
    LaunchOptions options;
    EventQueue queue;
    std::unique_ptr<MidiBackend> backend; // real inputs only; null in demo and play modes
    DeviceList devices;
    TestSession session;
    std::vector<ButtonRecord> buttonList;

    juce::Viewport viewport;
    juce::Component content;
    ButtonsView buttonsView;
    std::unique_ptr<juce::Component> overlay; // the history panel while it is open
    FindingsLegendView footer;

    juce::TextButton resetAllButton{ "Reset all" };
    juce::Label controllerLabel{ {}, "Controller" };
    juce::TextEditor makeModelEditor;
    juce::TextButton notesButton{ "Notes" }, savePictureButton{ "Save picture" }, copyPictureButton{ "Copy picture" },
        printButton{ "Print / PDF" }, reportLinkButton{ "Report link" }, beforeAfterButton{ "Before / after" },
        historyButton{ "History" }, soundButton{ "Sound: off" };
    juce::TextButton finishButton{ "Finish and make report" }, cancelButton{ "Cancel" }, openButton{ "Open" },
        copyLinkButton{ "Copy link" }, closeButton{ "Close" }, stopComparingButton{ "Stop comparing" };

    int toolbarTop = 105, toolbarHeight = 44;
    juce::Rectangle<int> linkBanner, compareBanner;

    juce::Image logo;
    PictureActions pictureActions;
    TestRecord current;
    HistoryStore history;
    AutosaveRule autosaveRule;

    BeforeAfter beforeAfter;

    std::unique_ptr<LinkFlow> linkFlow; // the report-link flow and its client

    ClickPlayer clickPlayer;
    SoundSwitch soundSwitch;

    std::unique_ptr<DemoSource> demo;
    std::unique_ptr<FilePlayer> player;

    std::map<ControlKey, std::unique_ptr<ControlCard>> cards;
    std::optional<ControlKey> lastFollowed;

    double startTime = 0.0;
    int tickCount = 0;
    bool snapshotDone = false, exportDone = false;
    bool playFailed = false; // the --play file could not be played: the test hears nothing
    juce::StringArray runErrors; // for the unattended run's result
    juce::String saveError; // why the last autosave failed, empty after a good one
    bool waitingForLinkToFinish = false; // an unattended export waits for the report link
    std::uint32_t activityMask = 0;

    StatusLine status;
    juce::String statusText, countsText;
    juce::Colour statusColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace kw
