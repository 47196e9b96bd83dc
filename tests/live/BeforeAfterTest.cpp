// The live test's comparison: keeping a test as "before", comparing with a saved one, stopping,
// the menu's items and "--compare=" files, with the owner's part played by recording hooks.
#include "live/BeforeAfter.h"

#include "link/MessagePump.h"
#include "paint/Palette.h"
#include "records/HistoryStore.h"
#include "records/TestFile.h"
#include "ui/BenchTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

// Every hook appends its name to calls, so each test can check which hooks an action used and in
// what order.
class BeforeAfterTest : public ::testing::Test
{
protected:
    BeforeAfterTest()
    {
        hooks.hasContent = [this]
        { return hasContent; };
        // Copies the live record and stamps the comparison's current beforeId on it, so a record
        // made while comparing names the kept test.
        hooks.makeTestRecord = [this]
        {
            calls.push_back ("make");
            auto r = live;
            r.beforeId = comparison->beforeId();
            return r;
        };
        hooks.saveTest = [this] (kw::TestRecord& r)
        {
            calls.push_back ("save");
            // The store save runs even when saveWorks is false, so a failed save still leaves a
            // record on disk. currentId is set only when the hook reports success.
            const bool ok = store.saveTest (r) && saveWorks;
            if (ok)
                currentId = r.id;
            return ok;
        };
        hooks.resetTestWithoutSaving = [this]
        { calls.push_back ("reset"); };
        // Text and severity are kept so the tests can check the last notice shown.
        hooks.showNotice = [this] (const juce::String& text, kw::Severity severity)
        {
            calls.push_back ("notice");
            noticeText = text;
            noticeSeverity = severity;
        };
        hooks.layout = [this]
        { calls.push_back ("layout"); };
        hooks.openHistory = [this]
        { calls.push_back ("open history"); };
        hooks.closeHistory = [this]
        { calls.push_back ("close history"); };
        comparison = std::make_unique<kw::BeforeAfter> (hooks);

        // The one live control is dirty with 2 spikes. The keep test later expects these back as
        // the before text for the same key.
        auto knob = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::dirty);
        knob.spikes = 2;
        live.started = kw::test::localMs (2025, 3, 12, 14, 5);
        live.controller = "Mixer X";
        live.controls = { knob };
    }

    kw::test::TempFolder data;
    kw::HistoryStore store{ data.get() };
    kw::BeforeAfter::Hooks hooks;
    std::unique_ptr<kw::BeforeAfter> comparison;
    kw::TestRecord live;
    // Read by the hasContent hook, which decides whether the menu's keep item is enabled.
    bool hasContent = true;
    bool saveWorks = true;
    std::string currentId;
    std::vector<std::string> calls;
    juce::String noticeText;
    kw::Severity noticeSeverity = kw::Severity::neutral;
};

// The separator that the expected before text puts between a verdict and its spike count.
const std::string dot = "  \xc2\xb7  ";

} // namespace

TEST_F (BeforeAfterTest, KeepAsBeforeThenMoveTheSameKnob)
{
    comparison->keepAsBefore();

    // keepAsBefore makes and saves a record, resets the test without saving, then shows a notice
    // and lays out again.
    const std::vector<std::string> order{ "make", "save", "reset", "notice", "layout" };
    EXPECT_EQ (calls, order);
    EXPECT_TRUE (comparison->isComparing());
    EXPECT_EQ (noticeText, "Kept as \"before\". Now clean or repair it, and test again: each card shows how it did before.");
    EXPECT_EQ (noticeSeverity, kw::Severity::good);

    // The kept test is in the history, and every later save names it.
    ASSERT_FALSE (currentId.empty());
    EXPECT_EQ (comparison->beforeId(), currentId);
    kw::TestRecord reread;
    ASSERT_TRUE (store.loadTest (currentId, reread));
    EXPECT_EQ (reread.controls.size(), 1u);

    // The same knob, moved again in the new test, shows how it did before; a new one does not.
    auto knob = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::moveIt);
    auto other = kw::test::controlRecord ("Mixer X|ch1|cc|8", kw::Verdict::moveIt);
    // Traced through the kept test: the knob's key matches the kept control, so it takes that
    // control's dirty verdict and 2 spikes as its before text. Key 8 is absent from the kept test,
    // so it gets hasBefore but no verdict.
    comparison->markCard (knob);
    comparison->markCard (other);
    EXPECT_TRUE (knob.beforeHasVerdict);
    EXPECT_EQ (knob.beforeVerdict, kw::Verdict::dirty);
    EXPECT_EQ (knob.beforeText, "DIRTY" + dot + "2 spikes");
    EXPECT_TRUE (other.hasBefore);
    EXPECT_FALSE (other.beforeHasVerdict);
    EXPECT_EQ (other.beforeText, "not in that test");

    // A test saved now names the kept one.
    auto next = hooks.makeTestRecord();
    EXPECT_EQ (next.beforeId, currentId);
    EXPECT_TRUE (comparison->bannerText().startsWith ("Comparing with the test on 12 March 2025, 14:05 (Mixer X)."));
}

TEST_F (BeforeAfterTest, AFailedSaveStillStartsTheComparisonUnderTheChosenId)
{
    // The store still saves, but the hook reports failure, so currentId stays empty.
    saveWorks = false;
    comparison->keepAsBefore();

    EXPECT_TRUE (comparison->isComparing());
    EXPECT_TRUE (currentId.empty());
    // The id the save picked from the start time.
    EXPECT_EQ (comparison->beforeId(), kw::HistoryStore::folderNameFor (live.started));
}

TEST_F (BeforeAfterTest, CompareWithASavedTestThenStop)
{
    kw::TestRecord saved;
    saved.id = "2025-03-01 10-00-00";
    saved.started = kw::test::localMs (2025, 3, 1, 10, 0);
    saved.controls = { kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::smooth) };

    {
        // The record passed in may go away with the panel that held it.
        auto temporary = std::make_unique<kw::TestRecord> (saved);
        // The comparison must keep its own copy: markCard below still finds the smooth verdict
        // after this record has been destroyed.
        comparison->compareWith (*temporary);
    }

    // Comparing with a saved test makes and saves nothing, and it closes the history after showing
    // the notice.
    const std::vector<std::string> order{ "layout", "notice", "close history" };
    EXPECT_EQ (calls, order);
    EXPECT_EQ (noticeText, "Comparing with the test on 1 March 2025, 10:00.");
    EXPECT_EQ (comparison->beforeId(), "2025-03-01 10-00-00");

    auto knob = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::dirty);
    comparison->markCard (knob);
    EXPECT_EQ (knob.beforeText, "SMOOTH");

    // Comparing again replaces the earlier test.
    saved.id = "2025-03-02 10-00-00";
    comparison->compareWith (saved);
    EXPECT_EQ (comparison->beforeId(), "2025-03-02 10-00-00");

    // Cleared so that only the hooks called by stopComparing are checked, which is a single
    // layout.
    calls.clear();
    comparison->stopComparing();
    EXPECT_FALSE (comparison->isComparing());
    EXPECT_EQ (comparison->beforeId(), "");
    EXPECT_TRUE (comparison->bannerText().isEmpty());
    auto fresh = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::dirty);
    comparison->markCard (fresh);
    EXPECT_FALSE (fresh.hasBefore);
    EXPECT_TRUE (fresh.beforeText.empty());
    EXPECT_EQ (calls, std::vector<std::string>{ "layout" });
}

TEST_F (BeforeAfterTest, TheMenuFollowsTheState)
{
    struct Case
    {
        const char* name;
        bool content, comparing;
        int expectedItems;
        bool keepEnabled;
    };
    // The cases run in order on one comparison object, and each sets the state afresh. The
    // comparing case compares with the live record itself.
    const Case cases[] = {
        { "nothing tested: keep is greyed out", false, false, 2, false },
        { "something tested", true, false, 2, true },
        { "comparing: stop is offered", true, true, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hasContent = c.content;
        if (c.comparing)
            comparison->compareWith (live);
        else
            comparison->stopComparing();

        // The item ids are the values that handleMenuResult takes below.
        const auto items = comparison->menuItems();
        ASSERT_EQ ((int) items.size(), c.expectedItems);
        EXPECT_EQ (items[0].id, 1);
        EXPECT_EQ (items[0].text, "Keep these results as \"before\", then test again");
        EXPECT_EQ (items[0].enabled, c.keepEnabled);
        EXPECT_EQ (items[1].id, 2);
        EXPECT_EQ (items[1].text, "Compare with a saved test...");
        EXPECT_TRUE (items[1].enabled);
        if (c.expectedItems == 3)
        {
            EXPECT_EQ (items[2].id, 3);
            EXPECT_EQ (items[2].text, "Stop comparing");
        }
    }

    calls.clear();
    // 0 stands for a dismissed menu and calls no hook.
    comparison->handleMenuResult (0);
    EXPECT_TRUE (calls.empty());
    comparison->handleMenuResult (2);
    EXPECT_EQ (calls, std::vector<std::string>{ "open history" });
    // 3 stops comparing; 1 then keeps the live test again, with hasContent still true from the
    // last case.
    comparison->handleMenuResult (3);
    EXPECT_FALSE (comparison->isComparing());
    comparison->handleMenuResult (1);
    EXPECT_TRUE (comparison->isComparing());
}

TEST_F (BeforeAfterTest, CompareFilesThatCannotBeReadLeaveNoComparison)
{
    auto knob = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::suspect);
    kw::TestRecord good;
    good.id = "2025-02-02 09-09-09";
    good.controls = { knob };

    struct Case
    {
        const char* name;
        juce::String text; // empty: no file at all
        bool loads;
    };
    // Only the last case, written from a real record, may load. The 100000 open brackets check
    // that deeply nested input is refused.
    const Case cases[] = {
        { "missing", {}, false },
        { "not JSON", "this is not a test", false },
        { "a JSON array", "[1, 2, 3]", false },
        { "an empty object", "{}", false },
        { "an object without an id", "{\"controls\": [{\"key\": \"a|ch1|cc|7\"}]}", false },
        { "nested too deep", juce::String::repeatedString ("[", 100000), false },
        { "a test file", kw::jsonFileText (kw::testToJson (good)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new BeforeAfter for each case, so a load in one case cannot leave a comparison behind
        // for the next.
        kw::BeforeAfter fresh (hooks);
        const auto file = data.get().getChildFile ("compare.json");
        // Deleted first so the missing case finds no file, since nothing is written for empty
        // text.
        file.deleteFile();
        if (c.text.isNotEmpty())
            file.replaceWithText (c.text);

        // The load result and the comparing state must agree in every case.
        EXPECT_EQ (fresh.loadCompareFile (file), c.loads);
        EXPECT_EQ (fresh.isComparing(), c.loads);
        if (c.loads)
        {
            EXPECT_EQ (fresh.beforeId(), "2025-02-02 09-09-09");
            auto now = kw::test::controlRecord ("Mixer X|ch1|cc|7", kw::Verdict::smooth);
            fresh.markCard (now);
            // The loaded record's suspect verdict becomes the before text for the same key.
            EXPECT_EQ (now.beforeText, "SUSPECT");
        }
    }
    // A device or a pipe in place of the file is refused without reading from it: a pipe with
    // no writer would block the start for ever, /dev/zero would fill the memory.
    const auto pipe = data.get().getChildFile ("pipe.json");
    // A named pipe with no writer, readable and writable only by its owner.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // The named pipe made above and a character device both go through the same check.
    for (const auto& special : { pipe, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (special.getFullPathName());
        kw::BeforeAfter fresh (hooks);
        EXPECT_FALSE (fresh.loadCompareFile (special));
        EXPECT_FALSE (fresh.isComparing());
    }

    // No notice is shown for a file named at start.
    EXPECT_TRUE (calls.empty());
}

TEST_F (BeforeAfterTest, TheBannerShowsOnlyWhileComparing)
{
    const auto& p = kw::Palette::get();
    // A 1000 by 44 banner with the stop button's left edge at 832.
    const juce::Rectangle<int> banner (0, 0, 1000, 44);
    const int stopX = 1000 - 168;

    const auto paintedBanner = [&]
    {
        // Filled with the background first, so any pixel unlike it was drawn by paintBanner.
        juce::Image image (juce::Image::RGB, 1000, 44, true);
        juce::Graphics g (image);
        g.fillAll (p.background);
        comparison->paintBanner (g, banner, stopX);
        return image;
    };

    // While not comparing, paintBanner draws nothing at all.
    EXPECT_EQ (kw::test::countPixelsNotNear (paintedBanner(), banner, p.background), 0);

    comparison->compareWith (live);
    const auto image = paintedBanner();
    // The card fills most of a 960 by 28 area: at least 5000 pixels within 2 of its colour.
    EXPECT_GT (kw::test::countPixelsNear (image, { 20, 8, 960, 28 }, p.card, 2), 5000);
    // Text pixels are matched more loosely, within 40, and only some need to be found on the left.
    EXPECT_GT (kw::test::countPixelsNear (image, { 28, 8, 600, 28 }, p.text, 40), 20);
    // The text stops 16 pixels before the button.
    EXPECT_EQ (kw::test::countPixelsNear (image, { stopX - 14, 8, 14, 28 }, p.text, 60), 0);
    kw::test::saveSnapshot (image, "compare-banner");

    comparison->stopComparing();
    // After stopping, the banner area is plain background again.
    EXPECT_EQ (kw::test::countPixelsNotNear (paintedBanner(), banner, p.background), 0);
}
