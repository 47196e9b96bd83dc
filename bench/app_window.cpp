// The window's running costs: one timer tick with 32 moving cards, and the CPU an idle window
// takes while its message loop runs, each beside an empty window with a 30 Hz timer.
// Run under a display (xvfb-run -a build/bench/bench_app).
#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// One framework set-up for the whole run: shutting the windowing system down between
// benchmarks and starting it again leaves stale X atoms behind.
void ensureJuce()
{
    // Never shut down: static destruction order at exit is not the framework's to rely on.
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
}

// Outside a framework application the framework leaves Xlib's default error handler in place,
// which ends the process on the first harmless error (a window-manager atom that a bare X server
// lacks). The program itself runs with the framework's handler; give the benchmark a quiet one.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*)
                 { return 0; });
}

struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-bench-app-" + juce::Uuid().toString());
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

kw::LaunchOptions benchOptions (const juce::File& data)
{
    return kw::LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\"", data);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec * 1e-6;
}

// Runs the message loop for a while and returns the share of one core the process used.
double cpuShareWhileRunning (double seconds)
{
    const double cpu0 = processCpuSeconds();
    const double wall0 = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - wall0 < seconds * 1000.0)
        juce::dispatchNextMessageOnSystemQueue (false);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    return (processCpuSeconds() - cpu0) / wall;
}

// The baseline: an empty component whose 30 Hz timer does nothing.
struct EmptyTicker final : public juce::Component, private juce::Timer
{
    EmptyTicker()
    {
        setSize (1360, 880);
        startTimerHz (30);
    }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Pushes one tick's worth of movement (about 3 values each) for 32 controls.
void pushMovement (kw::MainComponent& m, double t, int step)
{
    for (int c = 0; c < 32; ++c)
        for (int k = 0; k < 3; ++k)
        {
            const int phase = (step * 3 + k + c * 5) % 254;
            const int v = phase < 127 ? phase : 253 - phase;
            m.getLiveTest().queue().push ({ 0, t - 30.0 + k * 10.0, 0xb0, (std::uint8_t) (20 + c), (std::uint8_t) v });
        }
}

void BM_TickWith32MovingCards (benchmark::State& state)
{
    ensureJuce();
    TempFolder tmp;
    kw::MainComponent m (benchOptions (tmp.folder));
    double t = juce::Time::getMillisecondCounterHiRes();
    int step = 0;
    for (; step < 60; ++step, t += 33.0)
    {
        pushMovement (m, t, step);
        m.tick (t);
    }
    if (m.getNumCards() != 32)
        state.SkipWithError ("the movement did not give 32 cards");

    for (auto _ : state)
    {
        pushMovement (m, t, step++);
        m.tick (t);
        t += 33.0;
    }
    state.counters["cards"] = m.getNumCards();
}
BENCHMARK (BM_TickWith32MovingCards)->Unit (benchmark::kMillisecond);

// The same tick plus painting every card once, as the repaints it asks for would.
void BM_TickAndPaintWith32MovingCards (benchmark::State& state)
{
    ensureJuce();
    TempFolder tmp;
    kw::MainComponent m (benchOptions (tmp.folder));
    double t = juce::Time::getMillisecondCounterHiRes();
    int step = 0;
    for (; step < 60; ++step, t += 33.0)
    {
        pushMovement (m, t, step);
        m.tick (t);
    }
    juce::Image canvas (juce::Image::ARGB, m.getWidth(), 2000, true);

    for (auto _ : state)
    {
        pushMovement (m, t, step++);
        m.tick (t);
        t += 33.0;
        juce::Graphics g (canvas);
        for (int c = 0; c < 32; ++c)
            if (auto* card = m.findCard ({ 0, 1, kw::ControlKind::cc, 20 + c }))
                card->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_TickAndPaintWith32MovingCards)->Unit (benchmark::kMillisecond);

// A tick with nothing moving and no controller: what the idle window pays 30 times a second.
void BM_IdleTick (benchmark::State& state)
{
    ensureJuce();
    TempFolder tmp;
    kw::MainComponent m (benchOptions (tmp.folder));
    double t = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
    {
        m.tick (t);
        t += 33.0;
    }
}
BENCHMARK (BM_IdleTick)->Unit (benchmark::kMicrosecond);

void BM_TickOfEmptyTimerWindow (benchmark::State& state)
{
    ensureJuce();
    EmptyTicker e;
    for (auto _ : state)
    {
        e.timerCallback();
        benchmark::DoNotOptimize (e.ticks);
    }
}
BENCHMARK (BM_TickOfEmptyTimerWindow);

template <typename MakeContent>
void runIdleWindow (benchmark::State& state, MakeContent makeContent)
{
    ensureJuce();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (run under xvfb-run -a)");
        return;
    }
    ignoreXErrors();
    juce::DocumentWindow window ("Idle", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (makeContent(), true);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.setVisible (true);
    cpuShareWhileRunning (0.5); // settle: first paint, fonts

    double share = 0.0;
    for (auto _ : state)
        share = cpuShareWhileRunning ((double) state.range (0));
    state.counters["cpu_percent_of_core"] = share * 100.0;
}

void BM_IdleMainWindow (benchmark::State& state)
{
    TempFolder tmp;
    runIdleWindow (state, [&tmp]
                   { return new kw::MainComponent (benchOptions (tmp.folder)); });
}
BENCHMARK (BM_IdleMainWindow)->Arg (4)->Iterations (1)->Unit (benchmark::kSecond);

void BM_IdleEmptyTimerWindow (benchmark::State& state)
{
    runIdleWindow (state, []
                   { return new EmptyTicker(); });
}
BENCHMARK (BM_IdleEmptyTimerWindow)->Arg (4)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
