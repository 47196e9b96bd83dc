/*
 * Gives the records tests one toolkit: whole-file reading and writing through the JUCE file
 * classes, a generator of evenly spaced trace points, a TestRecord with every field set, and exact
 * comparisons of two records. expectSameRecord checks the test-level fields, then hands each
 * control and button at the same index to expectSameControl and expectSameButton, so both records
 * must list them in the same order. Floats are compared with plain equality, so any value that
 * changes on a save and load fails. Each control failure message carries that control's key.
 */
#pragma once

// Shared by the records tests: a temporary data folder, a sample test record and a field-by-
// field comparison of records that names the field that differs.

#include "analysis/RecordTypes.h"

#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace kw::testing
{

/** A fresh folder under the system's temporary folder, deleted with everything in it. */
using TempFolder = kw::test::TempFolder;

/** The whole content of whichever file the path names at the moment it is opened. */
inline std::string readText (const juce::File& f)
{
    // One open handle read until it ends: a length looked up by name could belong to another
    // file by then. Through the framework, which opens UTF-8 names on every system
    // (std::ifstream takes the narrow name in the ANSI code page on Windows).
    juce::FileInputStream in (f);
    std::string text;
    char buffer[16384];
    // openedOk stays true after the first read, so the loop ends only when read returns zero or
    // less; a file that cannot be opened reads as an empty string, the same as an empty file.
    while (in.openedOk())
    {
        const int n = in.read (buffer, static_cast<int> (sizeof (buffer)));
        if (n <= 0)
            break;
        text.append (buffer, static_cast<size_t> (n));
    }
    return text;
}

inline void writeText (const juce::File& f, const std::string& text)
{
    // Creating the parent first lets a test write to a path whose folders do not exist yet;
    // neither call's result is checked, so a failed write shows only when the test reads back.
    f.getParentDirectory().createDirectory();
    f.replaceWithData (text.data(), text.size());
}

// Times end at zero and count back by step while values rise by valueScale: n = 3, step 10, scale
// 2 gives (-20, 0), (-10, 2), (0, 4); n of zero or less gives an empty vector.
inline std::vector<TracePoint> ramp (int n, float step, float valueScale)
{
    std::vector<TracePoint> points;

    for (int i = 0; i < n; ++i)
        points.push_back ({ -static_cast<float> (n - 1 - i) * step, static_cast<float> (i) * valueScale });

    return points;
}

/** A test with a knob (holes, start value, trace, issues), an encoder, a waiting control and
    two buttons; values chosen so that rounding changes some of them. */
inline TestRecord sampleRecord()
{
    TestRecord r;
    r.id = "2025-03-12 14-05-33";
    r.started = 1741788333123;
    r.ended = 1741788393456;
    // Escaped non-ASCII bytes here, in the notes and in the device names, together with the quote,
    // tab, backslash and newline in the notes, check that text passes through escaping unchanged.
    r.controller = "Vornick Mixer X \xc3\xbc";
    r.notes = "Line one\nLine \"two\"\ttab \\ back \xf0\x9f\x8e\x9b knob";
    r.reportUrl = "https://example.org/r/abc";
    r.testCode = "K7Q-2MX";
    r.devices = { "Mixer X", "Pads \xe2\x86\x92 2" };
    r.untested = { "program change", "aftertouch" };
    r.beforeId = "2025-03-11 10-00-00";
    r.demo = true;

    ControlRecord knob;
    knob.key = "Mixer X|ch1|cc|7";
    knob.title = "CC 7";
    knob.device = "Mixer X";
    knob.label = "Volume";
    knob.kindText = "Knob or fader";
    knob.finding = "Dead spot: skips values in the same place";
    knob.channel = 1;
    knob.moved = true;
    knob.verdict = Verdict::dirty;
    knob.hasValue = true;
    knob.lastRaw = 100;
    knob.lastNorm = 63.496f;
    // Counts cycle 0 to 6, so neighbouring entries always differ and a shifted or cut-short array
    // does not compare equal.
    for (size_t v = 0; v < 128; ++v)
        knob.visits[v] = static_cast<std::int32_t> (v % 7);
    knob.dead[3] = knob.dead[64] = knob.dead[127] = true;
    knob.span = 20000.0f;
    knob.hasStartValue = true;
    // Many-digit values such as this and lastNorm are compared exactly by expectSameControl, so
    // any rounding on the way through fails the comparison.
    knob.startValue = 12.345678f;
    knob.trace = { { -19999.6f, 0.004f }, { -1000.5f, 63.125f }, { -0.4f, 127.0f } };
    knob.issues = { { -500.5f, 64.25f } };
    knob.spikes = 1;
    knob.jumps = 2;
    knob.backsteps = 3;
    knob.flickers = 4;
    knob.holes = 3;
    knob.hasBefore = true;
    knob.beforeHasVerdict = true;
    knob.beforeVerdict = Verdict::smooth;
    knob.beforeText = "was smooth";

    ControlRecord enc;
    enc.key = "Mixer X|ch2|cc|16";
    enc.title = "CC 16";
    enc.device = "Mixer X";
    enc.kindText = "Encoder, offset 64";
    enc.finding = "Every tick went the right way";
    enc.channel = 2;
    enc.encoder = true;
    enc.verdict = Verdict::smooth;
    enc.hasValue = true;
    enc.lastRaw = 65;
    enc.lastNorm = 65.0f;
    enc.span = 20000.0f;
    // A value of 5e9 and a position of -5e9 lie outside 32-bit range, so narrowing either field on
    // the way through would change it.
    enc.trace = { { -300.0f, -3.0f }, { -100.0f, 5000000000.0f } };
    enc.position = -5000000000LL;
    enc.up = 30;
    enc.down = 28;
    enc.backward = 0;
    enc.ticks = 58;
    enc.recentTicks = { 1, -1, 1, 1 };

    ControlRecord waiting;
    waiting.key = "Pads|ch10|bend|0";
    waiting.title = "Pitch bend";
    waiting.device = "Pads";
    waiting.kindText = "Waiting for movement";
    waiting.finding = "Sweep it slowly from end to end";
    waiting.channel = 10;
    waiting.span = 10000.0f;
    // Inconsistent on purpose: a control that is neither knob nor encoder does not store these.
    waiting.visits[5] = 9;
    waiting.dead[5] = true;
    waiting.position = 7;
    waiting.up = 1;
    waiting.ticks = 1;
    waiting.recentTicks = { 1 };

    // Controls are compared by position, so this order is the order a loaded record must keep.
    r.controls = { knob, enc, waiting };

    ButtonRecord pad;
    pad.device = "Pads";
    pad.channel = 10;
    pad.number = 36;
    pad.presses = 12;
    pad.minVel = 3;
    pad.maxVel = 127;
    pad.note = true;
    pad.status = ButtonStatus::chatter;

    // Only device, channel, number, presses and status are set, so minVel, maxVel and note are
    // compared at their defaults.
    ButtonRecord held;
    held.device = "Mixer X";
    held.channel = 1;
    held.number = 64;
    held.presses = 1;
    held.status = ButtonStatus::held;

    r.buttons = { pad, held };
    return r;
}

// ASSERT_EQ on the size returns only from this helper, so the caller's remaining checks still run;
// the index is needed because the points are read in pairs.
inline void expectSamePoints (const std::vector<TracePoint>& a, const std::vector<TracePoint>& b, const std::string& what)
{
    ASSERT_EQ (a.size(), b.size()) << what;

    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].time, b[i].time) << what << " time " << i;
        EXPECT_EQ (a[i].value, b[i].value) << what << " value " << i;
    }
}

inline void expectSameControl (const ControlRecord& a, const ControlRecord& b)
{
    // The key goes into every message so a failure names the control, since several controls share
    // the same field names.
    const auto& k = a.key;
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.title, b.title) << k;
    EXPECT_EQ (a.device, b.device) << k;
    EXPECT_EQ (a.label, b.label) << k;
    EXPECT_EQ (a.kindText, b.kindText) << k;
    EXPECT_EQ (a.finding, b.finding) << k;
    EXPECT_EQ (a.channel, b.channel) << k;
    EXPECT_EQ (a.encoder, b.encoder) << k;
    EXPECT_EQ (a.moved, b.moved) << k;
    EXPECT_EQ (a.verdict, b.verdict) << k;
    EXPECT_EQ (a.hasValue, b.hasValue) << k;
    EXPECT_EQ (a.lastRaw, b.lastRaw) << k;
    EXPECT_EQ (a.lastNorm, b.lastNorm) << k;
    EXPECT_EQ (a.visits, b.visits) << k;
    EXPECT_EQ (a.dead, b.dead) << k;
    EXPECT_EQ (a.span, b.span) << k;
    EXPECT_EQ (a.hasStartValue, b.hasStartValue) << k;
    EXPECT_EQ (a.startValue, b.startValue) << k;
    // The suffix tells a trace mismatch from an issues mismatch in the report.
    expectSamePoints (a.trace, b.trace, k + " trace");
    expectSamePoints (a.issues, b.issues, k + " issues");
    EXPECT_EQ (a.spikes, b.spikes) << k;
    EXPECT_EQ (a.jumps, b.jumps) << k;
    EXPECT_EQ (a.backsteps, b.backsteps) << k;
    EXPECT_EQ (a.flickers, b.flickers) << k;
    EXPECT_EQ (a.holes, b.holes) << k;
    EXPECT_EQ (a.position, b.position) << k;
    EXPECT_EQ (a.up, b.up) << k;
    EXPECT_EQ (a.down, b.down) << k;
    EXPECT_EQ (a.backward, b.backward) << k;
    EXPECT_EQ (a.ticks, b.ticks) << k;
    EXPECT_EQ (a.recentTicks, b.recentTicks) << k;
    EXPECT_EQ (a.hasBefore, b.hasBefore) << k;
    EXPECT_EQ (a.beforeHasVerdict, b.beforeHasVerdict) << k;
    EXPECT_EQ (a.beforeVerdict, b.beforeVerdict) << k;
    EXPECT_EQ (a.beforeText, b.beforeText) << k;
}

inline void expectSameButton (const ButtonRecord& a, const ButtonRecord& b)
{
    EXPECT_EQ (a.device, b.device);
    EXPECT_EQ (a.channel, b.channel);
    EXPECT_EQ (a.number, b.number);
    EXPECT_EQ (a.presses, b.presses);
    EXPECT_EQ (a.minVel, b.minVel);
    EXPECT_EQ (a.maxVel, b.maxVel);
    EXPECT_EQ (a.note, b.note);
    EXPECT_EQ (a.status, b.status);
}

inline void expectSameRecord (const TestRecord& a, const TestRecord& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.started, b.started);
    EXPECT_EQ (a.ended, b.ended);
    EXPECT_EQ (a.controller, b.controller);
    EXPECT_EQ (a.notes, b.notes);
    EXPECT_EQ (a.reportUrl, b.reportUrl);
    EXPECT_EQ (a.testCode, b.testCode);
    EXPECT_EQ (a.devices, b.devices);
    EXPECT_EQ (a.untested, b.untested);
    EXPECT_EQ (a.beforeId, b.beforeId);
    EXPECT_EQ (a.demo, b.demo);
    // The count is asserted first because the loop indexes b by a's positions; a mismatch stops
    // this comparison before it reads past b's end.
    ASSERT_EQ (a.controls.size(), b.controls.size());
    for (size_t i = 0; i < a.controls.size(); ++i)
        expectSameControl (a.controls[i], b.controls[i]);
    // Same reason as for the controls: b is indexed by a's positions.
    ASSERT_EQ (a.buttons.size(), b.buttons.size());
    for (size_t i = 0; i < a.buttons.size(); ++i)
        expectSameButton (a.buttons[i], b.buttons[i]);
}

} // namespace kw::testing
