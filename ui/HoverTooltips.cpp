/*
 * Each pointer use stamps the clock and makes the tooltip window if there is none; tick drops it
 * once idleMs passes without another use.
 */
#include "ui/HoverTooltips.h"

namespace kw
{

HoverTooltips::HoverTooltips (juce::Component& windowToWatch, int delayMs, Clock clock)
    : window (windowToWatch)
    , delay (delayMs)
    , now (std::move (clock))
{
    // Listening deep catches the pointer over every child, not only the window itself.
    window.addMouseListener (this, true);
}

HoverTooltips::~HoverTooltips()
{
    window.removeMouseListener (this);
}

void HoverTooltips::pointerUsed()
{
    lastUsedMs = now();
    if (tips == nullptr)
        tips = std::make_unique<juce::TooltipWindow> (&window, delay);
}

void HoverTooltips::tick (double nowMs)
{
    if (tips != nullptr && nowMs - lastUsedMs >= idleMs)
        tips = nullptr;
}

} // namespace kw
