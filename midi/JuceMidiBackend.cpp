/*
 * Lists the system's MIDI inputs through JUCE, or through a supplied lister, and opens them as
 * wrappers that stop the device when destroyed. A message-thread timer watches for changes to the
 * list. listInputs and poll share lastSeen: each read becomes the baseline, so poll reports only a
 * list that differs from the last one read by either of them. A poll with no baseline yet only
 * records one. On Linux and BSD the constructor installs an empty ALSA error handler.
 */
#include "midi/JuceMidiBackend.h"

#if JUCE_LINUX || JUCE_BSD
#include <alsa/asoundlib.h>
#endif

namespace kw
{

namespace
{
    std::vector<MidiBackend::InputInfo> systemInputs()
    {
        std::vector<MidiBackend::InputInfo> result;
        for (const auto& info : juce::MidiInput::getAvailableDevices())
            result.push_back ({ info.identifier.toStdString(), info.name.toStdString() });
        return result;
    }

    class JuceOpenedInput final : public MidiBackend::OpenedInput
    {
    public:
        explicit JuceOpenedInput (std::unique_ptr<juce::MidiInput> in)
            : input (std::move (in))
        {
        }

        // Stops the device before the owned juce::MidiInput is released with the wrapper.
        ~JuceOpenedInput() override { input->stop(); }

        void start() override { input->start(); }
        void stop() override { input->stop(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };

#if JUCE_LINUX || JUCE_BSD
    void quietAlsaHandler (const char*, int, const char*, int, const char*, ...)
    {
    }
#endif
} // namespace

JuceMidiBackend::JuceMidiBackend (Lister l)
    : lister (l ? std::move (l) : Lister (systemInputs))
{
    silenceAlsaErrors();
}

JuceMidiBackend::~JuceMidiBackend()
{
    // Stops the timer first, so timerCallback cannot run against members that are being destroyed.
    stopTimer();
}

std::vector<MidiBackend::InputInfo> JuceMidiBackend::listInputs()
{
    auto inputs = lister();
    // A scan brings the poller up to date, so the same change is not reported twice.
    lastSeen = inputs;
    haveLastSeen = true;
    return inputs;
}

std::unique_ptr<MidiBackend::OpenedInput> JuceMidiBackend::open (const std::string& identifier,
                                                                 juce::MidiInputCallback& callback)
{
    auto input = juce::MidiInput::openDevice (juce::String::fromUTF8 (identifier.c_str()), &callback);
    // A device that fails to open gives null rather than an empty wrapper.
    if (input == nullptr)
        return nullptr;
    return std::make_unique<JuceOpenedInput> (std::move (input));
}

void JuceMidiBackend::startWatching (int intervalMs)
{
    startTimer (intervalMs);
}

void JuceMidiBackend::stopWatching()
{
    stopTimer();
}

bool JuceMidiBackend::poll()
{
    auto inputs = lister();
    // Vectors compare element by element in order, so a list that was only reordered also differs.
    if (haveLastSeen && inputs == lastSeen)
        return false;

    const bool first = ! haveLastSeen;
    lastSeen = std::move (inputs);
    haveLastSeen = true;
    // The first reading is the baseline the caller's first scan already saw.
    if (first)
        return false;

    // A missing handler skips the notice, but true is still returned because the list changed.
    if (onDevicesChanged)
        onDevicesChanged();
    return true;
}

void JuceMidiBackend::silenceAlsaErrors()
{
#if JUCE_LINUX || JUCE_BSD
    snd_lib_error_set_handler (quietAlsaHandler);
#endif
}

void JuceMidiBackend::timerCallback()
{
    poll();
}

} // namespace kw
