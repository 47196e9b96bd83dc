#pragma once

// Grades and words for a whole test record: its tally, outcome, headline, one-line summary,
// title and date text. Pure functions of a TestRecord; any thread.

#include "analysis/RecordTypes.h"
#include "analysis/Severity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

enum class Outcome : std::int32_t
{
    ok = 0,
    partial = 1,
    minor = 2,
    fault = 3,
    empty = 4 // nothing was heard: never a pass
};

/** "ok", "partial", "minor", "fault", and "empty" for a test with nothing in it. */
std::string outcomeWord (Outcome outcome);

struct ResultTally
{
    std::int32_t controls = 0;
    std::int32_t smooth = 0, suspect = 0, dirty = 0;
    std::int32_t notDone = 0; // move it or keep going, untouched ones included
    std::int32_t untouched = 0; // controls of the layout that never sent anything
    std::int32_t buttons = 0;
    std::int32_t buttonsOk = 0;
    std::int32_t buttonsChatter = 0;
    std::int32_t buttonsHeld = 0; // still down when the test ended
    std::int32_t buttonsPressed = 0; // only released: no whole press heard
    std::int32_t buttonsUntouched = 0; // buttons of the layout never heard
};

ResultTally tally (const TestRecord& record);
/** The same tally from bare verdicts, for the live test, which has no records to hand. */
ResultTally tally (const std::vector<Verdict>& verdicts, const std::vector<ButtonRecord>& buttons);
/** Adds the layout's controls and buttons that the live test has not heard yet. */
void addUntouched (ResultTally& tally, std::int32_t controls, std::int32_t buttons);

/** empty: no control and no button heard; fault: a dirty control or a double-triggering
    button; minor: a suspect control; ok: every control fully tested and every button of the
    layout heard; partial otherwise. */
Outcome outcomeOf (const TestRecord& record);
Outcome outcomeOf (const ResultTally& tally);

Severity severityOf (Outcome outcome);

/** "Faults found", "Minor faults found", "No faults found", "Everything tested works", and
    "Nothing tested" for an empty test. */
std::string headlineOf (Outcome outcome);
std::string headlineOf (const TestRecord& record);

/** What the test left out, to stand beside the headline: e.g. "6 of 7 controls not fully
    tested, 1 button still held", or with a layout "17 of 24 controls tested, 2 buttons not
    tested"; empty when every control was fully tested and every button released. */
std::string incompleteNoteOf (const ResultTally& tally);

/** The headline, and after a middle dot what the test left out, when it left anything out. */
std::string headlineWithNoteOf (const ResultTally& tally);
std::string headlineWithNoteOf (const TestRecord& record);

/** e.g. "4 knobs and faders: 3 smooth, 1 dirty   ·   5 buttons, pads and keys: all work";
    "No control, button, pad or key sent anything" for an empty test. */
std::string summaryOf (const TestRecord& record);

/** The controller text, else the device names, else "MIDI controller". */
std::string titleOf (const TestRecord& record);

/** The start time in local time, e.g. "9 March 2025, 07:05" (now when started is 0 or less). */
std::string dateTextOf (const TestRecord& record);
std::string dateTextOf (std::int64_t wallClockMs);

} // namespace kw
