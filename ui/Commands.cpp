/*
 * Keeps the window's command table in a function-local static that is built on the first call and
 * shared after that. Single entries are found by a linear search over that table. Each row lists
 * its fields in this order: command, button text, tooltip, key, command modifier, Shift, toolbar
 * row.
 */
#include "ui/Commands.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

// Entries with the toolbar-row flag appear in this order from left to right, so reordering rows
// moves the toolbar's buttons.
const std::vector<CommandInfo>& windowCommands()
{
    using C = WindowCommand;
    // Ctrl+C stays the text editors' copy: copying the picture takes Shift as well.
    static const std::vector<CommandInfo> table = {
        { C::resetAll, "Reset all", "Start a fresh test. The one on screen is kept in History.", 0, false, false, false },
        { C::messages, "Messages",
          "The raw MIDI messages as they arrive: pause, filter, copy and save. Clicking a card's title lists that control's "
          "messages.",
          0, false, false, false },
        { C::notes, "Notes", "Notes for the picture and report: serial number, what you cleaned or replaced, condition", 'N', true,
          false, true },
        { C::savePicture, "Save picture", "Save the whole test as one picture (PNG), for a listing, a message or your records", 'S',
          true, false, true },
        { C::copyPicture, "Copy picture", "Copy that picture, ready to paste into a message, email or document", 'C', true, true,
          true },
        { C::print, "Print / PDF", "Open a printable report in your browser: print it, or save it as a PDF from there", 'P', true,
          false, true },
        { C::reportLink, "Report link", nullptr, 'L', true, false, true },
        { C::beforeAfter, "Before / after", "Compare with an earlier test: before and after cleaning or a repair", 'B', true, false,
          true },
        { C::history, "History", "Every test you've done, saved as you go", 'H', true, false, true },
        { C::sound, "Sound: off", "Click when a fault turns up, so you can watch the knob instead of the screen", 'M', true, false,
          true },
        { C::closeOverlay, nullptr, nullptr, juce::KeyPress::escapeKey, false, false, false },
    };
    // The reference refers to the static, so it stays valid for the rest of the program.
    return table;
}

const CommandInfo& commandInfo (WindowCommand command)
{
    // The table has eleven entries, so a linear search each call is cheap; the first entry whose
    // command matches wins.
    for (const auto& info : windowCommands())
        if (info.command == command)
            return info;
    // In release builds a command without an entry returns the first entry ("Reset all") rather
    // than a dangling reference.
    jassertfalse; // every command has its entry
    return windowCommands().front();
}

} // namespace kw
