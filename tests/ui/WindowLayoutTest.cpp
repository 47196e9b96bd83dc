// The toolbar flow and the card grid are pure functions of sizes.
#include "ui/WindowLayout.h"

#include <gtest/gtest.h>

namespace
{
using kw::WindowLayout;

// Card width is the width less 24 of margins and 12 per gap, split and rounded down: (1360 - 48) /
// 3 = 437. The cases straddle the 330 minimum: 696 gives two of 330, 695 would give two of 329 and
// so falls to one of 671, and width 10 gives 0.
TEST (WindowLayout, CardColumnsFollowTheOfferedWidth)
{
    struct Case
    {
        int width, columns, cardWidth;
    };
    const Case cases[] = {
        { 1360, 3, 437 },
        { 1380, 4, 330 },
        { 1342, 3, 431 },
        { 696, 2, 330 },
        { 695, 1, 671 },
        { 500, 1, 476 },
        { 353, 1, 329 },
        { 2000, 5, 385 },
        { 10, 1, 0 },
    };
    for (const auto& c : cases)
    {
        const auto g = WindowLayout::layoutCards (c.width, 600, 1, 222, false, 0);
        EXPECT_EQ (g.columns, c.columns) << c.width;
        EXPECT_EQ (g.cardWidth, c.cardWidth) << c.width;
    }
}

TEST (WindowLayout, CardsFillRowsInOrderAndButtonsFollow)
{
    // Seven cards in three columns of 437: rows of three, the seventh alone on the third row.
    const auto g = WindowLayout::layoutCards (1360, 400, 7, 222, true, 44);
    ASSERT_EQ (g.cards.size(), 7u);
    // Cards step 449 across (437 plus the 12 gap) and 234 down (222 plus 12).
    EXPECT_EQ (g.cards[0], juce::Rectangle<int> (12, 12, 437, 222));
    EXPECT_EQ (g.cards[1], juce::Rectangle<int> (461, 12, 437, 222));
    EXPECT_EQ (g.cards[2], juce::Rectangle<int> (910, 12, 437, 222));
    EXPECT_EQ (g.cards[3], juce::Rectangle<int> (12, 246, 437, 222));
    EXPECT_EQ (g.cards[6], juce::Rectangle<int> (12, 480, 437, 222));
    // gridBottom is the last row's bottom plus 12. The buttons start 4 below it, and the content
    // height is gridBottom plus their 100.
    EXPECT_EQ (g.gridBottom, 3 * 234 + 12);
    EXPECT_TRUE (g.buttonsVisible);
    EXPECT_EQ (g.buttons, juce::Rectangle<int> (0, 714 + 4, 1360, 100));
    EXPECT_EQ (g.content.getHeight(), 714 + 100);
    EXPECT_EQ (g.content.getWidth(), 1360);
}

TEST (WindowLayout, EmptyGridAndButtonsWithoutCards)
{
    struct Case
    {
        int cards;
        bool hasButtons;
        int chips, cardHeight, viewHeight;
        int gridBottom, buttonsY, buttonsH, contentH;
        bool visible;
    };
    // Buttons are chips + 56 high (44 gives 100, 96 gives 152), or 0 when absent. They start at 12
    // when there are no cards. Content height is the larger of the view height and gridBottom plus
    // the buttons' height.
    const Case cases[] = {
        { 0, false, 0, 222, 500, 12, 12, 0, 500, false },
        { 0, true, 44, 222, 50, 12, 12, 100, 112, true },
        { 2, false, 0, 248, 100, 272, 276, 0, 272, false },
        { 2, true, 96, 248, 900, 272, 276, 152, 900, true },
    };
    for (const auto& c : cases)
    {
        const auto g = WindowLayout::layoutCards (1000, c.viewHeight, c.cards, c.cardHeight, c.hasButtons, c.chips);
        EXPECT_EQ (g.gridBottom, c.gridBottom) << c.cards;
        EXPECT_EQ (g.buttons.getY(), c.buttonsY) << c.cards;
        EXPECT_EQ (g.buttons.getHeight(), c.buttonsH) << c.cards;
        EXPECT_EQ (g.buttonsVisible, c.visible) << c.cards;
        EXPECT_EQ (g.content.getHeight(), c.contentH) << c.cards;
    }
}

// One row is 44 high and each further row adds 40, so four rows at width 400 give 164. Widths 1224
// and 1223 straddle the point where the last item leaves the first row.
TEST (WindowLayout, ToolbarWrapsWhereTheItemsNoLongerFit)
{
    struct Case
    {
        int width, height, firstOfSecondRow;
    };
    // firstOfSecondRow: the index of the first item on row two, or -1 for one row.
    const Case cases[] = {
        { 1360, 44, -1 },
        { 1224, 44, -1 },
        { 1223, 84, 9 },
        { 720, 84, 5 },
        { 400, 164, 2 },
    };
    for (const auto& c : cases)
    {
        // The second argument is the toolbar's top, and the first row's items sit at 105 + 8 =
        // 113.
        const auto t = WindowLayout::layoutToolbar (c.width, 105);
        ASSERT_EQ (t.items.size(), 10u);
        EXPECT_EQ (t.height, c.height) << c.width;
        for (size_t i = 0; i < t.items.size(); ++i)
        {
            EXPECT_LE (t.items[i].getRight(), std::max (c.width - 18, t.items[i].getX() + t.items[i].getWidth())) << c.width;
            if (c.firstOfSecondRow >= 0 && (int) i == c.firstOfSecondRow)
            {
                // A wrapped row restarts at x 14, 40 below the first row.
                EXPECT_EQ (t.items[i].getX(), 14) << c.width;
                EXPECT_EQ (t.items[i].getY(), 105 + 8 + 40) << c.width;
            }
        }
    }
}

TEST (WindowLayout, ToolbarPositionsAtFullWidthAndAt720)
{
    const auto wide = WindowLayout::layoutToolbar (1360, 105);
    const int wideX[] = { 14, 92, 330, 432, 546, 660, 766, 898, 1022, 1110 };
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (wide.items[(size_t) i].getX(), wideX[i]) << i;
        EXPECT_EQ (wide.items[(size_t) i].getY(), 113) << i;
        EXPECT_EQ (wide.items[(size_t) i].getHeight(), 28) << i;
    }

    // At 720 the items from index five on move to row two, all shifted left by the same 646 (660
    // to 14), so their spacing is kept.
    const auto narrow = WindowLayout::layoutToolbar (720, 105);
    const int narrowX[] = { 14, 92, 330, 432, 546, 14, 120, 252, 376, 464 };
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (narrow.items[(size_t) i].getX(), narrowX[i]) << i;
        EXPECT_EQ (narrow.items[(size_t) i].getY(), i < 5 ? 113 : 153) << i;
    }
}
} // namespace
