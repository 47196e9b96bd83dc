/*
 * Pure arithmetic for the window's geometry, taking sizes and returning rectangles. layoutToolbar
 * flows the fixed item list into rows. Example: width 800 gives a limit of 782; the report link
 * would end at 876, so it starts row 1 at x 14, and the height becomes 84. layoutCards splits the
 * width into equal columns, stacks cards row by row, and puts the buttons block beneath them.
 */
#include "ui/WindowLayout.h"

namespace kw
{

const std::vector<WindowLayout::ToolbarItem>& WindowLayout::toolbarItems()
{
    static const std::vector<ToolbarItem> items{
        { 72, 0 }, // "Controller"
        { 230, 6 }, // make and model
        { 80, 8 }, // Notes
        { 106, 22 }, // Save picture
        { 106, 8 }, // Copy picture
        { 98, 8 }, // Print / PDF
        { 110, 8 }, // Report link
        { 116, 22 }, // Before / after
        { 80, 8 }, // History
        { 96, 8 }, // Sound
    };
    return items;
}

WindowLayout::Toolbar WindowLayout::layoutToolbar (int width, int toolbarTop)
{
    Toolbar t;
    int x = 14, row = 0;

    for (const auto& item : toolbarItems())
    {
        // The first item of a row gets no gap.
        int gap = x == 14 ? 0 : item.gap;
        // The x > 14 test keeps an item wider than the limit on an empty row instead of leaving
        // that row blank.
        if (x + gap + item.width > width - 18 && x > 14)
        {
            ++row;
            x = 14;
            gap = 0;
        }
        // Rows are 40 apart and start 8 below the toolbar's top; every item is 28 high.
        t.items.push_back ({ x + gap, toolbarTop + 8 + 40 * row, item.width, 28 });
        x += gap + item.width;
    }

    t.height = 44 + 40 * row;
    return t;
}

WindowLayout::CardGrid WindowLayout::layoutCards (int availableWidth, int viewHeight, int cardCount, int cardHeight,
                                                  bool hasButtons, int chipsHeight)
{
    CardGrid grid;
    const int a = availableWidth;
    // Example: a 700 gives 688 / 342 = 2 columns, and w = (700 - 36) / 2 = 332. Counts of 0 or 1
    // both become one column.
    const int cols = (a - 12) / 342;
    const int n = cols < 2 ? 1 : cols;
    const int w = juce::jmax (0, (a - (n + 1) * 12) / n);
    grid.columns = n;
    grid.cardWidth = w;

    for (int i = 0; i < cardCount; ++i)
        grid.cards.push_back ({ 12 + (i % n) * (w + 12), 12 + (i / n) * (cardHeight + 12), w, cardHeight });

    // Ceiling division: 5 cards in 2 columns need 3 rows.
    const int rows = (cardCount + n - 1) / n;
    // Example: cardHeight 100 with 3 rows gives 112 * 3 + 12 = 348.
    grid.gridBottom = cardCount > 0 ? (cardHeight + 12) * rows + 12 : 12;

    const int g = hasButtons ? chipsHeight + 56 : 0;
    grid.buttonsVisible = g > 0;
    // The block starts 4 below the last card row, or at 12 when there are no cards.
    grid.buttons = { 0, cardCount > 0 ? grid.gridBottom + 4 : grid.gridBottom, juce::jmax (0, a), g };
    // Content is never shorter than the view, so the scroll view is always filled.
    grid.content = { 0, 0, juce::jmax (0, a), juce::jmax (viewHeight, grid.gridBottom + g) };
    return grid;
}

} // namespace kw
