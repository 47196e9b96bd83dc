/*
 * Opens and closes the default audio output and renders a short decaying sine click into it.
 * setEnabled builds a device manager and registers this object as its callback; the device then
 * calls audioDeviceAboutToStart, which sets the rate, and the I/O callback, which hands each block
 * to render. requestClick only stores a request word; render consumes it and restarts the cursor,
 * which stays -1 while silent.
 */
#include "sound/ClickPlayer.h"

#include <cmath>

namespace kw
{

ClickPlayer::~ClickPlayer()
{
    setEnabled (false);
}

juce::String ClickPlayer::setEnabled (bool on)
{
    if (on == isEnabled())
        return {};

    if (on)
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        // No inputs and two outputs; a non-empty string is the failure text, and the local manager
        // is destroyed on return.
        const auto error = manager->initialiseWithDefaultDevices (0, 2);

        if (error.isNotEmpty())
            return error;

        // With no sound card the framework reports no error but opens nothing.
        if (manager->getCurrentAudioDevice() == nullptr)
            return "No sound output found.";

        manager->addAudioCallback (this);
        // The manager is kept only after both checks pass, so isEnabled stays false after any
        // failed attempt.
        device = std::move (manager);
        return {};
    }

    // The callback goes first, so it never runs on a device that is being closed.
    device->removeAudioCallback (this);
    device->closeAudioDevice();
    device.reset();
    return {};
}

void ClickPlayer::requestClick() noexcept
{
    request.exchange (faultClick);
}

void ClickPlayer::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

int ClickPlayer::clickSamples (double rate) noexcept
{
    // Truncates toward zero: at 48000 Hz, 48000 * 0.04 gives 1920 samples.
    return (int) (rate * clickLength);
}

float ClickPlayer::clickSample (int p, double rate) noexcept
{
    const double t = (double) p / rate;
    return (float) (clickAmplitude * std::exp (-t / clickDecay) * std::sin (2.0 * juce::MathConstants<double>::pi * clickFrequency * t));
}

void ClickPlayer::render (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    // exchange reads and clears the request in one step, so each request starts one click; a
    // request that arrives mid-click restarts it from sample 0.
    if (request.exchange (0) != 0)
    {
        cursor.store (0, std::memory_order_relaxed);
        frequency = (float) clickFrequency;
        amplitude = (float) clickAmplitude;
    }

    const int length = clickSamples (sampleRate);
    const double twoPiF = 2.0 * juce::MathConstants<double>::pi * (double) frequency;
    auto p = cursor.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        float sample = 0.0f;

        if (p >= 0)
        {
            const double t = (double) p / sampleRate;
            sample = (float) ((double) amplitude * std::exp (-t / clickDecay) * std::sin (twoPiF * t));

            // After the last sample the cursor parks at -1: at 48000 Hz, samples 0 to 1919 sound
            // and then silence follows.
            if (++p >= length)
                p = -1;
        }

        // Silent samples are still written as zeros, so a channel never keeps stale data; null
        // channel buffers are skipped.
        for (int ch = 0; ch < numOutputs; ++ch)
            if (auto* out = outputs[ch])
                out[i] = sample;
    }

    cursor.store (p, std::memory_order_relaxed);
}

void ClickPlayer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    render (outputChannelData, numOutputChannels, numSamples);
}

void ClickPlayer::audioDeviceAboutToStart (juce::AudioIODevice* startingDevice)
{
    // Without a device, or for a rate that is not positive, the previous rate stays in use.
    if (startingDevice != nullptr)
        prepare (startingDevice->getCurrentSampleRate());
}

void ClickPlayer::audioDeviceStopped() {}

} // namespace kw
