// Saving the raw readings of a long test: a one-hour test at 1000 events a second (two inputs,
// a sweeping fader and a drum pad each) made into recording.mid and written through the safe
// write, as every save of such a test does. The file's size is reported with the time.

#include "analysis/EventRecording.h"
#include "records/HistoryStore.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kw;

EventRecording oneHourAt1000PerSecond()
{
    EventRecording recording;
    std::vector<kw::MidiEvent> second;
    double t = 5.0e6; // the hi-res counter some time after start-up
    for (int s = 0; s < 3600; ++s)
    {
        second.clear();
        for (int i = 0; i < 1000; ++i)
        {
            t += 0.7 + (i % 7) * 0.1; // about a millisecond apart, never evenly
            const int source = i % 2;
            if (i % 50 == 0)
                second.push_back ({ source, t, 0x99, (std::uint8_t) (36 + i % 4), 100 });
            else if (i % 50 == 1)
                second.push_back ({ source, t, 0x89, (std::uint8_t) (36 + i % 4), 0 });
            else
                second.push_back ({ source, t, (std::uint8_t) (0xB0 + source), (std::uint8_t) (20 + i % 3),
                                    (std::uint8_t) ((s * 7 + i) % 128) });
        }
        recording.add (second.data(), second.size());
    }
    return recording;
}

void saveOneHourRecording (benchmark::State& state)
{
    static const auto recording = oneHourAt1000PerSecond();
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-bench-recording-" + juce::Uuid().toString());
    HistoryStore store (data);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto file = recording.toMidiFile ([] (std::int32_t s)
                                                { return s == 0 ? "Mixer X" : "Pads Y"; });
        bytes = file.size();
        if (! store.saveRecording ("2025-03-12 14-05-33", file))
            state.SkipWithError ("the recording could not be written");
    }
    data.deleteRecursively();
    state.counters["events"] = (double) recording.size();
    state.counters["fileMB"] = (double) bytes / 1.0e6;
    state.counters["bytesPerEvent"] = (double) bytes / (double) recording.size();
}
BENCHMARK (saveOneHourRecording)->Unit (benchmark::kMillisecond)->Iterations (5);

void recordOneHour (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto recording = oneHourAt1000PerSecond();
        benchmark::DoNotOptimize (recording.size());
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 3600000);
}
BENCHMARK (recordOneHour)->Unit (benchmark::kMillisecond)->Iterations (3);

} // namespace
