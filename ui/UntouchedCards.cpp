/*
 * Keeps one ControlCard for each untouched control that LiveTest reports, each added as a child of
 * content. A card is bound to its position, not to a control. It reads the record at its index on
 * each refresh, so when a control leaves the list the later cards simply show the next one. sync
 * grows or shrinks the list, then refreshes every card. editLabel opens a LabelEditor over
 * editorHost and writes the label back through LiveTest.
 */
#include "ui/UntouchedCards.h"

#include "records/Utf8Text.h"
#include "ui/LabelEditor.h"

namespace kw
{

UntouchedCards::UntouchedCards (LiveTest& l, juce::Component& c, juce::Component& host)
    : live (l), content (c), editorHost (host)
{
}

bool UntouchedCards::sync()
{
    const auto& standIns = live.untouchedControls();
    // When the count is unchanged and the last tick shows no control changes, nothing is
    // refreshed.
    if (standIns.size() == list.size() && ! live.lastChanges().shownControls)
        return false;

    const bool resized = standIns.size() != list.size();
    while (list.size() > standIns.size())
        list.pop_back();
    while (list.size() < standIns.size())
    {
        const auto index = list.size();
        auto card = std::make_unique<ControlCard> (
            [this, index]
            {
                const auto& now = live.untouchedControls();
                return index < now.size() ? now[index] : ControlRecord{};
            },
            [] {},
            [this, index]
            { editLabel (index); });
        card->getResetButton().setVisible (false);
        content.addAndMakeVisible (*card);
        list.push_back (std::move (card));
    }
    refreshAll();
    return resized;
}

void UntouchedCards::refreshAll()
{
    for (auto& card : list)
        card->refresh();
}

void UntouchedCards::editLabel (std::size_t index)
{
    const auto& standIns = live.untouchedControls();
    if (index >= standIns.size())
        return;
    // The stand-in is copied: by the time the editor is saved the line may have moved on.
    const auto standIn = standIns[index];
    juce::Component::SafePointer<juce::Component> host (&editorHost);
    LabelEditor::launch (&editorHost, fromUtf8 (standIn.title), fromUtf8 (standIn.label),
                         [this, host, standIn] (const juce::String& text)
                         {
                             // SafePointer turns null if the host was deleted before the editor
                             // saved, and the text is then dropped.
                             if (host == nullptr)
                                 return;
                             live.setUntouchedLabel (standIn, text);
                         });
}

} // namespace kw
