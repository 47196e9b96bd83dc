#pragma once

// The MIDI callback of one input: turns each incoming message into a MidiEvent stamped on the
// high-resolution millisecond clock and appends it to the event queue (a SysEx with its bytes;
// system common and real-time messages too, for the message log alone). Made and owned on the
// message thread by the device list; handleIncomingMidiMessage runs on the MIDI thread and touches
// only its two fields and the queue.

#include "analysis/EventQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>

namespace kw
{

class InputListener final : public juce::MidiInputCallback
{
public:
    InputListener (EventQueue& queue, std::int32_t source);

    void handleIncomingMidiMessage (juce::MidiInput* input, const juce::MidiMessage& message) override;

    /** The same as handleIncomingMidiMessage, with the clock given (tests). */
    void handleMessage (const juce::MidiMessage& message, double nowMs);

    std::int32_t getSource() const { return source; }

private:
    EventQueue& queue;
    const std::int32_t source;

    JUCE_DECLARE_NON_COPYABLE (InputListener)
};

} // namespace kw
