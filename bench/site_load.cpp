// Load on the report site over loopback: concurrent sessions sending full 20000-event batches
// (events ingested per second and batch latency percentiles), and the time to finish a one-hour
// test, each on SQLite and on PostgreSQL (a server of the benchmark's own, commits synced as in
// production). Every run is bounded: a fixed number of batches per run, a fixed number of runs.

#include "analysis/RecordTypes.h"
#include "records/SafeJson.h"
#include "site/BatchDecoder.h"
#include "site/EventBlob.h"
#include "site/ReportMaker.h"
#include "site/SiteServer.h"
#include "tests/site/TestPostgres.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** A fresh database folder for one benchmark run, removed afterwards. */
struct Scratch
{
    Scratch()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kw-site-bench-XXXXXX").string();
        path = mkdtemp (pattern.data()) != nullptr ? pattern : std::string ("/tmp");
    }

    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::string path;
};

/** The --db value of a fresh, empty store of the given kind (0: SQLite in the scratch folder,
    1: a new database on this process's own PostgreSQL server); empty when it cannot be had. */
std::string freshDatabase (std::int64_t kind, const Scratch& scratch, std::string& whyNot)
{
    if (kind == 0)
        return scratch.path + "/site.db";

    static kw::test::TestPostgres server (true);

    if (! server.running)
    {
        whyNot = server.whyNot;
        return {};
    }

    return server.freshDatabase (whyNot);
}

const char* storeName (std::int64_t kind)
{
    return kind == 0 ? "SQLite" : "PostgreSQL";
}

/** Knobs swept back and forth, one event per 0.5 ms: what a busy controller sends. Sixteen
    knobs per input (controls 16 to 31), so more than sixteen controls come from several inputs. */
std::vector<kw::StoredEvent> busyEvents (size_t count, double startMs, size_t controls = 16)
{
    std::vector<kw::StoredEvent> events;
    events.reserve (count);

    for (size_t i = 0; i < count; ++i)
    {
        const auto knob = i % controls;
        const auto step = static_cast<int> ((i / controls) % 254);
        const auto value = static_cast<std::uint8_t> (step <= 127 ? step : 254 - step);
        events.push_back ({ static_cast<std::uint8_t> (knob / 16), 0xB0, static_cast<std::uint8_t> (16 + knob % 16), value,
                            std::round ((startMs + static_cast<double> (i) * 0.5) * 10.0) / 10.0 });
    }

    return events;
}

/** The packed names of the inputs busyEvents uses for that many controls. */
std::string busyNames (size_t controls)
{
    std::vector<std::string> names;

    for (size_t d = 0; d < (controls + 15) / 16; ++d)
        names.push_back ("Busy Controller MIDI " + std::to_string (d + 1));

    return kw::EventBlob::packNames (names);
}

/** A batch body as the app writes it. */
std::string batchBody (long long seq, const std::vector<kw::StoredEvent>& events)
{
    auto* device = new juce::DynamicObject();
    device->setProperty ("i", 0);
    device->setProperty ("name", "Busy Controller MIDI 1");
    device->setProperty ("manufacturer", juce::String());

    juce::Array<juce::var> list;
    list.ensureStorageAllocated (static_cast<int> (events.size()));

    for (const auto& e : events)
        list.add (juce::var (juce::Array<juce::var>{ e.source, e.time, e.status, e.data1, e.data2 }));

    auto* batch = new juce::DynamicObject();
    batch->setProperty ("seq", static_cast<juce::int64> (seq));
    batch->setProperty ("devices", juce::Array<juce::var>{ juce::var (device) });
    batch->setProperty ("events", list);
    return juce::JSON::toString (juce::var (batch), true, 15).toStdString();
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto index = static_cast<size_t> (std::ceil (p / 100.0 * static_cast<double> (values.size()))) - 1;
    return values[std::min (index, values.size() - 1)];
}

/** state.range(0) sessions send state.range(1) batches of 20000 events each, all at once, to a
    site on the store state.range(2) names. */
void BM_IngestFullBatches (benchmark::State& state)
{
    const auto sessions = static_cast<int> (state.range (0));
    const auto batchesPerSession = static_cast<int> (state.range (1));
    constexpr size_t eventsPerBatch = 20000;
    state.SetLabel (storeName (state.range (2)));

    std::vector<std::string> bodies;
    for (int b = 0; b < batchesPerSession; ++b)
        bodies.push_back (batchBody (b, busyEvents (eventsPerBatch, b * 10000.0)));

    std::vector<double> latenciesMs;
    double totalEvents = 0, totalSeconds = 0;
    std::size_t failures = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        Scratch scratch;
        kw::SiteSettings settings;
        std::string whyNot;
        settings.databasePath = freshDatabase (state.range (2), scratch, whyNot);
        settings.log = [] (const std::string&) {};
        // Every simulated tester comes from 127.0.0.1: per-address rates would measure the limit.
        settings.sessionsPerMinute = 0;
        settings.batchesPerMinute = 0;

        if (settings.databasePath.empty())
        {
            state.SkipWithError (whyNot.c_str());
            break;
        }

        kw::SiteServer server (settings);
        const auto port = server.start ("127.0.0.1", 0);

        std::vector<std::string> ids;
        for (int s = 0; s < sessions; ++s)
        {
            httplib::Client cli ("127.0.0.1", port);
            const auto r = cli.Post ("/api/session", "", "application/json");
            ids.push_back (r ? juce::JSON::parse (juce::String (r->body)).getProperty ("id", {}).toString().toStdString() : "");
        }

        std::vector<std::vector<double>> perThread (static_cast<size_t> (sessions));
        std::vector<std::size_t> failed (static_cast<size_t> (sessions), 0);
        state.ResumeTiming();

        const auto start = Clock::now();
        std::vector<std::thread> senders;

        for (int s = 0; s < sessions; ++s)
            senders.emplace_back ([&, s]
                                  {
                                      httplib::Client cli ("127.0.0.1", port);
                                      cli.set_read_timeout (30, 0);
                                      const auto path = "/api/session/" + ids[static_cast<size_t> (s)] + "/batch";

                                      for (const auto& body : bodies)
                                      {
                                          const auto t0 = Clock::now();
                                          const auto r = cli.Post (path.c_str(), body, "application/json");
                                          perThread[static_cast<size_t> (s)].push_back (std::chrono::duration<double, std::milli> (Clock::now() - t0).count());

                                          if (! r || r->status != 200)
                                              ++failed[static_cast<size_t> (s)];
                                      } });

        for (auto& t : senders)
            t.join();

        const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
        state.PauseTiming();
        server.stop();

        for (size_t s = 0; s < perThread.size(); ++s)
        {
            latenciesMs.insert (latenciesMs.end(), perThread[s].begin(), perThread[s].end());
            failures += failed[s];
        }

        totalEvents += static_cast<double> (sessions) * batchesPerSession * eventsPerBatch;
        totalSeconds += seconds;
        state.ResumeTiming();
    }

    state.counters["events_per_s"] = totalEvents / totalSeconds;
    state.counters["batch_p50_ms"] = percentile (latenciesMs, 50);
    state.counters["batch_p90_ms"] = percentile (latenciesMs, 90);
    state.counters["batch_p99_ms"] = percentile (latenciesMs, 99);
    state.counters["batch_max_ms"] = percentile (latenciesMs, 100);
    state.counters["failed"] = static_cast<double> (failures);
    state.counters["body_kB"] = static_cast<double> (bodies.front().size()) / 1024.0;
}

BENCHMARK (BM_IngestFullBatches)
    ->ArgNames ({ "sessions", "batches", "pg" })
    ->Args ({ 1, 20, 0 })
    ->Args ({ 1, 20, 1 })
    ->Args ({ 4, 10, 0 })
    ->Args ({ 4, 10, 1 })
    ->Args ({ 8, 5, 0 })
    ->Args ({ 8, 5, 1 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

/** A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or 0. */
long statusKb (const char* name)
{
    std::ifstream in ("/proc/self/status");
    std::string line;

    while (std::getline (in, line))
        if (line.rfind (name, 0) == 0)
            return std::atol (line.c_str() + std::strlen (name));

    return 0;
}

/** CPU seconds the whole process has used so far, all threads. */
double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t)
    { return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_usec) / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Finishing a test that ran state.range(2) hours at state.range(0) events per second over
    state.range(3) controls: the stored events are replayed, analysed and made into the report
    (whose card images are drawn later, when they are asked for), on the store state.range(1)
    names. The batches go straight into the store so that only the finish is timed. While the
    finish runs the client only waits, so the process's CPU time over it is the site's. */
void BM_FinishOneHourTest (benchmark::State& state)
{
    const auto eventsPerSecond = static_cast<size_t> (state.range (0));
    const size_t total = eventsPerSecond * 3600 * static_cast<size_t> (state.range (2));
    const auto controls = static_cast<size_t> (state.range (3));
    constexpr size_t perBatch = 20000;
    state.SetLabel (storeName (state.range (1)));

    Scratch scratch;
    kw::SiteSettings settings;
    std::string whyNot;
    settings.databasePath = freshDatabase (state.range (1), scratch, whyNot);
    settings.log = [] (const std::string&) {};

    if (settings.databasePath.empty())
    {
        state.SkipWithError (whyNot.c_str());
        return;
    }

    kw::SiteServer server (settings);
    const auto port = server.start ("127.0.0.1", 0);
    const auto names = busyNames (controls);
    double peakMb = 0.0, cpuSeconds = 0.0, pageKb = 0.0, cardsMs = 0.0, cardsPeakMb = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        httplib::Client cli ("127.0.0.1", port);
        cli.set_read_timeout (120, 0);
        const auto opened = cli.Post ("/api/session", "", "application/json");
        const auto id = opened ? juce::JSON::parse (juce::String (opened->body)).getProperty ("id", {}).toString().toStdString() : "";
        const auto msPerEvent = 1000.0 / static_cast<double> (eventsPerSecond);

        for (size_t done = 0, seq = 0; done < total; done += perBatch, ++seq)
        {
            auto events = busyEvents (std::min (perBatch, total - done), 0.0, controls);

            for (size_t i = 0; i < events.size(); ++i)
                events[i].time = std::round (static_cast<double> (done + i) * msPerEvent * 10.0) / 10.0;

            server.getStore().addBatch (id, static_cast<std::int64_t> (seq), names, kw::EventBlob::packEvents (events),
                                        static_cast<std::int64_t> (events.size()), 0, settings.maxSessionEvents);
        }

        // The process's peak memory is reset just before the finish, so its high-water mark
        // afterwards is the finish's own peak.
        std::ofstream ("/proc/self/clear_refs") << "5";
        const auto before = statusKb ("VmRSS:");
        const auto cpuBefore = processCpuSeconds();
        state.ResumeTiming();
        const auto r = cli.Post (("/api/session/" + id + "/finish").c_str(), "", "application/json");
        state.PauseTiming();
        cpuSeconds += processCpuSeconds() - cpuBefore;
        peakMb = std::max (peakMb, static_cast<double> (statusKb ("VmHWM:") - before) / 1024.0);
        state.ResumeTiming();

        if (! r || r->status != 200)
        {
            state.SkipWithError ("finish failed");
            break;
        }

        // Not part of the finish: the page's size, and (once) what drawing every card it links
        // costs when a buyer opens it.
        state.PauseTiming();
        const auto url = juce::JSON::parse (juce::String (r->body)).getProperty ("url", {}).toString().toStdString();
        const auto page = cli.Get (url.c_str());
        pageKb = page ? static_cast<double> (page->body.size()) / 1024.0 : -1.0;

        if (cardsMs == 0.0)
        {
            std::ofstream ("/proc/self/clear_refs") << "5";
            const auto rssBefore = statusKb ("VmRSS:");
            const auto start = Clock::now();
            for (size_t i = 0; i < controls; ++i)
            {
                const auto card = cli.Get ((url + "/card/" + std::to_string (i)).c_str());
                if (! card || card->status != 200)
                    state.SkipWithError ("a card failed");
            }
            cardsMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            cardsPeakMb = static_cast<double> (statusKb ("VmHWM:") - rssBefore) / 1024.0;
        }
        state.ResumeTiming();
    }

    state.counters["events"] = static_cast<double> (total);
    state.counters["controls"] = static_cast<double> (controls);
    state.counters["pageKB"] = pageKb;
    state.counters["allCards_ms"] = cardsMs;
    state.counters["allCardsPeakMB"] = cardsPeakMb;
    state.counters["finishPeakMB"] = peakMb;
    state.counters["finishCpu_ms"] = cpuSeconds * 1000.0 / static_cast<double> (state.iterations());
    server.stop();
}

// 100 events/s: a person sweeping one control after another; 1000: a MIDI cable's full rate
// for the whole hour; two hours of it show whether the finish's memory grows with the length.
// 128 and 1024 controls: a large controller, and the most one test may have.
BENCHMARK (BM_FinishOneHourTest)
    ->ArgNames ({ "rate", "pg", "hours", "controls" })
    ->Args ({ 100, 0, 1, 16 })
    ->Args ({ 100, 1, 1, 16 })
    ->Args ({ 1000, 0, 1, 16 })
    ->Args ({ 1000, 1, 1, 16 })
    ->Args ({ 1000, 0, 2, 16 })
    ->Args ({ 1000, 0, 1, 128 })
    ->Args ({ 1000, 1, 1, 128 })
    ->Args ({ 1000, 0, 1, 1024 })
    ->Args ({ 1000, 1, 1, 1024 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

namespace
{
/** Reading one full batch body into checked events, without the network or the database. */
void BM_DecodeFullBatch (benchmark::State& state)
{
    const auto body = batchBody (0, busyEvents (20000, 0.0));

    for (auto _ : state)
    {
        kw::DecodedBatch batch;
        const auto problem = kw::BatchDecoder::decode (body, batch);
        benchmark::DoNotOptimize (problem);
        benchmark::DoNotOptimize (batch.events.data());
    }

    state.SetItemsProcessed (state.iterations() * 20000);
}

BENCHMARK (BM_DecodeFullBatch)->Unit (benchmark::kMillisecond);

/** Only the nesting and syntax check that runs before the parser. */
void BM_SafeJsonScanFullBatch (benchmark::State& state)
{
    const auto body = batchBody (0, busyEvents (20000, 0.0));

    for (auto _ : state)
        benchmark::DoNotOptimize (kw::isSafeJson (body.data(), body.size(), 8));

    state.SetItemsProcessed (state.iterations() * 20000);
}

BENCHMARK (BM_SafeJsonScanFullBatch)->Unit (benchmark::kMillisecond);

/** The parts of a finish without the store: a one-hour test at 1000 events/s, kept packed in
    memory as the store keeps it, unpacked batch by batch and replayed into a record
    (state.range(0) == 0), or replayed and made into the record's file and the report page (1). */
void BM_FinishFromMemory (benchmark::State& state)
{
    constexpr size_t total = 3600000, perBatch = 20000;
    std::vector<std::string> blobs;

    for (size_t done = 0; done < total; done += perBatch)
    {
        auto events = busyEvents (perBatch, 0.0);

        for (size_t i = 0; i < events.size(); ++i)
            events[i].time = static_cast<double> (done + i);

        blobs.push_back (kw::EventBlob::packEvents (events));
    }

    kw::ReportInput input;
    input.reportId = "benchmark";
    input.startedMs = 1700000000000;
    input.endedMs = input.startedMs + 3600000;
    input.readBatches = [&blobs] (const std::function<bool (const kw::SiteStore::Batch&)>& visit)
    {
        kw::SiteStore::Batch batch;
        batch.devices = { "Busy Controller MIDI 1" };

        for (const auto& blob : blobs)
        {
            batch.events.clear();
            if (! kw::EventBlob::unpackEvents (blob.data(), blob.size(), batch.events) || ! visit (batch))
                return false;
            ++batch.seq;
        }

        return true;
    };

    for (auto _ : state)
    {
        if (state.range (0) == 0)
        {
            const auto record = kw::ReportMaker::makeRecord (input);
            benchmark::DoNotOptimize (record->controls.data());
        }
        else
        {
            kw::ReportOutput output;
            std::string error;
            benchmark::DoNotOptimize (kw::ReportMaker::make (input, output, error));
        }
    }

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (total));
}

BENCHMARK (BM_FinishFromMemory)->ArgName ("report")->Arg (0)->Arg (1)->Iterations (5)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // As knobwright-site does.
    mallopt (M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    juce::initialiseJuce_GUI();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::shutdownJuce_GUI();
    return 0;
}
