#pragma once

// The keyboard shortcuts of the window's commands and the tooltip texts that show them, read from
// the command table, so the keys are tested without a window.

#include "ui/Commands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kw
{

class Shortcuts final
{
public:
    using Command = WindowCommand;

    /** The command a key press runs, if any. */
    static std::optional<Command> commandFor (const juce::KeyPress& key);

    /** The key of a command, e.g. Ctrl+S. */
    static juce::KeyPress keyFor (Command command);

    /** How the key is written for people: "Ctrl+S", "Ctrl+Shift+C", "Esc" (Cmd on a Mac). */
    static juce::String keyText (Command command);

    /** A tooltip followed by its command's key in brackets. */
    static juce::String tooltipWith (const juce::String& tooltip, Command command);

private:
    Shortcuts() = delete;
};

} // namespace kw
