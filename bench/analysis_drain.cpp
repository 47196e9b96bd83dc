// Throughput of the live analysis: events drained per second for typical streams, and the cost of
// the worst-case replay after an encoder's coding changes.

#include "analysis/TestSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kw;

namespace
{
MidiEvent ccEvent (double time, int controller, int value)
{
    return { 0, time, 0xB0, std::uint8_t (controller), std::uint8_t (value & 0x7F) };
}

/** A triangle 0..127..0 sampled at step i. */
int triangle (long i, int period = 254)
{
    const int p = int (i % period);
    return p <= 127 ? p : period - p;
}

std::vector<MidiEvent> faderStream (std::size_t n)
{
    std::vector<MidiEvent> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back (ccEvent (double (i), 7, triangle (long (i))));
    return v;
}

std::vector<MidiEvent> cc14Stream (std::size_t n)
{
    std::vector<MidiEvent> v;
    for (std::size_t i = 0; v.size() < n; ++i)
    {
        // A 14-bit sweep up and down: 4 raw steps per reading.
        const long p = long (i % 8192);
        const int value = int (p < 4096 ? p * 4 : (8191 - p) * 4);
        const double t = double (i) * 2.0;
        v.push_back (ccEvent (t, 1, value >> 7));
        v.push_back (ccEvent (t + 0.3, 33, value & 0x7F));
    }
    return v;
}

/** Sixteen controls at once: eight knobs, a 14-bit pair, four encoders and three pads, one event
    every msPerEvent. */
std::vector<MidiEvent> mixedStream (std::size_t n, double msPerEvent = 0.25)
{
    std::vector<MidiEvent> v;
    v.reserve (n + 1);
    long i = 0;
    while (v.size() < n)
    {
        const double t = double (i) * msPerEvent;
        const int slot = int (i % 16);
        const long round = i / 16;
        if (slot < 8)
            v.push_back (ccEvent (t, 20 + slot, triangle (round + slot * 13, 254 - slot * 2)));
        else if (slot == 8)
        {
            const int value = triangle (round, 254) * 128 + int (round % 128);
            v.push_back (ccEvent (t, 1, value >> 7));
            v.push_back (ccEvent (t + 0.1, 33, value & 0x7F));
        }
        else if (slot < 13)
        {
            // Encoders: long turns each way with an occasional wrong-way tick.
            const bool clockwise = (round / 200) % 2 == 0;
            int tick = clockwise ? 1 : 127;
            if (round % 97 == 50)
                tick = clockwise ? 127 : 1;
            v.push_back (ccEvent (t, 40 + slot - 9, tick));
        }
        else
        {
            const int note = 36 + slot - 13;
            const bool on = round % 2 == 0;
            v.push_back ({ 0, t, std::uint8_t (on ? 0x90 : 0x80), std::uint8_t (note), std::uint8_t (on ? 100 : 0) });
        }
        ++i;
    }
    v.resize (n);
    return v;
}

/** Feeds a long stream in timer-tick sized batches, the way the main loop drains the queue.
    Each pass over the stream is shifted later in time so the controls see one continuous test. */
void runStream (benchmark::State& state, const std::vector<MidiEvent>& stream)
{
    constexpr std::size_t batchSize = 10000;
    TestSession session;
    EventQueue queue;
    const double streamSpan = stream.back().time + 1.0;
    double offset = 0.0;
    std::size_t at = 0;
    std::int64_t events = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (std::size_t k = 0; k < batchSize; ++k)
        {
            MidiEvent e = stream[at];
            e.time += offset;
            queue.push (e);
            if (++at == stream.size())
            {
                at = 0;
                offset += streamSpan;
            }
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize (session.drain (queue));
        events += std::int64_t (batchSize);
    }
    state.SetItemsProcessed (events);

    // What the stream turned into, so a change in classification shows up next to the figures.
    int knobs = 0, encoders = 0;
    for (const auto& [key, entry] : session.controls())
    {
        if (! session.isShown (key, entry))
            continue;
        knobs += entry.test.mode() == ControlMode::knobOrFader ? 1 : 0;
        encoders += entry.test.mode() == ControlMode::encoder ? 1 : 0;
    }
    state.counters["knobs"] = knobs;
    state.counters["encoders"] = encoders;
    state.counters["buttons"] = double (session.buttons().size());
}

void drainFader (benchmark::State& state)
{
    static const auto stream = faderStream (254 * 400);
    runStream (state, stream);
}

void drainMixed16 (benchmark::State& state)
{
    static const auto stream = mixedStream (16 * 20000);
    runStream (state, stream);
}

void drainCc14 (benchmark::State& state)
{
    static const auto stream = cc14Stream (2 * 8192 * 10);
    runStream (state, stream);
}

/** An encoder with 200000 stored readings whose coding changes with the next reading, so that
    every stored reading is replayed. */
void replayEncoder200k (benchmark::State& state)
{
    ControlTest prepared;
    double t = 0.0;
    // Values 1..20 count for two's complement and sign bit alike; two's complement wins the tie.
    for (int i = 0; i < 199999; ++i)
        prepared.feed (t += 1.0, (i % 50 == 0) ? 2 : 1, 127);
    if (prepared.mode() != ControlMode::encoder || prepared.coding() != EncoderCoding::twosComplement)
        state.SkipWithError ("the prepared control is not a two's complement encoder");

    for (auto _ : state)
    {
        state.PauseTiming();
        ControlTest test = prepared;
        state.ResumeTiming();
        // 66 counts for sign bit (and offset 64) but not two's complement: sign bit pulls ahead.
        test.feed (t + 1.0, 66, 127);
        benchmark::DoNotOptimize (test.position());
        state.PauseTiming();
        if (test.coding() != EncoderCoding::signBit || test.ticks() != 200000)
            state.SkipWithError ("the coding did not change");
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * 200000);
}
/** What the report site does when a one-hour test finishes: every stored event (3.6 million, a
    thousand a second from sixteen controls) replayed through a fresh session in the batches the
    client sent (two seconds each). */
void replayHour (benchmark::State& state)
{
    constexpr std::size_t hourEvents = 3600000;
    constexpr std::size_t batchEvents = 2000;
    static const auto stream = mixedStream (hourEvents, 1.0);

    for (auto _ : state)
    {
        TestSession session;
        for (std::size_t at = 0; at < stream.size(); at += batchEvents)
            session.process (stream.data() + at, std::min (batchEvents, stream.size() - at));
        benchmark::DoNotOptimize (session.controls().size());

        state.PauseTiming();
        std::int64_t readings = 0;
        for (const auto& [key, entry] : session.controls())
            readings += entry.test.count();
        state.counters["controls"] = double (session.controls().size());
        state.counters["readings"] = double (readings);
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * std::int64_t (hourEvents));
}
} // namespace

BENCHMARK (drainFader)->Name ("drain/fader")->Unit (benchmark::kMicrosecond);
BENCHMARK (drainMixed16)->Name ("drain/mixed16")->Unit (benchmark::kMicrosecond);
BENCHMARK (drainCc14)->Name ("drain/cc14")->Unit (benchmark::kMicrosecond);
BENCHMARK (replayEncoder200k)->Name ("replay/encoder200k")->Unit (benchmark::kMillisecond);
BENCHMARK (replayHour)->Name ("replay/hour3.6M")->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
