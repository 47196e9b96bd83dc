// The fault click's audio callback: a block of 256 and 1024 samples on two channels, with a
// click sounding and in silence.
#include "sound/ClickPlayer.h"

#include <benchmark/benchmark.h>

#include <vector>

static void clickBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool sounding = state.range (1) != 0;
    kw::ClickPlayer player;
    player.prepare (48000.0);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* chans[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        if (sounding)
            player.requestClick(); // restart each block, so every sample is part of a click
        player.render (chans, 2, blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (clickBlock)->ArgsProduct ({ { 256, 1024 }, { 0, 1 } });
