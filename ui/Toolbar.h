#pragma once

// The window's command buttons, made from the command table: the eight of the toolbar's row, and
// "Reset all" and "Messages" at the header's top right. The window gives each command its action;
// a key runs what a click on its button runs, and nothing while that button is disabled or
// hidden. The buttons show the live test's state (enabled, toggled, their texts) after each
// update. Message thread only.

#include "ui/Commands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kw
{

class LiveTest;

class Toolbar final
{
public:
    /** reportLinkTooltip: the report link's tip, which depends on where its site is. */
    explicit Toolbar (const juce::String& reportLinkTooltip);

    /** What a click on a command's button does. */
    void setAction (WindowCommand command, std::function<void()> action);

    /** Closing what lies over the cards (Esc): true when something was closed. */
    std::function<bool()> onCloseOverlay;

    juce::TextButton& button (WindowCommand command);

    /** The buttons of the toolbar's row, left to right. */
    std::vector<juce::TextButton*> rowButtons();

    /** Runs a command as a click on its button would; false when it has none, or it is disabled
        or hidden, or (closing) there was nothing to close. */
    bool run (WindowCommand command);

    /** Runs the command of a keyboard shortcut; false when the key has none or it could not run. */
    bool handleKey (const juce::KeyPress& key);

    /** The buttons catch up with the live test: what can be done, what is open, their texts. */
    void update (const LiveTest& live, bool messagesOpen);

private:
    std::map<WindowCommand, std::unique_ptr<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toolbar)
};

} // namespace kw
