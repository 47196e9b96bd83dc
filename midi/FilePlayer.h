#pragma once

// Plays a MIDI file as a simulated input, in real time: each event is pushed into the event
// queue when its moment comes, stamped with that moment on the high-resolution clock. The file is
// read as it plays (a first pass on the thread finds its length and any damage, then it plays
// from the start), so memory stays bounded whatever its length; a list of events already read
// plays the same way. Started and stopped on the message thread; the thread touches nothing but
// the queue and the stream it owns.
//
// Usage ("--play=FILE"; no inputs are scanned):
//   std::string notice; std::vector<std::string> inputs;
//   auto stream = SmfReader::open (f, notice, inputs);
//   if (! notice.empty()) status.showNotice (notice, palette.bad, now);
//   if (stream != nullptr) {
//       (one simulated input per entry of inputs, their indices in order)
//       player = std::make_unique<FilePlayer> (queue, indices, std::move (stream));
//       player->startThread(); }
//   each tick: player->isDamaged() once the first pass met damage
//   teardown: player.reset() (stops the thread, waiting up to 2 s).

#include "analysis/EventQueue.h"
#include "midi/SmfStream.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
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
    /** Reads the events from the stream as it plays: its input n becomes sourceIndices[n]. */
    FilePlayer (EventQueue& queue, std::vector<std::int32_t> sourceIndices, std::unique_ptr<SmfStream> stream);
    ~FilePlayer() override;

    void run() override;

    /** True once every event was pushed. */
    bool hasFinished() const { return finished.load(); }

    /** How far it has played (the time of the last event pushed) and how long the file is, in ms
        from its start (0 until a streamed file's first pass is done). Any thread. */
    double positionMs() const { return position.load(); }
    double lengthMs() const { return length.load(); }

    /** A streamed file's first pass met damage: only the part before it plays. Any thread. */
    bool isDamaged() const { return damaged.load(); }

    /** The identifier of the simulated input entry of a played file. */
    static std::string identifierFor (const juce::File& file);

private:
    EventQueue& queue;
    const std::vector<std::int32_t> sourceIndices;
    const bool oneInput; // every event plays as sourceIndices[0]
    const std::vector<MidiEvent> events;
    std::unique_ptr<SmfStream> stream;
    std::atomic<double> length{ 0.0 };
    std::atomic<bool> finished{ false }, damaged{ false };

    bool play (const MidiEvent& e, double t0);
    std::atomic<double> position{ 0.0 };

    JUCE_DECLARE_NON_COPYABLE (FilePlayer)
};

} // namespace kw
