// How long the message thread is held while a busy controller is tested: a played file of 16
// channels x 8 CCs at 20000 events a second runs through the live test, ticked at 30 Hz on this
// thread as the window's timer does, with its autosaves every 15 s. Reported: the longest tick
// (the longest stall), the 99th percentile, and the longest tick that handed over a save.
//
// Argument 0: saves written by the saver's worker (the program as it is). Argument 1: every tick
// that hands over a save also waits for it to be written, as when saves ran on the message
// thread (the same record, snapshot and files; only the waiting differs).
//
// Run: build/bench/bench_live --benchmark_filter=BM_StallWhilePlayingAFlood   (about 2 minutes)
//      KW_STALL_SECONDS=20 shortens the played file.
#include "analysis/EventRecording.h"
#include "live/LiveTest.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-bench-stall-" + juce::Uuid().toString());
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

int floodSeconds()
{
    const auto* text = std::getenv ("KW_STALL_SECONDS");
    const int seconds = text != nullptr ? std::atoi (text) : 60;
    return seconds > 0 ? seconds : 60;
}

// 16 channels x 8 CCs, each control sweeping slowly up and down, 20000 events a second in all.
juce::File writeFloodFile (const juce::File& folder, int seconds)
{
    kw::EventRecording recording;
    std::vector<kw::MidiEvent> batch;
    const int perSecond = 20000;
    for (int s = 0; s < seconds; ++s)
    {
        batch.clear();
        for (int i = 0; i < perSecond; ++i)
        {
            const int n = s * perSecond + i;
            const int control = n % 128;
            const int step = n / 128; // each control's own count of events
            const int phase = step % 254;
            const int value = phase < 127 ? phase : 253 - phase;
            batch.push_back ({ 0, n * (1000.0 / perSecond), (std::uint8_t) (0xB0 + control % 16),
                               (std::uint8_t) (20 + control / 16), (std::uint8_t) value });
        }
        recording.add (batch.data(), batch.size());
    }
    const auto file = folder.getChildFile ("flood.mid");
    const auto bytes = recording.toMidiFile ([] (std::int32_t)
                                             { return std::string ("Flood"); });
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min<double> ((double) values.size() - 1, p * (double) values.size())];
}

void BM_StallWhilePlayingAFlood (benchmark::State& state)
{
    const bool waitInTick = state.range (0) == 1;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    TempFolder tmp;
    const int seconds = floodSeconds();
    const auto file = writeFloodFile (tmp.folder, seconds);

    std::vector<double> ticks, saveTicks;
    for (auto _ : state)
    {
        const auto data = tmp.folder.getChildFile ("data");
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + file.getFullPathName() + "\" \"--data=" + data.getFullPathName() + "\"", tmp.folder));
        const double start = juce::Time::getMillisecondCounterHiRes();
        double next = start;
        while (live.filePlayer() != nullptr && ! live.filePlayer()->hasFinished())
        {
            const double before = juce::Time::getMillisecondCounterHiRes();
            const bool saveDue = (live.tickCount() + 1) % 30 == 0;
            live.tick (before);
            if (waitInTick && saveDue)
                live.waitForSaves();
            const double took = juce::Time::getMillisecondCounterHiRes() - before;
            ticks.push_back (took);
            if (saveDue)
                saveTicks.push_back (took);

            next += 1000.0 / 30.0;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int) wait);
            else
                next = juce::Time::getMillisecondCounterHiRes();
            if (juce::Time::getMillisecondCounterHiRes() - start > seconds * 1000.0 + 30000.0)
                break;
        }
        live.finishSaving();
    }

    state.counters["seconds_played"] = seconds;
    state.counters["ticks"] = (double) ticks.size();
    state.counters["longest_stall_ms"] = ticks.empty() ? 0.0 : *std::max_element (ticks.begin(), ticks.end());
    state.counters["p99_tick_ms"] = percentile (ticks, 0.99);
    state.counters["median_tick_ms"] = percentile (ticks, 0.5);
    state.counters["longest_autosave_tick_ms"] = saveTicks.empty() ? 0.0 : *std::max_element (saveTicks.begin(), saveTicks.end());
}
BENCHMARK (BM_StallWhilePlayingAFlood)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
