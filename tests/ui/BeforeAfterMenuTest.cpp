// The "Before / after" pop-up menu: its items follow the comparison, and a menu answered after
// the comparison went does nothing.
#include "ui/BeforeAfterMenu.h"

#include "link/MessagePump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Gives a comparison object hooks that read the fixture's hasContent flag and log any call to open
// the history or lay out into calls, so a test can see whether the comparison reached back into
// its owner.
struct MenuFixture
{
    MenuFixture()
    {
        // The lambda reads the field on every call, so a case can change hasContent after
        // construction and the next menu build sees the new value.
        hooks.hasContent = [this]
        { return hasContent; };
        hooks.openHistory = [this]
        { calls.push_back ("open history"); };
        hooks.layout = [this]
        { calls.push_back ("layout"); };
        // Created only after all three hooks are assigned, so the hooks it is handed are complete.
        comparison = std::make_unique<kw::BeforeAfter> (hooks);
    }

    kw::BeforeAfter::Hooks hooks;
    // Held by pointer so a test can destroy the comparison while a menu built from it is still
    // open.
    std::unique_ptr<kw::BeforeAfter> comparison;
    bool hasContent = true;
    std::vector<std::string> calls;
};

TEST (BeforeAfterMenu, ItemsFollowTheComparison)
{
    struct Case
    {
        const char* name;
        bool content, comparing;
        std::vector<int> ids;
        bool keepEnabled;
    };
    // Items 1 and 2 are always present, item 3 only while comparing, and the keep item (ID 1) is
    // enabled only when there is content to keep.
    const Case cases[] = {
        { "nothing tested: keep is greyed out", false, false, { 1, 2 }, false },
        { "something tested", true, false, { 1, 2 }, true },
        { "comparing: stop is offered", true, true, { 1, 2, 3 }, true },
    };

    // One fixture serves all cases, so each case sets the comparing state explicitly instead of
    // relying on a fresh object.
    MenuFixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.hasContent = c.content;
        if (c.comparing)
            f.comparison->compareWith (kw::TestRecord());
        else
            f.comparison->stopComparing();

        std::vector<int> ids;
        juce::StringArray texts;
        bool keepEnabled = false;
        const auto menu = kw::BeforeAfterMenu::build (*f.comparison);
        // Walks the menu's items in order, collecting their IDs and texts and the enabled state of
        // item 1.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            ids.push_back (it.getItem().itemID);
            texts.add (it.getItem().text);
            if (it.getItem().itemID == 1)
                keepEnabled = it.getItem().isEnabled;
        }
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (keepEnabled, c.keepEnabled);
        EXPECT_EQ (texts[0], "Keep these results as \"before\", then test again");
        EXPECT_EQ (texts[1], "Compare with a saved test...");
        if (ids.size() == 3)
        {
            EXPECT_EQ (texts[2], "Stop comparing");
        }
    }
}

TEST (BeforeAfterMenu, AMenuAnsweredAfterTheComparisonWentDoesNothing)
{
    MenuFixture f;
    juce::TextButton button ("Before / after");
    button.setBounds (0, 0, 116, 30);
    button.addToDesktop (0);
    button.setVisible (true);

    kw::BeforeAfterMenu::show (button, *f.comparison);
    // The comparison is destroyed before the menu is dismissed, so the menu's answer comes after
    // its target is gone; pumping lets any queued callback run, and calls stays empty only if no
    // hook fired.
    f.comparison.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    kw::test::pumpMessages (100);
    EXPECT_TRUE (f.calls.empty());
}

} // namespace
