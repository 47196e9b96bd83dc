/*
 * Converts a TestRecord to and from the program's JSON file form. Writing builds DynamicObjects
 * member by member, taking names from Names and walking the Field tables for runs written alike,
 * and thins traces and rounds times and values on the way. Reading uses toText, toInt32, toFloat
 * and their kin, which accept only matching JSON types and clamp numbers, so a missing or mistyped
 * member mostly becomes an empty text, 0 or false rather than an error. readTestFile ties this to
 * readJsonFileSafely, and jsonFileText gives the text form.
 */
#include "records/TestFile.h"

#include "records/SafeJson.h"
#include "records/Utf8Text.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kw
{

namespace
{
    // Member names, made once: Identifiers are pooled, and records are written often.
    struct Names
    {
        // The writer and the reader take every member name from here, so each name is spelled in
        // one place and both sides agree.
        const juce::Identifier app{ "app" }, format{ "format" }, id{ "id" }, started{ "started" },
            ended{ "ended" }, controller{ "controller" }, notes{ "notes" }, reportUrl{ "reportUrl" },
            testCode{ "testCode" }, beforeId{ "beforeId" }, demo{ "demo" }, version{ "version" }, devices{ "devices" },
            untested{ "untested" }, controls{ "controls" }, buttons{ "buttons" }, recording{ "recording" },
            saved{ "saved" }, bytes{ "bytes" }, crc32{ "crc32" }, layout{ "layout" };
        const juce::Identifier key{ "key" }, title{ "title" }, device{ "device" }, label{ "label" },
            kindText{ "kindText" }, finding{ "finding" }, channel{ "channel" }, encoder{ "encoder" },
            moved{ "moved" }, verdict{ "verdict" }, hasValue{ "hasValue" }, lastRaw{ "lastRaw" },
            lastNorm{ "lastNorm" }, visits{ "visits" }, dead{ "dead" }, span{ "span" },
            startValue{ "startValue" }, trace{ "trace" }, issues{ "issues" }, spikes{ "spikes" },
            jumps{ "jumps" }, backsteps{ "backsteps" }, flickers{ "flickers" }, holes{ "holes" },
            position{ "position" }, up{ "up" }, down{ "down" }, backward{ "backward" },
            ticks{ "ticks" }, recentTicks{ "recentTicks" }, untouched{ "untouched" },
            outsideLayout{ "outsideLayout" };
        const juce::Identifier number{ "number" }, note{ "note" }, presses{ "presses" },
            minVel{ "minVel" }, maxVel{ "maxVel" }, status{ "status" };
    };

    const Names& names()
    {
        static const Names n;
        return n;
    }

    // Runs of members written and read alike, each in the order it is written. The members
    // around them are written only for some controls, or converted on the way.
    template <typename Record, typename Value>
    struct Field
    {
        // Pointers to members on both sides: n.*name picks the identifier from Names, and
        // r.*member picks the field of the record. One table therefore drives both the writing
        // loop and the reading loop.
        const juce::Identifier Names::*name;
        Value Record::*member;
    };

    const Field<TestRecord, std::string> testTexts[] = {
        { &Names::controller, &TestRecord::controller },
        { &Names::notes, &TestRecord::notes },
        { &Names::reportUrl, &TestRecord::reportUrl },
        { &Names::testCode, &TestRecord::testCode },
        { &Names::beforeId, &TestRecord::beforeId },
    };

    const Field<ControlRecord, std::string> controlTexts[] = {
        { &Names::key, &ControlRecord::key },
        { &Names::title, &ControlRecord::title },
        { &Names::device, &ControlRecord::device },
        { &Names::label, &ControlRecord::label },
        { &Names::kindText, &ControlRecord::kindText },
        { &Names::finding, &ControlRecord::finding },
    };

    // Fault counts are written for every control, whether it is an encoder or not.
    const Field<ControlRecord, std::int32_t> faultCounts[] = {
        { &Names::spikes, &ControlRecord::spikes },
        { &Names::jumps, &ControlRecord::jumps },
        { &Names::backsteps, &ControlRecord::backsteps },
        { &Names::flickers, &ControlRecord::flickers },
        { &Names::holes, &ControlRecord::holes },
    };

    // These are written only for encoders, but the reader reads them for every control, where an
    // absent member gives 0.
    const Field<ControlRecord, std::int32_t> encoderCounts[] = {
        { &Names::up, &ControlRecord::up },
        { &Names::down, &ControlRecord::down },
        { &Names::backward, &ControlRecord::backward },
        { &Names::ticks, &ControlRecord::ticks },
    };

    const Field<ButtonRecord, std::int32_t> pressCounts[] = {
        { &Names::presses, &ButtonRecord::presses },
        { &Names::minVel, &ButtonRecord::minVel },
        { &Names::maxVel, &ButtonRecord::maxVel },
    };

    juce::var text (const std::string& s)
    {
        return fromUtf8 (s);
    }

    // A loaded test can carry any integer the reader clamped into range; it is written back
    // within what the reader accepts, so that the saved file can be read again.
    juce::var writableInteger (std::int64_t v)
    {
        // Example: a 19-digit value such as 5000000000000000000 is written as 999999999999999999,
        // the largest magnitude isSafeJson lets back in.
        return static_cast<juce::int64> (juce::jlimit (-maxJsonInteger, maxJsonInteger, v));
    }

    // A whole number is written as an integer when it fits one, so times read "-1234" rather
    // than "-1234.0"; anything else (huge or not a number) goes out as a double.
    juce::var wholeNumber (double d)
    {
        // Called with rounded times, so an in-range value loses nothing in the cast. -1234.0
        // becomes the int -1234, while 3e9 lies outside int and stays a double. NaN fails both
        // comparisons and also stays a double.
        if (d >= static_cast<double> (std::numeric_limits<int>::min())
            && d <= static_cast<double> (std::numeric_limits<int>::max()))
            return static_cast<int> (d);

        return d;
    }

    void appendPoints (juce::Array<juce::var>& out, const std::vector<TracePoint>& points)
    {
        // Points go out flat, time then value, two entries per point: {12.4, 0.456} becomes 12,
        // 0.46.
        out.ensureStorageAllocated (static_cast<int> (points.size() * 2));

        for (const auto& pt : points)
        {
            out.add (wholeNumber (roundStoredTime (pt.time)));
            out.add (roundStoredValue (pt.value));
        }
    }

    //==========================================================================================
    // Reading. The framework's own conversions cast doubles straight to integers (undefined for
    // values out of range) and parse strings with unchecked exponents, so numbers are taken
    // only from numeric members, and doubles are clamped first. Anything else is mistyped and
    // reads as 0.
    template <typename Int>
    Int toInteger (const juce::var& v)
    {
        // Examples for int32: the double 1e12 gives 2147483647, -1e12 gives the minimum, true
        // gives 1, and the string "5" gives 0.
        constexpr auto lowest = std::numeric_limits<Int>::min();
        constexpr auto highest = std::numeric_limits<Int>::max();

        if (v.isDouble())
        {
            const auto d = static_cast<double> (v);

            if (std::isnan (d))
                return 0;

            if (d <= static_cast<double> (lowest))
                return lowest;

            if (d >= static_cast<double> (highest))
                return highest;

            // Within range the cast truncates toward zero, so 2.9 reads as 2 and -2.9 as -2.
            return static_cast<Int> (d);
        }

        if (v.isInt() || v.isInt64() || v.isBool())
            return static_cast<Int> (juce::jlimit<juce::int64> (lowest, highest, static_cast<juce::int64> (v)));

        return 0;
    }

    std::int32_t toInt32 (const juce::var& v)
    {
        return toInteger<std::int32_t> (v);
    }
    std::int64_t toInt64 (const juce::var& v)
    {
        return toInteger<std::int64_t> (v);
    }

    float toFloat (const juce::var& v)
    {
        // A double beyond the float range, infinity included, is clamped to the largest finite
        // float of that sign rather than becoming infinity.
        if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
            return 0.0f;

        const auto d = static_cast<double> (v);

        if (std::isnan (d))
            return 0.0f;

        constexpr auto most = static_cast<double> (std::numeric_limits<float>::max());
        return static_cast<float> (juce::jlimit (-most, most, d));
    }

    // Strings by their text, plain numbers and flags by theirs; containers are mistyped.
    std::string toText (const juce::var& v)
    {
        // A number reads as its text, so a label stored as 7 comes back as "7". Arrays, objects
        // and void give an empty string.
        if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            return v.toString().toStdString();

        return {};
    }

    std::vector<std::string> toTextList (const juce::var& v)
    {
        std::vector<std::string> out;

        // A non-array gives an empty list. A mistyped item becomes an empty string and keeps its
        // place.
        if (const auto* arr = v.getArray())
            for (const auto& item : *arr)
                out.push_back (toText (item));

        return out;
    }

    std::vector<TracePoint> toPoints (const juce::var& v)
    {
        std::vector<TracePoint> out;

        if (const auto* arr = v.getArray())
        {
            out.reserve (static_cast<size_t> (arr->size() / 2));

            // Items are taken in pairs, and an odd last item has no partner and is dropped: [1, 2,
            // 3] gives one point.
            for (int i = 0; i + 1 < arr->size(); i += 2)
                out.push_back ({ toFloat (arr->getReference (i)), toFloat (arr->getReference (i + 1)) });
        }

        return out;
    }

    juce::var controlToJson (const ControlRecord& c)
    {
        const auto& n = names();
        auto* o = new juce::DynamicObject();
        // The var takes a reference to the new object at once, so the object lives as long as
        // result, while o stays usable for setting members.
        juce::var result (o);

        for (const auto& f : controlTexts)
            o->setProperty (n.*f.name, text (c.*f.member));
        o->setProperty (n.channel, c.channel);
        o->setProperty (n.encoder, c.encoder);
        o->setProperty (n.moved, c.moved);
        o->setProperty (n.verdict, text (verdictName (c.verdict)));
        o->setProperty (n.hasValue, c.hasValue);
        o->setProperty (n.lastRaw, c.lastRaw);
        o->setProperty (n.lastNorm, roundStoredValue (c.lastNorm));

        // Visits and dead keys are kept only for controls that moved; for the others the reader
        // finds neither member and skips both.
        if (c.moved)
        {
            juce::Array<juce::var> visits, dead;
            visits.ensureStorageAllocated (128);

            for (size_t v = 0; v < c.visits.size(); ++v)
            {
                visits.add (c.visits[v]);

                // dead is written as the list of flagged indices, not as flags. Flags at 3 and 70
                // give [3, 70].
                if (c.dead[v])
                    dead.add (static_cast<int> (v));
            }

            o->setProperty (n.visits, visits);
            o->setProperty (n.dead, dead);
        }

        // span is always written. The reader falls back to 20000 only when the member is absent.
        o->setProperty (n.span, static_cast<double> (c.span));

        if (c.hasStartValue)
            o->setProperty (n.startValue, static_cast<double> (c.startValue));

        juce::Array<juce::var> trace, issues;
        // Only the trace is thinned; issues are written whole.
        appendPoints (trace, thinTrace (c.trace));
        appendPoints (issues, c.issues);
        o->setProperty (n.trace, trace);
        o->setProperty (n.issues, issues);

        for (const auto& f : faultCounts)
            o->setProperty (n.*f.name, c.*f.member);

        if (c.encoder)
        {
            // position is the control's one 64-bit value, so it is clamped for writing like the
            // test's times.
            o->setProperty (n.position, writableInteger (c.position));
            for (const auto& f : encoderCounts)
                o->setProperty (n.*f.name, c.*f.member);

            juce::Array<juce::var> ticks;

            for (auto t : c.recentTicks)
                ticks.add (t);

            o->setProperty (n.recentTicks, ticks);
        }

        // Only tests held against a layout carry these, so other files stay as they were.
        if (c.untouched)
            o->setProperty (n.untouched, true);
        if (c.outsideLayout)
            o->setProperty (n.outsideLayout, true);

        return result;
    }

    juce::var buttonToJson (const ButtonRecord& b)
    {
        const auto& n = names();
        auto* o = new juce::DynamicObject();
        juce::var result (o);

        o->setProperty (n.device, text (b.device));
        o->setProperty (n.channel, b.channel);
        o->setProperty (n.number, b.number);
        o->setProperty (n.note, b.note);
        for (const auto& f : pressCounts)
            o->setProperty (n.*f.name, b.*f.member);
        o->setProperty (n.status, text (buttonStatusName (b.status)));
        if (b.untouched)
            o->setProperty (n.untouched, true);
        return result;
    }

    ControlRecord controlFromJson (const juce::var& v)
    {
        const auto& n = names();
        ControlRecord c;

        for (const auto& f : controlTexts)
            c.*f.member = toText (v[n.*f.name]);
        c.channel = toInt32 (v[n.channel]);
        c.encoder = static_cast<bool> (v[n.encoder]);
        c.moved = static_cast<bool> (v[n.moved]);
        c.verdict = verdictFromName (toText (v[n.verdict]));
        c.hasValue = static_cast<bool> (v[n.hasValue]);
        c.lastRaw = toInt32 (v[n.lastRaw]);
        c.lastNorm = toFloat (v[n.lastNorm]);

        // At most the first 128 visits are read, whatever the file holds. A shorter list leaves
        // the rest as the fresh record had them.
        if (const auto* visits = v[n.visits].getArray())
            for (int i = 0; i < juce::jmin (visits->size(), 128); ++i)
                c.visits[static_cast<size_t> (i)] = toInt32 (visits->getReference (i));

        if (const auto* dead = v[n.dead].getArray())
            for (const auto& item : *dead)
            {
                // Only numeric items within 0..127 count, so the string "3" and the index 200 are
                // both skipped. A double such as 3.7 marks index 3.
                if (! (item.isInt() || item.isInt64() || item.isDouble()))
                    continue;

                const auto value = toInt32 (item);

                if (value >= 0 && value <= 127)
                    c.dead[static_cast<size_t> (value)] = true;
            }

        const auto* object = v.getDynamicObject();
        // Presence decides, not type. An absent span reads as 20000, while a span that is present
        // but mistyped reads as 0 through toFloat.
        c.span = object != nullptr && object->hasProperty (n.span) ? toFloat (v[n.span]) : 20000.0f;
        // The presence of startValue is the flag itself, so a file written without it reads back
        // with hasStartValue false.
        c.hasStartValue = object != nullptr && object->hasProperty (n.startValue);
        c.startValue = c.hasStartValue ? toFloat (v[n.startValue]) : 0.0f;

        c.trace = toPoints (v[n.trace]);
        c.issues = toPoints (v[n.issues]);

        for (const auto& f : faultCounts)
            c.*f.member = toInt32 (v[n.*f.name]);

        c.position = toInt64 (v[n.position]);
        for (const auto& f : encoderCounts)
            c.*f.member = toInt32 (v[n.*f.name]);

        if (const auto* ticks = v[n.recentTicks].getArray())
            for (const auto& item : *ticks)
                c.recentTicks.push_back (toInt32 (item));

        c.untouched = static_cast<bool> (v[n.untouched]);
        c.outsideLayout = static_cast<bool> (v[n.outsideLayout]);
        return c;
    }

    ButtonRecord buttonFromJson (const juce::var& v)
    {
        const auto& n = names();
        ButtonRecord b;
        b.device = toText (v[n.device]);
        b.channel = toInt32 (v[n.channel]);
        b.number = toInt32 (v[n.number]);
        b.note = static_cast<bool> (v[n.note]);
        for (const auto& f : pressCounts)
            b.*f.member = toInt32 (v[n.*f.name]);
        b.status = buttonStatusFromName (toText (v[n.status]));
        b.untouched = static_cast<bool> (v[n.untouched]);
        return b;
    }
} // namespace

//==============================================================================================
std::vector<TracePoint> thinTrace (const std::vector<TracePoint>& trace)
{
    // A trace within the limit is returned as an unchanged copy.
    if (trace.size() <= static_cast<size_t> (maxWrittenTracePoints))
        return trace;

    // The time span is cut into equal buckets, and each run of points in one bucket keeps at most
    // two: its lowest and its highest value. For a trace in time order, that gives at most twice
    // buckets points.
    constexpr int buckets = maxWrittenTracePoints / 2;
    const float t0 = trace.front().time;
    // The span is at least 1, so when every time is equal each point lands in bucket 0 instead of
    // dividing by zero.
    const float d = std::max (trace.back().time - t0, 1.0f);

    auto bucketOf = [&] (const TracePoint& p)
    {
        const float position = (p.time - t0) / d * static_cast<float> (buckets);

        // Clamped before the cast: a float outside int range would be undefined to convert.
        if (! (position > 0.0f))
            return 0;

        // The last point gives exactly buckets and is pulled into the last bucket. NaN and
        // negative positions were sent to bucket 0 above.
        return static_cast<int> (std::min (position, static_cast<float> (buckets - 1)));
    };

    std::vector<TracePoint> out;
    out.reserve (static_cast<size_t> (maxWrittenTracePoints));

    for (size_t start = 0; start < trace.size();)
    {
        const int bucket = bucketOf (trace[start]);
        size_t lowest = start, highest = start, end = start + 1;

        // A run gathers points only while they stay next to each other. A later return to the same
        // bucket starts a new run.
        for (; end < trace.size() && bucketOf (trace[end]) == bucket; ++end)
        {
            // The comparisons are strict, so the earliest of equal values is kept.
            if (trace[end].value < trace[lowest].value)
                lowest = end;

            if (trace[end].value > trace[highest].value)
                highest = end;
        }

        // A flat run, or a single point, gives one point. Otherwise both extremes are kept in the
        // order they occurred, so the written line keeps its direction.
        if (lowest == highest)
        {
            out.push_back (trace[lowest]);
        }
        else if (trace[lowest].time < trace[highest].time)
        {
            out.push_back (trace[lowest]);
            out.push_back (trace[highest]);
        }
        else
        {
            out.push_back (trace[highest]);
            out.push_back (trace[lowest]);
        }

        start = end;
    }

    return out;
}

double roundStoredValue (float value)
{
    const float hundredths = value * 100.0f;
    // The product is rounded in float and the division done in double: -1.234 gives -123.4, then
    // -123, then -1.23.
    return static_cast<double> (std::round (hundredths)) / 100.0;
}

double roundStoredTime (float time)
{
    // Halfway times round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<double> (std::round (time));
}

juce::var testToJson (const TestRecord& r)
{
    const auto& n = names();
    auto* o = new juce::DynamicObject();
    juce::var result (o);

    // These are fixed marks for the file's kind and form; testFromJson does not read them back.
    o->setProperty (n.app, "Knobwright");
    o->setProperty (n.format, 1);
    // Readers ignore members they do not know, so older programs still read the file.
    if (! r.version.empty())
        o->setProperty (n.version, text (r.version));
    o->setProperty (n.id, text (r.id));
    o->setProperty (n.started, writableInteger (r.started));
    o->setProperty (n.ended, writableInteger (r.ended));
    for (const auto& f : testTexts)
        o->setProperty (n.*f.name, text (r.*f.member));
    o->setProperty (n.demo, r.demo);
    // Like version, layout is left out when empty, and the reader's toText turns the absent member
    // back into an empty string.
    if (! r.layout.empty())
        o->setProperty (n.layout, text (r.layout));

    juce::Array<juce::var> devices, untested, controls, buttons;

    for (const auto& d : r.devices)
        devices.add (text (d));

    for (const auto& u : r.untested)
        untested.add (text (u));

    for (const auto& c : r.controls)
        controls.add (controlToJson (c));

    for (const auto& b : r.buttons)
        buttons.add (buttonToJson (b));

    o->setProperty (n.devices, devices);
    o->setProperty (n.untested, untested);
    o->setProperty (n.controls, controls);
    o->setProperty (n.buttons, buttons);

    // An unknown state writes no stamp, and the reader then leaves the record's state at its
    // default. A notSaved state writes only saved: false.
    if (r.recording.state != RecordingStamp::State::unknown)
    {
        auto* stamp = new juce::DynamicObject();
        const bool saved = r.recording.state == RecordingStamp::State::saved;
        stamp->setProperty (n.saved, saved);
        if (saved)
        {
            stamp->setProperty (n.bytes, writableInteger (r.recording.bytes));
            // Written as int64 so that a checksum above 2147483647 stays positive. The reader
            // refuses anything outside 0..0xFFFFFFFF.
            stamp->setProperty (n.crc32, static_cast<juce::int64> (r.recording.crc32));
        }
        o->setProperty (n.recording, juce::var (stamp));
    }
    return result;
}

TestRecord testFromJson (const juce::var& v)
{
    const auto& n = names();
    TestRecord r;

    r.id = toText (v[n.id]);
    r.started = toInt64 (v[n.started]);
    r.ended = toInt64 (v[n.ended]);
    for (const auto& f : testTexts)
        r.*f.member = toText (v[n.*f.name]);
    r.devices = toTextList (v[n.devices]);
    r.untested = toTextList (v[n.untested]);

    if (const auto* controls = v[n.controls].getArray())
        for (const auto& c : *controls)
            r.controls.push_back (controlFromJson (c));

    if (const auto* buttons = v[n.buttons].getArray())
        for (const auto& b : *buttons)
            r.buttons.push_back (buttonFromJson (b));

    r.version = toText (v[n.version]);
    r.demo = static_cast<bool> (v[n.demo]);

    // A stamp that cannot be understood names no recording that could be trusted.
    const auto& stamp = v[n.recording];
    if (isJsonObject (stamp))
    {
        const auto bytes = toInt64 (stamp[n.bytes]);
        const auto crc = toInt64 (stamp[n.crc32]);
        // saved must be a real boolean true, so 1 or "true" reads as not saved. An absent bytes
        // member reads as 0 and still passes bytes >= 0.
        const bool saved = stamp[n.saved].isBool() && static_cast<bool> (stamp[n.saved]);
        r.recording.state = saved && bytes >= 0 && crc >= 0 && crc <= 0xFFFFFFFFll ? RecordingStamp::State::saved
                                                                                   : RecordingStamp::State::notSaved;
        if (r.recording.state == RecordingStamp::State::saved)
        {
            r.recording.bytes = bytes;
            r.recording.crc32 = static_cast<std::uint32_t> (crc);
        }
    }

    r.layout = toText (v[n.layout]);
    return r;
}

bool readTestFile (const juce::File& file, TestRecord& record)
{
    // The file is checked first, so a missing path returns false without a read. Any false return
    // leaves record as it was.
    if (! file.existsAsFile())
        return false;

    const auto value = readJsonFileSafely (file);

    // An array, or a file that was missing, empty or refused, is not read as a test.
    if (! isJsonObject (value))
        return false;

    record = testFromJson (value);
    return true;
}

juce::String jsonFileText (const juce::var& value)
{
    // false puts members on separate lines; 15 is the most decimal places a double is written
    // with.
    return juce::JSON::toString (value, false, 15);
}

} // namespace kw
