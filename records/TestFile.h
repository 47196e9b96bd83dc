#pragma once

// The file form of a test ("test.json"): record to JSON and back, the thinning of long traces
// and the rounding of stored numbers. Pure functions; any thread.

#include "analysis/RecordTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kw
{

/** Longest trace written point for point; longer ones are thinned to at most this many. */
constexpr int maxWrittenTracePoints = 800;

/** Keeps the lowest and highest point of each of 400 time buckets once a trace has more than
    800 points; shorter traces come back unchanged. */
std::vector<TracePoint> thinTrace (const std::vector<TracePoint>& trace);

/** A value as stored: the nearest hundredth, halves away from zero, the product x 100 formed in
    single precision. */
double roundStoredValue (float value);
/** A time as stored: the nearest whole millisecond, halves away from zero. */
double roundStoredTime (float time);

/** The JSON object of test.json. */
juce::var testToJson (const TestRecord& record);

/** A record from a parsed test.json value. Never fails: missing or mistyped members read as
    their defaults, and numbers out of range are clamped rather than wrapped. */
TestRecord testFromJson (const juce::var& value);

/** Reads a saved test from a file (a regular file of checked JSON holding an object). False, with
    the record untouched, when the file is missing, refused or not an object. */
bool readTestFile (const juce::File& file, TestRecord& record);

/** The text every JSON file of the program is written as: the framework's multi-line layout,
    at most 15 decimal places, "\r\n" line ends. */
juce::String jsonFileText (const juce::var& value);

} // namespace kw
