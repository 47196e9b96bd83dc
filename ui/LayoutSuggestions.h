#pragma once

// The makes and models that have a layout, offered under the make-and-model field while it is
// typed into: a short list of the known names that fit what is typed, chosen with the mouse or
// with Up, Down and Return (Escape closes the list). It sits over the window's content below
// the field, and keeps the keyboard focus in the field. Message thread only.

#include "ui/EditableField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kw
{

class LayoutSuggestions final : public juce::Component, public juce::KeyListener, private juce::Timer
{
public:
    using Names = std::function<juce::StringArray()>;
    using Choose = std::function<void (const juce::String&)>;

    static constexpr int maxShown = 8;
    static constexpr int rowHeight = 26;

    /** Watches field: after the field's own onTextChange runs, the list follows the text.
        knownNames is asked once per edit; choose gets the name picked (the field already
        holds it). */
    LayoutSuggestions (EditableField& field, Names knownNames, Choose choose);
    ~LayoutSuggestions() override;

    /** The known names that fit typed, best first: those that start with it (ignoring case and
        surrounding blanks), then those that hold it elsewhere; none for an empty text, and not
        the name typed in full. At most maxShown. */
    static juce::StringArray matching (const juce::StringArray& known, const juce::String& typed);

    /** The names on show (empty while the list is hidden). */
    const juce::StringArray& shownNames() const noexcept { return shown; }
    /** The row Up and Down have moved to, -1 for none. */
    int highlightedRow() const noexcept { return highlighted; }
    /** Puts name in the field and hands it on, as a click on its row does. */
    void choose (const juce::String& name);

    /** Up, Down, Return and Escape while the list shows; it listens to the field's editor. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void textChanged();
    void hide();
    void place();
    int rowAt (juce::Point<int> position) const;
    void timerCallback() override;

    EditableField& field;
    Names knownNames;
    Choose onChoose;
    std::function<void()> fieldTextChange;
    juce::StringArray known, shown;
    bool knownRead = false;
    int highlighted = -1;
    juce::Component::SafePointer<juce::TextEditor> listenedEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayoutSuggestions)
};

} // namespace kw
