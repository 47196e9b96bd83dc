// The window's running costs: one timer tick with 32 moving cards, one card with a full trace,
// the CPU an idle window and the running demo take while the message loop runs, and the time to
// the first paint, each beside an empty window with a 30 Hz timer; and a played file flooding the
// window with 20000 messages a second.
// Run under a display (xvfb-run -a build/bench/bench_app).
#include "ui/MainComponent.h"

#include "midi/FilePlayer.h"
#include "paint/CardPainter.h"
#include "paint/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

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
    if (m.getCards().getNumCards() != 32)
        state.SkipWithError ("the movement did not give 32 cards");

    for (auto _ : state)
    {
        pushMovement (m, t, step++);
        m.tick (t);
        t += 33.0;
    }
    state.counters["cards"] = m.getCards().getNumCards();
}
BENCHMARK (BM_TickWith32MovingCards)->Unit (benchmark::kMillisecond);

// The same tick plus painting every card where it asked to be repainted, as the window's peer
// would (cards off screen are painted too).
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
            if (auto* card = m.getCards().findCard ({ 0, 1, kw::ControlKind::cc, 20 + c }))
            {
                juce::Graphics::ScopedSaveState saved (g);
                if (g.reduceClipRegion (card->lastRepaintArea()))
                    card->paintEntireComponent (g, false);
            }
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

// The middle of a set of measurements (the upper middle of an even count).
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Shows a window with the given content, lets it settle (first paint, fonts) and returns the
// share of one core the process uses over the following seconds.
template <typename MakeContent>
double cpuShareOfWindow (MakeContent makeContent, double seconds, double settleSeconds = 0.5)
{
    juce::DocumentWindow window ("Idle", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (makeContent(), true);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.setVisible (true);
    cpuShareWhileRunning (settleSeconds);
    return cpuShareWhileRunning (seconds);
}

bool haveDisplay (benchmark::State& state)
{
    ensureJuce();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (run under xvfb-run -a)");
        return false;
    }
    ignoreXErrors();
    return true;
}

template <typename MakeContent>
void runIdleWindow (benchmark::State& state, MakeContent makeContent)
{
    if (! haveDisplay (state))
        return;
    double share = 0.0;
    for (auto _ : state)
        share = cpuShareOfWindow (makeContent, (double) state.range (0));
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

// One knob's card with a full 10-second trace of 8000 readings, painted as the window does.
kw::ControlRecord recordWith8000Points()
{
    kw::ControlRecord r;
    r.key = "Bench|ch1|cc|7";
    r.title = "CC 7";
    r.device = "Bench controller";
    r.kindText = "Knob or fader";
    r.finding = "Drops out for an instant: dust or a worn track";
    r.verdict = kw::Verdict::dirty;
    r.moved = true;
    r.hasValue = true;
    r.lastRaw = 64;
    r.lastNorm = 64.0f;
    r.spikes = 3;
    r.jumps = 1;
    for (size_t v = 0; v < 128; ++v)
        r.visits[v] = (std::int32_t) (v % 5);
    std::mt19937 random (5);
    std::uniform_int_distribution<int> wobble (-3, 3);
    int value = 64;
    for (int i = 0; i < 8000; ++i)
    {
        value = std::clamp (value + wobble (random), 0, 127);
        r.trace.push_back ({ -10000.0f + 1.25f * (float) i, (float) value });
    }
    r.issues = { { -8000.0f, 120.0f }, { -5000.0f, 3.0f }, { -2000.0f, 90.0f } };
    return r;
}

void BM_PaintOneCardWith8000TracePoints (benchmark::State& state)
{
    ensureJuce();
    const auto record = recordWith8000Points();
    kw::ControlCard card ([&record]
                          { return record; },
                          {}, {});
    card.setSize (437, 222);
    card.setActive (true);
    juce::Image canvas (juce::Image::ARGB, 437, 222, true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        card.paintEntireComponent (g, false);
    }
    state.counters["points"] = (double) record.trace.size();
}
BENCHMARK (BM_PaintOneCardWith8000TracePoints)->Unit (benchmark::kMillisecond);

// One refresh of a card's graph, as the window repaints it while the trace scrolls: the graph
// band only. The argument picks the record: 0 a full 8000-reading trace, 1 the same card with
// no readings in view (the well and the card behind it only).
void BM_PaintGraphBand (benchmark::State& state)
{
    ensureJuce();
    auto record = recordWith8000Points();
    if (state.range (0) == 1)
    {
        record.trace.clear();
        record.issues.clear();
    }
    kw::ControlCard card ([&record]
                          { return record; },
                          {}, {});
    card.setSize (437, 222);
    juce::Image canvas (juce::Image::ARGB, 437, 222, true);
    const auto band = kw::cardPartArea (kw::CardPart::graph, 437, 222);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.reduceClipRegion (band);
        card.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_PaintGraphBand)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_DemoMainWindow (benchmark::State& state)
{
    TempFolder tmp;
    runIdleWindow (state, [&tmp]
                   { return new kw::MainComponent (kw::LaunchOptions::parse ("--demo \"--data=" + tmp.folder.getFullPathName() + "\"", tmp.folder)); });
}
BENCHMARK (BM_DemoMainWindow)->Arg (6)->Iterations (1)->Unit (benchmark::kSecond);

// The demo window beside the empty one, measured in turns (each a fresh window), so that
// whatever else the machine is doing weighs on both alike: the medians and their ratio. The
// argument is how long the demo runs before it is measured: from its start (controls and buttons
// still appearing, cards moving aside for each other) or once all of them are on screen.
void BM_DemoAgainstEmptyWindow (benchmark::State& state)
{
    if (! haveDisplay (state))
        return;
    const double settle = (double) state.range (0);
    const int rounds = settle > 1.0 ? 3 : 5;
    std::vector<double> demo, empty;
    for (auto _ : state)
        for (int round = 0; round < rounds; ++round)
        {
            empty.push_back (cpuShareOfWindow ([]
                                               { return new EmptyTicker(); },
                                               3.0));
            TempFolder tmp;
            demo.push_back (cpuShareOfWindow ([&tmp]
                                              { return new kw::MainComponent (kw::LaunchOptions::parse ("--demo \"--data=" + tmp.folder.getFullPathName() + "\"", tmp.folder)); },
                                              4.0, std::max (settle, 0.5)));
        }
    const double demoMedian = median (demo), emptyMedian = median (empty);
    state.counters["demo_cpu_percent_median"] = demoMedian * 100.0;
    state.counters["empty_cpu_percent_median"] = emptyMedian * 100.0;
    state.counters["demo_over_empty"] = emptyMedian > 0.0 ? demoMedian / emptyMedian : 0.0;
}
BENCHMARK (BM_DemoAgainstEmptyWindow)->Arg (0)->Arg (10)->Iterations (1)->Unit (benchmark::kSecond);

//==================================================================================================
// Time to the first paint. Start-up costs are paid once per process (fonts, caches), so each
// window is measured in a fresh process: the benchmark starts this program again with a filter
// that picks the probe below and an environment variable that lets it run.

const char* const probeVariable = "KW_FIRST_PAINT_PROBE";

// Holds the window's content and notes when it and its children were first painted.
struct FirstPaintWatcher final : public juce::Component
{
    explicit FirstPaintWatcher (juce::Component* inside)
        : content (inside)
    {
        // Painted as the window would paint without this wrapper: an opaque content hides the
        // window's own background.
        setOpaque (content->isOpaque());
        addAndMakeVisible (*content);
        setSize (content->getWidth(), content->getHeight());
    }
    void resized() override { content->setBounds (getLocalBounds()); }
    void paintOverChildren (juce::Graphics&) override { painted = true; }
    std::unique_ptr<juce::Component> content;
    bool painted = false;
};

void BM_FirstPaintProbe (benchmark::State& state)
{
    const char* which = std::getenv (probeVariable);
    if (which == nullptr)
    {
        state.SkipWithError ("runs only inside BM_FirstPaint");
        return;
    }
    for (auto _ : state)
    {
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        const double cpu0 = processCpuSeconds();
        ensureJuce();
        // The display connection (and the X library) exists from here on; then quiet its errors.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            state.SkipWithError ("needs a display");
            return;
        }
        ignoreXErrors();
        TempFolder tmp;
        {
            juce::DocumentWindow window ("First paint", juce::Colours::black, juce::DocumentWindow::allButtons);
            window.setUsingNativeTitleBar (true);
            auto* content = std::string (which) == "main" ? (juce::Component*) new kw::MainComponent (benchOptions (tmp.folder))
                                                          : (juce::Component*) new EmptyTicker();
            auto* watcher = new FirstPaintWatcher (content);
            window.setContentOwned (watcher, true);
            window.setTopLeftPosition (0, 0);
            window.setVisible (true);
            while (! watcher->painted && juce::Time::getMillisecondCounterHiRes() - wall0 < 20000.0)
                juce::dispatchNextMessageOnSystemQueue (false);
            std::printf ("FIRSTPAINT %s wall_ms=%.3f cpu_ms=%.3f\n", which, juce::Time::getMillisecondCounterHiRes() - wall0,
                         (processCpuSeconds() - cpu0) * 1000.0);
            std::fflush (stdout);
        }
    }
}
BENCHMARK (BM_FirstPaintProbe)->Iterations (1);

// The benchmarks that start the probe do nothing inside it.
bool insideTheProbe (benchmark::State& state)
{
    if (std::getenv (probeVariable) == nullptr)
        return false;
    state.SkipWithError ("not inside the probe");
    return true;
}

// Runs the probe once in a fresh process for the given window: its wall and CPU times in ms, or
// nothing (with the reason set on the state).
std::optional<std::pair<double, double>> runFirstPaintProbe (benchmark::State& state, const char* which)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    setenv (probeVariable, which, 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray{ self.getFullPathName(), "--benchmark_filter=^BM_FirstPaintProbe" });
    unsetenv (probeVariable);
    if (! started)
    {
        state.SkipWithError ("could not start the probe");
        return std::nullopt;
    }
    const auto out = child.readAllProcessOutput();
    const auto line = out.fromFirstOccurrenceOf ("FIRSTPAINT", false, false).upToFirstOccurrenceOf ("\n", false, false);
    if (line.isEmpty())
    {
        state.SkipWithError ("the probe printed no time (needs a display)");
        return std::nullopt;
    }
    return std::make_pair (line.fromFirstOccurrenceOf ("wall_ms=", false, false).getDoubleValue(),
                           line.fromFirstOccurrenceOf ("cpu_ms=", false, false).getDoubleValue());
}

// Runs the probe in a fresh process several times and reports the median wall and CPU times.
void BM_FirstPaint (benchmark::State& state, const char* which)
{
    if (insideTheProbe (state))
        return;
    std::vector<double> walls, cpus;
    for (auto _ : state)
    {
        for (int run = 0; run < 5; ++run)
        {
            const auto times = runFirstPaintProbe (state, which);
            if (! times)
                return;
            walls.push_back (times->first);
            cpus.push_back (times->second);
        }
    }
    state.counters["first_paint_wall_ms_median"] = median (walls);
    state.counters["first_paint_cpu_ms_median"] = median (cpus);
}
BENCHMARK_CAPTURE (BM_FirstPaint, main_window, "main")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_FirstPaint, empty_timer_window, "empty")->Iterations (1)->Unit (benchmark::kMillisecond);

// The main window's first paint beside the empty window's, in turns, so that the machine's
// moods weigh on both alike: the CPU medians of each and their ratio.
void BM_FirstPaintAgainstEmptyWindow (benchmark::State& state)
{
    if (insideTheProbe (state))
        return;
    std::vector<double> mainCpu, emptyCpu;
    for (auto _ : state)
        for (int round = 0; round < 9; ++round)
            for (const char* which : { "main", "empty" })
            {
                const auto times = runFirstPaintProbe (state, which);
                if (! times)
                    return;
                (std::string (which) == "main" ? mainCpu : emptyCpu).push_back (times->second);
            }
    const double m = median (mainCpu), e = median (emptyCpu);
    state.counters["main_cpu_ms_median"] = m;
    state.counters["empty_cpu_ms_median"] = e;
    state.counters["main_over_empty"] = e > 0.0 ? m / e : 0.0;
}
BENCHMARK (BM_FirstPaintAgainstEmptyWindow)->Iterations (1)->Unit (benchmark::kMillisecond);

//==================================================================================================
// A flood through the window: a played file of 16 channels x 8 controllers at 20000 messages a
// second, the window on screen as the program runs it (its own frames and ticks). Measured: the
// message thread's CPU per painted frame (the tick, the analysis of the frame's 667 messages and
// the painting), the frames painted a second, the process's share of a core (the player thread
// too), whether the file finished on its own time, and the process's peak memory. Run it alone
// (--benchmark_filter=BM_PlayedFloodInWindow) for a peak that is the window's own.

namespace flood
{
// Writes a one-track Standard MIDI File of `seconds` of 16 channels x 8 controllers (CC 20 to 27)
// at `perSecond` messages a second, every controller sweeping up and down at its own pace.
bool writeFloodFile (const juce::File& file, int seconds, int perSecond)
{
    constexpr int ticksPerQuarter = 9600; // at the default 120 beats a minute: 19200 ticks a second
    juce::MemoryOutputStream track;
    const auto writeVarLength = [&track] (std::uint32_t v)
    {
        std::uint8_t bytes[5];
        int n = 0;
        bytes[n++] = (std::uint8_t) (v & 0x7f);
        while ((v >>= 7) != 0)
            bytes[n++] = (std::uint8_t) ((v & 0x7f) | 0x80);
        while (n > 0)
            track.writeByte ((char) bytes[--n]);
    };
    std::int64_t lastTick = 0;
    const std::int64_t total = (std::int64_t) seconds * perSecond;
    for (std::int64_t i = 0; i < total; ++i)
    {
        const std::int64_t at = i * 19200 / perSecond;
        writeVarLength ((std::uint32_t) (at - lastTick));
        lastTick = at;
        const int control = (int) (i % 128), channel = control % 16, number = 20 + control / 16;
        const std::int64_t step = i / 128 * (3 + control % 5); // each its own speed
        const int phase = (int) (step % 254);
        track.writeByte ((char) (0xB0 | channel));
        track.writeByte ((char) number);
        track.writeByte ((char) (phase < 127 ? phase : 253 - phase));
    }
    track.write ("\x00\xff\x2f\x00", 4); // end of track

    juce::MemoryOutputStream smf;
    smf.write ("MThd", 4);
    smf.writeIntBigEndian (6);
    smf.writeShortBigEndian (0);
    smf.writeShortBigEndian (1);
    smf.writeShortBigEndian (ticksPerQuarter);
    smf.write ("MTrk", 4);
    smf.writeIntBigEndian ((int) track.getDataSize());
    smf.write (track.getData(), track.getDataSize());
    return file.replaceWithData (smf.getData(), smf.getDataSize());
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

// The window's content, counting the frames it paints.
struct FrameCounter final : public juce::Component
{
    explicit FrameCounter (juce::Component* inside)
        : content (inside)
    {
        setOpaque (content->isOpaque());
        addAndMakeVisible (*content);
        setSize (content->getWidth(), content->getHeight());
    }
    void resized() override { content->setBounds (getLocalBounds()); }
    void paintOverChildren (juce::Graphics&) override { ++frames; }
    std::unique_ptr<juce::Component> content;
    int frames = 0;
};
} // namespace flood

void BM_PlayedFloodInWindow (benchmark::State& state)
{
    if (! haveDisplay (state))
        return;
    const int seconds = (int) state.range (0);
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("flood.mid");
    if (! flood::writeFloodFile (file, seconds, 20000))
    {
        state.SkipWithError ("could not write the flood file");
        return;
    }
    const double peakBefore = flood::peakResidentMegabytes();
    for (auto _ : state)
    {
        juce::DocumentWindow window ("Flood", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setUsingNativeTitleBar (true);
        auto* main = new kw::MainComponent (kw::LaunchOptions::parse ("\"--play=" + file.getFullPathName() + "\" \"--data="
                                                                          + tmp.folder.getFullPathName() + "\"",
                                                                      tmp.folder));
        auto* counter = new flood::FrameCounter (main);
        window.setContentOwned (counter, true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);

        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        const double thread0 = flood::threadCpuSeconds(), process0 = processCpuSeconds();
        const int frames0 = counter->frames;
        const auto* player = main->getLiveTest().filePlayer();
        // Until the file is played, or a good while after it should have been.
        while (player != nullptr && ! player->hasFinished() && juce::Time::getMillisecondCounterHiRes() - wall0 < (seconds + 30) * 1000.0)
            juce::dispatchNextMessageOnSystemQueue (false);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        const int frames = counter->frames - frames0;

        state.counters["played_s"] = wall;
        state.counters["file_s"] = player != nullptr ? player->lengthMs() / 1000.0 : 0.0;
        state.counters["finished"] = player != nullptr && player->hasFinished() ? 1.0 : 0.0;
        state.counters["frames_per_s"] = frames / wall;
        state.counters["message_thread_ms_per_frame"] = frames > 0 ? (flood::threadCpuSeconds() - thread0) * 1000.0 / frames : 0.0;
        state.counters["cpu_percent_of_core"] = (processCpuSeconds() - process0) / wall * 100.0;
        state.counters["cards"] = main->getCards().getNumCards();
    }
    state.counters["peak_mb"] = flood::peakResidentMegabytes();
    state.counters["peak_mb_before_window"] = peakBefore;
}
BENCHMARK (BM_PlayedFloodInWindow)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
