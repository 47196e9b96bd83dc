#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

// Tells the user's pointer moves from JUCE's own. Whenever components appear, move or scroll
// under a pointer that lies still, JUCE sends a mouse move at the pointer's last position, so
// only a move to a new position is one the user made.
class PointerMoves
{
public:
    bool isUserMove (const juce::MouseEvent& e)
    {
        const auto at = e.eventComponent != nullptr ? e.eventComponent->localPointToGlobal (e.position) : e.position;
        const bool moved = known && at != last;
        last = at;
        known = true;
        return moved;
    }

private:
    juce::Point<float> last;
    bool known = false;
};

} // namespace kw
