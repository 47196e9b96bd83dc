/*
 * Checks the JSON file form of a TestRecord: testToJson builds the JSON value, jsonFileText turns
 * it into file text, and parseJsonSafely followed by testFromJson reads it back. The tests pin
 * down the round trip, which members each kind of control gets, the CRLF layout and member order
 * of the text, and the rounding of stored numbers. They also cover the thinning of long traces to
 * at most 800 points and how reading fills in missing, mistyped or huge values. throughText and
 * fromText give every test the same reading path, so a record read back has passed through text
 * and not just through a JSON value.
 */
#include "RecordsTestSupport.h"

#include "records/SafeJson.h"
#include "records/TestFile.h"

#include <cmath>
#include <functional>

using namespace kw;
using namespace kw::testing;

namespace
{
// Runs the whole write and read path, so rounding, trace thinning and omitted members show up in
// the returned record, since these happen only when writing. A parse that is not an object fails
// the test but still goes on to testFromJson.
TestRecord throughText (const TestRecord& r)
{
    const auto text = jsonFileText (testToJson (r));
    const auto parsed = parseJsonSafely (text);
    EXPECT_TRUE (isJsonObject (parsed));
    return testFromJson (parsed);
}

// Reads hand-written JSON. The text is streamed into the failure message, so a case that does not
// parse shows its input.
TestRecord fromText (const std::string& json)
{
    const auto parsed = parseJsonSafely (juce::String::fromUTF8 (json.c_str()));
    EXPECT_TRUE (isJsonObject (parsed)) << json;
    return testFromJson (parsed);
}

// All n points share one value and run one millisecond apart, ending just before zero: n = 3 gives
// times -3, -2 and -1.
std::vector<TracePoint> constantTrace (int n, float value)
{
    std::vector<TracePoint> t;
    for (int i = 0; i < n; ++i)
        t.push_back ({ static_cast<float> (i - n), value });
    return t;
}
} // namespace

TEST (TestFile, RoundTripKeepsTheRecordExceptRoundingClearedComparisonAndOmittedMembers)
{
    const auto original = sampleRecord();
    // Starts from the original and applies only the changes the file makes, so any other
    // difference fails the comparison.
    auto expected = original;

    // Control 0 is the knob kind, as the next test shows. Its numbers come back rounded, values to
    // two decimals and times to whole milliseconds. The members describing the earlier state are
    // not kept by the file, so they read back as false, Verdict::moveIt and empty text.
    auto& knob = expected.controls[0];
    knob.lastNorm = 63.5f;
    knob.trace = { { -20000.0f, 0.0f }, { -1001.0f, 63.13f }, { 0.0f, 127.0f } };
    knob.issues = { { -501.0f, 64.25f } };
    knob.hasBefore = knob.beforeHasVerdict = false;
    knob.beforeVerdict = Verdict::moveIt;
    knob.beforeText.clear();

    // Control 2 gets neither knob nor encoder members in the file, so every one of them reads back
    // as zero or empty.
    auto& waiting = expected.controls[2];
    waiting.visits = {};
    waiting.dead = {};
    waiting.position = 0;
    waiting.up = waiting.ticks = 0;
    waiting.recentTicks.clear();

    // Comparing against the adjusted copy, not the original, allows exactly these losses and no
    // others.
    expectSameRecord (throughText (original), expected);

    // A second pass changes nothing more.
    expectSameRecord (throughText (throughText (original)), expected);
}

TEST (TestFile, MembersAreWrittenOnlyForTheirKindOfControl)
{
    const auto json = testToJson (sampleRecord());
    const auto* controls = json["controls"].getArray();
    ASSERT_NE (controls, nullptr);
    ASSERT_EQ (controls->size(), 3);

    // One row per control of sampleRecord, saying which member groups its object must have.
    struct Case
    {
        int index;
        bool knobMembers, encoderMembers, startValue;
    };
    // Index 0 is written as a knob with a start value, index 1 as an encoder, and index 2 with
    // neither group.
    const Case cases[] = { { 0, true, false, true }, { 1, false, true, false }, { 2, false, false, false } };
    const char* knobOnly[] = { "visits", "dead" };
    const char* encoderOnly[] = { "position", "up", "down", "backward", "ticks", "recentTicks" };
    const char* always[] = { "key", "title", "device", "label", "kindText", "finding", "channel", "encoder", "moved", "verdict", "hasValue", "lastRaw", "lastNorm", "span", "trace", "issues", "spikes", "jumps", "backsteps", "flickers", "holes" };

    for (const auto& c : cases)
    {
        // getDynamicObject gives null for an element that is not an object, and ASSERT_NE turns
        // that into a failure instead of a crash.
        const auto* o = controls->getReference (c.index).getDynamicObject();
        ASSERT_NE (o, nullptr);

        for (auto* name : knobOnly)
            EXPECT_EQ (o->hasProperty (name), c.knobMembers) << c.index << " " << name;
        for (auto* name : encoderOnly)
            EXPECT_EQ (o->hasProperty (name), c.encoderMembers) << c.index << " " << name;
        for (auto* name : always)
            EXPECT_TRUE (o->hasProperty (name)) << c.index << " " << name;
        EXPECT_EQ (o->hasProperty ("startValue"), c.startValue) << c.index;
    }

    const auto& knob = controls->getReference (0);
    // visits is written as a full array of 128 counts. dead is written as the list of indexes that
    // are set, not as 128 flags.
    EXPECT_EQ (knob["visits"].getArray()->size(), 128);
    EXPECT_EQ (juce::JSON::toString (knob["dead"], true), "[3, 64, 127]");
    // Verdicts and button statuses are stored as lower-case words, not as enum numbers.
    EXPECT_EQ (knob["verdict"].toString(), "dirty");
    EXPECT_EQ (json["buttons"][0]["status"].toString(), "chatter");
}

TEST (TestFile, TextIsMultiLineCrLfWithoutByteOrderMarkAndMembersInOrder)
{
    const auto text = jsonFileText (testToJson (sampleRecord()));
    const auto bytes = text.toStdString();

    ASSERT_FALSE (bytes.empty());
    EXPECT_EQ (bytes.front(), '{');
    // At least one CRLF must exist, so a single-line text cannot pass the loop below trivially.
    EXPECT_NE (bytes.find ("\r\n"), std::string::npos);

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Every line feed must follow a carriage return. A line feed at position 0 fails too,
        // because i > 0 is checked first.
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    // Each member is searched from where the previous one was found. A member written earlier than
    // its place in this list is therefore not found, and the test fails.
    const char* topOrder[] = { "\"app\": \"Knobwright\"", "\"format\": 1", "\"id\"", "\"started\": 1741788333123", "\"ended\"", "\"controller\"", "\"notes\"", "\"reportUrl\"", "\"testCode\"", "\"beforeId\"", "\"demo\": true", "\"devices\"", "\"untested\"", "\"controls\"", "\"buttons\"" };
    size_t at = 0;
    for (auto* member : topOrder)
    {
        const auto found = bytes.find (member, at);
        ASSERT_NE (found, std::string::npos) << member;
        at = found;
    }

    const char* buttonOrder[] = { "\"device\": \"Pads\"", "\"channel\": 10", "\"number\": 36", "\"note\": true", "\"presses\": 12", "\"minVel\": 3", "\"maxVel\": 127", "\"status\": \"chatter\"" };
    // Button members are searched only after the "buttons" key. Same-named members of earlier
    // controls, such as "device" or "channel", cannot satisfy the search.
    at = bytes.find ("\"buttons\"");
    for (auto* member : buttonOrder)
    {
        const auto found = bytes.find (member, at);
        ASSERT_NE (found, std::string::npos) << member;
        at = found;
    }
}

TEST (TestFile, StoredNumbersAreRoundedHalvesAwayFromZero)
{
    struct ValueCase
    {
        float value;
        double stored;
        const char* text;
    };
    // Values round to two decimals with halves away from zero: 63.125f stores 63.13 and -0.005f
    // stores -0.01. Each float is taken as the decimal it was written as: 0.005f lies slightly
    // below 0.005 in binary, yet must store 0.01, while 0.004f stores 0.0.
    const ValueCase values[] = { { 63.496f, 63.5, "63.5" }, { 0.005f, 0.01, "0.01" }, { -0.005f, -0.01, "-0.01" }, { 127.0f, 127.0, "127.0" }, { -2.344f, -2.34, "-2.34" }, { 0.004f, 0.0, "0.0" }, { 63.125f, 63.13, "63.13" } };

    for (const auto& c : values)
    {
        EXPECT_EQ (roundStoredValue (c.value), c.stored) << c.value;
        // The JSON text of a whole number keeps ".0", as in "127.0".
        EXPECT_EQ (juce::JSON::toString (roundStoredValue (c.value)), c.text) << c.value;
    }

    struct TimeCase
    {
        float time;
        double stored;
    };
    // Times round to whole milliseconds with halves away from zero: -0.5 gives -1 and 2.5 gives 3,
    // while -1234.4 gives -1234.
    const TimeCase times[] = { { -0.5f, -1.0 }, { -1234.5f, -1235.0 }, { -1234.4f, -1234.0 }, { 2.5f, 3.0 }, { -19999.6f, -20000.0 } };

    for (const auto& c : times)
        EXPECT_EQ (roundStoredTime (c.time), c.stored) << c.time;

    // The same rounding must hold inside a written file.
    ControlRecord c;
    c.lastNorm = 63.496f;
    c.trace = { { -1000.5f, 0.005f } };
    TestRecord r;
    r.controls = { c };
    const auto text = jsonFileText (testToJson (r));
    EXPECT_TRUE (text.contains ("\"lastNorm\": 63.5,")) << text;
    // The time -1000.5 is written as -1001 with no ".0", so times go out as integers. The trace is
    // one flat array of time, value, time, value.
    EXPECT_TRUE (text.contains ("-1001,")) << text;
    // The value 0.005 is the last element of the trace array, so its line ends with CRLF instead
    // of a comma.
    EXPECT_TRUE (text.contains ("0.01\r\n")) << text;
}

TEST (TestFile, ThinningKeepsUpTo800PointsAndTheExtremesOfEachBucket)
{
    // 800 points are written point for point.
    const auto t800 = ramp (800, 10.0f, 0.1f);
    expectSamePoints (thinTrace (t800), t800, "800");

    // 801 points: at most 800 remain, all of them original points in time order, and on a
    // rising ramp the first and the last point (lowest of the first bucket, highest of the
    // last) are always among them.
    const auto t801 = ramp (801, 25.0f, 0.15f);
    const auto thinned801 = thinTrace (t801);
    ASSERT_LE (thinned801.size(), 800u);
    // With 400 buckets giving one or two points each, the 801-point ramp keeps between 400 and 800
    // points.
    ASSERT_GE (thinned801.size(), 400u);
    EXPECT_EQ (thinned801.front().time, t801.front().time);
    EXPECT_EQ (thinned801.back().time, t801.back().time);
    size_t at = 0;
    for (const auto& p : thinned801)
    {
        // The scan only moves forward through the original. Each thinned point must therefore be
        // an original point that comes no earlier than the one before it.
        while (at < t801.size() && ! (t801[at] == p))
            ++at;
        ASSERT_LT (at, t801.size()) << "not an original point, or out of order";
    }

    // 1025 points over 1024 ms, where the bucket arithmetic is exact: point o falls in bucket
    // min(o x 25 / 64, 399). On a rising ramp each bucket keeps its first and last point.
    std::vector<TracePoint> exact;
    // Offset o runs from 0 to 1024 and the times end at 0, so o × 400 / 1024 equals o × 25 / 64
    // exactly. Bucket 0 holds o = 0, 1 and 2 (0, 25 and 50 are below 64) and keeps o = 0 and o =
    // 2. The last bucket holds o = 1022 to 1024, because 1024 × 25 / 64 = 400 is clamped to 399.
    for (int o = 0; o <= 1024; ++o)
        exact.push_back ({ static_cast<float> (o - 1024), static_cast<float> (o) / 8.0f });

    std::vector<TracePoint> expected;
    for (int bucket = 0; bucket < 400; ++bucket)
    {
        // For each bucket, finds the first and last offset that fall in it. On a rising ramp these
        // are its lowest and highest points.
        int first = -1, last = -1;
        for (int o = 0; o <= 1024; ++o)
            if (std::min (o * 25 / 64, 399) == bucket)
            {
                if (first < 0)
                    first = o;
                last = o;
            }
        ASSERT_GE (first, 0);
        expected.push_back (exact[static_cast<size_t> (first)]);
        // A bucket with one point contributes it once, not twice.
        if (last != first)
            expected.push_back (exact[static_cast<size_t> (last)]);
    }
    expectSamePoints (thinTrace (exact), expected, "rising");

    // Falling: the highest point of each bucket is its first, so each pair stays in time order.
    auto falling = exact;
    for (auto& p : falling)
        p.value = -p.value;
    auto expectedFalling = expected;
    for (auto& p : expectedFalling)
        p.value = -p.value;
    // The result must equal the rising one with its values negated. This rules out writing the
    // lowest point before the highest regardless of time.
    expectSamePoints (thinTrace (falling), expectedFalling, "falling");
}

TEST (TestFile, ThinningTiesAndFlatTraces)
{
    // Bucket 0 holds two points at the same time, the lowest first in the list: the highest is
    // written first.
    std::vector<TracePoint> tie{ { -900.0f, 10.0f }, { -900.0f, 50.0f } };
    // The other 899 points sit at 20, between 10 and 50, so bucket 0's lowest and highest remain
    // the two points at -900.
    for (int i = 1; i < 900; ++i)
        tie.push_back ({ static_cast<float> (i - 900), 20.0f });
    // The trace has 901 points, so thinning applies.
    ASSERT_GT (tie.size(), 800u);

    const auto thinnedTie = thinTrace (tie);
    ASSERT_GE (thinnedTie.size(), 2u);
    EXPECT_EQ (thinnedTie[0].value, 50.0f);
    EXPECT_EQ (thinnedTie[1].value, 10.0f);
    EXPECT_LE (thinnedTie.size(), 800u);

    // Equal lowest or highest values: the first of them is kept.
    std::vector<TracePoint> firstOfEqual;
    // Even i hold 1 and odd i hold 9. Over 1599 ms, bucket 0 holds i = 0 to 3, since 4 × 400 /
    // 1599 is just over 1. Keeping the first of each value gives times 0 and 1, and two points
    // from each of the 400 buckets.
    for (int i = 0; i < 1600; ++i)
        firstOfEqual.push_back ({ static_cast<float> (i), (i % 4 == 1 || i % 4 == 3) ? 9.0f : 1.0f });
    const auto thinnedEqual = thinTrace (firstOfEqual);
    ASSERT_EQ (thinnedEqual.size(), 800u);
    EXPECT_EQ (thinnedEqual[0].time, 0.0f);
    EXPECT_EQ (thinnedEqual[1].time, 1.0f);

    // All values the same: the first point of each bucket, once.
    const auto flat = constantTrace (2000, 64.0f);
    const auto thinnedFlat = thinTrace (flat);
    ASSERT_EQ (thinnedFlat.size(), 400u);
    EXPECT_EQ (thinnedFlat[0].time, flat[0].time);
    EXPECT_EQ (thinnedFlat[1].time, flat[5].time);

    // A trace that spans no time at all lands in one bucket: its lowest and highest point.
    std::vector<TracePoint> instant;
    // Values cycle from 0 to 99. As in the tie case above, the highest (99) comes out before the
    // lowest (0).
    for (int i = 0; i < 1000; ++i)
        instant.push_back ({ -5.0f, static_cast<float> (i % 100) });
    const auto thinnedInstant = thinTrace (instant);
    ASSERT_EQ (thinnedInstant.size(), 2u);
    EXPECT_EQ (thinnedInstant[0].value, 99.0f);
    EXPECT_EQ (thinnedInstant[1].value, 0.0f);
}

TEST (TestFile, WrittenTracesAreThinnedButIssuesAreNot)
{
    ControlRecord c;
    c.moved = true;
    c.trace = constantTrace (2000, 10.0f);
    c.issues = constantTrace (900, 20.0f);
    TestRecord r;
    r.controls = { c };

    const auto back = throughText (r);
    ASSERT_EQ (back.controls.size(), 1u);
    // 2000 equal points thin to 400, one per bucket, as in the flat trace above.
    EXPECT_EQ (back.controls[0].trace.size(), 400u);
    // Issues go out point for point, even past 800.
    EXPECT_EQ (back.controls[0].issues.size(), 900u);
}

TEST (TestFile, ReadingFillsMissingOrMistypedMembersWithDefaults)
{
    struct Case
    {
        const char* name;
        const char* json;
        // Receives the record read from json and checks it.
        std::function<void (const TestRecord&)> check;
    };

    const Case cases[] = {
        { "no members", "{}", [] (const TestRecord& r)
          {
              EXPECT_TRUE (r.id.empty() && r.controls.empty() && r.buttons.empty() && r.devices.empty());
              EXPECT_EQ (r.started, 0);
              EXPECT_FALSE (r.demo);
          } },
        { "span missing reads as 20000", R"({"controls":[{"key":"a"}]})", [] (const TestRecord& r)
          {
              ASSERT_EQ (r.controls.size(), 1u);
              // A missing span reads as 20000, while other missing numbers, such as channel, read
              // as 0.
              EXPECT_EQ (r.controls[0].span, 20000.0f);
              EXPECT_EQ (r.controls[0].channel, 0);
              EXPECT_FALSE (r.controls[0].hasStartValue);
          } },
        { "span 10000 is kept", R"({"controls":[{"span":10000,"startValue":0}]})", [] (const TestRecord& r)
          {
              // A startValue of 0 still sets hasStartValue, so the flag goes by the member being
              // present, not by its value.
              EXPECT_EQ (r.controls[0].span, 10000.0f);
              EXPECT_TRUE (r.controls[0].hasStartValue);
          } },
        { "odd trace reads in pairs", R"({"controls":[{"trace":[-3,1.5,-2,2.5,-1]}]})", [] (const TestRecord& r)
          {
              // The trailing -1 has no value to pair with and is dropped.
              expectSamePoints (r.controls[0].trace, { { -3.0f, 1.5f }, { -2.0f, 2.5f } }, "trace");
          } },
        { "dead out of range", R"({"controls":[{"dead":[-1,128,300,5,"7"]}]})", [] (const TestRecord& r)
          {
              // Only integer indexes from 0 to 127 mark a dead value. -1, 128 and 300 are out of
              // range and "7" is a string, which leaves only 5.
              std::array<bool, 128> dead{};
              dead[5] = true;
              EXPECT_EQ (r.controls[0].dead, dead);
          } },
        { "visits beyond 128 ignored", R"({"controls":[{"visits":[1,2,3]}]})", [] (const TestRecord& r)
          {
              // Counts are taken by position, and entries the file does not give stay 0.
              EXPECT_EQ (r.controls[0].visits[2], 3);
              EXPECT_EQ (r.controls[0].visits[3], 0);
          } },
        { "upper-case verdict", R"({"controls":[{"verdict":"SMOOTH"},{"verdict":"suspect"}]})", [] (const TestRecord& r)
          {
              // Verdict words match case-sensitively: "SMOOTH" is not recognised and falls back to
              // Verdict::moveIt.
              EXPECT_EQ (r.controls[0].verdict, Verdict::moveIt);
              EXPECT_EQ (r.controls[1].verdict, Verdict::suspect);
          } },
        { "button status", R"({"buttons":[{"number":3},{"status":"ok","note":true}]})", [] (const TestRecord& r)
          {
              ASSERT_EQ (r.buttons.size(), 2u);
              // A button with no status reads as ButtonStatus::pressed, with note false and
              // channel 0.
              EXPECT_EQ (r.buttons[0].status, ButtonStatus::pressed);
              EXPECT_FALSE (r.buttons[0].note);
              EXPECT_EQ (r.buttons[0].channel, 0);
              EXPECT_EQ (r.buttons[1].status, ButtonStatus::ok);
              EXPECT_TRUE (r.buttons[1].note);
          } },
        { "mistyped members", R"({"id":{"a":1},"devices":"Mixer","controls":{"a":1},"buttons":7,"started":"123","notes":[1],"untested":[1,"x"]})", [] (const TestRecord& r)
          {
              // Each member of the wrong type is read as its default, and the members that follow
              // it are still read normally.
              EXPECT_TRUE (r.id.empty());
              EXPECT_TRUE (r.devices.empty());
              EXPECT_TRUE (r.controls.empty());
              EXPECT_TRUE (r.buttons.empty());
              EXPECT_EQ (r.started, 0);
              EXPECT_TRUE (r.notes.empty());
              // Numbers in untested become their text, and the whole list is kept.
              EXPECT_EQ (r.untested, (std::vector<std::string>{ "1", "x" }));
          } },
        { "controls that are not objects", R"({"controls":[7,null,"x"]})", [] (const TestRecord& r)
          {
              // Elements that are not objects still yield one default control each, so the count
              // matches the array.
              ASSERT_EQ (r.controls.size(), 3u);
              EXPECT_EQ (r.controls[0].span, 20000.0f);
              EXPECT_TRUE (r.controls[2].key.empty());
          } },
        { "huge numbers are clamped", R"({"started":1e300,"ended":-1e300,"controls":[{"lastRaw":1e20,"channel":-123456789012345678,"lastNorm":1e300,"span":-1e400,"position":1e19,"trace":[1e300,-1e300]}]})", [] (const TestRecord& r)
          {
              // Numbers past their type's range are clamped to its limits. -1e400 lies beyond even
              // a double, yet span still ends as the lowest finite float.
              EXPECT_EQ (r.started, std::numeric_limits<std::int64_t>::max());
              EXPECT_EQ (r.ended, std::numeric_limits<std::int64_t>::min());
              const auto& c = r.controls[0];
              EXPECT_EQ (c.lastRaw, std::numeric_limits<std::int32_t>::max());
              EXPECT_EQ (c.channel, std::numeric_limits<std::int32_t>::min());
              EXPECT_EQ (c.lastNorm, std::numeric_limits<float>::max());
              EXPECT_EQ (c.span, -std::numeric_limits<float>::max());
              EXPECT_EQ (c.position, std::numeric_limits<std::int64_t>::max());
              // Trace numbers past the float range come back finite.
              EXPECT_TRUE (std::isfinite (c.trace[0].time) && std::isfinite (c.trace[0].value));
          } },
        { "extra members and order do not matter", R"({"buttons":[],"zzz":1,"id":"x","app":"Other","format":99})", [] (const TestRecord& r)
          {
              // Unknown members, a different member order and other app or format values do not
              // stop id from being read.
              EXPECT_EQ (r.id, "x");
          } },
    };

    for (const auto& c : cases)
    {
        // Names each case in failure messages, since the checks run inside the lambdas.
        SCOPED_TRACE (c.name);
        c.check (fromText (c.json));
    }
}

TEST (TestFile, EveryNumberWrittenCanBeReadBack)
{
    // Records as a loaded test can hold them: the reader clamps out-of-range numbers to the
    // limits of their types, and saving must not turn those into a file it then refuses.
    struct Case
    {
        const char* name;
        std::function<void (TestRecord&)> set;
        // The values started and the first control's position must have after one save and one
        // read.
        std::int64_t expectedStarted, expectedPosition;
    };

    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();

    const Case cases[] = {
        { "int64 limits", [] (TestRecord& r)
          {
              // The int64 limits are written as plus or minus maxJsonInteger, so they read back at
              // that magnitude.
              r.started = big;
              r.ended = small;
              r.controls[0].position = small;
          },
          maxJsonInteger, -maxJsonInteger },
        { "just inside", [] (TestRecord& r)
          {
              // At maxJsonInteger exactly, nothing changes.
              r.started = maxJsonInteger;
              r.controls[0].position = -maxJsonInteger;
          },
          maxJsonInteger, -maxJsonInteger },
        { "float limits", [] (TestRecord& r)
          {
              // Float limits must save and read back within the check. Position and started are
              // set to plain values so their expected numbers are exact.
              r.controls[0].lastNorm = std::numeric_limits<float>::max();
              r.controls[0].span = -std::numeric_limits<float>::max();
              r.controls[0].trace = { { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() } };
              r.controls[0].position = 12;
              r.started = 0;
          },
          0, 12 },
        { "read back from a hostile file", [] (TestRecord& r)
          {
              // Reading clamps 1e300 to the int64 maximum, and saving then brings it down to
              // maxJsonInteger. Position 1e19 on an encoder goes the same way.
              r = fromText (R"({"started":1e300,"ended":-1e300,"controls":[{"encoder":true,"position":1e19}]})");
          },
          maxJsonInteger, maxJsonInteger },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = sampleRecord();
        // As in the hostile row, the encoder flag keeps position among the written members, so
        // position survives the round trip.
        record.controls[0].encoder = true;
        c.set (record);

        const auto text = jsonFileText (testToJson (record)).toStdString();
        // The first 300 characters are shown, which is usually enough to locate the number that
        // broke the check.
        ASSERT_TRUE (isSafeJson (text.data(), text.size())) << text.substr (0, 300);

        const auto again = fromText (text);
        EXPECT_EQ (again.started, c.expectedStarted);
        ASSERT_FALSE (again.controls.empty());
        EXPECT_EQ (again.controls[0].position, c.expectedPosition);

        // From then on saving and reading change nothing (a value that is not a number is
        // written as null and reads as 0, so only the first round may differ).
        const auto second = jsonFileText (testToJson (again)).toStdString();
        EXPECT_EQ (jsonFileText (testToJson (fromText (second))).toStdString(), second);
    }
}
