#pragma once

// The buttons, pads and keys of the live test as chips under a heading. The owner replaces the
// list and repaints; the view draws no background. Message thread only.

#include "analysis/RecordTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kw
{

class ButtonsView final : public juce::Component
{
public:
    ButtonsView();

    void setRecords (std::vector<ButtonRecord> newRecords) { records = std::move (newRecords); }
    const std::vector<ButtonRecord>& getRecords() const noexcept { return records; }

    void paint (juce::Graphics& g) override;

private:
    std::vector<ButtonRecord> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonsView)
};

} // namespace kw
