#pragma once

// The window's commands in one table: each one's button text, tooltip and key. The toolbar makes
// its buttons from it, and the keyboard shortcuts and the tooltips that name them read it too, so
// a command's button, key and tip cannot drift apart.

#include <vector>

namespace kw
{

enum class WindowCommand
{
    resetAll,
    messages,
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

struct CommandInfo
{
    WindowCommand command;
    const char* buttonText; // nullptr for a command without a button (closing what lies over the cards)
    const char* tooltip; // nullptr where the tip comes from elsewhere (the report link's state)
    int key; // a character, juce::KeyPress::escapeKey, or 0 for none
    bool withCommandKey; // Ctrl (Cmd on a Mac) held with the key
    bool withShift;
    bool inToolbarRow; // in the toolbar's row, rather than at the header's top right
};

/** Every command, the toolbar row's in their order from left to right. */
const std::vector<CommandInfo>& windowCommands();

/** One command's entry. */
const CommandInfo& commandInfo (WindowCommand command);

} // namespace kw
