#pragma once

// Plays a list of events read from a MIDI file as a simulated input, in real time: each event is
// pushed into the event queue when its moment comes, stamped with that moment on the
// high-resolution clock. Started and stopped on the message thread; the thread touches nothing
// but the queue.
//
// Usage ("--play=FILE"; no inputs are scanned):
//   auto file = SmfReader::load (f);
//   if (! file.notice.empty()) status.showNotice (file.notice, palette.bad, now);
//   if (file.ok) {
//       int index = devices.addSimulated (FilePlayer::identifierFor (f), SmfReader::inputNameFor (f));
//       player = std::make_unique<FilePlayer> (queue, index, std::move (file.events));
//       player->startThread(); }
//   teardown: player.reset() (stops the thread, waiting up to 2 s).

#include "analysis/EventQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

namespace kw
{

class FilePlayer final : public juce::Thread
{
public:
    /** events: times in ms from the start, in play order; their source is replaced by sourceIndex. */
    FilePlayer (EventQueue& queue, std::int32_t sourceIndex, std::vector<MidiEvent> events);
    /** Several inputs: an event's source n (the file's input n) becomes sourceIndices[n]; events of
        an input outside the list are not played. */
    FilePlayer (EventQueue& queue, std::vector<std::int32_t> sourceIndices, std::vector<MidiEvent> events);
    ~FilePlayer() override;

    void run() override;

    /** True once every event was pushed. */
    bool hasFinished() const { return finished.load(); }

    /** How far it has played (the time of the last event pushed) and how long the file is, in ms
        from its start. Any thread. */
    double positionMs() const { return position.load(); }
    double lengthMs() const { return length; }

    /** The identifier of the simulated input entry of a played file. */
    static std::string identifierFor (const juce::File& file);

private:
    EventQueue& queue;
    const std::vector<std::int32_t> sourceIndices;
    const bool oneInput; // every event plays as sourceIndices[0]
    const std::vector<MidiEvent> events;
    const double length;
    std::atomic<bool> finished{ false };
    std::atomic<double> position{ 0.0 };

    JUCE_DECLARE_NON_COPYABLE (FilePlayer)
};

} // namespace kw
