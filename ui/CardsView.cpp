#include "ui/CardsView.h"

#include "live/LiveTest.h"
#include "paint/ButtonChips.h"
#include "paint/CardPainter.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "ui/WindowLayout.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

namespace
{
    double nowHiRes()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

CardsView::CardsView (LiveTest& liveTest, juce::Component& editorHost, Hooks cardHooks)
    : live (liveTest)
    , hooks (std::move (cardHooks))
    , untouchedCards (liveTest, content, editorHost)
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    viewport.addMouseListener (this, true);
    content.addChildComponent (buttonsView);

    addChildComponent (buttonsSummary);
    buttonsSummary.onShow = [this]
    {
        userActed (nowHiRes());
        viewport.setViewPosition (0, juce::jmax (0, buttonsView.getY() - 12));
    };

    WindowLookAndFeel::styleButton (tryDemoButton, true);
    tryDemoButton.setTooltip ("Start a simulated controller with known faults, to see how a test goes");
    tryDemoButton.onClick = [this]
    {
        live.startDemo();
        if (hooks.demoStarted)
            hooks.demoStarted();
    };
    addChildComponent (tryDemoButton);
}

CardsView::~CardsView()
{
    viewport.removeMouseListener (this);
    cards.clear();
    untouchedCards.clear();
}

bool CardsView::showsAnything() const
{
    return live.hasContent() || ! untouchedCards.empty() || ! live.untouchedButtons().empty();
}

//==================================================================================================
// Keeping up with the live test

void CardsView::sync()
{
    syncCards();
    refreshButtons();
    updateDemoOffer();

    // The empty state's texts go and come back with the first and last control or button.
    if (const bool empty = ! showsAnything(); empty != showingEmptyState)
    {
        showingEmptyState = empty;
        repaint (viewport.getBounds());
    }
}

void CardsView::syncCards()
{
    const auto& shown = live.shownControls();
    bool changed = false;

    for (auto it = cards.begin(); it != cards.end();)
    {
        if (shown.count (it->first) == 0)
        {
            it = cards.erase (it);
            changed = true;
        }
        else
            ++it;
    }

    for (const auto& key : shown)
    {
        if (cards.count (key) == 0)
        {
            createCard (key);
            changed = true;
        }
    }

    // The layout's controls not touched yet stand in line after the others.
    changed = untouchedCards.sync() || changed;

    // Cards that come, go or move repaint their own old and new places.
    if (changed)
        layoutCards();
}

void CardsView::createCard (const ControlKey& key)
{
    auto card = std::make_unique<ControlCard> (
        [this, key]
        { return live.cardRecord (key, nowHiRes()); },
        [this, key]
        { live.resetControl (key); },
        [this, key]
        {
            if (hooks.labelClicked)
                hooks.labelClicked (key);
        });
    card->onTitleClick = [this, key]
    {
        if (hooks.titleClicked)
            hooks.titleClicked (key);
    };
    content.addAndMakeVisible (*card);
    cards[key] = std::move (card);
}

ControlCard* CardsView::findCard (const ControlKey& key) const
{
    const auto found = cards.find (key);
    return found == cards.end() ? nullptr : found->second.get();
}

void CardsView::refreshCards()
{
    for (auto& [key, card] : cards)
        card->refresh();
    untouchedCards.refreshAll();
}

std::vector<ButtonRecord> CardsView::buttonsToShow() const
{
    const auto& untouched = live.untouchedButtons();
    if (untouched.empty())
        return live.buttons();
    auto all = live.buttons();
    all.insert (all.end(), untouched.begin(), untouched.end());
    return all;
}

void CardsView::refreshButtons()
{
    const auto& changes = live.lastChanges();
    const auto buttons = buttonsToShow();
    if (! changes.buttons && ! changes.shownControls && buttonsView.getRecords().size() == buttons.size())
        return;

    buttonsView.setRecords (buttons);
    buttonsSummary.setRecords (buttons);
    if (changes.buttonCount || buttons.empty())
    {
        // The summary bar comes and goes with the first and last button.
        if (buttonsSummary.isVisible() == buttons.empty())
            layOut();
        else
            layoutCards();
    }
    buttonsView.repaint();
}

void CardsView::updateDemoOffer()
{
    const bool offerDemo = live.canStartDemo() && ! covered;
    if (tryDemoButton.isVisible() != offerDemo)
    {
        tryDemoButton.setVisible (offerDemo);
        repaint (viewport.getBounds());
    }
}

void CardsView::reset()
{
    buttonsSummary.setRecords ({});
    followRule.reset();
}

void CardsView::setCovered (bool isCovered)
{
    if (covered == isCovered)
        return;
    covered = isCovered;
    updateDemoOffer();
    layOut();
}

void CardsView::statusChanged()
{
    // The empty state's title follows the status colour, and its list of inputs the status.
    if (! showsAnything())
        repaint (viewport.getBounds());
}

void CardsView::scrollToTop()
{
    viewport.setViewPosition (0, 0);
}

//==================================================================================================
// Each tick

void CardsView::tick (double nowMs)
{
    follow (nowMs);
    highlight (nowMs);
}

void CardsView::follow (double nowMs)
{
    const auto& session = live.session();
    std::vector<FollowRule::Candidate> candidates;
    candidates.reserve (cards.size());
    for (const auto& [key, card] : cards)
        if (const auto* test = session.findControl (key))
            candidates.push_back ({ key, test->lastTime(), test->count() > 0 });

    const auto target = followRule.next (candidates, nowMs, [this] (const ControlKey& key)
                                         { return viewport.getViewArea().contains (cards[key]->getBounds()); });
    if (target.has_value())
        viewport.setViewPosition (0, juce::jmax (0, cards[*target]->getY() - 12));
}

void CardsView::highlight (double nowMs)
{
    const auto& session = live.session();
    // A card takes in its new readings on every other tick (15 times a second, half of the cards
    // on each tick, so that every frame has the same work) and its trace scrolls on every other
    // of those (7.5 times a second, a step of about 5 pixels of a 10-second graph). The highlight
    // follows every tick.
    ++highlightTicks;
    std::uint32_t index = 0;
    for (auto& [key, card] : cards)
    {
        const auto phase = highlightTicks + index++;
        const auto* test = session.findControl (key);
        if (test == nullptr)
            continue;
        const double age = nowMs - test->lastTime();
        const bool active = test->isActive (nowMs);
        card->setActive (active);
        if (phase % cardTickEvery != 0)
            continue;
        const bool graphTick = phase % graphTickEvery == 0;
        const bool newReadings = test->count() != card->seenCount || test->lastTime() != card->seenLastTime;
        // The card works out which of its bands changed and repaints only those.
        if (newReadings || (graphTick && test->count() > 0 && age < 11000.0))
        {
            card->seenCount = test->count();
            card->seenLastTime = test->lastTime();
            card->refresh (graphTick);
        }
    }
}

//==================================================================================================
// Layout and painting

void CardsView::layOut()
{
    const int w = getWidth();
    int y = 0;

    // The buttons, pads and keys are summed up above the cards, so they show without scrolling.
    const bool summary = ! buttonsToShow().empty() && ! covered;
    buttonsSummary.setVisible (summary);
    if (summary)
    {
        buttonsSummary.setBounds (0, y, w, ButtonsSummaryBar::height);
        y += ButtonsSummaryBar::height;
    }

    const juce::Rectangle<int> area (0, y, w, juce::jmax (0, getHeight() - y));
    tryDemoButton.setBounds (area.getCentreX() - 70, area.getY() + juce::jmax (0, area.getHeight() - 80) / 2 + 92, 140, 32);
    viewport.setBounds (area);

    layoutCards();
}

void CardsView::layoutCards()
{
    const int available = viewport.getMaximumVisibleWidth();
    const auto buttonList = buttonsToShow();
    const int h = cardHeight (live.comparison().isComparing());
    const int chips = buttonList.empty() ? 0 : buttonChipsHeight (buttonList, available - 24);
    const auto grid = WindowLayout::layoutCards (available, viewport.getMaximumVisibleHeight(),
                                                 (int) (cards.size() + untouchedCards.size()), h, ! buttonList.empty(), chips);

    size_t i = 0;
    for (auto& [key, card] : cards)
        card->setBounds (grid.cards[i++]);
    for (auto& card : untouchedCards.cards())
        card->setBounds (grid.cards[i++]);

    buttonsView.setVisible (grid.buttonsVisible);
    buttonsView.setBounds (grid.buttons);
    content.setSize (grid.content.getWidth(), grid.content.getHeight());
}

void CardsView::paint (juce::Graphics& g)
{
    if (showsAnything() || covered)
        return;

    const auto& palette = Palette::get();
    const auto area = viewport.getBounds();
    const int e = juce::jmax (0, area.getHeight() - 80);
    const auto severity = live.statusSeverity();
    const bool waiting = severity == Severity::fault || severity == Severity::minor;
    paint::drawTextIn (g, waiting ? "Waiting for a MIDI controller" : "Move a knob or fader on your controller",
                       Fonts::ui (22.0f, true), palette.text,
                       juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), e).toFloat(), juce::Justification::centred);
    paint::drawTextIn (g, "Each knob, fader and encoder gets its own card here as soon as it moves. Buttons, pads and keys are listed under the cards.",
                       Fonts::ui (14.0f), palette.dim,
                       juce::Rectangle<int> (area.getX() + 18, area.getY() + 40, area.getWidth() - 36, e).toFloat(),
                       juce::Justification::centred);

    // What the program can hear, so a newcomer knows whether the controller is seen at all.
    const auto names = live.inputNames();
    const auto inputs = names.isEmpty() ? juce::String ("No MIDI inputs found. Plug a controller in, or try the demo.")
                                        : (names.size() == 1 ? "Input found: " : "Inputs found: ") + names.joinIntoString (", ");
    paint::drawTextIn (g, inputs, Fonts::ui (14.0f, true), names.isEmpty() ? palette.warn : palette.good,
                       juce::Rectangle<int> (area.getX() + 18, area.getY() + 70, area.getWidth() - 36, e).toFloat(),
                       juce::Justification::centred);
}

//==================================================================================================
// The user at work in the area

bool CardsView::isFromCardArea (const juce::MouseEvent& e) const
{
    return e.eventComponent == &viewport || viewport.isParentOf (e.eventComponent);
}

void CardsView::mouseDown (const juce::MouseEvent& e)
{
    if (isFromCardArea (e))
        userActed (nowHiRes());
}

void CardsView::mouseDrag (const juce::MouseEvent& e)
{
    if (isFromCardArea (e))
        userActed (nowHiRes());
}

void CardsView::mouseMove (const juce::MouseEvent& e)
{
    // A card appearing or the view scrolling under a pointer that lies still is not the user
    // hovering; taken for it, it would hold the view still while new cards come.
    if (isFromCardArea (e) && pointerMoves.isUserMove (e))
        userActed (nowHiRes());
}

void CardsView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isFromCardArea (e))
        userActed (nowHiRes());
    else if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}

} // namespace kw
