// The report-site client's heaviest step: writing a full batch of readings on the worker.
#include "link/ReportLink.h"

#include <benchmark/benchmark.h>

namespace
{

void writeFullBatch (benchmark::State& state)
{
    std::vector<kw::ReportLink::Event> events;

    for (int i = 0; i < kw::ReportLink::maxBatchEvents; ++i)
        events.push_back ({ i % 4, i * 0.7, 0xB0, i % 128, (i * 7) % 128 });

    const juce::StringArray devices{ "Demo controller (simulated)", "Pad box", "Keys" };

    for (auto _ : state)
        benchmark::DoNotOptimize (kw::ReportLink::makeBatchJson (12, devices, events));

    state.SetItemsProcessed (state.iterations() * (int64_t) events.size());
}
BENCHMARK (writeFullBatch)->Unit (benchmark::kMillisecond);

} // namespace
