// The keyboard shortcuts: each toolbar command has one key, the keys are told apart by their
// modifiers, and the tooltips name them.
#include "ui/Shortcuts.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using kw::Shortcuts;
using Command = Shortcuts::Command;

TEST (Shortcuts, EachCommandHasItsKeyAndBackAgain)
{
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        juce::KeyPress key;
        std::optional<Command> command;
    };
    const Case cases[] = {
        { juce::KeyPress ('s', ctrl, 0), Command::savePicture },
        { juce::KeyPress ('S', ctrl, 0), Command::savePicture },
        { juce::KeyPress ('c', ctrl | shift, 0), Command::copyPicture },
        { juce::KeyPress ('c', ctrl, 0), std::nullopt }, // the editors' copy
        { juce::KeyPress ('p', ctrl, 0), Command::print },
        { juce::KeyPress ('n', ctrl, 0), Command::notes },
        { juce::KeyPress ('l', ctrl, 0), Command::reportLink },
        { juce::KeyPress ('b', ctrl, 0), Command::beforeAfter },
        { juce::KeyPress ('h', ctrl, 0), Command::history },
        { juce::KeyPress ('m', ctrl, 0), Command::sound },
        { juce::KeyPress ('s', 0, 0), std::nullopt }, // typing an "s" runs nothing
        { juce::KeyPress ('s', ctrl | shift, 0), std::nullopt },
        { juce::KeyPress (juce::KeyPress::escapeKey), Command::closeOverlay },
        { juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Shortcuts::commandFor (c.key), c.command) << c.key.getTextDescription();

    std::set<juce::String> keys;
    for (const auto command : { Command::notes, Command::savePicture, Command::copyPicture, Command::print, Command::reportLink,
                                Command::beforeAfter, Command::history, Command::sound, Command::closeOverlay })
    {
        EXPECT_EQ (Shortcuts::commandFor (Shortcuts::keyFor (command)), command);
        EXPECT_TRUE (keys.insert (Shortcuts::keyText (command)).second) << "one key per command";
    }
}

TEST (Shortcuts, TooltipsNameTheirKey)
{
#if JUCE_MAC
    const juce::String prefix ("Cmd+");
#else
    const juce::String prefix ("Ctrl+");
#endif
    EXPECT_EQ (Shortcuts::keyText (Command::savePicture), prefix + "S");
    EXPECT_EQ (Shortcuts::keyText (Command::copyPicture), prefix + "Shift+C");
    EXPECT_EQ (Shortcuts::keyText (Command::closeOverlay), "Esc");
    EXPECT_EQ (Shortcuts::tooltipWith ("Every test you've done, saved as you go", Command::history),
               "Every test you've done, saved as you go (" + prefix + "H)");
}
} // namespace
