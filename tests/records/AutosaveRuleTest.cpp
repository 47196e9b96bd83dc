/*
 * Checks AutosaveRule: textHash folds each code point of a text into a 64-bit value as h × 101 +
 * c, changeFingerprint mixes make and model, notes, report address, value counts and button
 * records into one number, and isSaveDue decides from that number, a content flag and the time in
 * milliseconds whether a save is due. The timing test drives one rule object through a sequence,
 * so each step sees the fingerprint and save time that earlier steps left behind. reset zeroes the
 * fingerprint but keeps the last save time.
 */
#include "RecordsTestSupport.h"

#include "records/AutosaveRule.h"

using namespace kw;
using namespace kw::testing;

namespace
{
// Builds a record holding only notes and the report address; counts and buttons are taken by value
// so each case can pass brace lists.
std::int64_t fingerprintOf (const std::string& makeAndModel, const std::string& notes, const std::string& url,
                            std::vector<std::int64_t> counts, std::vector<ButtonRecord> buttons)
{
    TestRecord current;
    current.notes = notes;
    current.reportUrl = url;
    return AutosaveRule::changeFingerprint (makeAndModel, current, counts, buttons);
}

ButtonRecord button (int presses, ButtonStatus status)
{
    ButtonRecord b;
    b.presses = presses;
    b.status = status;
    return b;
}
} // namespace

TEST (AutosaveRule, FingerprintFollowsTheFormula)
{
    // hash("ab") = 97 x 101 + 98; code points, not bytes: "é" is 233.
    EXPECT_EQ (AutosaveRule::textHash ("ab"), 97u * 101u + 98u);
    EXPECT_EQ (AutosaveRule::textHash ("\xc3\xa9"), 233u);
    EXPECT_EQ (AutosaveRule::textHash (""), 0u);

    const std::uint64_t h0 = AutosaveRule::textHash ("M") + 31u * AutosaveRule::textHash ("n") + 7u * AutosaveRule::textHash ("u");
    // Traced for counts {5, 0} and one chatter button with 4 presses: each count is folded in as h
    // × 131 + count, then each button as h × 17 + presses × 3 + its status term, which this test
    // takes as 1 for chatter.
    const std::uint64_t expected = ((h0 * 131u + 5u) * 131u + 0u) * 17u + (4u * 3u + 1u);
    EXPECT_EQ (fingerprintOf ("M", "n", "u", { 5, 0 }, { button (4, ButtonStatus::chatter) }), static_cast<std::int64_t> (expected));

    // Wrap-around is plain 64-bit arithmetic: a long text does not saturate or trap.
    const std::string longText (1000, 'z');
    // Repeats textHash's recurrence in std::uint64_t, whose overflow wraps modulo 2^64 by the
    // language's rules, so both sides must agree bit for bit.
    std::uint64_t wrapped = 0;
    for (int i = 0; i < 1000; ++i)
        wrapped = wrapped * 101u + 'z';
    EXPECT_EQ (AutosaveRule::textHash (longText), wrapped);
}

TEST (AutosaveRule, EveryInputChangesTheFingerprint)
{
    const auto base = fingerprintOf ("Mixer X", "notes", "url", { 3, 4 }, { button (2, ButtonStatus::ok) });

    struct Case
    {
        const char* what;
        std::int64_t changed;
    };
    // Each case changes one input from base. Appending a zero count still changes the result,
    // because it adds one more × 131 step even though it adds nothing.
    const Case cases[] = {
        { "make and model", fingerprintOf ("Mixer Y", "notes", "url", { 3, 4 }, { button (2, ButtonStatus::ok) }) },
        { "notes", fingerprintOf ("Mixer X", "notes!", "url", { 3, 4 }, { button (2, ButtonStatus::ok) }) },
        { "report address", fingerprintOf ("Mixer X", "notes", "url2", { 3, 4 }, { button (2, ButtonStatus::ok) }) },
        { "a value count", fingerprintOf ("Mixer X", "notes", "url", { 3, 5 }, { button (2, ButtonStatus::ok) }) },
        { "a new control", fingerprintOf ("Mixer X", "notes", "url", { 3, 4, 0 }, { button (2, ButtonStatus::ok) }) },
        { "presses", fingerprintOf ("Mixer X", "notes", "url", { 3, 4 }, { button (3, ButtonStatus::ok) }) },
        { "status", fingerprintOf ("Mixer X", "notes", "url", { 3, 4 }, { button (2, ButtonStatus::held) }) },
    };

    for (const auto& c : cases)
        EXPECT_NE (c.changed, base) << c.what;

    // The same inputs must give the same fingerprint, otherwise every check would count as a
    // change.
    EXPECT_EQ (fingerprintOf ("Mixer X", "notes", "url", { 3, 4 }, { button (2, ButtonStatus::ok) }), base);
}

TEST (AutosaveRule, TimingOfForcedAndUnforcedSaves)
{
    struct Step
    {
        const char* what;
        bool force, hasContent;
        std::int64_t fingerprint;
        double now;
        bool due;
    };

    // A sequence through one run; each step depends on the ones before it.
    const Step steps[] = {
        { "nothing to save, even forced", true, false, 11, 100.0, false },
        { "first unforced check saves at once", false, true, 11, 200.0, true },
        { "unchanged", false, true, 11, 60000.0, false },
        { "changed but too soon", false, true, 12, 15199.0, false },
        { "changed and 15 s passed", false, true, 12, 15200.0, true },
        { "forced saves whenever there is content", true, true, 12, 15300.0, true },
        { "forced again, unchanged", true, true, 12, 15400.0, true },
        { "unforced right after a forced one waits", false, true, 13, 30000.0, false },
        { "... for 15 s from the forced one", false, true, 13, 30400.0, true },
        { "typing alone changes it", false, true, 14, 45400.0, true },
        { "no content stops a due save", false, false, 15, 90000.0, false },
    };

    AutosaveRule rule;
    // Saves are 15000 ms apart at least: 15199 − 200 = 14999 is too soon and 15200 is due. A
    // forced save at 15400 restarts the wait, so 30000 is too soon and 30400 is due. 45400 is due
    // because 14 differs from 13 and 15000 ms have passed.
    for (const auto& s : steps)
        EXPECT_EQ (rule.isSaveDue (s.force, s.hasContent, s.fingerprint, s.now), s.due) << s.what;

    // The last step had no content and saved nothing, so the values from the step at 45400 remain.
    EXPECT_EQ (rule.getLastFingerprint(), 14);
    EXPECT_EQ (rule.getLastSaveTime(), 45400.0);
}

TEST (AutosaveRule, AfterAResetTheSameFingerprintCountsAsNewButTheTimeIsKept)
{
    AutosaveRule rule;
    ASSERT_TRUE (rule.isSaveDue (false, true, 42, 100000.0));
    rule.reset();
    EXPECT_EQ (rule.getLastFingerprint(), 0);
    EXPECT_EQ (rule.getLastSaveTime(), 100000.0);
    // Only 10000 ms have passed since the save at 100000. The reset time is kept, so the
    // unchanged-looking 42 still has to wait.
    EXPECT_FALSE (rule.isSaveDue (false, true, 42, 110000.0)) << "15 s not yet over";
    // 42 now differs from the zeroed fingerprint and 15000 ms have passed, so the save is due.
    EXPECT_TRUE (rule.isSaveDue (false, true, 42, 115000.0));
}
