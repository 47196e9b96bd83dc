#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kw
{

// A one-line text field that is only painted until it is clicked or tabbed to, and holds a
// juce::TextEditor only while it is being edited. A TextEditor that exists registers a global
// mouse listener, and with one registered JUCE asks the display server where the pointer is ten
// times a second for as long as the window is open, even during a test when nobody touches the
// mouse. Painted and edited, the field looks the same.
class EditableField final : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditableField();
    ~EditableField() override;

    // Replaces the text without calling onTextChange; an edit in progress goes on from it.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    // Shown in a fainter colour while the field is empty and not being edited.
    void setPlaceholder (const juce::String& newPlaceholder);
    const juce::String& getPlaceholder() const noexcept { return placeholder; }

    void setFont (const juce::Font& newFont);

    // Called as the text changes while it is typed, and again when Escape puts it back.
    std::function<void()> onTextChange;

    void startEditing();
    bool isEditing() const noexcept { return editor != nullptr && editor->isVisible(); }
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void focusGained (FocusChangeType cause) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void enablementChanged() override;

private:
    // Keeps (or, with restore, takes back) the typed text and puts the painted field back. The
    // editor goes on a later message: this runs inside the editor's own callbacks.
    void stopEditing (bool restore);
    void setTextFromEditor (const juce::String& newText);

    juce::String text, placeholder, textBeforeEditing;
    juce::Font font;
    std::unique_ptr<juce::TextEditor> editor;
};

} // namespace kw
