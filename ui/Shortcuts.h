#pragma once

// The keyboard shortcuts of the toolbar's commands and of closing what lies over the cards, and
// the tooltip texts that show them. A pure table, so the keys are tested without a window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kw
{

class Shortcuts final
{
public:
    enum class Command
    {
        notes,
        savePicture,
        copyPicture,
        print,
        reportLink,
        beforeAfter,
        history,
        sound,
        closeOverlay
    };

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
