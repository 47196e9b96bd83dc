// The window's tick while a controller sends 1000 messages a second (33 a tick), and through a
// flood of 20000 a second, with the message log panel open (tick and painting the window) and
// closed, and the log's own cost of taking a tick's messages. Run under a display (xvfb-run -a build/bench/bench_app).
#include "ui/MainComponent.h"
#include "ui/MessageLogPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
void ensureGui()
{
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
}

struct Folder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-bench-log-" + juce::Uuid().toString());
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
};

// One tick's share of 1000 messages a second: a fader sweeping and now and then a pad.
void pushTick (kw::MainComponent& m, double t, int step)
{
    for (int k = 0; k < 33; ++k)
    {
        const int phase = (step * 33 + k) % 254;
        const int v = phase < 127 ? phase : 253 - phase;
        if (k == 0)
            m.getLiveTest().queue().push ({ 0, t - 33.0 + k, 0x99, 36, 100 });
        else
            m.getLiveTest().queue().push ({ 0, t - 33.0 + k, 0xB0, (std::uint8_t) (20 + k % 4), (std::uint8_t) v });
    }
}

void tickAt1000PerSecond (benchmark::State& state, bool logOpen)
{
    ensureGui();
    Folder tmp;
    kw::MainComponent m (kw::LaunchOptions::parse ("\"--data=" + tmp.folder.getFullPathName() + "\"", tmp.folder));
    if (logOpen)
        m.showMessages (true);
    juce::Image image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
    double t = juce::Time::getMillisecondCounterHiRes();
    int step = 0;
    for (; step < 400; ++step, t += 33.0) // fill the log past its 10000 lines
    {
        pushTick (m, t, step);
        m.tick (t);
    }
    for (auto _ : state)
    {
        pushTick (m, t, step++);
        m.tick (t);
        juce::Graphics g (image);
        m.paintEntireComponent (g, false);
        t += 33.0;
    }
    state.counters["logLines"] = (double) m.getLiveTest().intake().getLog().size();
    if (auto* panel = dynamic_cast<kw::MessageLogPanel*> (m.getOverlay()))
        state.counters["rowsPainted"] = panel->rowsPaintedLastTime();
}

void BM_TickAndPaint1000PerSecondLogOpen (benchmark::State& state)
{
    tickAt1000PerSecond (state, true);
}
BENCHMARK (BM_TickAndPaint1000PerSecondLogOpen)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_TickAndPaint1000PerSecondLogClosed (benchmark::State& state)
{
    tickAt1000PerSecond (state, false);
}
BENCHMARK (BM_TickAndPaint1000PerSecondLogClosed)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// One tick's share of a 20000 messages a second flood (667 a tick): eight faders sweeping, a
// pitch wheel, drum pads, a 48-byte SysEx, MIDI clock at 120 beats a minute and active sensing.
void pushFloodTick (kw::MainComponent& m, double t, int step)
{
    static const std::vector<std::uint8_t> sysEx = []
    {
        std::vector<std::uint8_t> bytes{ 0xF0, 0x00, 0x20, 0x6B };
        while (bytes.size() < 47)
            bytes.push_back ((std::uint8_t) (bytes.size() & 0x7F));
        bytes.push_back (0xF7);
        return bytes;
    }();
    auto& queue = m.getLiveTest().queue();
    queue.pushSysEx ({ 0, t - 33.0, 0xF0, 0, 0 }, sysEx.data(), sysEx.size());
    for (int k = 0; k < 666; ++k)
    {
        const double at = t - 33.0 + k * (33.0 / 666.0);
        const int phase = (step * 83 + k / 8) % 254;
        const int v = phase < 127 ? phase : 253 - phase;
        if (k % 333 == 0)
            queue.push ({ 0, at, 0xFE, 0, 0 });
        else if (k % 42 == 0)
            queue.push ({ 0, at, 0xF8, 0, 0 });
        else if (k % 50 == 1)
            queue.push ({ 0, at, 0x99, (std::uint8_t) (36 + k % 8), 100 });
        else if (k % 9 == 0)
        {
            const int bend = v * 129;
            queue.push ({ 0, at, 0xE0, (std::uint8_t) (bend & 0x7F), (std::uint8_t) (bend >> 7) });
        }
        else
            queue.push ({ 0, at, 0xB0, (std::uint8_t) (20 + k % 8), (std::uint8_t) v });
    }
}

// The window's tick (and painting what it changed) through a 20000 messages a second flood, with
// the message log open or closed; the frame budget is the tick's 33 ms.
void tickThroughFlood (benchmark::State& state, bool logOpen)
{
    ensureGui();
    Folder tmp;
    kw::MainComponent m (kw::LaunchOptions::parse ("\"--data=" + tmp.folder.getFullPathName() + "\"", tmp.folder));
    if (logOpen)
        m.showMessages (true);
    juce::Image image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
    double t = juce::Time::getMillisecondCounterHiRes();
    int step = 0;
    for (; step < 40; ++step, t += 33.0) // fill the log past its 10000 lines
    {
        pushFloodTick (m, t, step);
        m.tick (t);
    }
    for (auto _ : state)
    {
        pushFloodTick (m, t, step++);
        m.tick (t);
        juce::Graphics g (image);
        m.paintEntireComponent (g, false);
        t += 33.0;
    }
    const auto& log = m.getLiveTest().intake().getLog();
    state.counters["logLines"] = (double) log.totalKept();
    state.counters["sysExBytesKept"] = (double) log.sysExBytesKept();
    state.counters["hiddenRealTime"] = (double) log.hiddenTotal();
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 667);
}

void BM_TickAndPaintFlood20000PerSecondLogOpen (benchmark::State& state)
{
    tickThroughFlood (state, true);
}
BENCHMARK (BM_TickAndPaintFlood20000PerSecondLogOpen)->Unit (benchmark::kMillisecond)->MinTime (3.0);

void BM_TickAndPaintFlood20000PerSecondLogClosed (benchmark::State& state)
{
    tickThroughFlood (state, false);
}
BENCHMARK (BM_TickAndPaintFlood20000PerSecondLogClosed)->Unit (benchmark::kMillisecond)->MinTime (3.0);

// The log's own share of a flood tick: taking 667 messages, a SysEx among them, once full.
void BM_LogTakesOneFloodTick (benchmark::State& state)
{
    kw::MessageLog log;
    std::vector<kw::MidiEvent> batch;
    kw::SysExBatch sysEx;
    std::vector<std::uint8_t> bytes (48, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    sysEx.add (0, bytes.data(), bytes.size());
    batch.push_back ({ 0, 0.0, 0xF0, 0, 0 });
    for (int k = 1; k < 667; ++k)
        batch.push_back ({ 0, (double) k, (std::uint8_t) (k % 42 == 0 ? 0xF8 : 0xB0), (std::uint8_t) (k % 100), 1 });
    for (int i = 0; i < 20; ++i)
        log.add (batch.data(), batch.size(), &sysEx);
    for (auto _ : state)
        log.add (batch.data(), batch.size(), &sysEx);
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 667);
    state.counters["sysExBytesKept"] = (double) log.sysExBytesKept();
}
BENCHMARK (BM_LogTakesOneFloodTick)->Unit (benchmark::kMicrosecond);

// A flood of SysEx alone once the log's SysEx budget is spent: 667 messages of 1000 bytes a tick.
void BM_LogTakesOneTickOfSysExOverItsBudget (benchmark::State& state)
{
    kw::MessageLog log;
    std::vector<kw::MidiEvent> batch;
    kw::SysExBatch sysEx;
    std::vector<std::uint8_t> bytes (1000, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    for (std::size_t k = 0; k < 667; ++k)
    {
        sysEx.add (k, bytes.data(), bytes.size());
        batch.push_back ({ 0, (double) k, 0xF0, 0, 0 });
    }
    for (int i = 0; i < 20; ++i)
        log.add (batch.data(), batch.size(), &sysEx);
    for (auto _ : state)
        log.add (batch.data(), batch.size(), &sysEx);
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 667);
    state.counters["sysExBytesKept"] = (double) log.sysExBytesKept();
}
BENCHMARK (BM_LogTakesOneTickOfSysExOverItsBudget)->Unit (benchmark::kMicrosecond);

void BM_LogTakesOneTick (benchmark::State& state)
{
    kw::MessageLog log;
    std::vector<kw::MidiEvent> batch;
    for (int k = 0; k < 33; ++k)
        batch.push_back ({ 0, (double) k, 0xB0, (std::uint8_t) k, 1 });
    for (auto _ : state)
        log.add (batch);
    state.SetItemsProcessed ((std::int64_t) state.iterations() * 33);
}
BENCHMARK (BM_LogTakesOneTick);
} // namespace
