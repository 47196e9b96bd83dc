/*
 * Looks keys up in the window command table and writes them out for people; entries whose key is 0
 * have no shortcut.
 */
#include "ui/Shortcuts.h"

namespace kw
{

namespace
{
    juce::ModifierKeys modifiersOf (const CommandInfo& e)
    {
        // Only the command and Shift flags are built, so a press that also holds another modifier
        // matches nothing.
        return juce::ModifierKeys ((e.withCommandKey ? juce::ModifierKeys::commandModifier : 0)
                                   | (e.withShift ? juce::ModifierKeys::shiftModifier : 0));
    }
} // namespace

std::optional<Shortcuts::Command> Shortcuts::commandFor (const juce::KeyPress& key)
{
    // Mouse buttons are ignored and the key code is upper-cased, so a lowercase letter matches its
    // capital entry; modifiers must match exactly, so Ctrl+Shift+S never runs a Ctrl+S command.
    // The first matching entry wins.
    const auto mods = key.getModifiers().withoutMouseButtons();
    const auto code = static_cast<int> (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()));
    for (const auto& e : windowCommands())
        if (e.key != 0 && code == e.key && mods == modifiersOf (e))
            return e.command;
    return std::nullopt;
}

juce::KeyPress Shortcuts::keyFor (Command command)
{
    const auto& e = commandInfo (command);
    return e.key != 0 ? juce::KeyPress (e.key, modifiersOf (e), 0) : juce::KeyPress();
}

juce::String Shortcuts::keyText (Command command)
{
    const auto& e = commandInfo (command);
    if (e.key == 0)
        return {};
    // Escape is named here because it has no printable character.
    if (e.key == juce::KeyPress::escapeKey)
        return "Esc";
    juce::String text;
    if (e.withCommandKey)
    {
#if JUCE_MAC
        text << "Cmd+";
#else
        text << "Ctrl+";
#endif
    }
    if (e.withShift)
        text << "Shift+";
    return text + juce::String::charToString ((juce::juce_wchar) e.key);
}

juce::String Shortcuts::tooltipWith (const juce::String& tooltip, Command command)
{
    return tooltip + " (" + keyText (command) + ")";
}

} // namespace kw
