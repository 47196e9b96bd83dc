#pragma once

// The window's footer: a panel strip with a key to the verdict words and the card's marks, then
// the legend of the five fault counts, each flowed onto as many lines as the width needs (whole
// entries per line). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

class FindingsLegendView final : public juce::Component
{
public:
    FindingsLegendView();

    /** The footer's height at a width: 30 for one line, 17 more for each further line. */
    static int heightFor (int width);

    void paint (juce::Graphics& g) override;

private:
    static juce::StringArray linesFor (int width);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindingsLegendView)
};

} // namespace kw
