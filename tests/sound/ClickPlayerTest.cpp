// The click rendered sample by sample, and switching the output on where there is none.
#include "sound/ClickPlayer.h"
#include "sound/SoundSwitch.h"

#include "records/Settings.h"
#include "paint/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

// Every allocation of this test program is counted, so a test can show that a block of audio
// is rendered without one.
static std::atomic<long> allocationCount{ 0 };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new (std::size_t size)
{
    ++allocationCount;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
#pragma GCC diagnostic pop

namespace
{

// Written out from the sound's description rather than taken from the player.
double expectedClick (int p, double rate)
{
    const double t = p / rate;
    return 0.4 * std::exp (-t / 0.006) * std::sin (2.0 * 3.14159265358979323846 * 2200.0 * t);
}

struct Rendered
{
    std::vector<float> left, right;
};

// Renders `total` samples in blocks of `block`, calling `beforeBlock(start)` before each block.
template <typename BeforeBlock>
Rendered renderBlocks (kw::ClickPlayer& player, int total, int block, BeforeBlock beforeBlock)
{
    Rendered r;
    r.left.assign ((size_t) total, std::nanf (""));
    r.right.assign ((size_t) total, std::nanf (""));

    for (int start = 0; start < total; start += block)
    {
        beforeBlock (start);
        const int n = std::min (block, total - start);
        float* chans[] = { r.left.data() + start, r.right.data() + start };
        player.render (chans, 2, n);
    }
    return r;
}

} // namespace

TEST (ClickPlayerRender, ClickHasTheRightShapeAndLength)
{
    struct Case
    {
        double rate;
        int block;
        int expectedLength;
    };
    const Case cases[] = { { 48000.0, 512, 1920 }, { 44100.0, 441, 1764 }, { 48000.0, 1, 1920 }, { 96000.0, 4096, 3840 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", block " << c.block);
        kw::ClickPlayer player;
        player.prepare (c.rate);
        const int total = c.expectedLength + 2000;
        const auto r = renderBlocks (player, total, c.block, [&] (int start)
                                     { if (start == 0) player.requestClick(); });

        EXPECT_EQ (kw::ClickPlayer::clickSamples (c.rate), c.expectedLength);

        for (int i = 0; i < total; ++i)
        {
            const double want = i < c.expectedLength ? expectedClick (i, c.rate) : 0.0;
            ASSERT_NEAR (r.left[(size_t) i], want, 1.0e-6) << "sample " << i;
            ASSERT_EQ (r.left[(size_t) i], r.right[(size_t) i]) << "sample " << i;
        }

        // The last sample of the click still sounds; the next one is silence.
        EXPECT_NE (r.left[(size_t) c.expectedLength - 1], 0.0f);
        EXPECT_EQ (r.left[(size_t) c.expectedLength], 0.0f);
        const float peak = *std::max_element (r.left.begin(), r.left.end());
        EXPECT_GT (peak, 0.35f);
        EXPECT_LE (peak, 0.4f);
    }
}

TEST (ClickPlayerRender, RequestsRestartOrMergeAndSilenceOtherwise)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480; // 10 ms
    const int length = 1920;

    struct Case
    {
        const char* name;
        std::vector<int> requestsBeforeBlock; // one entry per request, by block index
        std::vector<int> clickStarts; // where a click starts in the output
    };
    const Case cases[] = {
        { "no request, silence", {}, {} },
        { "two requests in one tick merge into one click", { 0, 0 }, { 0 } },
        { "a fault 20 ms later restarts the click", { 0, 2 }, { 0, 960 } },
        { "a request after the click ended plays it again", { 0, 5 }, { 0, 2400 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kw::ClickPlayer player;
        player.prepare (rate);
        const auto r = renderBlocks (player, 6000, block, [&] (int start)
                                     {
                                         for (int b : c.requestsBeforeBlock)
                                             if (b * block == start)
                                                 player.requestClick(); });

        for (int i = 0; i < 6000; ++i)
        {
            double want = 0.0;
            for (int s : c.clickStarts)
                if (i >= s && i - s < length)
                    want = expectedClick (i - s, rate); // a later start wins: it restarts
            ASSERT_NEAR (r.left[(size_t) i], want, 1.0e-6) << "sample " << i;
            ASSERT_EQ (r.left[(size_t) i], r.right[(size_t) i]);
        }
    }
}

TEST (ClickPlayerRender, WritesEveryChannelWithABufferAndSkipsMissingOnes)
{
    kw::ClickPlayer player;
    player.prepare (48000.0);
    player.requestClick();

    std::vector<float> a (64, 9.0f), c (64, 9.0f);
    float* chans[] = { a.data(), nullptr, c.data() };
    player.render (chans, 3, 64);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (a[(size_t) i], expectedClick (i, 48000.0), 1.0e-6);
        EXPECT_EQ (a[(size_t) i], c[(size_t) i]);
    }

    // A later block without a click is written as silence over whatever the buffer held.
    kw::ClickPlayer quiet;
    std::fill (a.begin(), a.end(), 9.0f);
    quiet.render (chans, 3, 64);
    for (float v : a)
        EXPECT_EQ (v, 0.0f);
}

TEST (ClickPlayerRender, TheAudioCallbackAllocatesNothing)
{
    kw::ClickPlayer player;
    std::vector<float> l (1024), r (1024);
    float* chans[] = { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context{};

    player.audioDeviceIOCallbackWithContext (nullptr, 0, chans, 2, 1024, context); // warm up
    const long before = allocationCount.load();

    for (int i = 0; i < 50; ++i)
    {
        if (i % 3 == 0)
            player.requestClick();
        player.audioDeviceIOCallbackWithContext (nullptr, 0, chans, 2, 1024, context);
    }

    EXPECT_EQ (allocationCount.load(), before);
    // The counter does count: a plain allocation moves it.
    auto* probe = new int (1);
    EXPECT_GT (allocationCount.load(), before);
    delete probe;
}

TEST (ClickPlayerDevice, WithNoOutputSwitchingOnFailsAndChangesNothing)
{
    // Keep any JACK server out of reach, so only a real sound card could be found.
    setenv ("JACK_DEFAULT_SERVER", ("kw-none-" + std::to_string (getpid())).c_str(), 1);

    kw::ClickPlayer player;
    const auto error = player.setEnabled (true);

    if (error.isEmpty())
    {
        EXPECT_TRUE (player.isEnabled());
        EXPECT_NE (player.getDeviceManager()->getCurrentAudioDevice(), nullptr);
        GTEST_SKIP() << "this machine has a sound output";
    }

    EXPECT_EQ (error, "No sound output found.");
    EXPECT_FALSE (player.isEnabled());
    EXPECT_EQ (player.getDeviceManager(), nullptr);
    // Switching off what is off is not an error either.
    EXPECT_TRUE (player.setEnabled (false).isEmpty());
}

TEST (ClickPlayerDevice, WithNoOutputTheSoundButtonSaysSoAndKeepsTheSetting)
{
    setenv ("JACK_DEFAULT_SERVER", ("kw-none-" + std::to_string (getpid())).c_str(), 1);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-sound-" + juce::Uuid().toString());
    folder.createDirectory();
    kw::ClickPlayer player;
    kw::Settings settings (folder);
    kw::SoundSwitch sound (player, settings);

    const auto notice = sound.toggle();
    if (sound.isOn())
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "this machine has a sound output";
    }

    EXPECT_EQ (notice.text, "Sound: No sound output found.");
    EXPECT_EQ (notice.severity, kw::Severity::fault);
    EXPECT_EQ (sound.buttonText(), "Sound: off");
    // The setting was not touched: nothing was written.
    EXPECT_FALSE (folder.getChildFile ("settings.json").exists());
    EXPECT_TRUE (settings.getSetting ("sound", juce::var()).isVoid());
    folder.deleteRecursively();
}
