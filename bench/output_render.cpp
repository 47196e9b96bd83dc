// Picture and printable report of a 64-control test with 40 buttons, notes and a link: the
// unattended export makes both (budget: under 1 s together). The largest test's, made at once
// and as the window makes them.
#include "analysis/TestSession.h"
#include "output/OutputJob.h"
#include "output/OutputQueue.h"
#include "output/PngEncoder.h"
#include "output/ReportWriter.h"
#include "output/TestPicture.h"
#include "paint/CardPainter.h"
#include "paint/Logo.h"
#include "paint/Palette.h"

#include "tests/output/SampleRecords.h"
#include "tests/TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// The cap on controls and buttons that one test holds.
constexpr int largestTestControls = static_cast<int> (kw::TestSession::maxControls);
constexpr int largestTestButtons = static_cast<int> (kw::TestSession::maxButtons);

const kw::TestRecord& bigTest()
{
    static const auto r = kw::test::sampleTest ({ 64, 40, true, true, true });
    return r;
}

void BM_PictureMake64 (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto logo = kw::Logo::image();
    for (auto _ : state)
        benchmark::DoNotOptimize (kw::TestPicture::make (bigTest(), nullptr, logo));
}

void BM_PicturePng64 (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto logo = kw::Logo::image();
    size_t bytes = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (bytes = kw::PngEncoder::encode (kw::TestPicture::make (bigTest(), nullptr, logo)).getSize());
    }
    state.counters["bytes"] = static_cast<double> (bytes);
}

void BM_Report64 (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto logo = kw::Logo::image();
    for (auto _ : state)
        benchmark::DoNotOptimize (kw::ReportWriter::build (bigTest(), nullptr, logo));
}

void BM_PictureAndReport64 (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto logo = kw::Logo::image();
    for (auto _ : state)
    {
        const auto png = kw::PngEncoder::encode (kw::TestPicture::make (bigTest(), nullptr, logo));
        const auto html = kw::ReportWriter::build (bigTest(), nullptr, logo);
        benchmark::DoNotOptimize (png.getSize() + html.size());
    }
}

// The largest test the program holds: as many controls and buttons as one test may have. The
// time here is what a user waits for its picture and report.
void BM_PictureAndReportLargest (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto logo = kw::Logo::image();
    const auto test = kw::test::sampleTest ({ static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), true, true, true });
    size_t pictureBytes = 0, reportBytes = 0;
    for (auto _ : state)
    {
        const auto png = kw::PngEncoder::encode (kw::TestPicture::make (test, nullptr, logo));
        const auto html = kw::ReportWriter::build (test, nullptr, logo);
        pictureBytes = png.getSize();
        reportBytes = html.size();
        benchmark::DoNotOptimize (pictureBytes + reportBytes);
    }
    state.counters["controls"] = static_cast<double> (state.range (0));
    state.counters["pictureMB"] = static_cast<double> (pictureBytes) / 1e6;
    state.counters["reportMB"] = static_cast<double> (reportBytes) / 1e6;
}

// The window's way of making the same two files: each drawn a slice at a time on this thread, as
// the message thread does between its other messages, while worker threads encode and write.
// longestSliceMs is the longest the window is kept from its messages.
void BM_SlicedOutputsLargest (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const kw::test::TempFolder tmp ("kw-bench-sliced");
    const auto logo = kw::Logo::image();
    const kw::ComparedTest test{ kw::test::sampleTest ({ static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), true, true, true }),
                                 std::nullopt };
    double longest = 0.0;
    int slices = 0;
    for (auto _ : state)
    {
        for (auto& job : { kw::OutputJob::picture (test, logo, tmp.folder.getChildFile ("picture.png"), nullptr),
                           kw::OutputJob::report (test, logo, tmp.folder.getChildFile ("report.html"), nullptr) })
        {
            for (;;)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto ended = job->step (kw::OutputQueue::sliceMs);
                longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - start);
                ++slices;
                if (ended)
                    break;
                // The queue posts the next slice at once, or looks again a millisecond later when
                // the job waits for its workers.
                if (job->isWaiting())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    }
    state.counters["longestSliceMs"] = longest;
    state.counters["slices"] = static_cast<double> (slices);
}

void BM_CardImagePrint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto card = kw::test::sampleControl (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (kw::renderCardImage (card, kw::PrintPalette::get(), 368, 2.0f));
}

void BM_CardPngFrameworkWriter (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto image = kw::renderCardImage (kw::test::sampleControl (0), kw::PrintPalette::get(), 368, 2.0f);
    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        benchmark::DoNotOptimize (out.getDataSize());
    }
}

void BM_CardPngEncoder (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto image = kw::renderCardImage (kw::test::sampleControl (0), kw::PrintPalette::get(), 368, 2.0f);
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (bytes = kw::PngEncoder::encode (image).getSize());
    state.counters["bytes"] = static_cast<double> (bytes);
}
} // namespace

BENCHMARK (BM_PictureMake64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PicturePng64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Report64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PictureAndReport64)->Unit (benchmark::kMillisecond);
// The report encodes its card images on worker threads: wall time is what the user waits for,
// CPU time counts every thread of the process.
BENCHMARK (BM_PictureAndReportLargest)
    ->Args ({ largestTestControls, largestTestButtons })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK (BM_SlicedOutputsLargest)
    ->Args ({ largestTestControls, largestTestButtons })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK (BM_CardPngFrameworkWriter)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CardPngEncoder)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CardImagePrint)->Unit (benchmark::kMillisecond);
