#include "midi/InputListener.h"

#include "analysis/MidiEventFilter.h"

namespace kw
{

InputListener::InputListener (EventQueue& q, std::int32_t s)
    : queue (q)
    , source (s)
{
}

void InputListener::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    handleMessage (message, juce::Time::getMillisecondCounterHiRes());
}

void InputListener::handleMessage (const juce::MidiMessage& message, double nowMs)
{
    const auto* bytes = message.getRawData();
    const auto numBytes = (std::size_t) message.getRawDataSize();
    const auto event = filterMidiMessage (source, bytes, numBytes, message.getTimeStamp(), nowMs);
    if (event.has_value())
    {
        if (event->status == 0xF0)
            queue.pushSysEx (*event, bytes, numBytes);
        else
            queue.push (*event);
        return;
    }

    // System common and real-time messages are not analysed, but the message log lists them; the
    // intake keeps them from the test, its recording and the report link.
    if (bytes != nullptr && numBytes > 0 && bytes[0] > 0xF0)
    {
        MidiEvent e;
        e.source = source;
        e.time = nowMs;
        e.status = bytes[0];
        e.data1 = numBytes > 1 ? std::uint8_t (bytes[1] & 0x7F) : std::uint8_t (0);
        e.data2 = numBytes > 2 ? std::uint8_t (bytes[2] & 0x7F) : std::uint8_t (0);
        queue.push (e);
    }
}

} // namespace kw
