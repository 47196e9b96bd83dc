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
    ~FilePlayer() override;

    void run() override;

    /** True once every event was pushed. */
    bool hasFinished() const { return finished.load(); }

    /** The identifier of the simulated input entry of a played file. */
    static std::string identifierFor (const juce::File& file);

private:
    EventQueue& queue;
    const std::int32_t sourceIndex;
    const std::vector<MidiEvent> events;
    std::atomic<bool> finished{ false };

    JUCE_DECLARE_NON_COPYABLE (FilePlayer)
};

} // namespace kw
