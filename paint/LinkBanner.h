#pragma once

// The report-link banner's painter: the test code while a report-link test runs and the
// report's address once it is ready. A pure function of what it is given; any thread.

#include "analysis/LinkState.h"
#include "paint/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace kw
{

/** What the banner shows. */
struct LinkBannerInfo
{
    LinkState state = LinkState::none;
    juce::String code; // the test code
    juce::String serverUrl; // the site's base address
    juce::String reportUrl; // the finished report's address
    juce::String message; // the client's last message, shown instead of the hint
    int buttonsLeft = -1; // x of the leftmost visible banner button, negative when none
};

/** Paints the banner into its rectangle (72 pixels high in the window). */
void paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> banner, const LinkBannerInfo& info, const Palette& palette);

} // namespace kw
