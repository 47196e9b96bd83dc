#pragma once

// One control's card on screen: pulls a fresh ControlRecord from its source on every paint and
// draws it with the shared card painter; its "Label" and "Reset" buttons call back to the owner.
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

    /** Set by the owner while the control moved within the last 1.5 s; the owner repaints. */
    bool active = false;

    /** The reading count and last reading time the card was last fully repainted for; the owner
        repaints the whole card when they change and only the graph while the trace just scrolls. */
    std::int32_t shownCount = -1;
    double shownLastTime = 0.0;

    /** Repaints only the trace graph (with its fault marks): all that changes as time passes. */
    void repaintGraph();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getLabelButton() noexcept { return labelButton; }

private:
    Source cardSource;
    Action onReset, onLabel;
    juce::TextButton labelButton{ "Label" }, resetButton{ "Reset" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCard)
};

} // namespace kw
