#pragma once

// The seam between the device list and the system's MIDI inputs: list them, open one, and hear
// when the list changes. Everything here runs on the message thread; an opened input, once
// started, calls its callback on the MIDI thread.
//
// Usage: JuceMidiBackend in the program, FakeMidiBackend in tests. The device list calls
// listInputs() on every change notification and open() for each input it wants to listen to.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class MidiBackend
{
public:
    /** One input as the system lists it. */
    struct InputInfo
    {
        std::string identifier;
        std::string name;

        bool operator== (const InputInfo& o) const { return identifier == o.identifier && name == o.name; }
        bool operator!= (const InputInfo& o) const { return ! (*this == o); }
    };

    /** An input that was opened. Deleting it stops and closes it. */
    class OpenedInput
    {
    public:
        virtual ~OpenedInput() = default;
        /** From now on incoming messages reach the callback given to open(). */
        virtual void start() = 0;
        /** No callback runs after this returns. */
        virtual void stop() = 0;
    };

    virtual ~MidiBackend() = default;

    /** The inputs available now, in the system's order. */
    virtual std::vector<InputInfo> listInputs() = 0;

    /** Opens an input with the callback it will feed, not yet started; null when it cannot be
        opened (another program holds it, or it went away). */
    virtual std::unique_ptr<OpenedInput> open (const std::string& identifier, juce::MidiInputCallback& callback) = 0;

    /** Called on the message thread whenever the list of inputs changed. */
    std::function<void()> onDevicesChanged;
};

} // namespace kw
