#pragma once

// The "Before / after" pop-up menu built from the comparison's items, shown next to its button.
// Message thread only.

#include "live/BeforeAfter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

class BeforeAfterMenu final
{
public:
    /** The menu for the comparison's present state. */
    static juce::PopupMenu build (const BeforeAfter& comparison);

    /** Shows the menu next to the button without waiting; the chosen item runs later, and only
        while the comparison still exists. */
    static void show (juce::Component& button, BeforeAfter& comparison);

private:
    BeforeAfterMenu() = delete;
};

} // namespace kw
