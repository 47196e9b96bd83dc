#pragma once

// One control's card on screen: keeps the ControlRecord it last drew, pulls a fresh one from its
// source when the owner refreshes it, and repaints only the bands of the card whose content
// changed (only the graph while time just passes, and the graph perhaps on a later refresh).
// Drawn with the shared card painter; its "Label" and "Reset" buttons call back to the owner.
// Message thread only.

#include "analysis/RecordTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace kw
{

class ControlCard final : public juce::Component
{
public:
    using Source = std::function<ControlRecord()>;
    using Action = std::function<void()>;

    ControlCard (Source cardSource, Action onReset, Action onLabel);

    /** Pulls a fresh record from the source and repaints what differs from the one on show.
        Without withGraph a change to the graph waits for the next refresh that has it. */
    void refresh (bool withGraph = true);

    /** The blue outline of a control moved within the last 1.5 s; repaints when it changes. */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    /** The record on show (pulled on the first paint if no refresh came before). */
    const ControlRecord& shownRecord() const noexcept { return record; }

    /** The reading count and last reading time the owner last refreshed the card for. */
    std::int32_t seenCount = -1;
    double seenLastTime = 0.0;

    /** What the last refresh or change of outline asked to repaint, in card coordinates. */
    const juce::RectangleList<int>& lastRepaintArea() const noexcept { return lastRepaint; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Called when the card's title band is clicked: the window lists the control's messages. */
    Action onTitleClick;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getLabelButton() noexcept { return labelButton; }

private:
    Source cardSource;
    Action onReset, onLabel;
    juce::TextButton labelButton{ "Label" }, resetButton{ "Reset" };
    ControlRecord record;
    bool pulled = false;
    bool active = false;
    bool graphBehind = false; // the graph on screen is older than the record
    juce::RectangleList<int> lastRepaint;

    void repaintAll();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCard)
};

} // namespace kw
