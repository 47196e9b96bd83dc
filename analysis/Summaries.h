#pragma once

// Grades and words for a whole test record: its tally, outcome, headline, one-line summary,
// title and date text. Pure functions of a TestRecord; any thread.

#include "analysis/RecordTypes.h"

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
    fault = 3
};

/** "ok", "partial", "minor", "fault". */
std::string outcomeWord (Outcome outcome);

struct ResultTally
{
    std::int32_t controls = 0;
    std::int32_t smooth = 0, suspect = 0, dirty = 0;
    std::int32_t notDone = 0; // move it or keep going
    std::int32_t buttons = 0;
    std::int32_t buttonsOk = 0;
    std::int32_t buttonsChatter = 0;
};

ResultTally tally (const TestRecord& record);
/** The same tally from bare verdicts, for the live test, which has no records to hand. */
ResultTally tally (const std::vector<Verdict>& verdicts, const std::vector<ButtonRecord>& buttons);

/** fault: a dirty control or a double-triggering button; minor: a suspect control; ok: every
    control fully tested; partial otherwise. */
Outcome outcomeOf (const TestRecord& record);
Outcome outcomeOf (const ResultTally& tally);

/** "Faults found", "Minor faults found", "No faults found", "Everything tested works". */
std::string headlineOf (Outcome outcome);
std::string headlineOf (const TestRecord& record);

/** e.g. "4 knobs and faders: 3 smooth, 1 dirty   ·   5 buttons, pads and keys: all work". */
std::string summaryOf (const TestRecord& record);

/** The controller text, else the device names, else "MIDI controller". */
std::string titleOf (const TestRecord& record);

/** The start time in local time, e.g. "9 March 2025, 07:05" (now when started is 0 or less). */
std::string dateTextOf (const TestRecord& record);
std::string dateTextOf (std::int64_t wallClockMs);

} // namespace kw
