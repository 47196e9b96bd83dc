#pragma once

// Decides when the card view follows the control being moved without fighting the user: it
// stays with a control that is still moving, keeps still for a while after the user scrolls,
// clicks or points at the cards, and never scrolls twice within a second. A pure rule of times
// and keys, so it is tested without a window. Message thread only.

#include "analysis/ControlKey.h"
#include "analysis/ControlTest.h"

#include <functional>
#include <optional>
#include <vector>

namespace kw
{

class FollowRule final
{
public:
    /** A control that has a card. */
    struct Candidate
    {
        ControlKey key;
        double lastEventMs = 0.0;
        bool hasReadings = false;
    };

    /** A control whose last reading is this recent is still being moved: the view stays with it. */
    static constexpr double activeMs = ControlTest::activeMs;
    /** Only a control that moved this recently is worth scrolling to. */
    static constexpr double freshMs = 500.0;
    /** After the user scrolled, clicked or pointed at the cards the view keeps still this long. */
    static constexpr double userQuietMs = 4000.0;
    /** The least time between two scrolls. */
    static constexpr double scrollGapMs = 1000.0;

    /** The user scrolled, clicked, or moved the pointer over the cards. */
    void userActed (double nowMs);

    /** Chooses the control to follow at this moment. Returns the key to scroll to when the view
        should move to it now (isFullyVisible says whether its card already shows in full; a card
        that shows is followed without scrolling). Candidates come in key order. */
    std::optional<ControlKey> next (const std::vector<Candidate>& candidates, double nowMs,
                                    const std::function<bool (const ControlKey&)>& isFullyVisible);

    /** Forgets the followed control (a new test). */
    void reset();

    const std::optional<ControlKey>& followed() const noexcept { return current; }

private:
    std::optional<ControlKey> current;
    double lastUserMs = -1.0e300;
    double lastScrollMs = -1.0e300;
};

} // namespace kw
