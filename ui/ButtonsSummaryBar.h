#pragma once

// A one-line summary of the buttons, pads and keys above the cards, so they are seen without
// scrolling however many cards there are: how many, how they did, the names of those with a
// fault, and a button that scrolls down to their chips. Message thread only.

#include "analysis/RecordTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kw
{

class ButtonsSummaryBar final : public juce::Component
{
public:
    ButtonsSummaryBar();

    /** The bar's height when shown. */
    static constexpr int height = 34;

    /** e.g. "5 buttons, pads and keys: 4 work, 1 double-triggering". */
    static juce::String summaryText (const std::vector<ButtonRecord>& records);

    /** The names of the buttons with a fault (double-triggering or still held), in list order,
        e.g. "Double-triggers: D#1 (39)". Empty when none has one. */
    static juce::String faultText (const std::vector<ButtonRecord>& records);
    /** "Not touched yet: " and the names of the layout's buttons never heard; empty when none. */
    static juce::String untouchedText (const std::vector<ButtonRecord>& records);

    void setRecords (const std::vector<ButtonRecord>& records);

    /** Runs when the user asks to see the chips. */
    std::function<void()> onShow;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getShowButton() noexcept { return showButton; }

private:
    juce::String summary, faults, untouched;
    bool anyFault = false;
    juce::TextButton showButton{ "Show them" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonsSummaryBar)
};

} // namespace kw
