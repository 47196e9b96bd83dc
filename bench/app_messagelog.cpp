// The window's tick while a controller sends 1000 messages a second (33 a tick), with the
// message log panel open (tick and painting the window) and closed, and the log's own cost of
// taking a tick's messages. Run under a display (xvfb-run -a build/bench/bench_app).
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
