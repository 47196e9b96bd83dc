// The notes editor: free text about the controller that goes with the test onto the picture and
// the report. It edits a copy; the opener's callback gets the text only on "Save". Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kw
{

class NotesEditor final : public juce::Component
{
public:
    using SaveCallback = std::function<void (const juce::String&)>;

    NotesEditor (const juce::String& notes, SaveCallback onSave);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows an editor for the notes in a modal "Notes" window centred over a component, without
        waiting. The window deletes itself and the editor when it closes; onSave runs only on
        "Save", so it must check that whatever it refers to still exists. */
    static juce::DialogWindow* launch (juce::Component* centreAround, const juce::String& notes, SaveCallback onSave);

    juce::TextEditor editor;
    juce::TextButton saveButton{ "Save" };
    juce::TextButton cancelButton{ "Cancel" };

    static constexpr const char* placeholder = "e.g. Serial number 123456. Cleaned all faders. RV2 (channel 3 volume) replaced.";

private:
    SaveCallback onSave;

    void closeDialog();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesEditor)
};

} // namespace kw
