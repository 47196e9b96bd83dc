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
    const auto event = filterMidiMessage (source, message.getRawData(), (std::size_t) message.getRawDataSize(),
                                          message.getTimeStamp(), nowMs);
    if (event.has_value())
        queue.push (*event);
}

} // namespace kw
