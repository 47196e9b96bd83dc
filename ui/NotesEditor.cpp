/*
 * Puts the notes in a modal dialog: a word-wrapping editor holding a copy of the notes, above a
 * Save and a Cancel button. Save hands the editor's text to the callback and then ends the
 * dialog's modal state, while Cancel and Escape never call the callback. launch builds the dialog
 * around a new editor, fixes the content size, centres it and shows it without waiting.
 */
#include "ui/NotesEditor.h"

#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"

namespace kw
{

NotesEditor::NotesEditor (const juce::String& notes, SaveCallback callback)
    : onSave (std::move (callback))
{
    const auto& p = Palette::get();

    // Long lines wrap, and Return types a line break into the notes.
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setFont (Fonts::ui (15.0f));
    editor.setTextToShowWhenEmpty (placeholder, p.faint);
    // The same look as the window's make-and-model field.
    editor.setColour (juce::TextEditor::backgroundColourId, p.well);
    editor.setColour (juce::TextEditor::textColourId, p.text);
    editor.setColour (juce::TextEditor::outlineColourId, p.edge);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    // false: filling in the starting text sends no change message.
    editor.setText (notes, false);
    addAndMakeVisible (editor);

    saveButton.setColour (juce::TextButton::buttonColourId, p.accent);
    saveButton.setColour (juce::TextButton::buttonOnColourId, p.accent);
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff0b1a2e));
    saveButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0b1a2e));
    saveButton.setColour (juce::ComboBox::outlineColourId, p.edge);

    cancelButton.setColour (juce::TextButton::buttonColourId, p.card);
    cancelButton.setColour (juce::TextButton::buttonOnColourId, p.accent);
    cancelButton.setColour (juce::TextButton::textColourOffId, p.text);
    cancelButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0b1a2e));
    cancelButton.setColour (juce::ComboBox::outlineColourId, p.edge);

    // The callback gets the text before the modal state ends, while the editor still exists; with
    // no callback set, Save only closes.
    saveButton.onClick = [this]
    {
        if (onSave != nullptr)
            onSave (editor.getText());

        closeDialog();
    };
    cancelButton.onClick = [this]
    { closeDialog(); };

    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    setSize (560, 300);
}

// Works only inside a DialogWindow; shown any other way, the buttons do nothing beyond the
// callback.
void NotesEditor::closeDialog()
{
    // The dialog is deleted after its modal state ends, not here.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}

void NotesEditor::paint (juce::Graphics& g)
{
    const auto& p = Palette::get();
    g.fillAll (p.panel);
    // The heading fills the strip from y 10 to 30, just above the editor, which starts at y 36.
    paint::drawTextIn (g, "Shown on the picture and the printable report.", Fonts::ui (13.5f), p.dim,
                       { 16.0f, 10.0f, (float) getWidth() - 32.0f, 20.0f }, juce::Justification::centredLeft);
}

void NotesEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // At the starting 560 by 300 the editor is 528 by 208 at (16, 36) and ends 12 pixels above the
    // buttons at y 256; Save sits at x 444 and Cancel at 346, 8 pixels to its left. jmax stops the
    // editor's size going negative in a very small window.
    editor.setBounds (16, 36, juce::jmax (0, w - 32), juce::jmax (0, h - 92));
    saveButton.setBounds (w - 116, h - 44, 100, 30);
    cancelButton.setBounds (saveButton.getX() - 98, h - 44, 90, 30);
}

juce::DialogWindow* NotesEditor::launch (juce::Component* centreAround, const juce::String& notes, SaveCallback onSave)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Notes";
    options.dialogBackgroundColour = Palette::get().panel;
    // The dialog owns the new editor and deletes it along with itself.
    options.content.setOwned (new NotesEditor (notes, std::move (onSave)));
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    // Switching to the native title bar hands the frame's borders to the content; give the
    // editor its own size back before the window is centred and shown.
    auto* dialog = options.create();
    dialog->setContentComponentSize (560, 300);
    dialog->centreAroundComponent (centreAround, dialog->getWidth(), dialog->getHeight());
    // Returns at once; the window takes focus, and since deleteWhenDismissed is true, ending the
    // modal state deletes it.
    dialog->enterModalState (true, nullptr, true);
    return dialog;
}

} // namespace kw
