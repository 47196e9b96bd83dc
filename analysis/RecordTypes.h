#pragma once

// The plain values a test is frozen into. Standard C++ only: the analysis core fills them and
// every output, the history and the report site read them. Text is UTF-8.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

/** The grade of one control. */
enum class Verdict : std::int32_t
{
    moveIt = 0,
    keepGoing = 1,
    smooth = 2,
    suspect = 3,
    dirty = 4
};

/** The state of one button, pad or key. */
enum class ButtonStatus : std::int32_t
{
    ok = 0,
    chatter = 1,
    held = 2,
    pressed = 3
};

/** "move-it", "keep-going", ... as stored in test.json. */
std::string verdictName (Verdict v);
/** "MOVE IT", "KEEP GOING", ... as shown on badges, pictures and reports. */
std::string verdictWord (Verdict v);
/** Exact, case-sensitive; anything unknown reads as move it. */
Verdict verdictFromName (const std::string& name);

/** "ok", "chatter", "held", "pressed" as stored in test.json. */
std::string buttonStatusName (ButtonStatus s);
/** "works", "double-triggers", "still held", "never pressed". */
std::string buttonStatusWord (ButtonStatus s);
/** Exact, case-sensitive; anything unknown reads as pressed. */
ButtonStatus buttonStatusFromName (const std::string& name);

/** A point of a trace or fault log: time relative to the end of the window (0 or negative). */
struct TracePoint
{
    float time = 0.0f;
    float value = 0.0f;

    bool operator== (const TracePoint& o) const { return time == o.time && value == o.value; }
};

/** One control card's worth of results, copied out of the live analysis. */
struct ControlRecord
{
    std::string key;
    std::string title;
    std::string device;
    std::string label;
    std::string kindText;
    std::string finding;
    std::int32_t channel = 1;
    bool encoder = false;
    bool moved = false;
    Verdict verdict = Verdict::moveIt;
    bool hasValue = false;
    std::int32_t lastRaw = 0;
    float lastNorm = 0.0f;
    std::array<std::int32_t, 128> visits{};
    std::array<bool, 128> dead{};
    float span = 10000.0f;
    bool hasStartValue = false;
    float startValue = 0.0f;
    std::vector<TracePoint> trace;
    std::vector<TracePoint> issues;
    std::int32_t spikes = 0, jumps = 0, backsteps = 0, flickers = 0, holes = 0;
    std::int64_t position = 0;
    std::int32_t up = 0, down = 0, backward = 0, ticks = 0;
    std::vector<std::int32_t> recentTicks;

    // Against the controller's layout: a control of the layout that never sent anything (its
    // record stands in for the missing card), or one that sent but is not in the layout.
    bool untouched = false;
    bool outsideLayout = false;

    // Comparison with an earlier test; never written to a file.
    bool hasBefore = false;
    bool beforeHasVerdict = false;
    Verdict beforeVerdict = Verdict::moveIt;
    std::string beforeText;
};

/** One button, pad or key. */
struct ButtonRecord
{
    std::string device;
    std::int32_t channel = 1;
    std::int32_t number = 0;
    std::int32_t presses = 0;
    std::int32_t minVel = 0;
    std::int32_t maxVel = 0;
    bool note = false;
    ButtonStatus status = ButtonStatus::pressed;
    bool untouched = false; // a button of the layout that was never heard
};

/** The recording saved beside a test, as the test's file names it, so that a reader can tell
    whether the two were saved together. */
struct RecordingStamp
{
    enum class State
    {
        unknown, // the file names no recording (saved before recordings were named)
        saved, // recording.mid of bytes bytes with this CRC-32 belongs to it
        notSaved // the recording could not be saved with it: whatever is there is older
    };

    State state = State::unknown;
    std::int64_t bytes = 0;
    std::uint32_t crc32 = 0;
};

/** A whole test frozen into plain values. */
struct TestRecord
{
    std::string id;
    std::int64_t started = 0;
    std::int64_t ended = 0;
    std::string controller;
    std::string notes;
    std::string reportUrl;
    std::string testCode;
    std::vector<std::string> devices;
    std::vector<std::string> untested;
    std::vector<ControlRecord> controls;
    std::vector<ButtonRecord> buttons;
    std::string beforeId;
    bool demo = false;
    std::string version; // of the program that made the record; empty when unknown
    RecordingStamp recording; // set by the history when it saves or reads the test
    std::string layout; // the make and model whose layout the test was held against; empty when none
};

} // namespace kw
