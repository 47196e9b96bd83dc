// How long the message thread is held while a busy controller is tested: a played file of 16
// channels x 8 CCs at 20000 events a second runs through the live test, ticked at 30 Hz on this
// thread as the window's timer does, with its autosaves every 15 s. Reported: the longest tick
// (the longest stall), the 99th percentile, the longest tick that handed over a save, and the
// longest tick in CPU time of this thread (the stall without what other programs took from it).
//
// Argument 0: saves written by the saver's worker (the program as it is). Argument 1: every tick
// that hands over a save also waits for it to be written, as when saves ran on the message
// thread (the same record, snapshot and files; only the waiting differs).
//
// Also: how long the live test takes to start with a played file (what the window waits for
// before it shows), for a small file and a one-hour file of about 14 MB.
//
// Run: build/bench/bench_live --benchmark_filter=BM_StallWhilePlayingAFlood   (about 2 minutes)
//      KW_STALL_SECONDS=20 shortens the played file.
//      build/bench/bench_live --benchmark_filter=BM_StartWithAPlayedFile
#include "FloodFile.h"
#include "analysis/EventRecording.h"
#include "live/LiveTest.h"
#include "midi/FilePlayer.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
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

using kw::bench::writeFloodFile;

// The CPU time of this thread: a tick's own work, whatever else the machine is doing.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
}

// Times this thread gave way: waiting on something (voluntary) or pushed off the core by other
// programs (involuntary).
std::pair<long, long> threadSwitches()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return { usage.ru_nvcsw, usage.ru_nivcsw };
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

    std::vector<double> ticks, saveTicks, tickCpu, saveTickCpu;
    double longestWall = 0.0, longestWaits = 0.0, longestPreempted = 0.0;
    for (auto _ : state)
    {
        const auto data = tmp.folder.getChildFile ("data");
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + file.getFullPathName() + "\" \"--data=" + data.getFullPathName() + "\"", tmp.folder));
        const double start = juce::Time::getMillisecondCounterHiRes();
        double next = start;
        while (live.filePlayer() != nullptr && ! live.filePlayer()->hasFinished())
        {
            const double before = juce::Time::getMillisecondCounterHiRes();
            const double cpuBefore = threadCpuMs();
            const auto switchesBefore = threadSwitches();
            const bool saveDue = (live.tickCount() + 1) % 30 == 0;
            live.tick (before);
            if (waitInTick && saveDue)
                live.waitForSaves();
            const double took = juce::Time::getMillisecondCounterHiRes() - before;
            ticks.push_back (took);
            tickCpu.push_back (threadCpuMs() - cpuBefore);
            if (took > longestWall)
            {
                const auto switchesAfter = threadSwitches();
                longestWall = took;
                longestWaits = (double) (switchesAfter.first - switchesBefore.first);
                longestPreempted = (double) (switchesAfter.second - switchesBefore.second);
            }
            if (saveDue)
            {
                saveTicks.push_back (took);
                saveTickCpu.push_back (tickCpu.back());
            }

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
    state.counters["longest_stall_waits"] = longestWaits;
    state.counters["longest_stall_preempted"] = longestPreempted;
    state.counters["p99_tick_ms"] = percentile (ticks, 0.99);
    state.counters["median_tick_ms"] = percentile (ticks, 0.5);
    state.counters["longest_tick_cpu_ms"] = tickCpu.empty() ? 0.0 : *std::max_element (tickCpu.begin(), tickCpu.end());
    state.counters["longest_autosave_tick_cpu_ms"] = saveTickCpu.empty() ? 0.0 : *std::max_element (saveTickCpu.begin(), saveTickCpu.end());
    state.counters["longest_autosave_tick_ms"] = saveTicks.empty() ? 0.0 : *std::max_element (saveTicks.begin(), saveTicks.end());
}
BENCHMARK (BM_StallWhilePlayingAFlood)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);

// One control change a millisecond over 8 controls of two channels in turn (so each event carries
// its status byte, about 4 bytes an event): argument 0 two seconds of it, 1 an hour (14 MB).
juce::File writeSteadyFile (const juce::File& folder, int events)
{
    kw::EventRecording recording;
    for (int i = 0; i < events; ++i)
    {
        const int phase = (i / 8) % 254;
        const kw::MidiEvent e{ 0, (double) i, (std::uint8_t) (0xB0 + i % 2), (std::uint8_t) (20 + i % 8), (std::uint8_t) (phase < 127 ? phase : 253 - phase) };
        recording.add (e);
    }
    const auto file = folder.getChildFile ("steady.mid");
    const auto bytes = recording.toMidiFile ([] (std::int32_t)
                                             { return std::string ("Steady"); });
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

void BM_StartWithAPlayedFile (benchmark::State& state)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    TempFolder tmp;
    const auto file = writeSteadyFile (tmp.folder, state.range (0) == 0 ? 2000 : 3600 * 1000);
    const auto data = tmp.folder.getChildFile ("data");
    for (auto _ : state)
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + file.getFullPathName() + "\" \"--data=" + data.getFullPathName() + "\"", tmp.folder));
        live.tick (juce::Time::getMillisecondCounterHiRes());
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0);
    }
    state.counters["fileMB"] = (double) file.getSize() / 1.0e6;
}
BENCHMARK (BM_StartWithAPlayedFile)->Arg (0)->Arg (1)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
} // namespace
