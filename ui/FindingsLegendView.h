#pragma once

// The window's footer: a panel strip with the one-line legend of the five fault counts.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

class FindingsLegendView final : public juce::Component
{
public:
    FindingsLegendView();

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindingsLegendView)
};

} // namespace kw
