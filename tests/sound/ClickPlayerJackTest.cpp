// The whole sound path through a real audio device: a private JACK server with its dummy driver
// stands in for the sound card, and a second JACK client listens to what the player sends.
#include "sound/ClickPlayer.h"
#include "sound/SoundSwitch.h"

#include "link/MessagePump.h"
#include "live/LaunchOptions.h"
#include "paint/Palette.h"
#include "records/Settings.h"
#include "TiedChild.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include <unistd.h>

namespace
{

double expectedClick (int p, double rate)
{
    const double t = p / rate;
    return 0.4 * std::exp (-t / 0.006) * std::sin (2.0 * 3.14159265358979323846 * 2200.0 * t);
}

// Waits for a condition with a generous time-out; the JACK graph runs in real time.
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// A jackd of our own, under a name no other program uses, so nothing else on the machine sees it.
// Its dummy driver has no ports, so the tap below is the only output the player can find and
// the framework connects the player to it while opening: nothing sounds before the tap listens.
// It runs synchronously, so a client that is late under load delays the cycle rather than
// dropping a block of the click.
class JackServer
{
public:
    JackServer()
    {
        name = "kw-click-" + std::to_string (getpid());
        setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

        jackd = std::make_unique<kw::test::TiedChild> (std::vector<std::string>{ "jackd", "--no-realtime", "-S", "-t", "2000", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256", "-P", "0", "-C", "0" });

        if (! jackd->started())
            return;

        // Ready once a client can connect; a jackd that exits has failed to start.
        const auto connectsOrExited = [this]
        {
            jack_status_t status{};
            if (auto* c = jack_client_open ("kw-probe", JackNoStartServer, &status))
            {
                jack_client_close (c);
                return true;
            }
            return ! jackd->isRunning();
        };
        ready = waitFor (connectsOrExited) && jackd->isRunning();
    }

    ~JackServer()
    {
        if (jackd != nullptr && jackd->isRunning())
        {
            kill (jackd->id(), SIGTERM);
            if (! jackd->waitForExit (10000))
                jackd->stop (SIGKILL);
        }
    }

    bool ready = false;

private:
    std::string name;
    std::unique_ptr<kw::test::TiedChild> jackd;
};

// A JACK client that records what arrives on its two inputs.
class Tap
{
public:
    Tap()
    {
        left.assign (capacity, 0.0f);
        right.assign (capacity, 0.0f);
        jack_status_t status{};
        client = jack_client_open ("kw-tap", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        in[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }

    ~Tap()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    size_t written() const { return count.load(); }

    // The first index at or after `from` where the recording is not silent, or -1.
    long firstSound (size_t from) const
    {
        const size_t end = written();
        for (size_t i = from; i < end; ++i)
            if (left[i] != 0.0f)
                return (long) i;
        return -1;
    }

    static constexpr size_t capacity = 48000 * 60;
    jack_client_t* client = nullptr;
    jack_port_t* in[2]{};
    std::vector<float> left, right;

private:
    std::atomic<size_t> count{ 0 };

    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Tap*> (arg);
        const size_t start = self.count.load();
        const size_t room = std::min ((size_t) n, capacity - start);
        auto* l = static_cast<const float*> (jack_port_get_buffer (self.in[0], n));
        auto* r = static_cast<const float*> (jack_port_get_buffer (self.in[1], n));
        std::copy (l, l + room, self.left.begin() + (long) start);
        std::copy (r, r + room, self.right.begin() + (long) start);
        self.count.store (start + room);
        return 0;
    }
};

// Waits for the next click after `from` and checks it sample by sample on both channels,
// followed by silence. Returns where the click began.
long expectClickAfter (const Tap& tap, size_t from)
{
    long s = -1;
    EXPECT_TRUE (waitFor ([&]
                          { return (s = tap.firstSound (from)) >= 0; }))
        << "no click arrived";
    if (s < 0)
        return -1;

    const long begin = s - 1; // the click's first sample is sin (0) = 0
    const size_t needed = (size_t) begin + 1920 + 2048;
    EXPECT_TRUE (waitFor ([&]
                          { return tap.written() >= needed; }));

    for (int k = 0; k < 1920 + 2048; ++k)
    {
        const size_t i = (size_t) begin + (size_t) k;
        const double want = k < 1920 ? expectedClick (k, 48000.0) : 0.0;
        EXPECT_NEAR (tap.left[i], want, 1.0e-6) << "sample " << k << " of the click";
        EXPECT_NEAR (tap.right[i], want, 1.0e-6) << "sample " << k << " of the click";
        if (std::abs (tap.left[i] - want) > 1.0e-6)
            break;
    }
    return begin;
}

} // namespace

class ClickPlayerJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! server.ready)
            GTEST_SKIP() << "jackd could not start here";
        ASSERT_NE (tap.client, nullptr);
    }

    void TearDown() override { folder.deleteRecursively(); }

    bool storedSound()
    {
        kw::Settings reread (folder);
        return static_cast<bool> (reread.getSetting ("sound", juce::var()));
    }

    JackServer server;
    Tap tap;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-sound-" + juce::Uuid().toString());
};

TEST_F (ClickPlayerJack, TheSoundButtonClicksAtOnceThenOnFaultsAndFallsSilentWhenOff)
{
    kw::ClickPlayer player;
    kw::Settings settings (folder);
    kw::SoundSwitch sound (player, settings);
    EXPECT_EQ (sound.buttonText(), "Sound: off");

    // Switching on: the device opens, the setting is kept and the click plays at once.
    const auto notice = sound.toggle();
    EXPECT_EQ (notice.text, "A click now plays whenever a fault turns up.");
    EXPECT_EQ (notice.severity, kw::Severity::good);
    ASSERT_TRUE (sound.isOn());
    EXPECT_EQ (sound.buttonText(), "Sound: on");
    EXPECT_TRUE (storedSound());

    auto* device = player.getDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getName(), "kw-tap");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);

    const long first = expectClickAfter (tap, 0);
    ASSERT_GE (first, 0);

    // Nothing more sounds until a fault turns up; then the click plays again.
    const size_t quietFrom = (size_t) first + 1920;
    ASSERT_TRUE (waitFor ([&]
                          { return tap.written() >= quietFrom + 9600; }));
    EXPECT_EQ (tap.firstSound (quietFrom), -1);
    const size_t beforeFault = tap.written();
    player.requestClick();
    const long second = expectClickAfter (tap, beforeFault);
    EXPECT_GT (second, first);

    // Switching off: no notice, the setting follows, and a request makes no sound.
    EXPECT_TRUE (sound.toggle().text.isEmpty());
    EXPECT_FALSE (sound.isOn());
    EXPECT_EQ (player.getDeviceManager(), nullptr);
    EXPECT_EQ (sound.buttonText(), "Sound: off");
    EXPECT_FALSE (storedSound());
    const size_t offFrom = tap.written();
    player.requestClick();
    ASSERT_TRUE (waitFor ([&]
                          { return tap.written() >= offFrom + 9600; }));
    EXPECT_EQ (tap.firstSound (offFrom), -1);
}

TEST_F (ClickPlayerJack, StartUpRestoresTheStoredChoice)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        bool on;
    };
    const Case cases[] = {
        { "sound true", true, true },
        { "sound false", false, false },
        { "sound missing", juce::var(), false },
        { "sound not a boolean", "yes", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        if (! c.stored.isVoid())
            kw::Settings (folder).setSetting ("sound", c.stored);

        kw::ClickPlayer player;
        kw::Settings settings (folder);
        kw::SoundSwitch sound (player, settings);
        EXPECT_EQ (sound.startFromSetting(), c.on);
        EXPECT_EQ (sound.isOn(), c.on);
        EXPECT_EQ (sound.buttonText(), c.on ? "Sound: on" : "Sound: off");
    }
}

TEST_F (ClickPlayerJack, TheWindowClicksWhenSwitchedOnAndWhenAFaultTurnsUp)
{
    folder.createDirectory();
    kw::MainComponent m (kw::LaunchOptions::parse ("\"--data=" + folder.getFullPathName() + "\"", folder));
    auto& player = m.getClickPlayer();
    EXPECT_EQ (m.getToolbar().button (kw::WindowCommand::sound).getButtonText(), "Sound: off");

    // The sound button: the device opens and the click plays at once.
    m.getToolbar().button (kw::WindowCommand::sound).triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return player.isEnabled(); },
                                      10000));
    EXPECT_EQ (m.getToolbar().button (kw::WindowCommand::sound).getButtonText(), "Sound: on");
    EXPECT_EQ (m.getHeader().getStatusText(), "A click now plays whenever a fault turns up.");
    const long first = expectClickAfter (tap, 0);
    ASSERT_GE (first, 0);

    // A knob that drops out for an instant: the fault clicks.
    const size_t beforeFault = tap.written();
    const double now = juce::Time::getMillisecondCounterHiRes();
    double t = now - 3000.0;
    for (int v = 40; v <= 60; ++v, t += 50.0)
        m.getLiveTest().queue().push ({ 0, t, 0xb0, 7, (std::uint8_t) v });
    for (int v : { 61, 62, 20, 63 })
        m.getLiveTest().queue().push ({ 0, t += 30.0, 0xb0, 7, (std::uint8_t) v });
    m.tick (now);
    EXPECT_GT (expectClickAfter (tap, beforeFault), first);

    // Switched off: the same fault on another knob makes no sound.
    m.getToolbar().button (kw::WindowCommand::sound).triggerClick();
    ASSERT_TRUE (kw::test::pumpUntil ([&]
                                      { return ! player.isEnabled(); },
                                      10000));
    EXPECT_EQ (m.getToolbar().button (kw::WindowCommand::sound).getButtonText(), "Sound: off");
    const size_t offFrom = tap.written();
    const double later = juce::Time::getMillisecondCounterHiRes();
    t = later - 3000.0;
    for (int v = 40; v <= 60; ++v, t += 50.0)
        m.getLiveTest().queue().push ({ 0, t, 0xb0, 8, (std::uint8_t) v });
    for (int v : { 61, 62, 20, 63 })
        m.getLiveTest().queue().push ({ 0, t += 30.0, 0xb0, 8, (std::uint8_t) v });
    m.tick (later);
    ASSERT_TRUE (waitFor ([&]
                          { return tap.written() >= offFrom + 9600; }));
    EXPECT_EQ (tap.firstSound (offFrom), -1);
}
