#pragma once

// The cards that stand in for the layout's controls not touched yet, in the layout's order after
// the others. Each card shows whichever stand-in is at its place, so a control that starts moving
// just shortens the line. A stand-in can be named ("Label", kept like any label); it has nothing
// to reset, so it offers no "Reset". Message thread only.

#include "live/LiveTest.h"
#include "ui/ControlCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kw
{

class UntouchedCards final
{
public:
    /** Cards for live's stand-ins, added to content; the label editor opens over editorHost. */
    UntouchedCards (LiveTest& live, juce::Component& content, juce::Component& editorHost);

    /** Brings the cards in line with the live test's stand-ins after a tick (every card
        refreshed when the stand-ins changed); true when their number changed, so the cards must
        be laid out again. */
    bool sync();
    /** Pulls every card's record afresh (a comparison begun or ended). */
    void refreshAll();
    /** Opens the label editor for the stand-in at index (its card's "Label"). */
    void editLabel (std::size_t index);

    const std::vector<std::unique_ptr<ControlCard>>& cards() const noexcept { return list; }
    std::size_t size() const noexcept { return list.size(); }
    bool empty() const noexcept { return list.empty(); }
    void clear() { list.clear(); }

private:
    LiveTest& live;
    juce::Component& content;
    juce::Component& editorHost;
    std::vector<std::unique_ptr<ControlCard>> list;

    JUCE_DECLARE_NON_COPYABLE (UntouchedCards)
};

} // namespace kw
