#include "ui/LabelEditor.h"

namespace kw
{

juce::AlertWindow* LabelEditor::launch (juce::Component* associatedComponent, const juce::String& title,
                                        const juce::String& currentLabel, SaveCallback onSave)
{
    auto* window = new juce::AlertWindow ("Label for " + title, message, juce::MessageBoxIconType::NoIcon, associatedComponent);
    window->addTextEditor ("label", currentLabel, {}, false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback runs before the window is deleted, so the field can still be read.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeWindow, onSave] (int result)
                                                                  {
                                                                      if (result != 1 || safeWindow == nullptr || onSave == nullptr)
                                                                          return;
                                                                      onSave (safeWindow->getTextEditorContents ("label")); }),
                             true);
    // Typing goes into the field at once: without this the window keeps the focus for itself
    // and Return would save an empty label.
    if (auto* field = window->getTextEditor ("label"))
        field->grabKeyboardFocus();
    return window;
}

} // namespace kw
