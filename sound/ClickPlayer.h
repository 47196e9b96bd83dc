// Plays the fault click through the default audio output. The message thread switches the
// output on and off and asks for clicks; the audio thread renders them. The two share only the
// atomic request word (and the cursor, which only the audio thread changes while a device runs).
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kw
{

class ClickPlayer final : public juce::AudioIODeviceCallback
{
public:
    /** The request value of the fault click. */
    static constexpr std::int32_t faultClick = 2;
    static constexpr double clickFrequency = 2200.0;
    static constexpr double clickAmplitude = 0.4;
    /** Time constant of the exponential decay, in seconds. */
    static constexpr double clickDecay = 0.006;
    /** The click is cut off after this many seconds. */
    static constexpr double clickLength = 0.04;

    ClickPlayer() = default;
    ~ClickPlayer() override;

    /** Message thread. Opens or closes the default output; returns an error text, empty on
        success. Asking for the state it is already in does nothing. */
    juce::String setEnabled (bool on);
    /** The sound counts as on exactly while a device manager is open. */
    bool isEnabled() const noexcept { return device != nullptr; }
    /** Any thread: asks for the fault click at the next block. */
    void requestClick() noexcept;
    /** The open device manager, or nullptr while the sound is off. */
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return device.get(); }

    /** Audio thread (or a test): the rate the click is rendered at. */
    void prepare (double newSampleRate) noexcept;
    /** Audio thread (or a test): takes a pending request and writes one block of the click, or
        silence, into every channel that has a buffer. Allocates nothing, takes no lock. */
    void render (float* const* outputs, int numOutputs, int numSamples) noexcept;
    /** The number of samples a click lasts at a rate. */
    static int clickSamples (double rate) noexcept;
    /** Sample p of the click at a rate (computed in double precision). */
    static float clickSample (int p, double rate) noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* startingDevice) override;
    void audioDeviceStopped() override;

private:
    std::unique_ptr<juce::AudioDeviceManager> device;
    std::atomic<std::int32_t> request{ 0 };
    double sampleRate = 48000.0;
    std::atomic<std::int32_t> cursor{ -1 };
    float frequency = 0.0f;
    float amplitude = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickPlayer)
};

} // namespace kw
