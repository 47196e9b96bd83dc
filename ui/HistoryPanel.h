// The saved tests, newest first, with a report, a picture and a comparison for each; it covers
// the card area while it is open. Built with a fresh list each time it opens (or opened while the
// list is read elsewhere, and given it once it is there) and not refreshed while open. Message
// thread only.
#pragma once

#include "analysis/RecordTypes.h"
#include "records/HistoryStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class HistoryPanel final : public juce::Component,
                           private juce::Timer
{
public:
    /** At most this many saved tests are read and shown. */
    static constexpr int maxTests = 300;

    /** What the panel's buttons do; the window gives them. Each is called with nothing of the
        panel left to touch afterwards, so an action may close (delete) the panel. */
    struct Actions
    {
        std::function<void (const TestRecord&)> openReport;
        std::function<void (const TestRecord&)> openPicture;
        std::function<void (const TestRecord&)> compare;
        /** Plays a saved test's recording as a new test (rows of tests that have one). */
        std::function<void (const TestRecord&)> replay;
        /** Learns the test's controls and buttons as the layout of its make and model. */
        std::function<void (const TestRecord&)> useAsLayout;
        std::function<void()> openFolder;
        std::function<void()> close;
    };

    /** One saved test. */
    class Row final : public juce::Component
    {
    public:
        Row (const TestRecord& record, bool isThisTest, bool hasRecording = false);

        void paint (juce::Graphics& g) override;
        void resized() override;

        const TestRecord& getRecord() const noexcept { return record; }
        bool isThisTest() const noexcept { return thisTest; }

        /** The title as drawn: the test's title, marked when it came from the simulated controller. */
        juce::String titleText() const;
        /** The date line as drawn after the title. */
        juce::String dateLineText() const;

        juce::TextButton reportButton{ "Report" };
        juce::TextButton pictureButton{ "Picture" };
        juce::TextButton compareButton{ "Compare" };
        juce::TextButton replayButton{ "Replay" }; // shown only for a test with a recording
        bool canReplay() const noexcept { return replayButton.isVisible(); }
        juce::TextButton layoutButton{ "Use as layout" }; // shown only when the window offers it

    private:
        TestRecord record;
        bool thisTest = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    /** Lists the newest saved tests of the store; the row whose id is currentId is the live test. */
    HistoryPanel (const HistoryStore& store, const std::string& currentId, Actions actions);
    /** The same with the tests already listed (newest first); hasRecording tells which can be
        replayed (none when empty). */
    HistoryPanel (std::vector<TestRecord> tests, const std::string& currentId, Actions actions,
                  std::function<bool (const TestRecord&)> hasRecording = {});
    /** Opens while the list is being read: it says so until showTests gives it the list. */
    explicit HistoryPanel (Actions actions);
    ~HistoryPanel() override;

    /** Lists the tests (newest first) of a panel that was reading. The first rows come at once,
        the rest a slice at a time from the message loop, so that a long list never holds up the
        window (getNumRows counts the rows made so far). */
    void showTests (std::vector<TestRecord> tests, const std::string& currentId,
                    std::function<bool (const TestRecord&)> hasRecording = {});
    bool isReading() const noexcept { return reading; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    const std::vector<TestRecord>& getTests() const noexcept { return tests; }
    int getNumRows() const noexcept { return (int) rows.size(); }
    Row* getRow (int index) const noexcept;
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    juce::TextButton openFolderButton{ "Open the folder" };
    juce::TextButton closeButton{ "Close" };

    static constexpr const char* emptyText = "Nothing saved yet. Tests appear here once something has been tested.";
    static constexpr const char* readingText = "Reading the saved tests...";

private:
    Actions actions;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<TestRecord> tests;
    std::vector<std::unique_ptr<Row>> rows;
    bool reading = false;
    std::string thisTestId;
    std::function<bool (const TestRecord&)> replayable;

    /** Makes the next rows for about budgetMs (at least one). */
    void addRows (double budgetMs);
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryPanel)
};

} // namespace kw
