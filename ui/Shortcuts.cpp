#include "ui/Shortcuts.h"

namespace kw
{

namespace
{
    struct Entry
    {
        Shortcuts::Command command;
        int key;
        bool shift;
    };

    // Ctrl+C stays the text editors' copy: copying the picture takes Shift as well.
    const Entry entries[] = {
        { Shortcuts::Command::notes, 'N', false },
        { Shortcuts::Command::savePicture, 'S', false },
        { Shortcuts::Command::copyPicture, 'C', true },
        { Shortcuts::Command::print, 'P', false },
        { Shortcuts::Command::reportLink, 'L', false },
        { Shortcuts::Command::beforeAfter, 'B', false },
        { Shortcuts::Command::history, 'H', false },
        { Shortcuts::Command::sound, 'M', false },
    };

    juce::ModifierKeys modifiersOf (const Entry& e)
    {
        return juce::ModifierKeys (juce::ModifierKeys::commandModifier | (e.shift ? juce::ModifierKeys::shiftModifier : 0));
    }
} // namespace

std::optional<Shortcuts::Command> Shortcuts::commandFor (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
        return Command::closeOverlay;

    const auto mods = key.getModifiers().withoutMouseButtons();
    const auto code = static_cast<int> (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()));
    for (const auto& e : entries)
        if (code == e.key && mods == modifiersOf (e))
            return e.command;
    return std::nullopt;
}

juce::KeyPress Shortcuts::keyFor (Command command)
{
    if (command == Command::closeOverlay)
        return juce::KeyPress (juce::KeyPress::escapeKey);
    for (const auto& e : entries)
        if (e.command == command)
            return juce::KeyPress (e.key, modifiersOf (e), 0);
    return {};
}

juce::String Shortcuts::keyText (Command command)
{
    if (command == Command::closeOverlay)
        return "Esc";
    for (const auto& e : entries)
        if (e.command == command)
        {
#if JUCE_MAC
            juce::String text ("Cmd+");
#else
            juce::String text ("Ctrl+");
#endif
            if (e.shift)
                text << "Shift+";
            return text + juce::String::charToString ((juce::juce_wchar) e.key);
        }
    return {};
}

juce::String Shortcuts::tooltipWith (const juce::String& tooltip, Command command)
{
    return tooltip + " (" + keyText (command) + ")";
}

} // namespace kw
