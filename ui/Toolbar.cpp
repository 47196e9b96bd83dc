/*
 * Builds one text button for each entry in the command table that has button text, and keeps them
 * in a map keyed by command. The window attaches click actions with setAction and places the row
 * from rowButtons. A key goes through Shortcuts::commandFor into run, which calls the same onClick
 * a click would, so keyboard and mouse share one path. closeOverlay has no button and goes to
 * onCloseOverlay instead. update reads LiveTest and writes each button's enabled state, text and
 * toggle, and only touches a button when its state differs.
 */
#include "ui/Toolbar.h"

#include "live/LiveTest.h"
#include "ui/Shortcuts.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

Toolbar::Toolbar (const juce::String& reportLinkTooltip)
{
    for (const auto& info : windowCommands())
    {
        // Commands without button text get no map entry, so button() must never be asked for them.
        if (info.buttonText == nullptr)
            continue;
        auto b = std::make_unique<juce::TextButton> (info.buttonText);
        WindowLookAndFeel::styleButton (*b, false);
        // A null tooltip in the table means the caller's report-link tip is used.
        const juce::String tip = info.tooltip != nullptr ? juce::String (info.tooltip) : reportLinkTooltip;
        // Only commands bound to a key get their shortcut added to the tip.
        b->setTooltip (info.key != 0 ? Shortcuts::tooltipWith (tip, info.command) : tip);
        buttons[info.command] = std::move (b);
    }
}

void Toolbar::setAction (WindowCommand command, std::function<void()> action)
{
    button (command).onClick = std::move (action);
}

juce::TextButton& Toolbar::button (WindowCommand command)
{
    jassert (buttons.count (command) != 0); // closing the overlay has no button
    // With jassert compiled out, at() throws std::out_of_range for a command with no button.
    return *buttons.at (command);
}

std::vector<juce::TextButton*> Toolbar::rowButtons()
{
    std::vector<juce::TextButton*> row;
    // Table order is the left-to-right order of the row.
    for (const auto& info : windowCommands())
        if (info.inToolbarRow)
            row.push_back (&button (info.command));
    return row;
}

bool Toolbar::run (WindowCommand command)
{
    // Handled before the map lookup because this command owns no button.
    if (command == WindowCommand::closeOverlay)
        return onCloseOverlay != nullptr && onCloseOverlay();

    // A key does what a click on its button does, and nothing while the button is disabled.
    const auto found = buttons.find (command);
    if (found == buttons.end())
        return false;
    auto& b = *found->second;
    if (! b.isEnabled() || ! b.isVisible())
        return false;
    // A button with no action still counts as run and returns true, so the key is consumed.
    if (b.onClick)
        b.onClick();
    return true;
}

bool Toolbar::handleKey (const juce::KeyPress& key)
{
    const auto command = Shortcuts::commandFor (key);
    return command.has_value() && run (*command);
}

void Toolbar::update (const LiveTest& live, bool messagesOpen)
{
    const bool anything = live.hasContent();
    // Export commands are enabled only while the live test has something to show.
    for (auto command : { WindowCommand::savePicture, WindowCommand::copyPicture, WindowCommand::print })
        if (auto& b = button (command); b.isEnabled() != anything)
            b.setEnabled (anything);

    // A bullet marks notes present: the interface face has no tick mark.
    auto& notes = button (WindowCommand::notes);
    const juce::String notesText = live.current().notes.empty() ? "Notes" : juce::String::fromUTF8 ("Notes \xe2\x80\xa2");
    if (notes.getButtonText() != notesText)
        notes.setButtonText (notesText);

    const auto& flow = live.link();
    auto& reportLink = button (WindowCommand::reportLink);
    const auto linkText = flow.toolbarText();
    if (reportLink.getButtonText() != linkText)
    {
        reportLink.setButtonText (linkText);
        WindowLookAndFeel::styleButton (reportLink, flow.toolbarEmphasised());
    }
    if (reportLink.isEnabled() != live.canUseReportLink())
        reportLink.setEnabled (live.canUseReportLink());

    // dontSendNotification makes these toggles only mirror state, without notifying the button's
    // listeners.
    button (WindowCommand::beforeAfter).setToggleState (live.comparison().isComparing(), juce::dontSendNotification);
    button (WindowCommand::history).setToggleState (live.isHistoryOpen(), juce::dontSendNotification);
    button (WindowCommand::messages).setToggleState (messagesOpen, juce::dontSendNotification);

    if (auto& reset = button (WindowCommand::resetAll); reset.isEnabled() != live.canReset())
        reset.setEnabled (live.canReset());
}

} // namespace kw
