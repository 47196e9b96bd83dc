#pragma once

// The card area: one card per shown control and a quiet card for each control of the layout not
// touched yet, the buttons, pads and keys as chips under them, and the bar that sums those up
// above the cards. It keeps the cards in step with the live test, lights the cards of the controls
// being moved, refreshes each card as its readings come, and scrolls to the control being moved
// unless the user is working in the area. With nothing to show it shows the empty state and
// offers the demo. Message thread only.

#include "analysis/ControlKey.h"
#include "analysis/RecordTypes.h"
#include "ui/ButtonsSummaryBar.h"
#include "ui/ButtonsView.h"
#include "ui/ControlCard.h"
#include "ui/FollowRule.h"
#include "ui/PointerMoves.h"
#include "ui/UntouchedCards.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kw
{

class LiveTest;

class CardsView final : public juce::Component
{
public:
    struct Hooks
    {
        std::function<void (const ControlKey&)> labelClicked; // a card's "Label" button
        std::function<void (const ControlKey&)> titleClicked; // a card's title band
        std::function<void()> demoStarted; // after "Try the demo" started it
    };

    /** editorHost: the component the stand-ins' label editor opens over. */
    CardsView (LiveTest& live, juce::Component& editorHost, Hooks hooks);
    ~CardsView() override;

    /** Cards come and go with the controls shown, the chips and the summary with the buttons. */
    void sync();

    /** One tick: lights and refreshes the cards, and follows the control being moved. */
    void tick (double nowMs);

    /** Every card, and every stand-in, takes a fresh record (labels or the comparison changed). */
    void refreshCards();

    /** A fresh test: no summary kept and nothing followed. */
    void reset();

    /** While a panel lies over the area, the summary bar, the empty state and the demo offer
        step aside. */
    void setCovered (bool covered);

    /** Repaints the empty state, which shows the status, if it is showing. */
    void statusChanged();

    /** Shows the area from its first row, as the unattended snapshot does. */
    void scrollToTop();

    /** The user scrolled, clicked or pointed at the cards at this time. */
    void userActed (double nowMs) { followRule.userActed (nowMs); }

    /** Anything in the area: a card, a button, or a control or button of the layout not touched
        yet. */
    bool showsAnything() const;

    /** The card of a control, or nullptr when it has none. */
    ControlCard* findCard (const ControlKey& key) const;
    int getNumCards() const noexcept { return (int) cards.size(); }
    /** The cards that stand in for the layout's controls not touched yet. */
    int getNumUntouchedCards() const noexcept { return (int) untouchedCards.size(); }

    juce::Viewport& getViewport() noexcept { return viewport; }
    ButtonsView& getButtonsView() noexcept { return buttonsView; }
    ButtonsSummaryBar& getButtonsSummary() noexcept { return buttonsSummary; }
    juce::TextButton& getTryDemoButton() noexcept { return tryDemoButton; }

    /** Places the summary bar, the scroll view and the cards and chips in it. */
    void layOut();
    /** Places the cards and the button chips in the scroll view. */
    void layoutCards();

    void paint (juce::Graphics& g) override;
    void resized() override { layOut(); }

    // Scrolling, clicking or pointing at the cards holds the follow-scrolling back for a while.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void syncCards();
    void refreshButtons();
    void updateDemoOffer();
    void follow (double nowMs);
    void highlight (double nowMs);
    void createCard (const ControlKey& key);
    /** The buttons, pads and keys heard, then the layout's ones not heard yet. */
    std::vector<ButtonRecord> buttonsToShow() const;
    bool isFromCardArea (const juce::MouseEvent& e) const;

    LiveTest& live;
    Hooks hooks;

    ButtonsSummaryBar buttonsSummary; // shown above the cards while there are buttons
    juce::Viewport viewport;
    juce::Component content;
    ButtonsView buttonsView;
    juce::TextButton tryDemoButton{ "Try the demo" }; // in the empty state

    std::map<ControlKey, std::unique_ptr<ControlCard>> cards;
    UntouchedCards untouchedCards;

    FollowRule followRule;
    PointerMoves pointerMoves;
    bool covered = false;
    bool showingEmptyState = true;
    std::uint32_t highlightTicks = 0; // a card refreshes on one tick in cardTickEvery
    static constexpr std::uint32_t cardTickEvery = 2, graphTickEvery = 2 * cardTickEvery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardsView)
};

} // namespace kw
