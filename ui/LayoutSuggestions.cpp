#include "ui/LayoutSuggestions.h"

#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"

namespace kw
{

LayoutSuggestions::LayoutSuggestions (EditableField& f, Names names, Choose chosen)
    : field (f), knownNames (std::move (names)), onChoose (std::move (chosen))
{
    // Clicking a name must leave the focus, and so the edit, in the field.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setVisible (false);

    fieldTextChange = std::move (field.onTextChange);
    field.onTextChange = [this]
    {
        if (fieldTextChange)
            fieldTextChange();
        textChanged();
    };
}

LayoutSuggestions::~LayoutSuggestions()
{
    if (listenedEditor != nullptr)
        listenedEditor->removeKeyListener (this);
    field.onTextChange = std::move (fieldTextChange);
}

juce::StringArray LayoutSuggestions::matching (const juce::StringArray& known, const juce::String& typed)
{
    const auto text = typed.trim();
    juce::StringArray starts, holds;
    if (text.isEmpty())
        return starts;
    for (const auto& name : known)
    {
        if (name.equalsIgnoreCase (text))
            continue;
        if (name.startsWithIgnoreCase (text))
            starts.add (name);
        else if (name.containsIgnoreCase (text))
            holds.add (name);
    }
    starts.addArray (holds);
    starts.removeRange (maxShown, starts.size());
    return starts;
}

void LayoutSuggestions::textChanged()
{
    if (! field.isEditing())
    {
        hide();
        return;
    }

    // The names are read once an edit: the folder does not change while the user types.
    if (! knownRead && knownNames)
    {
        known = knownNames();
        knownRead = true;
    }

    // Up, Down and Return reach the list before the editor does.
    if (auto* editor = field.getEditor(); editor != listenedEditor.getComponent())
    {
        if (listenedEditor != nullptr)
            listenedEditor->removeKeyListener (this);
        listenedEditor = editor;
        if (editor != nullptr)
            editor->addKeyListener (this);
    }

    const auto fitting = matching (known, field.getText());
    if (fitting.isEmpty())
    {
        hide();
        return;
    }
    if (fitting != shown)
        highlighted = -1;
    shown = fitting;
    place();
    setVisible (true);
    toFront (false);
    repaint();
    startTimer (150);
}

void LayoutSuggestions::hide()
{
    stopTimer();
    shown.clear();
    highlighted = -1;
    setVisible (false);
}

void LayoutSuggestions::timerCallback()
{
    // The edit ended (Return, a click elsewhere, Escape): the list goes with it, and the names
    // are read afresh for the next edit.
    if (! field.isEditing())
    {
        knownRead = false;
        hide();
    }
}

void LayoutSuggestions::place()
{
    // Over the window's content, not inside the field's own (short) parent: the list hangs
    // below the field, over whatever is there.
    auto* host = field.getParentComponent();
    while (host != nullptr && host->getParentComponent() != nullptr
           && dynamic_cast<juce::TopLevelWindow*> (host->getParentComponent()) == nullptr)
        host = host->getParentComponent();
    if (host == nullptr)
        return;
    if (getParentComponent() != host)
        host->addChildComponent (this);

    const auto fieldArea = host->getLocalArea (field.getParentComponent(), field.getBounds());
    const int width = juce::jmax (fieldArea.getWidth(), 260);
    const int x = juce::jlimit (0, juce::jmax (0, host->getWidth() - width), fieldArea.getX());
    setBounds (x, fieldArea.getBottom() + 2, width, shown.size() * rowHeight + 8);
}

int LayoutSuggestions::rowAt (juce::Point<int> position) const
{
    const int row = (position.y - 4) / rowHeight;
    return position.y >= 4 && row >= 0 && row < shown.size() ? row : -1;
}

void LayoutSuggestions::choose (const juce::String& chosen)
{
    const auto name = chosen; // it may be one of the names hide() lets go
    hide();
    field.setText (name);
    if (onChoose)
        onChoose (name);
}

void LayoutSuggestions::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const auto area = getLocalBounds().toFloat();
    g.setColour (palette.panel);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (palette.edge);
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);

    const auto font = Fonts::ui (14.0f);
    for (int i = 0; i < shown.size(); ++i)
    {
        const juce::Rectangle<float> row (4.0f, 4.0f + (float) (i * rowHeight), area.getWidth() - 8.0f, (float) rowHeight);
        if (i == highlighted)
        {
            g.setColour (palette.accent.withAlpha (0.22f));
            g.fillRoundedRectangle (row, 4.0f);
        }
        paint::drawTextIn (g, shown[i], font, palette.text, row.reduced (8.0f, 0.0f), juce::Justification::centredLeft);
    }
}

void LayoutSuggestions::mouseMove (const juce::MouseEvent& e)
{
    if (const int row = rowAt (e.getPosition()); row != highlighted)
    {
        highlighted = row;
        repaint();
    }
}

void LayoutSuggestions::mouseExit (const juce::MouseEvent&)
{
    highlighted = -1;
    repaint();
}

void LayoutSuggestions::mouseDown (const juce::MouseEvent& e)
{
    if (const int row = rowAt (e.getPosition()); row >= 0)
        choose (shown[row]);
}

bool LayoutSuggestions::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! isVisible() || shown.isEmpty())
        return false;
    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::upKey))
    {
        const int step = key.isKeyCode (juce::KeyPress::downKey) ? 1 : -1;
        highlighted = juce::jlimit (0, shown.size() - 1, highlighted < 0 ? (step > 0 ? 0 : shown.size() - 1) : highlighted + step);
        repaint();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey) && highlighted >= 0)
    {
        choose (shown[highlighted]);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // The first Escape closes the list; the next one puts the field's text back.
        hide();
        return true;
    }
    return false;
}

} // namespace kw
