#pragma once

// The message log panel: the latest raw messages, newest last, with Pause, Clear, a filter by
// input and one by message type. It covers the card area while open and paints only the rows
// that are visible; closed, it does not exist. The window calls refresh() each tick while it is
// open. Message thread only.

#include "midi/MessageLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace kw
{

class MessageLogPanel final : public juce::Component, private juce::ScrollBar::Listener
{
public:
    /** What the panel needs from the live test; called while painting visible rows. */
    struct Source
    {
        std::function<std::vector<std::string>()> inputNames; // by source index
        std::function<std::string (const MidiEvent&)> titleFor; // the control's title, or empty
        std::function<void()> close;
    };

    static constexpr int rowHeight = 20;
    static constexpr int headerHeight = 70;

    MessageLogPanel (MessageLog& log, Source source);
    ~MessageLogPanel() override;

    /** New lines arrived (or not): follows the newest while scrolled to the end, repaints. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** The lines that fit, and the first one shown. */
    int visibleRows() const;
    int firstShownLine() const noexcept { return firstLine; }
    /** How many rows the last paint drew. */
    int rowsPaintedLastTime() const noexcept { return lastPainted; }

    /** The words of a shown line, as painted. */
    MessageLog::Line lineText (std::size_t line) const;

    juce::TextButton pauseButton{ "Pause" }, clearButton{ "Clear" }, typesButton{ "Types" }, closeButton{ "Close" };
    juce::ComboBox inputBox;

    /** The type menu's choice, as the "Types" button's menu makes it. */
    void toggleType (MessageLog::Type type);

private:
    MessageLog& log;
    Source source;
    juce::ScrollBar scrollBar{ true };
    juce::Rectangle<int> listArea;
    int firstLine = 0;
    bool followNewest = true;
    int lastPainted = 0;
    std::size_t lastSize = 0;
    std::vector<std::string> inputNames;

    void fillInputBox();
    void showTypesMenu();
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void updateScrollBar();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageLogPanel)
};

} // namespace kw
