#pragma once

// The banners under the toolbar: the report link's, with its Finish and Cancel or Open, Copy link
// and Close buttons, and the comparison's, with Stop comparing. Each is there while its flow
// wants it; their buttons forward to the live test. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kw
{

class LiveTest;

class Banners final : public juce::Component
{
public:
    /** afterCommand runs after a button forwarded its command, for the window to catch up. */
    Banners (LiveTest& live, std::function<void()> afterCommand);

    /** The height of the banners the live test wants now (0 when none). */
    int wantedHeight() const;

    /** Places the banners and shows the buttons their state calls for. */
    void layOut();

    void paint (juce::Graphics& g) override;
    void resized() override { layOut(); }

private:
    LiveTest& live;
    juce::TextButton finishButton{ "Finish and make report" }, cancelButton{ "Cancel" }, openButton{ "Open" },
        copyLinkButton{ "Copy link" }, closeButton{ "Close" }, stopComparingButton{ "Stop comparing" };
    juce::Rectangle<int> linkBanner, compareBanner;

    static constexpr int linkHeight = 72, compareHeight = 44;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Banners)
};

} // namespace kw
