// The documents made for someone else (picture, report, result.txt) say the same thing about one
// test, in the same severity colour, and report what the test found instead of coaching: an empty
// test, a clean one, one with untested controls, one with faults and one with a held pedal.
#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "output/ReportWriter.h"
#include "output/TestPicture.h"
#include "output/UnattendedExport.h"
#include "paint/Palette.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    // A moved CC control with a value, whose key and title follow its number. Only the verdict and
    // the finding differ between cases.
    ControlRecord control (int cc, Verdict verdict, const std::string& finding)
    {
        ControlRecord c;
        c.key = "Acme|ch1|cc|" + std::to_string (cc);
        c.title = "CC " + std::to_string (cc);
        c.device = "Acme";
        c.kindText = "Knob or fader";
        c.moved = true;
        c.hasValue = true;
        c.lastRaw = 64;
        c.lastNorm = 64.0f;
        c.verdict = verdict;
        c.finding = finding;
        return c;
    }

    ButtonRecord button (int number, ButtonStatus status)
    {
        ButtonRecord b;
        b.device = "Acme";
        b.number = number;
        // A button with the pressed status gets zero presses and every other button gets two. In
        // the held-pedal case that button is the one summarised as never pressed.
        b.presses = status == ButtonStatus::pressed ? 0 : 2;
        b.status = status;
        return b;
    }

    // One test scenario together with what every document must say about it: the outcome word, the
    // severity, the headline, and a phrase the summary must contain.
    struct Case
    {
        const char* name;
        std::vector<ControlRecord> controls;
        std::vector<ButtonRecord> buttons;
        const char* outcome;
        Severity severity;
        std::string headline;
        const char* summaryHas;
    };

    // The separator that headlines put between the verdict and a note about what was left out.
    const std::string dot = "   \xc2\xb7   ";

    // In the faults case a single dirty control decides the outcome, while the keepGoing control
    // still counts as 1 of 2 not fully tested. In the held-pedal case the outcome stays ok, and
    // the held and unpressed buttons only add a note.
    std::vector<Case> cases()
    {
        return {
            { "empty", {}, {}, "empty", Severity::neutral, "Nothing tested", "No control, button, pad or key sent anything" },
            { "clean",
              { control (21, Verdict::smooth, "Smooth from end to end") },
              { button (64, ButtonStatus::ok) },
              "ok",
              Severity::good,
              "Everything tested works",
              "1 knob or fader: 1 smooth" },
            { "untested controls",
              { control (21, Verdict::smooth, "Smooth from end to end"), control (22, Verdict::keepGoing, "Take it all the way down to 0"),
                control (23, Verdict::moveIt, "Sweep it slowly from end to end") },
              {},
              "partial",
              Severity::notDone,
              "No faults found" + dot + "2 of 3 controls not fully tested",
              "1 smooth, 2 not fully tested" },
            { "faults",
              { control (21, Verdict::dirty, "Drops out for an instant: dust or a worn track"),
                control (22, Verdict::keepGoing, "Once more, back and forth") },
              { button (36, ButtonStatus::chatter), button (37, ButtonStatus::ok) },
              "fault",
              Severity::fault,
              "Faults found" + dot + "1 of 2 controls not fully tested",
              "2 buttons, pads and keys: 1 works, 1 double-triggers" },
            { "held pedal",
              { control (21, Verdict::smooth, "Smooth from end to end") },
              { button (36, ButtonStatus::ok), button (64, ButtonStatus::held), button (65, ButtonStatus::pressed) },
              "ok",
              Severity::good,
              "Everything tested works" + dot + "1 button still held, 1 button never pressed",
              "3 buttons, pads and keys: 1 works, 1 still held, 1 never pressed" },
        };
    }

    // The same id, start time, controller and device for every case, so the outcome depends only
    // on the controls and buttons.
    TestRecord recordOf (const Case& c)
    {
        TestRecord r;
        r.id = "t1";
        r.started = 1700000000000;
        r.controller = "Acme FaderBox";
        r.devices = { "Acme" };
        r.controls = c.controls;
        r.buttons = c.buttons;
        return r;
    }

    // The picture's headline row: below the title and the date.
    const juce::Rectangle<int> headlineRow{ 40, 182, 1000, 30 };
} // namespace

TEST (ResultAgreement, EveryDocumentSaysTheSameInTheSameColour)
{
    const auto& print = PrintPalette::get();
    const auto& screen = Palette::get();
    const Severity all[] = { Severity::good, Severity::minor, Severity::fault, Severity::notDone, Severity::neutral };

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto record = recordOf (c);
        // ASSERT, because the checks below build their expectations on the outcome word being
        // right.
        ASSERT_EQ (outcomeWord (outcomeOf (record)), c.outcome);
        EXPECT_EQ (severityOf (outcomeOf (record)), c.severity);
        EXPECT_EQ (headlineWithNoteOf (record), c.headline);
        EXPECT_NE (summaryOf (record).find (c.summaryHas), std::string::npos) << summaryOf (record);

        // result.txt
        const auto result = UnattendedExport::resultText (record, {}, false, false);
        // The outcome line has CRLF on both sides, so the check matches a whole line and not part
        // of one.
        EXPECT_TRUE (result.contains ("\r\noutcome: " + juce::String (c.outcome) + "\r\n")) << result;
        EXPECT_TRUE (result.contains ("summary: " + juce::String::fromUTF8 (summaryOf (record).c_str()))) << result;

        // The report: the headline with what was left out, in its severity's class, whose colour
        // is the print palette's for that severity.
        const auto report = ReportWriter::buildFromImages (record, nullptr, {}, std::vector<std::string> (record.controls.size()));
        const auto sev = severityName (c.severity);
        EXPECT_NE (report.find ("<p class=\"overall s-" + sev + "\">" + escapeHtml (c.headline) + "</p>"), std::string::npos);
        // The colour without alpha as lowercase hex. The report's stylesheet must define it as the
        // severity's variable and use that variable in the severity's class.
        const auto hex = "#" + print.severityColour (c.severity).toDisplayString (false).toLowerCase().toStdString();
        EXPECT_NE (report.find ("--" + sev + ":" + hex), std::string::npos);
        EXPECT_NE (report.find (".s-" + sev + "{color:var(--" + sev + ")}"), std::string::npos);

        // Results, not advice, for a control not fully tested.
        for (const auto* coaching : { "MOVE IT", "KEEP GOING", "Take it all the way", "Once more", "Sweep it slowly" })
            EXPECT_EQ (report.find (coaching), std::string::npos) << coaching;
        for (const auto& control : record.controls)
        {
            // The expected row is built from the result word and the result finding, so a control
            // that was not fully tested must show what was left out, not the coaching text it was
            // given.
            const auto row = "<td class=\"v s-" + severityName (severityOf (control.verdict)) + "\">" + resultWordOf (control.verdict)
                             + "</td><td>" + escapeHtml (resultFindingOf (control));
            EXPECT_NE (report.find (row), std::string::npos) << row;
        }
        for (const auto& b : record.buttons)
            EXPECT_NE (report.find ("<td class=\"v s-" + severityName (severityOf (b.status)) + "\">" + buttonStatusWord (b.status)),
                       std::string::npos);

        // The picture's headline is drawn in the screen palette's colour of the same severity,
        // and in no other severity's colour.
        const auto picture = TestPicture::make (record, nullptr, {});
        // At least 61 headline pixels must lie within 30 of the screen colour for this severity,
        // and none near another severity's colour. The neutral colour is left out of that second
        // check.
        EXPECT_GT (test::countNear (picture, headlineRow, screen.severityColour (c.severity), 30), 60);
        for (const auto other : all)
        {
            if (other != c.severity && other != Severity::neutral)
            {
                EXPECT_EQ (test::countNear (picture, headlineRow, screen.severityColour (other), 30), 0) << severityName (other);
            }
        }
    }
}

// Each coaching finding of a control not fully tested maps to a statement of what the test lacked.
// A finding the mapping does not know falls back to "Not fully tested", and findings of judged
// verdicts pass through unchanged.
TEST (ResultAgreement, DocumentsSayWhatAControlNotFullyTestedLeftOut)
{
    struct Row
    {
        Verdict verdict;
        const char* finding;
        const char* document;
    };
    const Row rows[] = {
        { Verdict::moveIt, "Sweep it slowly from end to end", "Moved too little to judge" },
        { Verdict::keepGoing, "Once more, back and forth", "Swept end to end only once" },
        { Verdict::keepGoing, "Take it all the way up to the top", "Never reached the top (127)" },
        { Verdict::keepGoing, "Take it all the way down to 0", "Never reached 0" },
        { Verdict::keepGoing, "Take it all the way to both ends", "Reached neither end" },
        { Verdict::moveIt, "Turn it both ways, steadily", "Turned too little to judge" },
        { Verdict::keepGoing, "Now turn it clockwise", "Turned one way only: too few clockwise ticks" },
        { Verdict::keepGoing, "Now turn it anticlockwise", "Turned one way only: too few anticlockwise ticks" },
        { Verdict::keepGoing, "something a later version said", "Not fully tested" },
        // Findings of judged controls stay as they are.
        { Verdict::suspect, "Kicks backwards while moving: noisy wiper", "Kicks backwards while moving: noisy wiper" },
        { Verdict::smooth, "Smooth from end to end", "Smooth from end to end" },
    };
    for (const auto& row : rows)
    {
        auto c = control (7, row.verdict, row.finding);
        EXPECT_EQ (resultFindingOf (c), row.document) << row.finding;
        // moveIt and keepGoing share one result word; every other verdict keeps its own word.
        const bool notDone = row.verdict == Verdict::moveIt || row.verdict == Verdict::keepGoing;
        EXPECT_EQ (resultWordOf (row.verdict), notDone ? "NOT FULLY TESTED" : verdictWord (row.verdict));
    }
}

} // namespace kw
