// The longest stretch the message thread is held by the program's heavier pieces of work that
// are not the autosave: the unattended export at the end of a busy played file, loading a large
// comparison file at start, and opening History over many saved tests. Each drives the live test
// (and the History panel) on this thread the way the window does, ticking at 30 Hz, and reports
// the longest single hold of this thread ("longest_stall_ms") and how long the whole piece of work
// took until its result was there ("done_after_ms").
//
// Run: build/bench/bench_app --benchmark_filter='BM_Stall(OfTheExport|OfACompareFile|OfOpeningHistory)'
//      KW_EXPORT_SECONDS=60 plays a longer flood before the export (default 20 s).
#include "FloodFile.h"
#include "live/LiveTest.h"
#include "midi/FilePlayer.h"
#include "analysis/EventRecording.h"
#include "paint/Fonts.h"
#include "records/HistoryStore.h"
#include "ui/HistoryPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace juce
{
// The framework's own dispatch step (the build forbids modal loops), as the tests' message pump uses it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-bench-busy-" + juce::Uuid().toString());
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct GuiScope
{
    GuiScope()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        kw::Fonts::installAsDefault();
    }
};

using kw::bench::writeFloodFile;

int exportSeconds()
{
    const auto* text = std::getenv ("KW_EXPORT_SECONDS");
    const int seconds = text != nullptr ? std::atoi (text) : 20;
    return seconds > 0 ? seconds : 20;
}

// Ticks at 30 Hz until done() holds (or 120 s pass); the longest tick from the moment from()
// first holds, and when done() came after it.
template <typename From, typename Done>
std::pair<double, double> tickAndTime (kw::LiveTest& live, From from, Done done)
{
    double longest = 0.0, startedAt = -1.0, next = now();
    const double limit = now() + 120000.0;
    while (! done() && now() < limit)
    {
        const double before = now();
        live.tick (before);
        const double took = now() - before;
        if (startedAt < 0.0 && from())
            startedAt = before;
        if (startedAt >= 0.0)
            longest = std::max (longest, took);
        next += 1000.0 / 30.0;
        const double wait = next - now();
        if (wait > 0.0)
            juce::Thread::sleep ((int) wait);
        else
            next = now();
    }
    return { longest, startedAt < 0.0 ? 0.0 : now() - startedAt };
}

// The export at the end of a played flood: picture, report, test file, recording and result.
void BM_StallOfTheExport (benchmark::State& state)
{
    GuiScope gui;
    TempFolder tmp;
    const auto file = writeFloodFile (tmp.folder, exportSeconds());
    for (auto _ : state)
    {
        const auto out = tmp.folder.getChildFile ("out");
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + file.getFullPathName() + "\" \"--data="
                                                         + tmp.folder.getChildFile ("data").getFullPathName() + "\" \"--export="
                                                         + out.getFullPathName() + "\" --after=1",
                                                     tmp.folder));
        const auto [longest, took] = tickAndTime (
            live, [&]
            { return live.filePlayer() != nullptr && live.filePlayer()->hasFinished(); },
            [&]
            { return live.unattended().isQuitRequested(); });
        state.counters["longest_stall_ms"] = longest;
        state.counters["done_after_ms"] = took;
        state.counters["picture_kB"] = (double) out.getChildFile ("picture.png").getSize() / 1024.0;
        state.counters["report_kB"] = (double) out.getChildFile ("report.html").getSize() / 1024.0;
        state.counters["recording_kB"] = (double) out.getChildFile ("recording.mid").getSize() / 1024.0;
    }
    state.counters["seconds_played"] = exportSeconds();
}
BENCHMARK (BM_StallOfTheExport)->Iterations (1)->Unit (benchmark::kSecond);

// A saved test of 128 busy controls (a few seconds of the flood), as a comparison file.
juce::File writeLargeTestFile (const juce::File& folder)
{
    const auto flood = writeFloodFile (folder, 4);
    const auto data = folder.getChildFile ("compare-data");
    {
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + flood.getFullPathName() + "\" \"--data=" + data.getFullPathName() + "\"", folder));
        while (live.filePlayer() != nullptr && ! live.filePlayer()->hasFinished())
        {
            live.tick (now());
            juce::Thread::sleep (33);
        }
        live.tick (now());
        live.finishSaving();
    }
    kw::HistoryStore store (data);
    const auto tests = store.listTests (1);
    return tests.empty() ? juce::File() : store.testFolder (tests[0].id).getChildFile ("test.json");
}

// "--compare=" with that file: from the start of the live test until it compares.
void BM_StallOfACompareFile (benchmark::State& state)
{
    GuiScope gui;
    TempFolder tmp;
    const auto compare = writeLargeTestFile (tmp.folder);
    for (auto _ : state)
    {
        const double t0 = now();
        kw::LiveTest live (kw::LaunchOptions::parse ("--demo \"--compare=" + compare.getFullPathName() + "\" \"--data="
                                                         + tmp.folder.getChildFile ("data").getFullPathName() + "\"",
                                                     tmp.folder));
        const double constructed = now() - t0;
        const auto [longest, took] = tickAndTime (
            live, []
            { return true; },
            [&]
            { return live.comparingWith() != nullptr; });
        state.counters["longest_stall_ms"] = std::max (constructed, longest);
        state.counters["done_after_ms"] = now() - t0;
        juce::ignoreUnused (took);
    }
    state.counters["file_kB"] = (double) compare.getSize() / 1024.0;
}
BENCHMARK (BM_StallOfACompareFile)->Iterations (3)->Unit (benchmark::kMillisecond);

// History over 2000 saved tests (a demo test each), opened while a save of the live test is
// being written: from the command until the panel lists the tests.
void BM_StallOfOpeningHistory (benchmark::State& state)
{
    GuiScope gui;
    TempFolder tmp;
    const auto data = tmp.folder.getChildFile ("data");
    {
        kw::LiveTest live (kw::LaunchOptions::parse ("--demo \"--data=" + data.getFullPathName() + "\"", tmp.folder));
        const double end = now() + 6000.0;
        while (now() < end)
        {
            live.tick (now());
            juce::Thread::sleep (33);
        }
        live.finishSaving();
    }
    kw::HistoryStore store (data);
    const auto first = store.listTests (1);
    if (first.empty())
    {
        state.SkipWithError ("no saved test");
        return;
    }
    const auto text = store.testFolder (first[0].id).getChildFile ("test.json").loadFileAsString();
    for (int i = 0; i < 2000; ++i)
    {
        const auto folder = store.historyFolder().getChildFile ("2024-01-01 00-00-00 (" + juce::String (i + 2) + ")");
        folder.createDirectory();
        folder.getChildFile ("test.json").replaceWithText (text);
    }

    for (auto _ : state)
    {
        kw::LiveTest live (kw::LaunchOptions::parse ("\"--play=" + writeFloodFile (tmp.folder, 30).getFullPathName() + "\" \"--data="
                                                         + data.getFullPathName() + "\"",
                                                     tmp.folder));
        // A few seconds of the flood, so that the save the opening asks for has a recording to write.
        const double end = now() + 3000.0;
        while (now() < end)
        {
            live.tick (now());
            juce::Thread::sleep (33);
        }

        // As the window does: the panel opens at once, saying that it reads, and lists the tests
        // once the live test reads them; every tick meanwhile is timed.
        const double t0 = now();
        live.setHistoryOpen (true);
        double longest = now() - t0;
        state.counters["save_handover_ms"] = longest; // the record of the test on screen, made for its save
        kw::HistoryPanel panel ({});
        panel.setSize (1360, 700);
        longest = std::max (longest, now() - t0);
        const auto [longestTick, took] = tickAndTime (
            live, []
            { return true; },
            [&]
            { return live.savedTests() != nullptr; });
        juce::ignoreUnused (took);
        double listing = 0.0;
        if (const auto* saved = live.savedTests())
        {
            const double p0 = now();
            panel.showTests (saved->tests, live.current().id, [saved] (const kw::TestRecord& test)
                             { return saved->replayable.count (test.id) > 0; });
            listing = now() - p0;
            // The rest of the rows come from the message loop: each message is a hold of its own.
            const double limit = now() + 20000.0;
            while (panel.getNumRows() < (int) saved->tests.size() && now() < limit)
            {
                const double m0 = now();
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
                listing = std::max (listing, now() - m0);
            }
        }
        state.counters["opening_ms"] = longest;
        state.counters["longest_tick_ms"] = longestTick;
        state.counters["longest_stall_ms"] = std::max ({ longest, longestTick, listing });
        state.counters["longest_row_slice_ms"] = listing;
        state.counters["done_after_ms"] = now() - t0;
        state.counters["rows"] = panel.getNumRows();
        live.setHistoryOpen (false);
    }
}
BENCHMARK (BM_StallOfOpeningHistory)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
