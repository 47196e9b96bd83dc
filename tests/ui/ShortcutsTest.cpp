// The keyboard shortcuts: each toolbar command has one key, the keys are told apart by their
// modifiers, and the tooltips name them; the toolbar's buttons, made from the same table, run on
// their keys only while they can be clicked.
#include "ui/Shortcuts.h"
#include "ui/Toolbar.h"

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

TEST (Toolbar, EachButtonComesFromTheTableAndItsKeyRunsItOnlyWhileItCanBeClicked)
{
    kw::Toolbar toolbar ("Get a report link");
    std::vector<Command> ran;
    for (const auto& info : kw::windowCommands())
    {
        if (info.buttonText == nullptr)
            continue;
        auto& b = toolbar.button (info.command);
        EXPECT_EQ (b.getButtonText(), info.buttonText);
        // A command with a key names it in its tip; the report link's tip is the one given.
        const juce::String tip = info.tooltip != nullptr ? juce::String (info.tooltip) : "Get a report link";
        EXPECT_EQ (b.getTooltip(), info.key != 0 ? Shortcuts::tooltipWith (tip, info.command) : tip) << info.buttonText;
        toolbar.setAction (info.command, [&ran, c = info.command]
                           { ran.push_back (c); });
    }
    ASSERT_EQ (toolbar.rowButtons().size(), 8u);
    EXPECT_EQ (toolbar.rowButtons().front(), &toolbar.button (Command::notes));
    EXPECT_EQ (toolbar.rowButtons().back(), &toolbar.button (Command::sound));

    const auto ctrl = juce::ModifierKeys::commandModifier;
    // Buttons start hidden until a parent shows them: a hidden button's key does nothing.
    for (auto* b : toolbar.rowButtons())
        b->setVisible (true);
    EXPECT_TRUE (toolbar.handleKey (juce::KeyPress ('s', ctrl, 0)));
    EXPECT_TRUE (toolbar.handleKey (juce::KeyPress ('c', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (ran, (std::vector<Command>{ Command::savePicture, Command::copyPicture }));

    toolbar.button (Command::savePicture).setEnabled (false);
    EXPECT_FALSE (toolbar.handleKey (juce::KeyPress ('s', ctrl, 0))) << "disabled";
    toolbar.button (Command::history).setVisible (false);
    EXPECT_FALSE (toolbar.handleKey (juce::KeyPress ('h', ctrl, 0))) << "hidden";
    EXPECT_FALSE (toolbar.handleKey (juce::KeyPress ('q', ctrl, 0))) << "no command";
    EXPECT_EQ (ran.size(), 2u);

    // Esc closes what lies over the cards, when the window has something to close.
    EXPECT_FALSE (toolbar.handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    bool open = true;
    toolbar.onCloseOverlay = [&open]
    {
        const bool was = open;
        open = false;
        return was;
    };
    EXPECT_TRUE (toolbar.handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (toolbar.handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
}
} // namespace
