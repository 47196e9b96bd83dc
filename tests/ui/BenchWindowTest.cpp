// The repair-bench tools driven through the real window: the history panel, the comparison,
// the notes and the labels, with MIDI events pushed into the window's queue and ticks run by hand.
#include "ui/MainComponent.h"

#include "link/MessagePump.h"
#include "live/BeforeAfter.h"
#include "paint/Palette.h"
#include "records/HistoryStore.h"
#include "records/LabelStore.h"
#include "ui/BenchTestSupport.h"
#include "ui/HistoryPanel.h"
#include "ui/NotesEditor.h"

#include <gtest/gtest.h>

namespace
{

using kw::MainComponent;
using Command = kw::WindowCommand;

// The data path is quoted so a folder name with spaces stays one argument; extra is appended as
// further arguments.
kw::LaunchOptions optionsFor (const juce::File& data, const juce::String& extra = {})
{
    return kw::LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
}

// The key of the card for controller number cc; ccKey (7) is the control that labelFor finds as
// "ch1|cc|7" in the label test.
kw::ControlKey ccKey (int cc)
{
    return { 0, 1, kw::ControlKind::cc, cc };
}

void push (MainComponent& m, double time, int cc, int value)
{
    // Status byte 0xb0 is a MIDI control change on channel 1, followed by the controller number
    // and value; both are narrowed to one byte, and time is on the millisecond counter's clock.
    m.getLiveTest().queue().push ({ 0, time, 0xb0, (std::uint8_t) cc, (std::uint8_t) value });
}

// A slow sweep from 40 to 60, then a drop-out to 20 for one reading: one spike.
double sweepWithSpike (MainComponent& m, int cc, double start)
{
    // 21 readings from 40 to 60 spaced 50 ms apart leave t at start + 1050; then 61, 62, 20 and 63
    // follow every 30 ms, ending at start + 1170, which is returned.
    double t = start;
    for (int v = 40; v <= 60; ++v, t += 50.0)
        push (m, t, cc, v);
    for (int v : { 61, 62, 20, 63 })
        push (m, t += 30.0, cc, v);
    return t;
}

// A clean sweep from 0 to 127 and back down to 0.
double cleanSweep (MainComponent& m, int cc, double start)
{
    // 128 readings up and 127 back down, 20 ms apart; the last one is at start + 5080 and the
    // returned t is start + 5100, so a sweep begun 6 s ago ends before now.
    double t = start;
    for (int v = 0; v <= 127; ++v, t += 20.0)
        push (m, t, cc, v);
    for (int v = 126; v >= 0; --v, t += 20.0)
        push (m, t, cc, v);
    return t;
}

kw::ControlRecord cardRecordOf (MainComponent& m, const kw::ControlKey& key)
{
    // Uses the same hi-res millisecond counter that stamps the pushed messages, so "now" agrees
    // with their times.
    return m.getLiveTest().cardRecord (key, juce::Time::getMillisecondCounterHiRes());
}

kw::HistoryPanel* historyPanelOf (MainComponent& m)
{
    // Null while the overlay is anything other than the history panel, which the pump loops below
    // wait on.
    return dynamic_cast<kw::HistoryPanel*> (m.getOverlay());
}

juce::Component* modalComponent()
{
    // Null when no component is modal, which is how the tests detect that a dialog has closed.
    return juce::ModalComponentManager::getInstance()->getModalComponent (0);
}

// Depth-first through the whole child tree; returns the first TextButton with that text, or null.
juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = buttonNamed (*child, text))
            return found;
    }
    return nullptr;
}

// Each test gets its own temporary data folder, so saved tests and labels do not carry over from
// one test to another.
class BenchWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closes any dialog a failed test left open, then pumps messages so the closing work
        // finishes before the folder is deleted.
        while (auto* modal = modalComponent())
            modal->exitModalState (0);
        kw::test::pumpMessages (50);
    }

    kw::test::TempFolder data;

    /** The saved tests, once the window's saves handed to the worker so far are on disk. */
    std::vector<kw::TestRecord> saved (MainComponent& m) const
    {
        // Waits for the worker to finish writing, then reads at most 300 tests back from disk; the
        // tests treat index 0 as the newest.
        EXPECT_TRUE (m.getLiveTest().waitForSaves());
        return kw::HistoryStore (data.get()).listTests (300);
    }
};

// The separator between verdict and spike count in a before row: two spaces, a middle dot (UTF-8),
// two spaces.
const std::string dot = "  \xc2\xb7  ";

} // namespace

TEST_F (BenchWindowTest, KeepAsBeforeThenMoveTheSameKnob)
{
    MainComponent m (optionsFor (data.get()));
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    // Stamped 5 s in the past, so the sweep ends about 3.8 s before now and a tick just after its
    // last reading takes in all of it.
    const double end = sweepWithSpike (m, 7, t0 - 5000.0);
    m.tick (end + 10.0);
    ASSERT_NE (m.getCards().findCard (ccKey (7)), nullptr);
    const auto earlier = cardRecordOf (m, ccKey (7));
    // The single drop-out to 20 counts as exactly one spike.
    ASSERT_EQ (earlier.spikes, 1);

    auto& comparison = m.getLiveTest().comparison();
    // Nothing compared yet: the card has no before row.
    EXPECT_FALSE (earlier.hasBefore);
    // Answers as if the keep item had been chosen from the menu.
    comparison.handleMenuResult (kw::BeforeAfter::keepItem);

    // The kept test is saved, the window starts afresh and compares with it.
    EXPECT_TRUE (comparison.isComparing());
    EXPECT_FALSE (m.hasContent());
    EXPECT_EQ (m.getLiveTest().statusText(), "Kept as \"before\". Now clean or repair it, and test again: each card shows how it did before.");
    const auto history = saved (m);
    ASSERT_EQ (history.size(), 1u);
    const auto keptId = history[0].id;
    EXPECT_EQ (comparison.beforeId(), keptId);

    // The same knob, swept again, shows how it did; a knob new to this test does not.
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    // Knob 7 starts 12 s back and knob 8 6 s back; each sweep lasts 5.1 s, so they do not overlap
    // and both end before now.
    cleanSweep (m, 7, t1 - 12000.0);
    const double end2 = cleanSweep (m, 8, t1 - 6000.0);
    m.tick (end2 + 10.0);
    ASSERT_NE (m.getCards().findCard (ccKey (7)), nullptr);
    const auto knob = cardRecordOf (m, ccKey (7));
    EXPECT_TRUE (knob.hasBefore);
    EXPECT_TRUE (knob.beforeHasVerdict);
    EXPECT_EQ (knob.beforeVerdict, earlier.verdict);
    EXPECT_EQ (knob.beforeText, kw::verdictWord (earlier.verdict) + dot + "1 spike");
    const auto fresh = cardRecordOf (m, ccKey (8));
    // Knob 8 gets a before row with no verdict, because the kept test never saw it.
    EXPECT_TRUE (fresh.hasBefore);
    EXPECT_FALSE (fresh.beforeHasVerdict);
    EXPECT_EQ (fresh.beforeText, "not in that test");

    // Written only for a person to look at; nothing is asserted on it.
    kw::test::saveSnapshot (m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f), "window-comparing");

    // "Reset all" keeps the comparison, and the saved tests name the kept one.
    m.getToolbar().button (Command::resetAll).triggerClick();
    // The reset finishes only once messages are pumped, hence the wait for the window to empty.
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return ! m.hasContent(); },
                                      5000));
    EXPECT_TRUE (comparison.isComparing());
    const double t2 = juce::Time::getMillisecondCounterHiRes();
    const double end3 = cleanSweep (m, 7, t2 - 6000.0);
    m.tick (end3 + 10.0);
    EXPECT_EQ (cardRecordOf (m, ccKey (7)).beforeText, kw::verdictWord (earlier.verdict) + dot + "1 spike");
    // Forces a save of the current test so its beforeId can be checked on disk.
    m.getLiveTest().autosave (true);
    ASSERT_TRUE (m.getLiveTest().waitForSaves());

    const auto all = saved (m);
    // The kept test, oldest at index 2 and naming nothing, plus two later tests that both name it.
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].beforeId, keptId);
    EXPECT_EQ (all[1].beforeId, keptId);
    EXPECT_EQ (all[2].id, keptId);
    EXPECT_EQ (all[2].beforeId, "");

    // After stopping, the next save names nothing.
    m.getLiveTest().comparison().stopComparing();
    // Stopping drops the before row at once, with no tick needed.
    EXPECT_FALSE (cardRecordOf (m, ccKey (7)).hasBefore);
    m.getLiveTest().autosave (true);
    ASSERT_TRUE (m.getLiveTest().waitForSaves());
    EXPECT_EQ (saved (m)[0].beforeId, "");
}

TEST_F (BenchWindowTest, TheComparisonBannerSitsAboveTheCardsAndItsButtonStopsComparing)
{
    MainComponent m (optionsFor (data.get()));
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    // One sweep first so there are cards whose position can be measured before the banner appears.
    m.tick (cleanSweep (m, 7, t0 - 6000.0) + 10.0);
    const int cardsTop = m.getCards().getY();
    auto* stop = buttonNamed (m, "Stop comparing");
    ASSERT_NE (stop, nullptr);
    // The stop button exists from the start and is only hidden while there is no comparison.
    EXPECT_FALSE (stop->isVisible());

    auto& comparison = m.getLiveTest().comparison();
    comparison.handleMenuResult (kw::BeforeAfter::keepItem);
    // A tick after keeping lets the window lay itself out for the comparing state before positions
    // are measured.
    m.tick (juce::Time::getMillisecondCounterHiRes());
    ASSERT_TRUE (comparison.isComparing());
    EXPECT_EQ (m.getCards().getY(), cardsTop + 44) << "the banner comes between the toolbar and the cards";
    EXPECT_TRUE (stop->isVisible());
    EXPECT_TRUE (m.getToolbar().button (Command::beforeAfter).getToggleState());

    // onClick is called directly rather than triggerClick, so its effects can be checked straight
    // away without pumping messages.
    stop->onClick();
    EXPECT_FALSE (comparison.isComparing());
    EXPECT_FALSE (stop->isVisible());
    EXPECT_EQ (m.getCards().getY(), cardsTop);
    EXPECT_FALSE (m.getToolbar().button (Command::beforeAfter).getToggleState());
}

TEST_F (BenchWindowTest, AHistoryRowsCompareStartsAComparisonAndClosesThePanel)
{
    {
        // Scoped so the window is destroyed at the closing brace, which saves its test and gives
        // the history exactly one row.
        MainComponent first (optionsFor (data.get()));
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        first.tick (sweepWithSpike (first, 7, t0 - 5000.0) + 10.0);
    } // closing the window saves the test

    MainComponent m (optionsFor (data.get(), "--show=history"));
    // "--show=history" opens the panel once the window runs.
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return historyPanelOf (m) != nullptr; },
                                      5000));
    auto* panel = historyPanelOf (m);
    ASSERT_EQ (panel->getNumRows(), 1);
    // The only row belongs to the earlier window, so it is not the live test.
    EXPECT_FALSE (panel->getRow (0)->isThisTest());
    const auto earlierId = panel->getRow (0)->getRecord().id;

    // The click takes effect only once messages are pumped, hence the wait for the panel to close.
    panel->getRow (0)->compareButton.triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return historyPanelOf (m) == nullptr; },
                                      5000));
    EXPECT_TRUE (m.getLiveTest().comparison().isComparing());
    EXPECT_EQ (m.getLiveTest().comparison().beforeId(), earlierId);
    EXPECT_TRUE (m.getHeader().getStatusText().startsWith ("Comparing with the test on "));

    // The same knob now shows its earlier result.
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    m.tick (cleanSweep (m, 7, t1 - 6000.0) + 10.0);
    EXPECT_TRUE (cardRecordOf (m, ccKey (7)).beforeHasVerdict);

    // The live test's own row cannot be compared with itself.
    m.showHistory (true);
    panel = historyPanelOf (m);
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getNumRows(), 2);
    // The live test is now listed first, ahead of the earlier one, and only its compare button is
    // disabled.
    EXPECT_TRUE (panel->getRow (0)->isThisTest());
    EXPECT_FALSE (panel->getRow (0)->compareButton.isEnabled());
    EXPECT_TRUE (panel->getRow (1)->compareButton.isEnabled());

    // Its "Close" closes it.
    panel->closeButton.triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return historyPanelOf (m) == nullptr; },
                                      5000));
}

TEST_F (BenchWindowTest, NotesSaveTrimmedOnlyOnSave)
{
    MainComponent m (optionsFor (data.get()));
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    m.tick (cleanSweep (m, 7, t0 - 8000.0) + 10.0);
    ASSERT_TRUE (m.hasContent());

    // Opens the notes dialog from the toolbar, types text, closes it with the named button or
    // Escape, waits until nothing is modal, then ticks so the toolbar shows the new notes state.
    const auto editNotes = [&] (const juce::String& text, const juce::String& closeWith)
    {
        m.getToolbar().button (Command::notes).triggerClick();
        EXPECT_TRUE (kw::test::pumpUntil ([]
                                          { return dynamic_cast<juce::DialogWindow*> (modalComponent()) != nullptr; },
                                          5000));
        auto* dialog = dynamic_cast<juce::DialogWindow*> (modalComponent());
        // If the dialog never appeared, the expectation above has already failed; returning avoids
        // using a null dialog.
        if (dialog == nullptr)
            return;
        auto* editor = dynamic_cast<kw::NotesEditor*> (dialog->getContentComponent());
        ASSERT_NE (editor, nullptr);
        editor->editor.setText (text);
        // Escape goes straight to the dialog through the Component interface rather than through a
        // button.
        if (closeWith == "escape")
            static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            buttonNamed (*editor, closeWith)->triggerClick();
        EXPECT_TRUE (kw::test::pumpUntil ([]
                                          { return modalComponent() == nullptr; },
                                          5000));
        m.tick (juce::Time::getMillisecondCounterHiRes());
    };

    struct Case
    {
        const char* name;
        juce::String typed, closeWith;
        std::string notes;
        juce::String button;
    };
    // Cases run in order on one window: the first sets the notes, cancelling and Escape must leave
    // them, and blank-only text saves as empty and drops the bullet from the button. Trimming
    // removes only the whitespace around the whole text; the space inside before "Cleaned" stays.
    const Case cases[] = {
        { "saved, trimmed", "  Serial 123456.\n Cleaned all faders.  \n", "Save", "Serial 123456.\n Cleaned all faders.",
          juce::String::fromUTF8 ("Notes \xe2\x80\xa2") },
        { "cancelled", "something else", "Cancel", "Serial 123456.\n Cleaned all faders.", juce::String::fromUTF8 ("Notes \xe2\x80\xa2") },
        { "escaped", "something else", "escape", "Serial 123456.\n Cleaned all faders.", juce::String::fromUTF8 ("Notes \xe2\x80\xa2") },
        { "only blanks save as empty", " \n \t \n", "Save", "", "Notes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editNotes (c.typed, c.closeWith);
        EXPECT_EQ (m.getLiveTest().current().notes, c.notes);
        EXPECT_EQ (m.getToolbar().button (Command::notes).getButtonText(), c.button);
        // Saving notes saves the test at once.
        const auto history = saved (m);
        ASSERT_EQ (history.size(), 1u);
        EXPECT_EQ (history[0].notes, c.notes);
    }
}

TEST_F (BenchWindowTest, ALabelShowsAtOnceAndComesBackInALaterTest)
{
    {
        MainComponent m (optionsFor (data.get()));
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        m.tick (cleanSweep (m, 7, t0 - 8000.0) + 10.0);
        auto* card = m.getCards().findCard (ccKey (7));
        ASSERT_NE (card, nullptr);
        EXPECT_EQ (cardRecordOf (m, ccKey (7)).label, "");

        card->getLabelButton().triggerClick();
        ASSERT_TRUE (kw::test::pumpUntil ([]
                                          { return dynamic_cast<juce::AlertWindow*> (modalComponent()) != nullptr; },
                                          5000));
        auto* alert = dynamic_cast<juce::AlertWindow*> (modalComponent());
        // The dialog's title names the control by its title.
        EXPECT_EQ (alert->getName(), "Label for " + juce::String (kw::controlTitle (ccKey (7))));
        // Typing goes straight into the field.
        EXPECT_TRUE (alert->getTextEditor ("label")->hasKeyboardFocus (false));
        // The dialog is drawn in the window's palette, not the framework's stock colours.
        const auto shot = alert->createComponentSnapshot (alert->getLocalBounds());
        // A pixel 10 px in at mid-height, where the dialog's background shows, must match the
        // palette's panel colour.
        EXPECT_EQ (shot.getPixelAt (10, shot.getHeight() / 2).toDisplayString (true), kw::Palette::get().panel.toDisplayString (true));
        // The spaces around the typed text are trimmed away when saved, leaving "RV2 volume".
        alert->getTextEditor ("label")->setText ("  RV2 volume ");
        buttonNamed (*alert, "Save")->triggerClick();
        ASSERT_TRUE (kw::test::pumpUntil ([]
                                          { return modalComponent() == nullptr; },
                                          5000));

        EXPECT_EQ (cardRecordOf (m, ccKey (7)).label, "RV2 volume");
        // The label is stored under the input's name and the control's key text, apart from any
        // single test.
        EXPECT_EQ (kw::labelFor ("MIDI input", "ch1|cc|7"), "RV2 volume");
        // The test was saved at once, with the label on its record.
        const auto history = saved (m);
        ASSERT_EQ (history.size(), 1u);
        ASSERT_EQ (history[0].controls.size(), 1u);
        EXPECT_EQ (history[0].controls[0].label, "RV2 volume");
    }

    // A later run: the same control of the same controller has its label again.
    MainComponent later (optionsFor (data.get()));
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    later.tick (cleanSweep (later, 7, t1 - 8000.0) + 10.0);
    EXPECT_EQ (cardRecordOf (later, ccKey (7)).label, "RV2 volume");
    // No comparison is running in this window, so the card has no before text.
    EXPECT_EQ (cardRecordOf (later, ccKey (7)).beforeText, "");
}
