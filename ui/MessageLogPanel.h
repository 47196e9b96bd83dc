#pragma once

// The message log panel: the latest raw messages, newest last, decoded and in hex, with Pause,
// Clear, filters by input, message type, control and text, a switch for real-time messages, a
// sign while any filter is on, row selection by mouse and keyboard, Copy, and saving what is
// listed as tab-separated text or as a MIDI file. It covers the card area while open and paints
// only the rows that are visible; closed, it does not exist. The window calls refresh() each tick
// while it is open. Message thread only.

#include "midi/MessageLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class MessageLogPanel final : public juce::Component, public juce::TooltipClient, private juce::ScrollBar::Listener
{
public:
    /** What the panel needs from the live test; called while painting visible rows. */
    struct Source
    {
        std::function<std::vector<std::string>()> inputNames; // by source index
        std::function<std::string (const MidiEvent&)> titleFor; // the control's title, or empty
        std::function<void()> close;
        std::function<void (const juce::String& text, bool good)> notice; // the outcome of Copy and Save
    };

    static constexpr int rowHeight = 20;
    static constexpr int headerHeight = 104;

    MessageLogPanel (MessageLog& log, Source source);
    ~MessageLogPanel() override;

    /** New lines arrived (or not): follows the newest while scrolled to the end, repaints. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    juce::String getTooltip() override;

    /** The lines that fit, and the first one shown. */
    int visibleRows() const;
    int firstShownLine() const noexcept { return firstLine; }
    /** How many rows the last paint drew. */
    int rowsPaintedLastTime() const noexcept { return lastPainted; }
    /** The line under a point of the panel, or -1. */
    int lineAt (juce::Point<int> point) const;

    /** The words of a shown line, as painted. */
    MessageLog::Line lineText (std::size_t line) const;

    juce::TextButton pauseButton{ "Pause" }, clearButton{ "Clear" }, typesButton{ "Types" }, closeButton{ "Close" };
    juce::TextButton realTimeButton{ "Clock & sensing" }, copyButton{ "Copy" }, saveButton{ "Save" }, showAllButton{ "Show all" };
    juce::ComboBox inputBox;
    juce::TextEditor searchBox;

    /** The type menu's choice, as the "Types" button's menu makes it. */
    void toggleType (MessageLog::Type type);

    /** Lists only one control's messages (a card's title was clicked); title names it in the
        filter sign. */
    void filterToControl (const ControlKey& key, const std::string& title);

    /** What the filter sign says, empty while no filter is on. */
    juce::String filterSignText() const;
    /** What the line under the title says about hidden real-time messages, empty if none. */
    juce::String hiddenText() const;

    /** Selects the lines from anchor to caret (both included) and shows the caret's line. */
    void selectLines (int anchor, int caret);
    /** The selected lines, ascending. */
    std::vector<std::size_t> selectedLines() const;

    /** The selected lines as tab-separated text, one a line (what Copy puts on the clipboard). */
    std::string selectedText() const;
    /** Copies the selected lines to the clipboard and says so. */
    void copySelection();
    /** Writes the listed lines to a file; the notice tells the outcome. */
    bool saveText (const juce::File& file);
    bool saveMidiFile (const juce::File& file);

private:
    MessageLog& log;
    Source source;
    juce::ScrollBar scrollBar{ true };
    juce::Rectangle<int> listArea;
    int firstLine = 0;
    bool followNewest = true;
    int lastPainted = 0;
    std::uint64_t lastAdded = 0;
    int lastFirstLine = -1;
    std::vector<std::string> inputNames;
    std::string controlTitle; // of the control filter
    // The selection by the lines' running numbers, which stay put as lines come and go.
    bool hasSelection = false;
    std::uint64_t anchorNumber = 0, caretNumber = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void fillInputBox();
    void showTypesMenu();
    void showSaveMenu();
    void chooseFileAndSave (bool midi);
    void filtersChanged();
    void scrollToLine (int line);
    std::string inputNameOf (std::int32_t source) const;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void updateScrollBar();
    void tell (const juce::String& text, bool good);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageLogPanel)
};

} // namespace kw
