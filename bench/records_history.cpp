// Costs of the test file and the history: writing a large test, and listing the newest 300
// of 1000 saved tests (what the History panel asks for).

#include "analysis/ButtonList.h"
#include "analysis/TestSession.h"
#include "records/HistoryStore.h"
#include "records/SafeFile.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace kw;

// A knob swept back and forth for the whole 20 s window, one reading every 5 ms.
ControlRecord sweptKnob (int index, int points)
{
    ControlRecord c;
    c.key = "Mixer X|ch1|cc|" + std::to_string (index);
    c.title = "CC " + std::to_string (index);
    c.device = "Mixer X";
    c.label = "Knob " + std::to_string (index);
    c.kindText = "Knob or fader";
    c.finding = "Smooth from end to end";
    c.moved = true;
    c.verdict = Verdict::smooth;
    c.hasValue = true;
    c.lastRaw = 64;
    c.lastNorm = 64.0f;
    c.span = 20000.0f;
    c.hasStartValue = true;
    c.startValue = 3.0f;

    // Each of the 128 values gets a visit count of 3 plus v % 5, so from 3 to 7. For example, v =
    // 7 gives 5, and no value is left unvisited.
    for (size_t v = 0; v < 128; ++v)
        c.visits[v] = static_cast<std::int32_t> (3 + v % 5);

    for (int i = 0; i < points; ++i)
    {
        // Times run back from -20000 ms toward 0 in even steps. With 4000 points the step is 5 ms,
        // so the last point is at -5. Values follow 63.5 ± 63.5 times a sine, which keeps them
        // within 0 to 127. The phase advances 0.01 rad a point, so 4000 points cover 40 rad, about
        // 6.4 swings.
        const float t = -20000.0f + 20000.0f * static_cast<float> (i) / static_cast<float> (points);
        c.trace.push_back ({ t, 63.5f + 63.5f * std::sin (static_cast<float> (i) * 0.01f) });
    }

    // Twenty issues one second apart, at 0, -1000, … -19000 ms, all inside the trace's window.
    for (int i = 0; i < 20; ++i)
        c.issues.push_back ({ -1000.0f * static_cast<float> (i), 50.0f });

    return c;
}

TestRecord bigRecord (int controls, int pointsPerControl)
{
    TestRecord r;
    // A fixed start keeps every run's record the same. The test ends 600000 ms (ten minutes)
    // later.
    r.started = 1741780800000;
    r.ended = r.started + 600000;
    r.controller = "Vornick Mixer X";
    r.notes = "Benchmark record";
    r.devices = { "Mixer X" };

    for (int i = 0; i < controls; ++i)
        r.controls.push_back (sweptKnob (i, pointsPerControl));

    // 32 buttons, each pressed 4 times and marked ok, so buttons add a fixed share to every
    // record.
    for (int i = 0; i < 32; ++i)
    {
        ButtonRecord b;
        b.device = "Mixer X";
        b.number = i;
        b.presses = 4;
        b.status = ButtonStatus::ok;
        r.buttons.push_back (b);
    }

    return r;
}

juce::File benchFolder (const char* name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // Anything left by an earlier run under the same name is removed first, so each benchmark
    // starts from an empty folder.
    f.deleteRecursively();
    f.createDirectory();
    return f;
}

void BM_TestToJsonText64Controls (benchmark::State& state)
{
    // 64 controls × 4000 points is 256000 trace pairs. The record is built once, outside the loop,
    // so only the JSON conversion and its text are timed.
    const auto record = bigRecord (64, 4000);

    for (auto _ : state)
    {
        auto text = jsonFileText (testToJson (record));
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (BM_TestToJsonText64Controls)->Unit (benchmark::kMillisecond);

void BM_SaveTest64Controls (benchmark::State& state)
{
    const auto folder = benchFolder ("kw-bench-save");
    HistoryStore store (folder);
    auto record = bigRecord (64, 4000);
    // One save before timing writes the file whose size the bytes counter reports.
    store.saveTest (record);
    state.counters["bytes"] = static_cast<double> (store.testFolder (record.id).getChildFile ("test.json").getSize());

    for (auto _ : state)
        benchmark::DoNotOptimize (store.saveTest (record));

    folder.deleteRecursively();
}
BENCHMARK (BM_SaveTest64Controls)->Unit (benchmark::kMillisecond);

// A live session of 64 knobs, each swept back and forth for 30 s with a reading every 3.75 ms:
// every control's recent trace is full (8000 pairs), the record's 20 s window holds about 5300.
struct LiveTest
{
    TestSession session;
    SnapshotInputs inputs;

    LiveTest()
    {
        SessionHost host;
        host.wallClockMs = []
        { return std::int64_t (1741780800000); };
        host.deviceCount = []
        { return 1; };
        host.deviceName = [] (std::int32_t)
        { return std::string ("Mixer X"); };
        session.setHost (host);

        std::vector<MidiEvent> events;
        // 8000 readings for each of 64 controls is 512000 events.
        events.reserve (64 * 8000);

        for (int i = 0; i < 8000; ++i)
        {
            // A triangle over 254 steps. Phase 0 to 126 rises as itself, and phase 127 to 253
            // falls as 253 - phase, from 126 back to 0.
            const int phase = i % 254;
            const auto value = static_cast<std::uint8_t> (phase < 127 ? phase : 253 - phase);

            for (int c = 0; c < 64; ++c)
                events.push_back ({ 0, 1000.0 + 3.75 * i, static_cast<std::uint8_t> (0xB0 + c / 32), static_cast<std::uint8_t> (c % 32), value });
        }

        session.process (events);
        inputs.makeAndModel = "Vornick Mixer X";
        inputs.devices = { { "Mixer X", true } };
        inputs.nowMs = 1741780900000;
        inputs.buttonList = buildButtonList (session);
        // Every control gets an empty label.
        inputs.labelFor = [] (const std::string&, const std::string&)
        { return std::string(); };
    }
};

void BM_MakeTestRecord64FullTraces (benchmark::State& state)
{
    // Static, so the 512000-event session is processed once for this benchmark's runs instead of
    // on every run.
    static LiveTest live;
    size_t points = 0;

    for (auto _ : state)
    {
        auto record = makeTestRecord (live.session, live.inputs);
        // Reset on each iteration, so the counter holds one record's trace total rather than a sum
        // over iterations.
        points = 0;
        for (const auto& c : record.controls)
            points += c.trace.size();
        benchmark::DoNotOptimize (record);
    }

    // An extra record is made after timing just to read its control count.
    state.counters["controls"] = static_cast<double> (makeTestRecord (live.session, live.inputs).controls.size());
    state.counters["tracePoints"] = static_cast<double> (points);
}
BENCHMARK (BM_MakeTestRecord64FullTraces)->Unit (benchmark::kMillisecond);

// What an autosave costs: the snapshot, its JSON and a flushed, atomic write.
void BM_MakeAndSaveTest64FullTraces (benchmark::State& state)
{
    static LiveTest live;
    const auto folder = benchFolder ("kw-bench-make-save");
    HistoryStore store (folder);
    auto first = makeTestRecord (live.session, live.inputs);
    store.saveTest (first);
    // The inputs take the first save's id before the loop, so the timed records are made with the
    // id of the test the bytes counter was read from.
    live.inputs.current.id = first.id;
    state.counters["bytes"] = static_cast<double> (store.testFolder (first.id).getChildFile ("test.json").getSize());

    for (auto _ : state)
    {
        auto record = makeTestRecord (live.session, live.inputs);
        benchmark::DoNotOptimize (store.saveTest (record));
    }

    folder.deleteRecursively();
}
BENCHMARK (BM_MakeAndSaveTest64FullTraces)->Unit (benchmark::kMillisecond);

void BM_ListTests300Of1000 (benchmark::State& state)
{
    const auto folder = benchFolder ("kw-bench-list");
    HistoryStore store (folder);
    // One text, 8 controls × 800 points, is shared by all 1000 files, so listing cost does not
    // vary with content.
    const auto text = jsonFileText (testToJson (bigRecord (8, 800)));

    // Written directly (without a flush per file) to keep the set-up short.
    for (int i = 0; i < 1000; ++i)
    {
        // Names come from start times one second apart, giving 1000 distinct folders; the 300
        // newest are the last 300 written.
        const auto id = HistoryStore::folderNameFor (1741780800000 + static_cast<std::int64_t> (i) * 1000);
        const auto file = store.testFolder (id).getChildFile ("test.json");
        file.getParentDirectory().createDirectory();
        // Written as plain text with CRLF line endings.
        file.replaceWithText (text, false, false, "\r\n");
    }

    for (auto _ : state)
    {
        auto tests = store.listTests (300);
        benchmark::DoNotOptimize (tests);
    }

    // The 1000 test folders are removed once timing ends.
    folder.deleteRecursively();
}
BENCHMARK (BM_ListTests300Of1000)->Unit (benchmark::kMillisecond);

} // namespace
