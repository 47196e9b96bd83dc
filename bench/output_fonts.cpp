// Looking for the system's interface faces by file name, with and without the remembered answer:
// the window does this once, before its first paint.
#include "paint/FontFolders.h"

#include "tests/TempFolder.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_FindFontFiles (benchmark::State& state, bool remembered)
{
    kw::test::TempFolder tmp ("kw-bench-fonts");
    const auto memory = remembered ? tmp.folder.getChildFile ("font-search") : juce::File();
    const juce::StringArray names{ "segoeui.ttf", "consola.ttf" };
    const auto roots = kw::fontFolders();
    kw::findFontFiles (names, roots, memory);
    bool fromMemory = false;
    for (auto _ : state)
        fromMemory = kw::findFontFiles (names, roots, memory).remembered;
    state.counters["remembered"] = fromMemory ? 1.0 : 0.0;
}
BENCHMARK_CAPTURE (BM_FindFontFiles, listing_the_folders, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_FindFontFiles, remembered, true)->Unit (benchmark::kMicrosecond);
} // namespace
