#include "ui/EditableField.h"

#include "paint/Palette.h"

namespace kw
{

namespace
{
    // Where a juce::TextEditor with these indents puts its text: inside its border (1 pixel, and 3
    // on the right), then the indents; its placeholder goes at the indents alone.
    constexpr int leftIndent = 8, topIndent = 6, border = 1, borderRight = 3;
} // namespace

EditableField::EditableField()
{
    setWantsKeyboardFocus (true);
}

EditableField::~EditableField() = default;

void EditableField::setText (const juce::String& newText)
{
    text = newText;
    if (isEditing())
    {
        // The edit goes on from the new text, and Escape comes back to it, not to the old one.
        textBeforeEditing = newText;
        editor->setText (newText, false);
    }
    repaint();
}

void EditableField::setPlaceholder (const juce::String& newPlaceholder)
{
    if (placeholder == newPlaceholder)
        return;
    placeholder = newPlaceholder;
    if (text.isEmpty())
        repaint();
}

void EditableField::setFont (const juce::Font& newFont)
{
    font = newFont;
    if (editor != nullptr)
        editor->applyFontToAllText (font);
    repaint();
}

void EditableField::startEditing()
{
    if (isEditing() || ! isEnabled())
        return;

    const auto& palette = Palette::get();
    editor = std::make_unique<juce::TextEditor>();
    editor->setFont (font);
    editor->setColour (juce::TextEditor::backgroundColourId, palette.well);
    editor->setColour (juce::TextEditor::textColourId, palette.text);
    editor->setColour (juce::TextEditor::outlineColourId, palette.edge);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, palette.accent);
    editor->setIndents (leftIndent, topIndent);
    editor->setText (text, false);
    editor->setTooltip (getTooltip());
    editor->onTextChange = [this]
    { setTextFromEditor (editor->getText()); };
    editor->onReturnKey = [this]
    { stopEditing (false); };
    editor->onEscapeKey = [this]
    { stopEditing (true); };
    editor->onFocusLost = [this]
    { stopEditing (false); };
    textBeforeEditing = text;
    editor->setBounds (getLocalBounds());
    addAndMakeVisible (*editor);
    editor->grabKeyboardFocus();
    repaint();
}

void EditableField::stopEditing (bool restore)
{
    if (! isEditing())
        return;
    if (restore)
        setTextFromEditor (textBeforeEditing);
    // Focus leaves the field, so that keys go to the window's shortcuts again.
    editor->giveAwayKeyboardFocus();
    editor->setVisible (false);
    if (hasKeyboardFocus (false))
        giveAwayKeyboardFocus();
    repaint();

    juce::Component::SafePointer<EditableField> safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe != nullptr && safe->editor != nullptr && ! safe->editor->isVisible())
                                             safe->editor.reset();
                                     });
}

void EditableField::setTextFromEditor (const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    if (onTextChange)
        onTextChange();
}

void EditableField::paint (juce::Graphics& g)
{
    // The same pixels a juce::TextEditor with these colours and indents paints when not focused.
    const auto& palette = Palette::get();
    const int w = getWidth(), h = getHeight();
    g.setColour (palette.well);
    g.fillRect (0, 0, w, h);
    if (isEnabled())
    {
        g.setColour (palette.edge);
        g.drawRect (0, 0, w, h);
    }
    if (isEditing())
        return;

    g.setFont (font);
    if (text.isEmpty())
    {
        if (placeholder.isNotEmpty())
        {
            g.setColour (palette.faint);
            g.drawText (placeholder, juce::Rectangle<int> (leftIndent, topIndent, w - border - borderRight - leftIndent, h - topIndent),
                        juce::Justification::topLeft, true);
        }
        return;
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (border, border, w - border - borderRight, h - 2 * border);
    g.setColour (palette.text);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, (float) (border + leftIndent),
                          (float) (border + topIndent + juce::roundToInt (font.getHeight() - font.getDescent())));
    glyphs.draw (g);
}

void EditableField::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void EditableField::mouseEnter (const juce::MouseEvent&)
{
    // Set on the first visit: making the system's I-beam cursor is a round trip to the display
    // that the window's first paint need not wait for.
    if (getMouseCursor() != juce::MouseCursor::IBeamCursor)
        setMouseCursor (juce::MouseCursor::IBeamCursor);
}

void EditableField::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || isEditing())
        return;
    startEditing();
    if (editor != nullptr)
        editor->setCaretPosition (editor->getTextIndexAt (e.x, e.y));
}

void EditableField::focusGained (FocusChangeType cause)
{
    // Tabbing to the field edits it; focus coming back from the editor as it closes does not.
    if (cause == focusChangedByTabKey)
        startEditing();
}

bool EditableField::keyPressed (const juce::KeyPress& key)
{
    // Typing into the field while it has the focus but no editor starts the edit with that key;
    // keys with a command modifier stay shortcuts.
    const auto character = key.getTextCharacter();
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown() || character < ' ')
        return false;
    startEditing();
    if (editor == nullptr)
        return false;
    editor->moveCaretToEnd();
    editor->insertTextAtCaret (juce::String::charToString (character));
    return true;
}

void EditableField::enablementChanged()
{
    if (! isEnabled())
        stopEditing (false);
    repaint();
}

} // namespace kw
