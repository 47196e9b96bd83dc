// What a newcomer sees: the overall result in the header, the buttons summed up above the
// cards, the inputs and the demo offered in the empty state, commands that have nothing to act
// on disabled, keys for the toolbar and the follow-scrolling held back while the user works.
#include "ui/MainComponent.h"

#include "ui/BenchTestSupport.h"

#include "analysis/MidiEvent.h"
#include "link/MessagePump.h"
#include "paint/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using kw::MainComponent;
using Command = kw::WindowCommand;

kw::LaunchOptions optionsFor (const juce::File& data, const juce::String& extra = {})
{
    return kw::LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
}

void sweep (MainComponent& m, int cc, double endMs, bool spike = false)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int v = 0; v <= 127; v += 2)
        {
            const double at = endMs - 3000.0 + pass * 1500.0 + v * 10.0;
            const int value = pass == 0 ? v : 127 - v;
            m.getLiveTest().queue().push ({ 0, at, 0xb0, (std::uint8_t) cc, (std::uint8_t) value });
            if (spike && pass == 0 && v == 60)
            {
                m.getLiveTest().queue().push ({ 0, at + 3.0, 0xb0, (std::uint8_t) cc, 127 });
                m.getLiveTest().queue().push ({ 0, at + 6.0, 0xb0, (std::uint8_t) cc, (std::uint8_t) value });
            }
        }
}

void pad (MainComponent& m, int note, double at, bool doubleTrigger)
{
    // A second press starting within 40 ms of the first is a double trigger.
    m.getLiveTest().queue().push ({ 0, at, 0x99, (std::uint8_t) note, 100 });
    m.getLiveTest().queue().push ({ 0, at + 15.0, 0x89, (std::uint8_t) note, 0 });
    const double again = doubleTrigger ? 30.0 : 200.0;
    m.getLiveTest().queue().push ({ 0, at + again, 0x99, (std::uint8_t) note, 90 });
    m.getLiveTest().queue().push ({ 0, at + again + 60.0, 0x89, (std::uint8_t) note, 0 });
}

TEST (WindowGuidance, HeaderShowsTheOverallResultInWordsAndColour)
{
    const auto& p = kw::Palette::get();
    struct Case
    {
        const char* name;
        bool spike, doubleTrigger, untested, held;
        juce::String words;
        juce::Colour colour;
    };
    const juce::String dot = juce::String::fromUTF8 ("   \xc2\xb7   ");
    const Case cases[] = {
        { "clean sweep, working pad", false, false, false, false, "Everything tested works", p.good },
        { "a spike", true, false, false, false, "Minor faults found", p.warn },
        { "a double-triggering pad", false, true, false, false, "Faults found", p.bad },
        { "a control not fully tested", false, false, true, false, "No faults found" + dot + "1 of 2 controls not fully tested", p.accent },
        { "a held pedal", false, false, false, true, "Everything tested works" + dot + "1 button still held", p.good },
    };
    for (const auto& c : cases)
    {
        kw::test::TempFolder tmp;
        MainComponent m (optionsFor (tmp.get()));
        m.tick (juce::Time::getMillisecondCounterHiRes());
        EXPECT_TRUE (m.getHeader().getOverallText().isEmpty()) << "nothing tested yet";

        const double t = juce::Time::getMillisecondCounterHiRes();
        sweep (m, 21, t, c.spike);
        pad (m, 36, t - 800.0, c.doubleTrigger);
        if (c.untested)
            for (int v = 0; v <= 60; v += 2)
                m.getLiveTest().queue().push ({ 0, t - 2000.0 + v * 10.0, 0xb0, 22, (std::uint8_t) v });
        if (c.held)
            m.getLiveTest().queue().push ({ 0, t - 300.0, 0x90, 40, 100 }); // pressed, never released
        m.tick (t);
        EXPECT_EQ (m.getHeader().getOverallText(), c.words) << c.name;
        EXPECT_EQ (m.getHeader().getOverallColour(), c.colour) << c.name;

        // Drawn beside the title.
        const auto image = m.createComponentSnapshot ({ 0, 0, 700, 50 }, true, 1.0f);
        EXPECT_GT (kw::test::countPixelsNear (image, { 190, 12, 500, 30 }, c.colour, 30), 40) << c.name;
    }
}

TEST (WindowGuidance, ButtonsAreSummedUpAboveTheCardsAndOneClickAway)
{
    kw::test::TempFolder tmp;
    MainComponent m (optionsFor (tmp.get()));
    const double t = juce::Time::getMillisecondCounterHiRes();
    for (int cc = 20; cc < 29; ++cc)
        sweep (m, cc, t);
    pad (m, 36, t - 900.0, false);
    pad (m, 39, t - 700.0, true);
    m.tick (t);
    ASSERT_EQ (m.getCards().getNumCards(), 9);

    auto& bar = m.getCards().getButtonsSummary();
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getBottom(), m.getCards().getViewport().getY()) << "the bar sits right above the cards";
    EXPECT_LE (m.getLocalArea (&bar, bar.getLocalBounds()).getBottom(), m.getHeight());
    EXPECT_EQ (kw::ButtonsSummaryBar::summaryText (m.getLiveTest().buttons()), "2 buttons, pads and keys: 1 works, 1 double-triggering");
    EXPECT_TRUE (kw::ButtonsSummaryBar::faultText (m.getLiveTest().buttons()).startsWith ("Double-triggers: "));
    // At 1360 x 880 the chips themselves lie below the fold; the bar's button scrolls to them.
    auto& view = m.getCards().getViewport();
    view.setViewPosition (0, 0);
    ASSERT_FALSE (view.getViewArea().contains (m.getCards().getButtonsView().getBounds()));
    bar.getShowButton().onClick();
    EXPECT_TRUE (view.getViewArea().intersects (m.getCards().getButtonsView().getBounds()));
    EXPECT_EQ (view.getViewPositionY(), juce::jmin (m.getCards().getButtonsView().getY() - 12, view.getViewedComponent()->getHeight() - view.getViewHeight()));

    // Without buttons there is no bar and the cards start right under the toolbar.
    m.resetTest (false);
    m.tick (t + 100.0);
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (m.getLocalPoint (&view, juce::Point<int>()).y, 105 + 44 + 1);
}

TEST (WindowGuidance, EmptyStateListsInputsAndOffersTheDemo)
{
    kw::test::TempFolder tmp;
    MainComponent m (optionsFor (tmp.get()));
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_TRUE (m.getCards().getTryDemoButton().isVisible());
    EXPECT_FALSE (m.getToolbar().button (Command::resetAll).isEnabled()) << "nothing to reset";
    // A machine with MIDI inputs (none here) could start a report-link test at once.
    EXPECT_EQ (m.getToolbar().button (Command::reportLink).isEnabled(), ! m.getLiveTest().inputNames().isEmpty()) << "no controller to test";
    EXPECT_FALSE (m.getToolbar().button (Command::savePicture).isEnabled());

    m.getCards().getTryDemoButton().onClick();
    EXPECT_TRUE (m.getLiveTest().inputNames().contains ("Demo controller (simulated)"));
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_FALSE (m.getCards().getTryDemoButton().isVisible()) << "the demo is running";
    EXPECT_TRUE (m.getToolbar().button (Command::reportLink).isEnabled());

    // The demo's readings arrive within a few seconds and fill the window.
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (! m.hasContent() && juce::Time::getMillisecondCounterHiRes() - start < 15000.0)
    {
        juce::Thread::sleep (50);
        m.tick (juce::Time::getMillisecondCounterHiRes());
    }
    EXPECT_TRUE (m.hasContent());
    EXPECT_TRUE (m.getToolbar().button (Command::resetAll).isEnabled());
    EXPECT_TRUE (m.getLiveTest().makeRecord().demo) << "a test with the demo in it is marked simulated";
}

TEST (WindowGuidance, KeysRunTheToolbarAndEscapeClosesTheHistory)
{
    kw::test::TempFolder tmp;
    MainComponent m (optionsFor (tmp.get()));
    m.tick (juce::Time::getMillisecondCounterHiRes());
    const auto ctrl = juce::ModifierKeys::commandModifier;

    EXPECT_FALSE (m.getToolbar().handleKey (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to close";
    EXPECT_TRUE (m.getToolbar().handleKey (juce::KeyPress ('h', ctrl, 0)));
    EXPECT_NE (m.getOverlay(), nullptr);
    EXPECT_TRUE (m.getToolbar().handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (m.getOverlay(), nullptr);

    // A disabled command's key does nothing either.
    EXPECT_FALSE (m.getToolbar().button (Command::savePicture).isEnabled());
    EXPECT_FALSE (m.getToolbar().handleKey (juce::KeyPress ('s', ctrl, 0)));
    EXPECT_FALSE (m.getToolbar().handleKey (juce::KeyPress ('q', ctrl, 0)));

    // The toolbar's tooltips name their keys.
    EXPECT_TRUE (m.getToolbar().button (Command::savePicture).getTooltip().endsWith ("+S)"));
    EXPECT_TRUE (m.getToolbar().button (Command::sound).getTooltip().endsWith ("+M)"));
}

TEST (WindowGuidance, ScrollingOrClickingTheCardsHoldsTheFollowingBack)
{
    kw::test::TempFolder tmp;
    MainComponent m (optionsFor (tmp.get()));
    double t = juce::Time::getMillisecondCounterHiRes();
    for (int cc = 0; cc < 24; ++cc)
        sweep (m, 70 + cc, t - 5000.0);
    m.tick (t);
    ASSERT_EQ (m.getCards().getNumCards(), 24);
    auto& view = m.getCards().getViewport();
    view.setViewPosition (0, 0);

    // The user just scrolled: a control far below moves, and the view stays put.
    m.getCards().userActed (t);
    t += 2000.0;
    sweep (m, 93, t);
    m.tick (t);
    EXPECT_EQ (view.getViewPositionY(), 0);

    // Four seconds after the user's last action the view may follow again.
    t += 2100.0;
    sweep (m, 93, t);
    m.tick (t);
    EXPECT_TRUE (view.getViewArea().contains (m.getCards().findCard ({ 0, 1, kw::ControlKind::cc, 93 })->getBounds()));
}

TEST (WindowGuidance, APointerLyingStillOverTheCardsDoesNotHoldTheFollowingBack)
{
    kw::test::TempFolder tmp;
    MainComponent m (optionsFor (tmp.get()));
    // The display's own pointer must not lie under the window: its coming in would be a move the
    // display made, at a place of its own.
    m.setTopLeftPosition (juce::Desktop::getMousePosition().x + 40, 0);
    m.addToDesktop (0);
    m.setVisible (true);
    kw::test::pumpMessages (50);
    double t = juce::Time::getMillisecondCounterHiRes() - 5000.0;
    for (int cc = 0; cc < 24; ++cc)
        sweep (m, 70 + cc, t);
    m.tick (t);
    auto& view = m.getCards().getViewport();
    view.setViewPosition (0, 0);
    const auto pointerAt = [&m] (juce::Point<float> at)
    {
        m.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                       juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                       juce::Time::currentTimeMillis());
    };

    // The pointer comes to rest over the cards, long ago. Cards appearing or moving under it make
    // JUCE repeat its position as a move: that is not the user hovering, and the view follows a
    // control far below.
    const auto overCards = view.getBounds().getCentre().toFloat();
    pointerAt (overCards);
    juce::Desktop::getInstance().getMainMouseSource().triggerFakeMove();
    kw::test::pumpMessages (20);
    t = juce::Time::getMillisecondCounterHiRes();
    sweep (m, 93, t);
    m.tick (t);
    EXPECT_TRUE (view.getViewArea().contains (m.getCards().findCard ({ 0, 1, kw::ControlKind::cc, 93 })->getBounds()));

    // The user moving it over the cards holds the view back.
    view.setViewPosition (0, 0);
    pointerAt (overCards + juce::Point<float> (3.0f, 2.0f));
    t = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    sweep (m, 92, t);
    m.tick (t);
    EXPECT_EQ (view.getViewPositionY(), 0);
}
} // namespace
