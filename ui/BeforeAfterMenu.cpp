/*
 * Builds a pop-up menu from the comparison's items, keeping each item's id, text and enabled flag,
 * and shows it asynchronously beside the button. The chosen result reaches the comparison through
 * a weak reference, so a comparison destroyed meanwhile gets no call.
 */
#include "ui/BeforeAfterMenu.h"

namespace kw
{

juce::PopupMenu BeforeAfterMenu::build (const BeforeAfter& comparison)
{
    juce::PopupMenu menu;
    for (const auto& item : comparison.menuItems())
        menu.addItem (item.id, item.text, item.enabled);
    return menu;
}

void BeforeAfterMenu::show (juce::Component& button, BeforeAfter& comparison)
{
    juce::WeakReference<BeforeAfter> weak (&comparison);
    build (comparison).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [weak] (int result)
                                      {
                                          if (auto* c = weak.get())
                                              c->handleMenuResult (result); });
}

} // namespace kw
