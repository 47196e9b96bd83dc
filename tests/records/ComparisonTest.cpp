// Pairing each control with its result in an earlier test.
#include "records/Comparison.h"

#include "records/HistoryStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace
{

kw::ControlRecord control (const std::string& key, kw::Verdict verdict)
{
    kw::ControlRecord c;
    c.key = key;
    c.verdict = verdict;
    c.moved = true;
    return c;
}

kw::TestRecord testWith (std::vector<kw::ControlRecord> controls)
{
    kw::TestRecord t;
    t.controls = std::move (controls);
    return t;
}

const std::string dot = "  \xc2\xb7  ";

} // namespace

TEST (Comparison, FindsTheEarlierResultOfEachControl)
{
    auto dirtyKnob = control ("Mixer X|ch1|cc|7", kw::Verdict::dirty);
    dirtyKnob.spikes = 2;
    dirtyKnob.holes = 1;

    auto wrongWay = control ("Mixer X|ch1|cc|20", kw::Verdict::suspect);
    wrongWay.moved = false;
    wrongWay.encoder = true;
    wrongWay.backward = 2;

    const auto smoothFader = control ("Mixer X|ch2|cc|1", kw::Verdict::smooth);
    const auto twinA = control ("Pad A|ch1|cc|30", kw::Verdict::smooth);
    const auto twinB = control ("Pad B|ch1|cc|30", kw::Verdict::dirty);

    const auto earlier = testWith ({ dirtyKnob, wrongWay, smoothFader, twinA, twinB });

    struct Case
    {
        const char* name;
        std::string key;
        bool hasVerdict;
        kw::Verdict verdict;
        std::string text;
    };
    const Case cases[] = {
        { "same key, faults in words", "Mixer X|ch1|cc|7", true, kw::Verdict::dirty, "DIRTY" + dot + "2 spikes, 1 hole" },
        { "encoder with wrong-way ticks", "Mixer X|ch1|cc|20", true, kw::Verdict::suspect, "SUSPECT" + dot + "2 wrong-way ticks" },
        { "no faults: the verdict alone", "Mixer X|ch2|cc|1", true, kw::Verdict::smooth, "SMOOTH" },
        { "not in the earlier test", "Mixer X|ch1|cc|8", false, kw::Verdict::moveIt, "not in that test" },
        { "another device name finds it by channel, kind and number", "MIDIIN2 (Mixer X)|ch1|cc|7", true, kw::Verdict::dirty, "DIRTY" + dot + "2 spikes, 1 hole" },
        { "the channel is part of the identity", "Other|ch3|cc|7", false, kw::Verdict::moveIt, "not in that test" },
        { "the kind is part of the identity", "Other|ch1|nrpn|7", false, kw::Verdict::moveIt, "not in that test" },
        { "two candidates under other names: no guess", "Pad C|ch1|cc|30", false, kw::Verdict::moveIt, "not in that test" },
        { "the same key wins over other candidates", "Pad B|ch1|cc|30", true, kw::Verdict::dirty, "DIRTY" },
        { "keys are compared case-sensitively", "mixer x|ch2|cc|1", true, kw::Verdict::smooth, "SMOOTH" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = control (c.key, kw::Verdict::keepGoing);
        kw::markBefore (record, earlier);

        EXPECT_TRUE (record.hasBefore);
        EXPECT_EQ (record.beforeHasVerdict, c.hasVerdict);
        EXPECT_EQ (record.beforeVerdict, c.verdict);
        EXPECT_EQ (record.beforeText, c.text);
        // The record's own result is untouched.
        EXPECT_EQ (record.verdict, kw::Verdict::keepGoing);
        EXPECT_EQ (record.key, c.key);
    }
}

TEST (Comparison, MarkingAgainReplacesAnEarlierMatch)
{
    auto record = control ("Dev|ch1|cc|7", kw::Verdict::smooth);
    kw::markBefore (record, testWith ({ control ("Dev|ch1|cc|7", kw::Verdict::dirty) }));
    ASSERT_TRUE (record.beforeHasVerdict);

    kw::markBefore (record, testWith ({}));
    EXPECT_TRUE (record.hasBefore);
    EXPECT_FALSE (record.beforeHasVerdict);
    EXPECT_EQ (record.beforeText, "not in that test");
}

TEST (Comparison, KeysWithoutADeviceShareTheEmptyIdentity)
{
    // A key with no "|" has an empty identity within its device; one such control pairs.
    auto record = control ("odd", kw::Verdict::smooth);
    kw::markBefore (record, testWith ({ control ("other", kw::Verdict::suspect) }));
    EXPECT_TRUE (record.beforeHasVerdict);
    EXPECT_EQ (record.beforeText, "SUSPECT");

    kw::markBefore (record, testWith ({ control ("x", kw::Verdict::suspect), control ("y", kw::Verdict::dirty) }));
    EXPECT_FALSE (record.beforeHasVerdict);
}

TEST (Comparison, MarksEveryRecordOfAListInOrder)
{
    std::vector<kw::ControlRecord> records{ control ("D|ch1|cc|1", kw::Verdict::moveIt),
                                            control ("D|ch1|cc|2", kw::Verdict::moveIt),
                                            control ("D|ch1|cc|3", kw::Verdict::moveIt) };
    const auto earlier = testWith ({ control ("D|ch1|cc|3", kw::Verdict::dirty), control ("D|ch1|cc|1", kw::Verdict::smooth) });

    kw::markBeforeAll (records, earlier);

    EXPECT_EQ (records[0].beforeText, "SMOOTH");
    EXPECT_EQ (records[1].beforeText, "not in that test");
    EXPECT_EQ (records[2].beforeText, "DIRTY");
    for (const auto& r : records)
        EXPECT_TRUE (r.hasBefore);

    // A record nobody compared keeps the defaults.
    const kw::ControlRecord untouched;
    EXPECT_FALSE (untouched.hasBefore);
    EXPECT_TRUE (untouched.beforeText.empty());
}

TEST (Comparison, BannerAndNoticeNameTheEarlierTest)
{
    kw::TestRecord before;
    before.controller = "  Mixer X  ";
    // 9 March 2025, 07:05 local time.
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 9;
    tm.tm_hour = 7;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    before.started = (std::int64_t) std::mktime (&tm) * 1000;

    EXPECT_EQ (kw::compareBannerText (before),
               "Comparing with the test on 9 March 2025, 07:05 (Mixer X). Each card shows how that control did before.");
    EXPECT_EQ (kw::comparingNoticeText (before), "Comparing with the test on 9 March 2025, 07:05.");
}

namespace
{

class ComparedTests : public ::testing::Test
{
protected:
    ComparedTests()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kw-compared", "", false);
        folder.createDirectory();
        store = std::make_unique<kw::HistoryStore> (folder);

        savedBefore.started = 1741510000000;
        savedBefore.controls = { control ("Dev|ch1|cc|7", kw::Verdict::dirty) };
        EXPECT_TRUE (store->saveTest (savedBefore));

        windowBefore.id = "window-before";
        windowBefore.controls = { control ("Dev|ch1|cc|7", kw::Verdict::smooth) };

        live.id = "live";
        live.controls = { control ("Dev|ch1|cc|7", kw::Verdict::suspect) };
    }

    ~ComparedTests() override { folder.deleteRecursively(); }

    juce::File folder;
    std::unique_ptr<kw::HistoryStore> store;
    kw::TestRecord savedBefore, windowBefore, live;
};

} // namespace

TEST_F (ComparedTests, PicturesAndReportsFindTheTestTheyWereComparedWith)
{
    enum class Use
    {
        picture,
        history,
        report
    };
    struct Case
    {
        const char* name;
        Use use;
        std::string beforeId;
        bool windowComparing;
        std::string currentId;
        std::string expectedText; // empty: no comparison
    };
    const std::string saved = savedBefore.id;
    const Case cases[] = {
        { "live picture while comparing", Use::picture, "window-before", true, "live", "SMOOTH" },
        { "live picture naming another test", Use::picture, saved, true, "live", "" },
        { "live picture after stopping", Use::picture, "window-before", false, "live", "" },
        { "history picture loads its before", Use::history, saved, false, "", "DIRTY" },
        { "history picture whose before is gone", Use::history, "2000-01-01 00-00-00", false, "", "" },
        { "history picture with no before", Use::history, "", true, "", "" },
        { "history picture with an unsafe before id", Use::history, "../outside", false, "", "" },
        { "report of the live test while comparing", Use::report, "window-before", true, "live", "SMOOTH" },
        { "report of another test naming the window's before falls back to the history", Use::report, "window-before", true, "other", "" },
        { "report of a saved test", Use::report, saved, true, "live", "DIRTY" },
        { "report without a comparison", Use::report, "", false, "live", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = live;
        record.beforeId = c.beforeId;
        const auto* window = c.windowComparing ? &windowBefore : nullptr;

        const auto compared = c.use == Use::picture   ? kw::comparedForPicture (record, window)
                              : c.use == Use::history ? kw::comparedFromHistory (record, *store)
                                                      : kw::comparedForReport (record, window, c.currentId, *store);

        ASSERT_EQ (compared.record.controls.size(), 1u);
        const auto& marked = compared.record.controls[0];
        if (c.expectedText.empty())
        {
            EXPECT_EQ (compared.getBefore(), nullptr);
            EXPECT_FALSE (marked.hasBefore);
        }
        else
        {
            ASSERT_NE (compared.getBefore(), nullptr);
            EXPECT_TRUE (marked.hasBefore);
            EXPECT_EQ (marked.beforeText, c.expectedText);
        }
        // The record passed in is never changed.
        EXPECT_FALSE (record.controls[0].hasBefore);
    }
}
