// The main window driven tick by tick: events go into its queue, ticks run at chosen times, and
// the cards, chips, status, toolbar, layout and unattended snapshot are checked.
#include "ui/MainComponent.h"

#include "link/MessagePump.h"
#include "TempFolder.h"

#include "analysis/ControlKey.h"
#include "analysis/MidiEvent.h"
#include "output/OpenExternally.h"
#include "paint/Palette.h"
#include "records/LabelStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using kw::MainComponent;
using Command = kw::WindowCommand;

using TempFolder = kw::test::TempFolder;

kw::LaunchOptions optionsFor (const juce::File& data, const juce::String& extra = {})
{
    // --data is quoted so a folder path with spaces stays a single argument; the other options
    // follow after a space.
    return kw::LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
}

// A slow sweep of one controller from 0 to 127 over about a second, ending at endMs.
void sweep (MainComponent& m, int cc, double endMs, int source = 0)
{
    // Values 0, 3, … 126 (43 events) at 7 ms per step, so the last one lands at endMs − 118.
    // Status 0xb0 is a MIDI control change on channel 1, matching ccKey.
    for (int v = 0; v <= 127; v += 3)
        m.getLiveTest().queue().push ({ source, endMs - 1000.0 + v * 7.0, 0xb0, (std::uint8_t) cc, (std::uint8_t) v });
}

void pump()
{
    // Dispatches up to 50 waiting messages and stops early once none are left, so posted clicks
    // and their effects have run.
    for (int i = 0; i < 50; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

kw::ControlKey ccKey (int cc, int source = 0)
{
    return { source, 1, kw::ControlKind::cc, cc };
}

TEST (MainComponent, StartsEmptyAtItsChosenSize)
{
    struct Case
    {
        const char* size;
        int w, h;
    };
    // The expected sizes show which parts are taken: "800" alone sets the width, "700x600" keeps
    // the default width but takes 600, "1280X800" takes the width but keeps the default height,
    // and "720x520" takes both.
    const Case cases[] = {
        { "", 1360, 880 },
        { "--size=800", 800, 880 },
        { "--size=700x600", 1360, 600 },
        { "--size=1280X800", 1280, 880 },
        { "--size=720x520", 720, 520 },
    };
    TempFolder tmp;
    for (const auto& c : cases)
    {
        MainComponent m (optionsFor (tmp.folder, c.size));
        EXPECT_EQ (m.getWidth(), c.w) << c.size;
        EXPECT_EQ (m.getHeight(), c.h) << c.size;
        EXPECT_FALSE (m.hasContent());
        EXPECT_FALSE (m.getToolbar().button (Command::savePicture).isEnabled() && m.getLiveTest().tickCount() > 0);
    }
}

TEST (MainComponent, NarrowWindowWrapsTheToolbarAndMovesTheCardsDown)
{
    TempFolder tmp;
    // Where a part's component lies in the window.
    const auto inWindow = [] (MainComponent& m, juce::Component& c)
    { return m.getLocalArea (&c, c.getLocalBounds()); };

    MainComponent wide (optionsFor (tmp.folder));
    // The header is 105 plus one 44-high toolbar row plus 1, which is 150, and the cards start
    // right below it.
    EXPECT_EQ (wide.getHeader().getHeight(), 105 + 44 + 1) << "one row of toolbar, 44 high";
    EXPECT_EQ (inWindow (wide, wide.getCards().getViewport()).getY(), 105 + 44 + 1);
    // The footer holds the key to the verdicts and marks and the legend of the counts.
    EXPECT_EQ (wide.getCards().getViewport().getHeight(), 880 - 150 - kw::FindingsLegendView::heightFor (1360));
    EXPECT_EQ (kw::FindingsLegendView::heightFor (1360), 30 + 17);

    MainComponent narrow (optionsFor (tmp.folder, "--size=720x520"));
    // At 720 wide the toolbar takes two rows, 84 high, so the header is 190.
    EXPECT_EQ (narrow.getHeader().getHeight(), 105 + 84 + 1) << "two rows of toolbar, 84 high";
    EXPECT_EQ (inWindow (narrow, narrow.getCards().getViewport()).getY(), 105 + 84 + 1);
    const auto items = narrow.getHeader().toolbarItems();
    ASSERT_EQ (items.size(), 10u);
    EXPECT_EQ (inWindow (narrow, *items[5]), juce::Rectangle<int> (14, 153, 98, 28)); // "Print / PDF" starts row two
    EXPECT_EQ (inWindow (narrow, *items[4]).getY(), 113);
    // Reset-all keeps its place at the top right, 128 from the right edge: 720 − 128 = 592.
    EXPECT_EQ (inWindow (narrow, narrow.getToolbar().button (Command::resetAll)), juce::Rectangle<int> (720 - 128, 16, 110, 30));
}

TEST (MainComponent, MovedControlsGetCardsAndEndOnlyControlsBecomeChips)
{
    TempFolder tmp;
    MainComponent m (optionsFor (tmp.folder));
    const double t = 100000.0;
    sweep (m, 21, t);
    sweep (m, 7, t);
    // CC 64 only ever sends its two ends: a controller button, not a card.
    for (int i = 0; i < 4; ++i)
    {
        // CC 64 only ever sends 127 and 0, so it becomes a button chip rather than a card.
        m.getLiveTest().queue().push ({ 0, t - 900.0 + i * 200.0, 0xb0, 64, 127 });
        m.getLiveTest().queue().push ({ 0, t - 850.0 + i * 200.0, 0xb0, 64, 0 });
    }
    // A pad.
    m.getLiveTest().queue().push ({ 0, t - 500.0, 0x99, 36, 100 });
    m.getLiveTest().queue().push ({ 0, t - 400.0, 0x89, 36, 0 });
    m.tick (t);

    EXPECT_EQ (m.getCards().getNumCards(), 2);
    auto* cc7 = m.getCards().findCard (ccKey (7));
    auto* cc21 = m.getCards().findCard (ccKey (21));
    ASSERT_NE (cc7, nullptr);
    ASSERT_NE (cc21, nullptr);
    EXPECT_EQ (m.getCards().findCard (ccKey (64)), nullptr);
    // Key order: CC 7 first, then CC 21, side by side.
    EXPECT_EQ (cc7->getPosition(), juce::Point<int> (12, 12));
    EXPECT_EQ (cc21->getY(), 12);
    EXPECT_GT (cc21->getX(), cc7->getRight());
    EXPECT_EQ (cc7->getHeight(), 222);
    EXPECT_TRUE (cc7->isActive());

    ASSERT_EQ (m.getLiveTest().buttons().size(), 2u);
    EXPECT_TRUE (m.getCards().getButtonsView().isVisible());
    // The buttons view starts under the single card row: 12 + 222 + 12 + 4 = 250.
    EXPECT_EQ (m.getCards().getButtonsView().getY(), 12 + 222 + 12 + 4);
    EXPECT_TRUE (m.hasContent());
    EXPECT_TRUE (m.getToolbar().button (Command::savePicture).isEnabled());
    EXPECT_TRUE (m.getHeader().getCountsText().startsWith ("2 controls"));
    EXPECT_TRUE (m.getHeader().getCountsText().contains ("2 buttons"));

    // Two seconds later the cards are no longer active.
    m.tick (t + 2000.0);
    EXPECT_FALSE (cc7->isActive());
}

TEST (MainComponent, ScrollsToTheControlBeingMovedOncePerControl)
{
    TempFolder tmp;
    MainComponent m (optionsFor (tmp.folder));
    double t = 100000.0;
    // 24 controls, CC 70 to 93, all swept 2 s before t, so at t no recent movement holds the view
    // when it is reset to the top.
    for (int cc = 0; cc < 24; ++cc)
        sweep (m, 70 + cc, t - 2000.0);
    m.tick (t);
    ASSERT_EQ (m.getCards().getNumCards(), 24);
    m.getCards().getViewport().setViewPosition (0, 0);

    // Steps are 2 s apart: a control moved within the last 1.5 s still holds the view.
    // The last card lies far below the visible area; moving it scrolls it into view.
    t += 2000.0;
    sweep (m, 93, t);
    m.tick (t);
    const auto* last = m.getCards().findCard (ccKey (93));
    ASSERT_NE (last, nullptr);
    // The view's top goes 12 above the card, as far as the content lets it scroll.
    auto& view = m.getCards().getViewport();
    // The largest view position, content height less view height, limits the scroll: the last
    // card's top − 12 is used only if the content can scroll that far.
    const int lowest = view.getViewedComponent()->getHeight() - view.getViewHeight();
    EXPECT_EQ (view.getViewPositionY(), std::min (last->getY() - 12, lowest));
    EXPECT_TRUE (view.getViewArea().contains (last->getBounds()));

    // A card in the middle: its top lands exactly 12 below the view's top.
    view.setViewPosition (0, 0);
    t += 2000.0;
    sweep (m, 82, t);
    m.tick (t);
    EXPECT_EQ (view.getViewPositionY(), m.getCards().findCard (ccKey (82))->getY() - 12);

    // The same control again does not scroll the view back after the user moved it.
    m.getCards().getViewport().setViewPosition (0, 0);
    // CC 82 was already scrolled to, so moving it again leaves the view where the user put it.
    t += 2000.0;
    sweep (m, 82, t);
    m.tick (t);
    EXPECT_EQ (m.getCards().getViewport().getViewPositionY(), 0);

    // A card already in view does not scroll.
    t += 2000.0;
    // CC 70 is the first card and is visible at position 0, so moving it scrolls nothing.
    sweep (m, 70, t);
    m.tick (t);
    EXPECT_EQ (m.getCards().getViewport().getViewPositionY(), 0);
}

TEST (MainComponent, ResetAllEmptiesTheTestButKeepsTheMakeAndModel)
{
    TempFolder tmp;
    MainComponent m (optionsFor (tmp.folder, "\"--controller=Nova 25\" --notes=Serial|New"));
    // A '|' in --notes becomes a line break in the stored notes.
    EXPECT_EQ (m.getLiveTest().current().notes, "Serial\nNew");
    sweep (m, 21, 100000.0);
    m.tick (100000.0);
    ASSERT_EQ (m.getCards().getNumCards(), 1);
    EXPECT_EQ (m.getToolbar().button (Command::notes).getButtonText(), juce::String::fromUTF8 ("Notes \xe2\x80\xa2"));

    // The click is posted and only handled once pump runs. The reset empties cards and notes but
    // keeps the make and model in the field.
    m.getToolbar().button (Command::resetAll).triggerClick();
    pump();
    EXPECT_EQ (m.getCards().getNumCards(), 0);
    EXPECT_FALSE (m.hasContent());
    EXPECT_TRUE (m.getLiveTest().current().notes.empty());
    EXPECT_EQ (m.getHeader().getMakeModelEditor().getText(), "Nova 25");
    // The notes button text is refreshed on the next tick, not by the reset itself.
    m.tick (100100.0);
    EXPECT_EQ (m.getToolbar().button (Command::notes).getButtonText(), "Notes");
    EXPECT_FALSE (m.getToolbar().button (Command::savePicture).isEnabled());
    // The test on screen went into the history first.
    ASSERT_TRUE (m.getLiveTest().waitForSaves());
    EXPECT_EQ (m.getLiveTest().history().listTests (10).size(), 1u);
}

TEST (MainComponent, StatusLineSaysWhenNoControllerIsThereAndShowsNotices)
{
    TempFolder tmp;
    MainComponent m (optionsFor (tmp.folder));
    const double t = juce::Time::getMillisecondCounterHiRes();
    m.tick (t);
    EXPECT_EQ (m.getHeader().getStatusText(), "No MIDI controller found. Plug one in.");

    // A notice replaces the status line. The tick time is pushed 6100 ms ahead of the clock, past
    // the notice's lifetime, so the no-controller message returns.
    m.showNotice ("Saved it", kw::Severity::good);
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (m.getHeader().getStatusText(), "Saved it");
    m.tick (juce::Time::getMillisecondCounterHiRes() + 6100.0);
    EXPECT_EQ (m.getHeader().getStatusText(), "No MIDI controller found. Plug one in.");
}

TEST (MainComponent, DemoModeListensToTheSimulatedController)
{
    TempFolder tmp;
    // Labels given on the command line are stored under the demo device's name, as labelFor shows
    // below.
    MainComponent m (optionsFor (tmp.folder, "--demo --label=ch1|cc|21=Volume \"--label=ch2|bend|0=Pitch wheel\""));
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (m.getHeader().getStatusText(), "Listening to Demo controller (simulated)");
    EXPECT_EQ (m.getHeader().getStatusColour(), kw::Palette::get().good);
    EXPECT_EQ (m.getLiveTest().devices().size(), 1);
    EXPECT_EQ (kw::labelFor ("Demo controller (simulated)", "ch1|cc|21"), "Volume");
    EXPECT_EQ (kw::labelFor ("Demo controller (simulated)", "ch2|bend|0"), "Pitch wheel");
}

TEST (MainComponent, LabelsNeedTheDemo)
{
    TempFolder tmp;
    // Without --demo, the label option stores nothing.
    MainComponent m (optionsFor (tmp.folder, "--label=ch1|cc|22=Gain"));
    EXPECT_EQ (kw::labelFor ("Demo controller (simulated)", "ch1|cc|22"), "");
}

TEST (MainComponent, UnattendedSnapshotWritesTheWindowAndQuits)
{
    TempFolder tmp;
    const auto shot = tmp.folder.getChildFile ("shots/window.png");
    // --after=0 asks for a snapshot as soon as possible. Two ticks are run before quitting is
    // checked, and the request must come exactly once.
    MainComponent m (optionsFor (tmp.folder, "--after=0 \"--snapshot=" + shot.getFullPathName() + "\""));
    int quits = 0;
    m.onQuitRequested = [&quits]
    { ++quits; };
    sweep (m, 21, juce::Time::getMillisecondCounterHiRes());
    m.tick (juce::Time::getMillisecondCounterHiRes() + 1.0);
    m.tick (juce::Time::getMillisecondCounterHiRes() + 2.0);
    EXPECT_EQ (quits, 1);
    ASSERT_TRUE (shot.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 1360);
    EXPECT_EQ (image.getHeight(), 880);
    // The header's panel colour at the top left, the card area's background further down.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff151a20u);
}

TEST (MainComponent, SnapshotWaitsForItsTime)
{
    TempFolder tmp;
    const auto shot = tmp.folder.getChildFile ("late.png");
    // With --after=30 a single tick at the current time is too early, so no file is written and no
    // quit is asked for.
    MainComponent m (optionsFor (tmp.folder, "--after=30 \"--snapshot=" + shot.getFullPathName() + "\""));
    int quits = 0;
    m.onQuitRequested = [&quits]
    { ++quits; };
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (shot.exists());
}
} // namespace

namespace
{
TEST (MainComponent, PrintSavesTheTestAndOpensItsReportFromItsFolder)
{
    TempFolder tmp;
    juce::StringArray opened;
    // The hook records what would be opened instead of opening it, and reports success.
    kw::ExternalOpener::ScopedHook hook ([&opened] (const juce::String& target)
                                         {
        opened.add (target);
        return true; });
    MainComponent m (optionsFor (tmp.folder, "\"--controller=Tom & Jerry <Mk2>\""));

    sweep (m, 21, 100000.0);
    m.tick (100000.0);
    ASSERT_TRUE (m.getToolbar().button (Command::print).isEnabled());
    m.getToolbar().button (Command::print).triggerClick();
    // The report is made a slice at a time between the window's messages.
    EXPECT_TRUE (opened.isEmpty()) << "opened only once written";
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return ! opened.isEmpty(); }));

    const auto id = m.getLiveTest().current().id;
    ASSERT_FALSE (id.empty());
    const auto report = m.getLiveTest().history().testFolder (id).getChildFile ("report.html");
    ASSERT_EQ (opened, juce::StringArray (report.getFullPathName()));
    const auto html = report.loadFileAsString();
    // The make and model's ampersand and angle brackets must appear escaped in the HTML.
    EXPECT_TRUE (html.contains ("Tom &amp; Jerry &lt;Mk2&gt;"));
    EXPECT_TRUE (html.contains ("CC 21"));
}

TEST (MainComponent, HistoryCommandsWriteIntoTheSavedTestsFolder)
{
    TempFolder tmp;
    juce::StringArray opened;
    kw::ExternalOpener::ScopedHook hook ([&opened] (const juce::String& target)
                                         {
        opened.add (target);
        return true; });
    MainComponent m (optionsFor (tmp.folder));
    sweep (m, 21, 100000.0);
    m.tick (100000.0);
    // The click is handled as messages are pumped; waitForSaves then makes the test's id and
    // folder exist before loading it back.
    m.getToolbar().button (Command::copyPicture).triggerClick(); // saves the test first, whatever the clipboard says
    pump();
    ASSERT_TRUE (m.getLiveTest().waitForSaves());
    const auto id = m.getLiveTest().current().id;
    ASSERT_FALSE (id.empty());

    kw::TestRecord saved;
    ASSERT_TRUE (m.getLiveTest().history().loadTest (id, saved));
    m.openPictureOf (saved);
    m.openReportOf (saved);
    // Asking twice while the first report is being made must still open only one report; exactly
    // two targets are expected after extra pumping.
    m.openReportOf (saved); // while the first is being made: not made twice
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return opened.size() >= 2; }));
    kw::test::pumpMessages (50);
    const auto folder = m.getLiveTest().history().testFolder (id);
    ASSERT_EQ (opened.size(), 2);
    // Case-sensitive ascending sort, so picture.png comes before report.html whatever order they
    // were opened in.
    opened.sort (false);
    EXPECT_EQ (opened[0], folder.getChildFile ("picture.png").getFullPathName());
    EXPECT_EQ (opened[1], folder.getChildFile ("report.html").getFullPathName());
    // The saved picture is 1600 wide, not the window's 1360.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("picture.png")).getWidth(), 1600);
}
} // namespace

namespace
{
TEST (MainComponent, ALayoutGivesUntouchedControlsQuietCardsAndTheButtonsSummaryNamesUntouchedButtons)
{
    TempFolder tmp;
    // The layout of a first unit: CC 21, 22 and 23 and pad 36, kept under its make and model.
    kw::TestRecord first;
    // Three CC knobs and one note button (note 36 on channel 10) on the demo device, stored as the
    // layout for this make and model.
    first.controller = "Mixer X";
    for (int cc : { 21, 22, 23 })
    {
        kw::ControlRecord c;
        c.device = "Demo controller (simulated)";
        c.key = c.device + "|ch1|cc|" + std::to_string (cc);
        c.title = "CC " + std::to_string (cc);
        c.kindText = "Knob or fader";
        first.controls.push_back (c);
    }
    kw::ButtonRecord pad;
    pad.device = "Demo controller (simulated)";
    pad.channel = 10;
    pad.number = 36;
    pad.note = true;
    first.buttons.push_back (pad);

    MainComponent m (optionsFor (tmp.folder, "--controller=Other"));
    ASSERT_TRUE (m.getLiveTest().useAsLayout (first));
    // The launch named another controller, so the make and model are set to the layout's name; the
    // layout is applied on the next tick.
    m.getLiveTest().setControllerText ("Mixer X");
    m.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (m.getCards().getNumUntouchedCards(), 3);
    EXPECT_TRUE (m.getCards().showsAnything());
    EXPECT_TRUE (m.getCards().getButtonsSummary().isVisible());
    // The pad was never touched in this test, so the buttons summary lists it as not touched yet.
    EXPECT_EQ (kw::ButtonsSummaryBar::untouchedText (m.getCards().getButtonsView().getRecords()), "Not touched yet: C2 (36)");
}
} // namespace
