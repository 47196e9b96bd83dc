#pragma once

// The main window's geometry as pure functions of sizes: the toolbar flow that wraps into rows
// and the card grid. No components are touched, so the rules are tested without a display.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kw
{

class WindowLayout final
{
public:
    /** One toolbar item: its width and the gap before it when it is not first in its row. */
    struct ToolbarItem
    {
        int width = 0;
        int gap = 0;
    };

    /** The toolbar's items in order: label, make-and-model editor and the eight buttons. */
    static const std::vector<ToolbarItem>& toolbarItems();

    struct Toolbar
    {
        std::vector<juce::Rectangle<int>> items; // one per toolbarItems() entry
        int height = 44; // 44 for one row, 40 more per extra row
    };

    /** Flows the toolbar items left to right from x 14, starting a new row where an item would
        pass width - 18. */
    static Toolbar layoutToolbar (int width, int toolbarTop);

    struct CardGrid
    {
        int columns = 1;
        int cardWidth = 0;
        std::vector<juce::Rectangle<int>> cards; // in control order
        int gridBottom = 12;
        bool buttonsVisible = false;
        juce::Rectangle<int> buttons;
        juce::Rectangle<int> content; // the size of the scrolled content
    };

    /** Places cardCount cards of cardHeight in columns of at least 342 pixels across the width
        the scroll view offers (availableWidth), then the buttons block (chipsHeight, or none when
        hasButtons is false) below them. viewHeight is the scroll view's height. */
    static CardGrid layoutCards (int availableWidth, int viewHeight, int cardCount, int cardHeight, bool hasButtons,
                                 int chipsHeight);

private:
    WindowLayout() = delete;
};

} // namespace kw
