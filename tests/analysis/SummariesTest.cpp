/*
 * Checks the words and grades that summarise a finished test record. A helper builds records that
 * carry nothing but control verdicts and button statuses, so each case pins how those two lists
 * alone map to an outcome, a tally, a headline, a headline with its note and a two-part summary.
 * Title and date text are checked on records that set only the controller, the devices or the
 * start time, and the date test switches the C library's time zone and restores it afterwards.
 */
#include "analysis/Summaries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace kw;

namespace
{
// Every other field keeps its default, and controls and buttons keep the order given, so a case's
// result depends only on these two lists.
TestRecord recordOf (const std::vector<Verdict>& verdicts, const std::vector<ButtonStatus>& statuses)
{
    TestRecord r;
    for (auto v : verdicts)
    {
        ControlRecord c;
        c.verdict = v;
        r.controls.push_back (c);
    }
    for (auto s : statuses)
    {
        ButtonRecord b;
        b.status = s;
        r.buttons.push_back (b);
    }
    return r;
}

// The expected separator between a headline and its note, and between the two summary sections;
// every expected string is built from this one constant so the cases agree.
const std::string dot = "   \xC2\xB7   ";
} // namespace

TEST (Summaries, OutcomeIsTheWorstGradeAndHeldOrUnpressedButtonsDoNotCount)
{
    using V = Verdict;
    using B = ButtonStatus;
    struct Case
    {
        const char* what;
        std::vector<Verdict> verdicts;
        std::vector<ButtonStatus> buttons;
        Outcome outcome;
        const char* word;
        const char* headline;
    };
    // The outcome is the worst grade present. Any dirty control or chattering button gives fault,
    // a suspect one gives minor, and not-done controls alone give partial. Held and never-pressed
    // buttons are left out, and a record with nothing in it is empty, never ok.
    const std::vector<Case> cases = {
        { "empty test: nothing heard is never a pass", {}, {}, Outcome::empty, "empty", "Nothing tested" },
        { "all smooth and working", { V::smooth, V::smooth }, { B::ok }, Outcome::ok, "ok", "Everything tested works" },
        { "held and never-pressed buttons do not count", { V::smooth }, { B::held, B::pressed }, Outcome::ok, "ok", "Everything tested works" },
        { "untested controls", { V::moveIt, V::keepGoing }, { B::ok }, Outcome::partial, "partial", "No faults found" },
        { "a suspect control", { V::smooth, V::suspect, V::moveIt }, {}, Outcome::minor, "minor", "Minor faults found" },
        { "a dirty control", { V::dirty, V::suspect }, {}, Outcome::fault, "fault", "Faults found" },
        { "a chattering button", { V::smooth }, { B::chatter }, Outcome::fault, "fault", "Faults found" },
    };
    for (const auto& c : cases)
    {
        const auto r = recordOf (c.verdicts, c.buttons);
        EXPECT_EQ (outcomeOf (r), c.outcome) << c.what;
        EXPECT_EQ (outcomeWord (outcomeOf (r)), c.word) << c.what;
        EXPECT_EQ (headlineOf (r), c.headline) << c.what;
    }
}

TEST (Summaries, TallyCountsEveryVerdictAndStatus)
{
    using V = Verdict;
    using B = ButtonStatus;
    // moveIt and keepGoing both count as notDone, so these six verdicts give 2 smooth, 1 suspect,
    // 1 dirty and 2 not done; held and pressed buttons are counted apart from ok ones.
    const auto t = tally (recordOf ({ V::smooth, V::suspect, V::dirty, V::moveIt, V::keepGoing, V::smooth }, { B::ok, B::chatter, B::held, B::pressed, B::ok }));
    EXPECT_EQ (t.controls, 6);
    EXPECT_EQ (t.smooth, 2);
    EXPECT_EQ (t.suspect, 1);
    EXPECT_EQ (t.dirty, 1);
    EXPECT_EQ (t.notDone, 2);
    EXPECT_EQ (t.buttons, 5);
    EXPECT_EQ (t.buttonsOk, 2);
    EXPECT_EQ (t.buttonsChatter, 1);
    EXPECT_EQ (t.buttonsHeld, 1);
    EXPECT_EQ (t.buttonsPressed, 1);
}

TEST (Summaries, HeadlineSaysWhatTheTestLeftOut)
{
    using V = Verdict;
    using B = ButtonStatus;
    struct Case
    {
        std::vector<Verdict> verdicts;
        std::vector<ButtonStatus> buttons;
        std::string headline;
    };
    // The note lists controls not fully tested as a share of all controls, then held buttons, then
    // never-pressed ones, with singular words for a count of one; seven controls of which five are
    // moveIt read 5 of 7.
    const std::vector<Case> cases = {
        { {}, {}, "Nothing tested" },
        { { V::smooth }, { B::ok }, "Everything tested works" },
        { { V::smooth, V::moveIt, V::moveIt, V::moveIt, V::moveIt, V::moveIt, V::suspect },
          {},
          "Minor faults found" + dot + "5 of 7 controls not fully tested" },
        { { V::keepGoing }, {}, "No faults found" + dot + "1 of 1 control not fully tested" },
        { { V::smooth }, { B::held, B::held, B::pressed }, "Everything tested works" + dot + "2 buttons still held, 1 button never pressed" },
        { { V::dirty, V::keepGoing }, { B::held }, "Faults found" + dot + "1 of 2 controls not fully tested, 1 button still held" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (headlineWithNoteOf (recordOf (c.verdicts, c.buttons)), c.headline);
}

TEST (Summaries, SummaryNamesTheNonZeroCountsWithWordsThatAgree)
{
    using V = Verdict;
    using B = ButtonStatus;
    struct Case
    {
        std::vector<Verdict> verdicts;
        std::vector<ButtonStatus> buttons;
        std::string summary;
    };
    // Each section names only its non-zero counts, with verbs that agree with the number; when
    // every button works the section says all work, and a single working button just says works.
    const std::vector<Case> cases = {
        { {}, {}, "No control, button, pad or key sent anything" },
        { { V::smooth, V::smooth, V::smooth, V::dirty }, { B::ok, B::ok, B::ok, B::ok, B::ok }, "4 knobs and faders: 3 smooth, 1 dirty" + dot + "5 buttons, pads and keys: all work" },
        { { V::keepGoing }, {}, "1 knob or fader: 1 not fully tested" },
        { { V::suspect, V::moveIt, V::keepGoing }, {}, "3 knobs and faders: 1 suspect, 2 not fully tested" },
        { {}, { B::ok }, "1 button, pad or key: works" },
        { {}, { B::chatter, B::ok }, "2 buttons, pads and keys: 1 works, 1 double-triggers" },
        // Every status the buttons' table shows is named, held ones beside double-triggers too.
        { {}, { B::chatter, B::chatter, B::held }, "3 buttons, pads and keys: 2 double-trigger, 1 still held" },
        { {}, { B::ok, B::ok, B::held, B::pressed }, "4 buttons, pads and keys: 2 work, 1 still held, 1 never pressed" },
        { { V::smooth }, { B::held }, "1 knob or fader: 1 smooth" + dot + "1 button, pad or key: 1 still held" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (summaryOf (recordOf (c.verdicts, c.buttons)), c.summary);
}

TEST (Summaries, TitleIsTheControllerElseTheDevicesElseAGenericName)
{
    struct Case
    {
        std::string controller;
        std::vector<std::string> devices;
        const char* title;
    };
    // The controller name is trimmed of spaces and tabs. One made only of spaces falls back to the
    // device names joined by a comma, and with neither the generic name is used.
    const std::vector<Case> cases = {
        { "  Mixer X Mk2 \t", { "A" }, "Mixer X Mk2" },
        { "   ", { "Pads", "Keys" }, "Pads, Keys" },
        { "", {}, "MIDI controller" },
    };
    for (const auto& c : cases)
    {
        TestRecord r;
        r.controller = c.controller;
        r.devices = c.devices;
        EXPECT_EQ (titleOf (r), c.title);
    }
}

namespace
{
// Sets or (with nullptr) clears the time zone for the C library's local time.
void setTimeZone (const char* zone)
{
#ifdef _WIN32
    _putenv_s ("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr)
        setenv ("TZ", zone, 1);
    else
        unsetenv ("TZ");
    // tzset makes the C library reread TZ, so the new zone applies to the next local-time
    // conversion.
    tzset();
#endif
}
} // namespace

TEST (Summaries, DateTextIsDayMonthYearAndTimeInLocalTime)
{
    // Changing TZ may invalidate the pointer getenv returned, so its text is copied before the
    // switch.
    const char* oldTz = std::getenv ("TZ");
    const std::string saved = oldTz != nullptr ? oldTz : "";
    setTimeZone ("UTC");

    struct Case
    {
        std::int64_t ms;
        const char* text;
    };
    // Start times are in milliseconds and shown in UTC. The day has no leading zero, the time
    // always has two-digit fields, and the last millisecond of a day still shows 23:59 rather than
    // rounding up.
    const Case cases[] = {
        { 1741503900000, "9 March 2025, 07:05" },
        { 1735689599999, "31 December 2024, 23:59" },
        { 1704067200000, "1 January 2024, 00:00" },
    };
    for (const auto& c : cases)
    {
        TestRecord r;
        r.started = c.ms;
        EXPECT_EQ (dateTextOf (r), c.text);
    }

    // In POSIX TZ syntax the offset's sign is inverted, so CET-1 is one hour ahead of UTC and
    // 07:05 becomes 08:05.
    setTimeZone ("CET-1"); // one hour east, no time-zone database needed
    EXPECT_EQ (dateTextOf (1741503900000), "9 March 2025, 08:05");

    // No start time: today's date, in the same shape.
    const auto now = dateTextOf (TestRecord{});
    EXPECT_NE (now.find (", "), std::string::npos);
    // A record with no start time uses the current time, so only the shape is checked: from the
    // comma on, the text is a comma, a space and HH:MM, seven bytes.
    EXPECT_EQ (now.size() - now.find (", "), 7u);

    // Restores the saved zone, or unsets TZ if there was none. The checks above are EXPECTs, which
    // do not stop the test, so this still runs after one fails.
    setTimeZone (oldTz != nullptr ? saved.c_str() : nullptr);
}
