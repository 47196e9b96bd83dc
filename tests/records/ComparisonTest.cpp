// Pairing each control with its result in an earlier test.
#include "records/Comparison.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{

// Builds a moved control whose device is the text before the first "|", or empty when the key has
// none.
kw::ControlRecord control (const std::string& key, kw::Verdict verdict)
{
    kw::ControlRecord c;
    c.key = key;
    const auto bar = key.find ('|');
    c.device = bar == std::string::npos ? std::string() : key.substr (0, bar);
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

// The separator the expected texts put between the verdict word and the fault words.
const std::string dot = "  \xc2\xb7  ";

} // namespace

TEST (Comparison, FindsTheEarlierResultOfEachControl)
{
    auto dirtyKnob = control ("Mixer X|ch1|cc|7", kw::Verdict::dirty);
    dirtyKnob.spikes = 2;
    dirtyKnob.holes = 1;

    auto wrongWay = control ("Mixer X|ch1|cc|20", kw::Verdict::suspect);
    // moved is false and encoder is true here, so the expected text reports the wrong-way ticks,
    // not spikes or holes.
    wrongWay.moved = false;
    wrongWay.encoder = true;
    wrongWay.backward = 2;

    const auto smoothFader = control ("Mixer X|ch2|cc|1", kw::Verdict::smooth);
    const auto twinA = control ("Pad A|ch1|cc|30", kw::Verdict::smooth);
    const auto twinB = control ("Pad B|ch1|cc|30", kw::Verdict::dirty);
    // A control of that test's layout that never sent anything.
    auto untouched = control ("Mixer X|ch1|cc|9", kw::Verdict::moveIt);
    untouched.untouched = true;
    untouched.moved = false;

    // Holds two controls with the same channel, kind and number under different devices (Pad A and
    // Pad B), so a lookup by that identity alone finds two candidates.
    const auto earlier = testWith ({ dirtyKnob, wrongWay, smoothFader, twinA, twinB, untouched });

    struct Case
    {
        const char* name;
        std::string key;
        bool hasVerdict;
        kw::Verdict verdict;
        std::string text;
    };
    // Lookup order shown by these cases: the exact key first. Otherwise a control is found by
    // channel, kind and number under another device name, and only when exactly one candidate
    // remains. An untouched match gives "not tested" with no verdict. The lower-case case still
    // finds SMOOTH because ch2|cc|1 has one candidate, not because the keys match.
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
        { "the same device key picks one of the candidates, as a layout does", "2- Pad A|ch1|cc|30", true, kw::Verdict::smooth, "SMOOTH" },
        { "untouched in that test's layout", "Mixer X|ch1|cc|9", false, kw::Verdict::moveIt, "not tested" },
        { "untouched, found under another name", "Mixer X MIDI 1|ch1|cc|9", false, kw::Verdict::moveIt, "not tested" },
        { "keys are compared case-sensitively", "mixer x|ch2|cc|1", true, kw::Verdict::smooth, "SMOOTH" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // keepGoing appears in no case's expectation, so a change to the record's own verdict
        // would show.
        auto record = control (c.key, kw::Verdict::keepGoing);
        // markBefore always sets hasBefore, even when nothing is found, and fills the before
        // fields.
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

    // An empty earlier test overwrites the earlier match: the verdict flag goes false and the text
    // becomes "not in that test", while hasBefore stays true.
    kw::markBefore (record, testWith ({}));
    EXPECT_TRUE (record.hasBefore);
    EXPECT_FALSE (record.beforeHasVerdict);
    EXPECT_EQ (record.beforeText, "not in that test");
}

TEST (Comparison, KeysWithoutADeviceShareTheEmptyIdentity)
{
    // A key with no "|" has an empty identity within its device; one such control pairs.
    auto record = control ("odd", kw::Verdict::smooth);
    // "odd" and "other" both have an empty device and the same empty identity, and that one
    // candidate pairs.
    kw::markBefore (record, testWith ({ control ("other", kw::Verdict::suspect) }));
    EXPECT_TRUE (record.beforeHasVerdict);
    EXPECT_EQ (record.beforeText, "SUSPECT");

    // Two controls share the empty identity, so no guess is made.
    kw::markBefore (record, testWith ({ control ("x", kw::Verdict::suspect), control ("y", kw::Verdict::dirty) }));
    EXPECT_FALSE (record.beforeHasVerdict);
}

TEST (Comparison, MarksEveryRecordOfAListInOrder)
{
    std::vector<kw::ControlRecord> records{ control ("D|ch1|cc|1", kw::Verdict::moveIt),
                                            control ("D|ch1|cc|2", kw::Verdict::moveIt),
                                            control ("D|ch1|cc|3", kw::Verdict::moveIt) };
    // The earlier test lists the controls in another order; each record is matched by key, so the
    // results follow the records' own order.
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
    // The surrounding spaces are trimmed in the banner's "(Mixer X)".
    before.controller = "  Mixer X  ";
    // 9 March 2025, 07:05 local time.
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 9;
    tm.tm_hour = 7;
    tm.tm_min = 5;
    // −1 lets mktime decide whether daylight saving applies, so 07:05 stays 07:05 local time.
    tm.tm_isdst = -1;
    // started is in milliseconds, hence the seconds from mktime times 1000.
    before.started = (std::int64_t) std::mktime (&tm) * 1000;

    EXPECT_EQ (kw::compareBannerText (before),
               "Comparing with the test on 9 March 2025, 07:05 (Mixer X). Each card shows how that control did before.");
    // The notice has the same date text as the banner but neither the controller name nor the
    // second sentence.
    EXPECT_EQ (kw::comparingNoticeText (before), "Comparing with the test on 9 March 2025, 07:05.");
}
