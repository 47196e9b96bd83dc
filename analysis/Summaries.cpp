/*
 * Turns a test record, or the live test's verdicts and buttons, into a ResultTally of counts, and
 * every grade and text here is then worked out from that tally. outcomeOf ranks the tally, and
 * severityOf and headlineOf map the outcome to a severity and a headline. incompleteNoteOf and
 * summaryOf spell the counts out in words, and titleOf and dateTextOf label the record. Untouched
 * controls are counted in both untouched and notDone, so notDone minus untouched is the number of
 * controls that were heard but not fully tested. No state is kept between calls.
 */
#include "analysis/Summaries.h"

#include "analysis/Text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kw
{

namespace
{
    const char* const separator = "   \xC2\xB7   "; // three blanks, a middle dot, three blanks

    // Strips leading and trailing whitespace; a string of only blanks gives an empty string,
    // because find_first_not_of then returns npos.
    std::string trimmed (const std::string& s)
    {
        const char* blanks = " \t\r\n\f\v";
        const auto first = s.find_first_not_of (blanks);
        if (first == std::string::npos)
            return {};
        const auto last = s.find_last_not_of (blanks);
        return s.substr (first, last - first + 1);
    }
} // namespace

// Any value outside the enum reads as "ok", through the default.
std::string outcomeWord (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::partial:
            return "partial";
        case Outcome::minor:
            return "minor";
        case Outcome::fault:
            return "fault";
        case Outcome::empty:
            return "empty";
        case Outcome::ok:
        default:
            return "ok";
    }
}

namespace
{
// Adds one to the count its verdict belongs to, and moveIt and keepGoing both count as not done.
// An unknown verdict is added to no count, although the caller has already counted it in controls.
void countVerdict (ResultTally& t, Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::smooth:
            ++t.smooth;
            break;
        case Verdict::suspect:
            ++t.suspect;
            break;
        case Verdict::dirty:
            ++t.dirty;
            break;
        case Verdict::moveIt:
        case Verdict::keepGoing:
            ++t.notDone;
            break;
        default:
            break;
    }
}

// Sets buttons to the whole list, then puts each button in exactly one count, so those counts add
// up to buttons. An untouched button is counted before its status is looked at, and an unknown
// status is counted with pressed.
void countButtons (ResultTally& t, const std::vector<ButtonRecord>& buttons)
{
    t.buttons = static_cast<std::int32_t> (buttons.size());
    for (const auto& b : buttons)
    {
        if (b.untouched)
        {
            ++t.buttonsUntouched;
            continue;
        }
        switch (b.status)
        {
            case ButtonStatus::ok:
                ++t.buttonsOk;
                break;
            case ButtonStatus::chatter:
                ++t.buttonsChatter;
                break;
            case ButtonStatus::held:
                ++t.buttonsHeld;
                break;
            case ButtonStatus::pressed:
            default:
                ++t.buttonsPressed;
                break;
        }
    }
}
} // namespace

ResultTally tally (const TestRecord& record)
{
    ResultTally t;
    t.controls = static_cast<std::int32_t> (record.controls.size());
    for (const auto& c : record.controls)
    {
        // An untouched control's verdict is ignored. Counting it as not done as well keeps notDone
        // at least untouched, which incompleteNoteOf and summaryOf rely on when they subtract the
        // two.
        if (c.untouched)
        {
            ++t.untouched;
            ++t.notDone;
            continue;
        }
        countVerdict (t, c.verdict);
    }
    countButtons (t, record.buttons);
    return t;
}

// This tally has no untouched controls; the live test adds the layout's unheard ones afterwards
// through addUntouched.
ResultTally tally (const std::vector<Verdict>& verdicts, const std::vector<ButtonRecord>& buttons)
{
    ResultTally t;
    t.controls = static_cast<std::int32_t> (verdicts.size());
    for (const auto v : verdicts)
        countVerdict (t, v);
    countButtons (t, buttons);
    return t;
}

// Raises notDone and untouched by the same amount, so their difference, the heard but not fully
// tested controls, stays the same.
void addUntouched (ResultTally& t, std::int32_t controls, std::int32_t buttons)
{
    t.controls += controls;
    t.notDone += controls;
    t.untouched += controls;
    t.buttons += buttons;
    t.buttonsUntouched += buttons;
}

Outcome outcomeOf (const TestRecord& record)
{
    return outcomeOf (tally (record));
}

// The checks run in rank order: empty, then faults, then suspects, then incompleteness. A tally
// with no controls and no buttons is empty. Example: controls 3, untouched 1, smooth 2, notDone 1,
// no buttons. It is not empty because 3 differs from 1, nothing is dirty or suspect, and notDone
// is 1, so the result is partial.
Outcome outcomeOf (const ResultTally& t)
{
    // A test that heard nothing has tested nothing: it must not read as a pass.
    if (t.controls == t.untouched && t.buttons == t.buttonsUntouched)
        return Outcome::empty;
    if (t.dirty > 0 || t.buttonsChatter > 0)
        return Outcome::fault;
    if (t.suspect > 0)
        return Outcome::minor;
    // A control or button of the layout never heard is not tested: never a pass.
    if (t.notDone == 0 && t.buttonsUntouched == 0)
        return Outcome::ok;
    return Outcome::partial;
}

// Empty maps to neutral rather than notDone, because nothing heard gives nothing to judge.
Severity severityOf (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::ok:
            return Severity::good;
        case Outcome::minor:
            return Severity::minor;
        case Outcome::fault:
            return Severity::fault;
        case Outcome::partial:
            return Severity::notDone;
        case Outcome::empty:
        default:
            return Severity::neutral;
    }
}

// Partial shares "No faults found" with no claim of completeness; incompleteNoteOf supplies what
// was left out.
std::string headlineOf (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::empty:
            return "Nothing tested";
        case Outcome::fault:
            return "Faults found";
        case Outcome::minor:
            return "Minor faults found";
        case Outcome::partial:
            return "No faults found";
        case Outcome::ok:
        default:
            return "Everything tested works";
    }
}

std::string headlineOf (const TestRecord& record)
{
    return headlineOf (outcomeOf (record));
}

// Builds a comma-separated list with one part per nonzero count. Example: controls 24, untouched
// 7, notDone 7, buttonsUntouched 2 gives "17 of 24 controls tested, 2 buttons not tested";
// notFully is 0, so no not-fully part is added.
std::string incompleteNoteOf (const ResultTally& t)
{
    std::string out;
    const auto add = [&out] (const std::string& part)
    {
        if (! out.empty())
            out += ", ";
        out += part;
    };
    // Controls heard but not fully tested, since untouched controls are also counted in notDone.
    const auto notFully = t.notDone - t.untouched;
    if (t.untouched > 0)
        add (std::to_string (t.controls - t.untouched) + " of " + std::to_string (t.controls)
             + (t.controls == 1 ? " control tested" : " controls tested"));
    if (notFully > 0)
        add (std::to_string (notFully) + " of " + std::to_string (t.controls)
             + (t.controls == 1 ? " control not fully tested" : " controls not fully tested"));
    if (t.buttonsUntouched > 0)
        add (std::to_string (t.buttonsUntouched)
             + (t.buttonsUntouched == 1 ? " button not tested" : " buttons not tested"));
    if (t.buttonsHeld > 0)
        add (std::to_string (t.buttonsHeld) + (t.buttonsHeld == 1 ? " button still held" : " buttons still held"));
    if (t.buttonsPressed > 0)
        add (std::to_string (t.buttonsPressed)
             + (t.buttonsPressed == 1 ? " button never pressed" : " buttons never pressed"));
    return out;
}

// The headline and the note are both taken from the same tally, so they describe the same counts.
std::string headlineWithNoteOf (const ResultTally& t)
{
    const auto note = incompleteNoteOf (t);
    const auto headline = headlineOf (outcomeOf (t));
    return note.empty() ? headline : headline + separator + note;
}

std::string headlineWithNoteOf (const TestRecord& record)
{
    return headlineWithNoteOf (tally (record));
}

// An empty test gets a fixed sentence, and no counts are built for it.
std::string summaryOf (const TestRecord& record)
{
    const auto t = tally (record);
    if (outcomeOf (t) == Outcome::empty)
        return "No control, button, pad or key sent anything";

    std::string out;

    if (t.controls > 0)
    {
        out += std::to_string (t.controls) + (t.controls == 1 ? " knob or fader: " : " knobs and faders: ");
        std::string counts;
        auto add = [&counts] (std::int32_t n, const char* word)
        {
            if (n == 0)
                return;
            if (! counts.empty())
                counts += ", ";
            counts += std::to_string (n) + word;
        };
        // Zero counts are skipped, so smooth 3 and dirty 1 give "3 smooth, 1 dirty".
        add (t.smooth, " smooth");
        add (t.suspect, " suspect");
        add (t.dirty, " dirty");
        add (t.notDone - t.untouched, " not fully tested");
        add (t.untouched, " not tested");
        out += counts;
    }

    if (t.buttons > 0)
    {
        if (! out.empty())
            out += separator;
        out += std::to_string (t.buttons) + (t.buttons == 1 ? " button, pad or key: " : " buttons, pads and keys: ");
        // "all work" appears only when every button is ok, so a single untouched or held button
        // switches the line to the itemised list.
        if (t.buttonsOk == t.buttons)
            out += t.buttons == 1 ? "works" : "all work";
        else
        {
            // Every status the buttons' table shows is counted, so the line never hides one.
            std::string counts;
            const auto add = [&counts] (std::int32_t n, const std::string& words)
            {
                if (n == 0)
                    return;
                if (! counts.empty())
                    counts += ", ";
                counts += std::to_string (n) + words;
            };
            add (t.buttonsOk, t.buttonsOk == 1 ? " works" : " work");
            add (t.buttonsChatter, t.buttonsChatter == 1 ? " double-triggers" : " double-trigger");
            add (t.buttonsHeld, " still held");
            add (t.buttonsPressed, " " + buttonStatusWord (ButtonStatus::pressed));
            add (t.buttonsUntouched, " not tested");
            out += counts;
        }
    }

    return out;
}

std::string titleOf (const TestRecord& record)
{
    // A controller text of only whitespace falls through to the device names.
    const auto controller = trimmed (record.controller);
    if (! controller.empty())
        return controller;

    if (! record.devices.empty())
    {
        return joined (record.devices);
    }
    return "MIDI controller";
}

std::string dateTextOf (std::int64_t wallClockMs)
{
    static const char* const months[] = { "January", "February", "March", "April", "May", "June",
                                          "July", "August", "September", "October", "November", "December" };

    // A time of zero or less means now. Milliseconds are cut to whole seconds (90061 becomes 90)
    // and converted in the local time zone. A failed conversion, or a month outside 0 to 11, gives
    // an empty string instead of reading outside months.
    if (wallClockMs <= 0)
        wallClockMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch()).count();

    const auto seconds = static_cast<std::time_t> (wallClockMs / 1000);
    std::tm local{};
#ifdef _WIN32
    const bool converted = localtime_s (&local, &seconds) == 0;
#else
    const bool converted = localtime_r (&seconds, &local) != nullptr;
#endif
    if (! converted || local.tm_mon < 0 || local.tm_mon > 11)
        return {};

    char text[64];
    // tm_year counts from 1900. Hour and minute are zero-padded to two digits, the day is not.
    std::snprintf (text, sizeof (text), "%d %s %04d, %02d:%02d", local.tm_mday, months[local.tm_mon], local.tm_year + 1900,
                   local.tm_hour, local.tm_min);
    return text;
}

std::string dateTextOf (const TestRecord& record)
{
    return dateTextOf (record.started);
}

} // namespace kw
