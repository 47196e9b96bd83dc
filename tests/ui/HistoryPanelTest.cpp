// The history panel built from a real history folder, painted, laid out and clicked.
#include "ui/HistoryPanel.h"

#include "link/MessagePump.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"
#include "records/HistoryStore.h"
#include "ui/BenchTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using kw::test::localMs;

// Each test gets its own temporary folder and a store on it. data must stay declared before store,
// since members are built in declaration order and store is given data.get().
class HistoryPanelTest : public ::testing::Test
{
protected:
    // Fonts are installed before any panel is painted, so the pixel counts and snapshots below
    // depend on them.
    void SetUp() override { kw::Fonts::installAsDefault(); }

    kw::test::TempFolder data;
    kw::HistoryStore store{ data.get() };

    // Returns r.id as it stands after the save. This is how saveThree learns the id the store gave
    // the live record, which the panels then compare against.
    std::string save (kw::TestRecord r)
    {
        EXPECT_TRUE (store.saveTest (r));
        return r.id;
    }

    // Three tests: a faulty one with a report link, a demo one and the live one.
    std::string saveThree()
    {
        // The start times put this record oldest, so it becomes row 2. Its dirty verdict and two
        // spikes make the headline use the bad colour.
        kw::TestRecord faulty;
        faulty.started = localMs (2025, 3, 10, 9, 0);
        faulty.controller = "Mixer X";
        faulty.reportUrl = "http://127.0.0.1:8787/r/abc";
        faulty.controls = { kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::dirty) };
        faulty.controls[0].spikes = 2;
        save (faulty);

        // This record has no controller name, only a device, so its row title comes from the
        // device. Its empty controller also appears in the picture action's text in a later test.
        kw::TestRecord demo;
        demo.started = localMs (2025, 3, 11, 10, 30, 7);
        demo.demo = true;
        demo.devices = { "Demo controller (simulated)" };
        demo.controls = { kw::test::controlRecord ("Demo controller (simulated)|ch1|cc|1", kw::Verdict::suspect) };
        save (demo);

        kw::TestRecord live;
        live.started = localMs (2025, 3, 12, 14, 5);
        // The live record is also marked demo, which is why its expected title ends in
        // "(simulated)" although it has a controller name.
        live.demo = true;
        live.controller = "Akai MPK";
        live.controls = { kw::test::controlRecord ("Akai|ch1|cc|1", kw::Verdict::smooth),
                          kw::test::controlRecord ("Akai|ch1|cc|2", kw::Verdict::smooth) };
        return save (live);
    }

    // Renders the component and its children at scale 1, clipped to its own bounds, so image
    // coordinates equal component coordinates.
    static juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
};

// A one-character string built from code point 0x00B7, used as the separator before "report link"
// in the expected date line.
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

} // namespace

TEST_F (HistoryPanelTest, ListsSavedTestsNewestFirstWithTheirWordsAndColours)
{
    // Row 0 is the live test because its id is the one passed to the panel. The rows follow newest
    // first: live, then demo, then faulty.
    const auto liveId = saveThree();
    kw::HistoryPanel panel (store, liveId, {});
    panel.setSize (1000, 400);

    ASSERT_EQ (panel.getNumRows(), 3);

    struct Expected
    {
        juce::String title, dateLine;
        bool thisTest;
        juce::Colour headline;
    };
    const auto& p = kw::Palette::get();
    // Headline colours follow the verdicts: all smooth gives good, suspect gives warn, dirty gives
    // bad.
    const Expected expected[] = {
        { "Akai MPK (simulated)", "12 March 2025, 14:05:00   (this test)", true, p.good },
        { "Demo controller (simulated)", "11 March 2025, 10:30:07", false, p.warn },
        { "Mixer X", "10 March 2025, 09:00:00   " + dot + "   report link", false, p.bad },
    };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto* row = panel.getRow (i);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->titleText(), expected[i].title);
        EXPECT_EQ (row->dateLineText(), expected[i].dateLine);
        EXPECT_EQ (row->isThisTest(), expected[i].thisTest);
        // The live test cannot be compared with itself.
        EXPECT_EQ (row->compareButton.isEnabled(), ! expected[i].thisTest);
        EXPECT_TRUE (row->reportButton.isEnabled());

        // The headline is drawn in its outcome's colour, and in no other.
        const auto image = snapshot (*row);
        // A fixed box in row coordinates around the headline. More than 10 pixels near the
        // expected colour, and fewer than 3 near each other outcome colour, allow for anti-aliased
        // edges.
        const juce::Rectangle<int> headlineBox (14, 32, 200, 20);
        EXPECT_GT (kw::test::countPixelsNear (image, headlineBox, expected[i].headline), 10);
        for (auto other : { p.good, p.warn, p.bad })
        {
            if (other != expected[i].headline)
            {
                EXPECT_LT (kw::test::countPixelsNear (image, headlineBox, other), 3);
            }
        }
        // The summary follows the headline on the same line, in the dimmed colour.
        EXPECT_GT (kw::test::countPixelsNear (image, { 120, 32, 400, 20 }, p.dim), 10);
    }

    // getTests keeps the same newest-first order, so index 2 is the oldest record, the one with
    // the report link.
    EXPECT_EQ (panel.getTests()[2].reportUrl, "http://127.0.0.1:8787/r/abc");
    // Writes the panel image out for a look; the test's checks do not depend on it.
    kw::test::saveSnapshot (snapshot (panel), "history-panel");
}

TEST_F (HistoryPanelTest, LaysOutButtonsViewportAndRows)
{
    saveThree();
    kw::HistoryPanel panel (store, "", {});
    panel.setSize (1000, 700);

    // In a 1000-wide panel, close sits 18 from the right edge: 1000 − 18 − 80 = 902. The folder
    // button sits 8 further left: 902 − 8 − 130 = 764. The viewport fills what is below y 70, so
    // 700 − 70 = 630 high.
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (902, 16, 80, 30));
    EXPECT_EQ (panel.openFolderButton.getBounds(), juce::Rectangle<int> (764, 16, 130, 30));
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (0, 70, 1000, 630));

    // Three rows fit: no scroll bar, the rows take the whole width less 12 on each side.
    EXPECT_EQ (panel.getContent().getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 1000, 204));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel.getRow (i)->getBounds(), juce::Rectangle<int> (12, 68 * i, 976, 62));

    auto* row = panel.getRow (0);
    // Row buttons run from the right with 12 at the edge and 8 between: 976 − 12 − 84 = 880, 880 −
    // 8 − 76 = 796, 796 − 8 − 76 = 712.
    EXPECT_EQ (row->compareButton.getBounds(), juce::Rectangle<int> (880, 16, 84, 30));
    EXPECT_EQ (row->pictureButton.getBounds(), juce::Rectangle<int> (796, 16, 76, 30));
    EXPECT_EQ (row->reportButton.getBounds(), juce::Rectangle<int> (712, 16, 76, 30));

    // No row starts "(this test)" when no id matches, and every row can be compared.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (panel.getRow (i)->compareButton.isEnabled());

    // A narrow panel cuts its texts; nothing gets a negative size and painting is safe.
    panel.setSize (160, 300);
    // At width 160 the 24 of inset and the fixed-size buttons exceed the room; this only checks
    // the row width stays non-negative and the snapshot keeps the panel's width.
    EXPECT_GE (panel.getRow (0)->getWidth(), 0);
    const auto image = snapshot (panel);
    EXPECT_EQ (image.getWidth(), 160);
}

TEST_F (HistoryPanelTest, AnEmptyHistoryShowsItsMessage)
{
    kw::HistoryPanel panel (store, "", {});
    panel.setSize (900, 500);

    EXPECT_EQ (panel.getNumRows(), 0);
    // An empty list leaves the content 1 pixel high, not 0.
    EXPECT_EQ (panel.getContent().getHeight(), 1);

    const auto& p = kw::Palette::get();
    const auto image = snapshot (panel);
    // The message is drawn centred, just below the header.
    EXPECT_GT (kw::test::countPixelsNotNear (image, { 200, 80, 500, 24 }, p.background), 50);
    // Below y 140 nothing but background may be drawn, so the message is confined to the band
    // under the header.
    EXPECT_EQ (kw::test::countPixelsNotNear (image, { 0, 140, 900, 300 }, p.background), 0);
    kw::test::saveSnapshot (image, "history-empty");

    // With one saved test the message is gone.
    saveThree();
    // The records are saved after the first panel was built; a new panel is needed to read them
    // from the store.
    kw::HistoryPanel full (store, "", {});
    full.setSize (900, 500);
    const auto fullImage = snapshot (full);
    // More than 1000 pixels within 2 of the card colour inside the first row's box (x 12, y 70,
    // 876 × 62) shows a row was drawn where the message had been.
    EXPECT_GT (kw::test::countPixelsNear (fullImage, { 12, 70, 876, 62 }, p.card, 2), 1000);
}

TEST_F (HistoryPanelTest, ShowsAtMostThreeHundredTests)
{
    const auto first = localMs (2025, 1, 1, 8, 0);
    // 301 records a minute apart, named by index. With at most 300 shown, the oldest ("Unit 0") is
    // dropped and row 0 is the newest, "Unit 300".
    for (int i = 0; i < 301; ++i)
    {
        kw::TestRecord r;
        r.started = first + (std::int64_t) i * 60000;
        r.controller = "Unit " + std::to_string (i);
        save (r);
    }

    kw::HistoryPanel panel (store, "", {});
    panel.setSize (1000, 700);

    ASSERT_EQ (panel.getNumRows(), 300);
    // The content is sized for every row at the 68 pitch: 68 × 300 = 20400.
    EXPECT_EQ (panel.getContent().getHeight(), 68 * 300);
    EXPECT_EQ (panel.getRow (0)->getRecord().controller, "Unit 300");
    EXPECT_EQ (panel.getRow (299)->getRecord().controller, "Unit 1");

    // The scroll bar now shows and the rows fit beside it.
    const int v = panel.getViewport().getMaximumVisibleWidth();
    EXPECT_LT (v, 1000);
    EXPECT_EQ (panel.getContent().getWidth(), v);
    // Row 10 sits at 68 × 10 = 680. Its width is the viewport's visible width less the 12 inset on
    // each side, now that the scroll bar takes room.
    EXPECT_EQ (panel.getRow (10)->getBounds(), juce::Rectangle<int> (12, 680, v - 24, 62));
}

TEST_F (HistoryPanelTest, ButtonsRunTheirActionsWithTheRowsRecord)
{
    const auto liveId = saveThree();

    std::vector<std::string> calls;
    // A panel exists before the actions are written, so the compare action can capture `panel` by
    // reference. The panel is then rebuilt with the real actions.
    auto panel = std::make_unique<kw::HistoryPanel> (store, liveId, kw::HistoryPanel::Actions{});
    kw::HistoryPanel::Actions actions;
    actions.openReport = [&] (const kw::TestRecord& r)
    { calls.push_back ("report " + r.controller); };
    actions.openPicture = [&] (const kw::TestRecord& r)
    { calls.push_back ("picture " + r.controller); };
    // Comparing closes the panel, from inside the button's own click.
    actions.compare = [&] (const kw::TestRecord& r)
    {
        // The panel is destroyed while its own button's click is running; the test checks the
        // callback still completes and records its call.
        panel.reset();
        calls.push_back ("compare " + r.controller);
    };
    actions.openFolder = [&]
    { calls.push_back ("folder"); };
    actions.close = [&]
    { calls.push_back ("close"); };
    panel = std::make_unique<kw::HistoryPanel> (store, liveId, actions);
    panel->setSize (1000, 500);

    // triggerClick in JUCE posts the click asynchronously, so the calls arrive only as messages
    // are pumped. Row 2 is the oldest record and row 1 the demo one, whose empty controller gives
    // "picture " with a trailing space.
    panel->getRow (2)->reportButton.triggerClick();
    panel->getRow (1)->pictureButton.triggerClick();
    panel->openFolderButton.triggerClick();
    panel->closeButton.triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return calls.size() == 4; },
                                      5000));

    // Compare is clicked only after the first four calls are in, so the expected list has a fixed
    // order.
    panel->getRow (2)->compareButton.triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return calls.size() == 5; },
                                      5000));

    const std::vector<std::string> expected{ "report Mixer X", "picture ", "folder", "close", "compare Mixer X" };
    EXPECT_EQ (calls, expected);
    EXPECT_EQ (panel, nullptr);
}

TEST_F (HistoryPanelTest, APanelOpenedWhileTheListIsReadSaysSoThenListsEveryTest)
{
    const auto first = localMs (2025, 1, 1, 8, 0);
    std::vector<kw::TestRecord> tests;
    for (int i = 0; i < 300; ++i)
    {
        kw::TestRecord r;
        r.id = "test " + std::to_string (1000 - i);
        r.started = first + (std::int64_t) (300 - i) * 60000;
        r.controller = "Unit " + std::to_string (300 - i);
        tests.push_back (r);
    }

    std::vector<std::string> replayed;
    kw::HistoryPanel::Actions actions;
    actions.replay = [&replayed] (const kw::TestRecord& r)
    { replayed.push_back (r.id); };
    // Built without a list, the panel starts in its reading state with no rows.
    kw::HistoryPanel panel (std::move (actions));
    panel.setSize (1000, 700);
    EXPECT_TRUE (panel.isReading());
    EXPECT_EQ (panel.getNumRows(), 0);
    const auto reading = snapshot (panel);

    // Every test is listed, the later rows as the message loop runs.
    panel.showTests (tests, "test 1000", [] (const kw::TestRecord& r)
                     { return r.controller == "Unit 7"; });
    EXPECT_FALSE (panel.isReading());
    EXPECT_GE (panel.getNumRows(), 1);
    // The content takes its full height at once, while the rows themselves are added as the
    // message loop runs.
    EXPECT_EQ (panel.getContent().getHeight(), 68 * 300);
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return panel.getNumRows() == 300; },
                                      20000));
    EXPECT_TRUE (panel.getRow (0)->isThisTest());
    EXPECT_EQ (panel.getRow (0)->getRecord().controller, "Unit 300");
    EXPECT_EQ (panel.getRow (299)->getRecord().controller, "Unit 1");
    const int v = panel.getViewport().getMaximumVisibleWidth();
    EXPECT_EQ (panel.getRow (299)->getBounds(), juce::Rectangle<int> (12, 68 * 299, v - 24, 62));
    ASSERT_TRUE (panel.getRow (293)->canReplay());
    EXPECT_FALSE (panel.getRow (292)->canReplay());
    panel.getRow (293)->replayButton.triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return ! replayed.empty(); },
                                      5000));
    EXPECT_EQ (replayed, std::vector<std::string> { "test 707" });

    // The reading panel drew its own words, not those of an empty history.
    kw::HistoryPanel empty (std::vector<kw::TestRecord>{}, "", {});
    empty.setSize (1000, 700);
    const auto emptyShot = snapshot (empty);
    int differing = 0;
    for (int y = 80; y < 140; ++y)
        for (int x = 0; x < 1000; ++x)
            differing += reading.getPixelAt (x, y) != emptyShot.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}
