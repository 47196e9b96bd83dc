#pragma once

// The system's MIDI inputs through juce::MidiInput. This JUCE version has no device-list change
// callback, so a message-thread timer compares the input list about once a second and notifies
// only when an identifier or a name changed.
//
// Usage: auto backend = std::make_unique<JuceMidiBackend>(); backend->onDevicesChanged = ...;
// backend->startWatching(); then hand it to a DeviceList.

#include "midi/MidiBackend.h"

namespace kw
{

class JuceMidiBackend final : public MidiBackend, private juce::Timer
{
public:
    using Lister = std::function<std::vector<InputInfo>()>;

    /** lister replaces the system's list (tests); by default juce::MidiInput::getAvailableDevices. */
    explicit JuceMidiBackend (Lister lister = {});
    ~JuceMidiBackend() override;

    std::vector<InputInfo> listInputs() override;
    std::unique_ptr<OpenedInput> open (const std::string& identifier, juce::MidiInputCallback& callback) override;

    /** Starts comparing the input list every intervalMs on the message thread. */
    void startWatching (int intervalMs = 1000);
    void stopWatching();

    /** Reads the list once and notifies when it differs from the last one read. Returns whether
        it did. The timer calls this; tests call it directly. */
    bool poll();

    /** Mutes ALSA's own error printing: without a sequencer every list call prints a line. */
    static void silenceAlsaErrors();

private:
    void timerCallback() override;

    Lister lister;
    std::vector<InputInfo> lastSeen;
    bool haveLastSeen = false;

    JUCE_DECLARE_NON_COPYABLE (JuceMidiBackend)
};

} // namespace kw
