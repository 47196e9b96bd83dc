// The label editor: one text field in an alert window, for a name of one control that is kept
// per controller model. The opener's callback gets the text only on "Save". Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kw
{

class LabelEditor final
{
public:
    using SaveCallback = std::function<void (const juce::String&)>;

    /** Shows the editor for the control named title, holding its current label, without
        waiting. The window deletes itself when dismissed; onSave runs only on "Save" (Return),
        so it must check that whatever it refers to still exists. */
    static juce::AlertWindow* launch (juce::Component* associatedComponent, const juce::String& title,
                                      const juce::String& currentLabel, SaveCallback onSave);

    static constexpr const char* message = "A name for this control, kept for next time you test this controller: its board "
                                           "reference (RV2), what it does, or both.";

private:
    LabelEditor() = delete;
};

} // namespace kw
