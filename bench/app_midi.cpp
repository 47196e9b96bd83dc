// The MIDI side's hot paths: the input callback (filter and push), the demo's pass and reading
// a MIDI file.
#include "midi/DemoGenerator.h"
#include "midi/InputListener.h"
#include "midi/SmfReader.h"

#include <benchmark/benchmark.h>

namespace
{
// Each iteration hands the listener one controller message (channel 1, controller 7, value 64),
// with timestamps 0.01 apart so every call sees a later time than the one before.
void BM_InputCallback (benchmark::State& state)
{
    kw::EventQueue queue;
    kw::InputListener listener (queue, 0);
    const auto message = juce::MidiMessage::controllerEvent (1, 7, 64);
    double now = 1000.0;
    std::int64_t n = 0;
    for (auto _ : state)
    {
        listener.handleMessage (message, now);
        now += 0.01;
        // Emptying the queue every 4096 calls stops it growing across millions of iterations.
        if (++n % 4096 == 0)
            queue.takeAll(); // as the timer does, so the queue's arrays stay warm
    }
    state.SetItemsProcessed (n);
}
BENCHMARK (BM_InputCallback);

void BM_DemoPass (benchmark::State& state)
{
    kw::DemoGenerator generator (0);
    std::vector<kw::MidiEvent> out;
    double l = 0.0;
    for (auto _ : state)
    {
        generator.step (l, l, out);
        // Clearing keeps the vector's capacity, so each pass measures the generator rather than
        // allocation.
        out.clear();
        l += 2.0;
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_DemoPass);

// Every event is four bytes: a one-byte delta cycling 0, 1, 2, a channel 1 controller status,
// controller i % 128 and value 7i % 128. The header declares format 0, one track and 0x01E0 = 480
// ticks per quarter.
std::vector<std::uint8_t> bigFile (int events)
{
    std::vector<std::uint8_t> track;
    for (int i = 0; i < events; ++i)
    {
        track.push_back (std::uint8_t (i % 3)); // delta
        track.push_back (0xB0);
        track.push_back (std::uint8_t (i % 128));
        track.push_back (std::uint8_t ((i * 7) % 128));
    }
    for (auto b : { 0x00, 0xFF, 0x2F, 0x00 })
        track.push_back (std::uint8_t (b));
    std::vector<std::uint8_t> file{ 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k' };
    const auto size = (std::uint32_t) track.size();
    // The track length is written big-endian; 100000 events give 400004 bytes, that is 00 06 1A
    // 84.
    for (int s = 24; s >= 0; s -= 8)
        file.push_back (std::uint8_t (size >> s));
    file.insert (file.end(), track.begin(), track.end());
    return file;
}

void BM_ReadMidiFile (benchmark::State& state)
{
    const auto file = bigFile ((int) state.range (0));
    for (auto _ : state)
    {
        auto result = kw::SmfReader::parse (file.data(), file.size());
        benchmark::DoNotOptimize (result.events.data());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
    state.SetBytesProcessed (state.iterations() * (std::int64_t) file.size());
}
BENCHMARK (BM_ReadMidiFile)->Arg (100000)->Arg (1000000);
} // namespace
