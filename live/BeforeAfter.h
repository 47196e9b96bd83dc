// The live test's before-and-after comparison: the earlier test, whether it is showing, the
// items of the "Before / after" menu and the three ways the comparison changes. Its owner gives
// it hooks (make and save the live record, reset, notices, layout, the history panel).
// Message thread only.
#pragma once

#include "analysis/RecordTypes.h"
#include "analysis/Severity.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kw
{

class BeforeAfter final
{
public:
    struct Hooks
    {
        /** True when the window has something tested. */
        std::function<bool()> hasContent;
        /** The live test frozen into a record. */
        std::function<TestRecord()> makeTestRecord;
        /** Saves a record into the history (giving it an id); on success the window's live
            test takes that id. */
        std::function<bool (TestRecord&)> saveTest;
        /** Starts a new, empty test without saving the old one first. */
        std::function<void()> resetTestWithoutSaving;
        std::function<void (const juce::String&, Severity)> showNotice;
        /** Lays the window out again and repaints it (cards change height). */
        std::function<void()> layout;
        /** Opens the history panel (which saves the live test first). */
        std::function<void()> openHistory;
        /** Closes the history panel and shows its toolbar button released. */
        std::function<void()> closeHistory;
    };

    /** Menu item ids of the "Before / after" menu. */
    enum MenuItem
    {
        keepItem = 1,
        savedTestItem = 2,
        stopItem = 3
    };

    explicit BeforeAfter (Hooks hooks);
    ~BeforeAfter();

    bool isComparing() const noexcept { return comparing; }
    /** The earlier test; meaningful only while comparing. */
    const TestRecord& getBefore() const noexcept { return before; }
    /** The id a saved test names as the one it was compared with: empty when not comparing. */
    std::string beforeId() const;

    /** Fills the comparison fields of a card's record while comparing; leaves it alone otherwise. */
    void markCard (ControlRecord& record) const;

    /** Saves the live test, makes it the "before" and starts a fresh test. */
    void keepAsBefore();
    /** Makes a saved test the "before" and closes the history panel. */
    void compareWith (const TestRecord& record);
    /** Ends the comparison. */
    void stopComparing();

    /** "--compare=": a test file that exists and holds a test (an object with an id and
        something tested) becomes the "before", without a notice. Returns whether it did. */
    bool loadCompareFile (const juce::File& file);
    /** The reading half of loadCompareFile, for any thread: the test, or none. */
    static std::optional<TestRecord> readCompareFile (const juce::File& file);
    /** The other half: a test read from a file becomes the "before", without a notice. */
    void compareWithFile (TestRecord record);

    struct Item
    {
        int id;
        juce::String text;
        bool enabled;
    };

    /** The menu's items for the present state, in order. */
    std::vector<Item> menuItems() const;
    /** Runs a menu result (0 when the menu was dismissed). */
    void handleMenuResult (int itemId);

    /** The text of the comparison banner, empty when not comparing. */
    juce::String bannerText() const;

    /** Paints the comparison banner into its rectangle (44 pixels high in the window); the
        text ends 16 pixels before the "Stop comparing" button at stopButtonX. Nothing is
        painted when not comparing or when the rectangle is empty. */
    void paintBanner (juce::Graphics& g, juce::Rectangle<int> banner, int stopButtonX) const;

    static constexpr const char* keptNotice = "Kept as \"before\". Now clean or repair it, and test again: each card shows how it did before.";
    static constexpr const char* tooltip = "Compare with an earlier test: before and after cleaning or a repair";

private:
    Hooks hooks;
    TestRecord before;
    bool comparing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BeforeAfter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeforeAfter)
};

} // namespace kw
