#pragma once

#include "ui/PointerMoves.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kw
{

// The window's tooltips, there only while the pointer is in use. A juce::TooltipWindow asks the
// display server where the pointer is about eighteen times a second for as long as it exists (its
// own timer and the desktop's poll for global mouse listeners), even while the mouse lies still,
// as it does through a test. So the tooltip window is made when the pointer moves over the window
// and is dropped once the pointer has been still for a while. A window or component that appears
// under a pointer lying still does not count as a move.
class HoverTooltips final : private juce::MouseListener
{
public:
    using Clock = std::function<double()>;

    HoverTooltips (juce::Component& window, int delayMs, Clock clock);
    ~HoverTooltips() override;

    // Drops the tooltip window (and any tip it shows) after idleMs without the pointer moving.
    void tick (double nowMs);

    bool isActive() const noexcept { return tips != nullptr; }

    static constexpr double idleMs = 10000.0;

private:
    void pointerUsed();
    void mouseMove (const juce::MouseEvent& e) override
    {
        if (moves.isUserMove (e))
            pointerUsed();
    }
    void mouseDown (const juce::MouseEvent&) override { pointerUsed(); }
    void mouseDrag (const juce::MouseEvent&) override { pointerUsed(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { pointerUsed(); }

    juce::Component& window;
    const int delay;
    Clock now;
    PointerMoves moves;
    std::unique_ptr<juce::TooltipWindow> tips;
    double lastUsedMs = 0.0;
};

} // namespace kw
