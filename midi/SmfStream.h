#pragma once

// A Standard MIDI File (format 0 or 1) read as it plays: opening reads only the header, the
// chunk table and the start of each track; next() then merges the tracks in time order, reading
// each through a small buffer of its own, so memory stays bounded whatever the file's length.
// The events, their order and their times are SmfReader's (which is built on this), and damage
// is met the same way: an unreadable header fails the opening, a track that is cut short or
// garbled ends at the damage and isDamaged() says so from then on. One thread at a time.
//
// Usage: std::string error;
//        auto stream = SmfStream::open (file, error);   null with the reason when it cannot play
//        MidiEvent e; while (stream->next (e)) play e;   stream->rewind() starts again

#include "analysis/MidiEvent.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class SmfStream final
{
public:
    /** Reads the file through buffers; a folder, device, pipe or socket is refused without
        being read. Null, with the reason in error, when nothing can be played. */
    static std::unique_ptr<SmfStream> open (const juce::File& file, std::string& error);

    /** Reads bytes already in memory; they must outlive the stream. */
    static std::unique_ptr<SmfStream> openBytes (const std::uint8_t* data, std::size_t size, std::string& error);

    ~SmfStream();

    /** The next event in play order: its time in ms from the start of the file, its source the
        input it belongs to (see inputs()). False at the end (or at damage that ends every track). */
    bool next (MidiEvent& event);

    /** Plays from the start again. */
    void rewind();

    /** A track was cut short or garbled (so far, or already in the chunk table). */
    bool isDamaged() const noexcept { return damaged || chunkDamage; }

    /** One of the program's own recordings: each input track plays as an input of its own. */
    bool isRecording() const noexcept { return recording; }
    /** The inputs, by track name for a recording (one empty name otherwise: name it after the
        file). */
    const std::vector<std::string>& inputs() const noexcept { return inputNames; }
    /** A recording that was cut says so, and where; empty otherwise. */
    const std::string& cutNote() const noexcept { return cut; }

    class Track;

private:
    SmfStream();
    bool readChunkTable (std::string& error);
    void readTrackTexts();

    std::unique_ptr<juce::FileInputStream> file;
    const std::uint8_t* memory = nullptr;
    std::uint64_t size = 0;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<std::int32_t> inputOfTrack;
    std::vector<std::size_t> heap; // tracks with an event waiting, soonest first

    double smpteMsPerTick = 0.0, ticksPerQuarter = 0.0;
    double segmentMs = 0.0, msPerTick = 0.0;
    std::uint64_t segmentTick = 0;
    bool started = false, damaged = false, chunkDamage = false, recording = false;
    std::vector<std::string> inputNames;
    std::string cut;

    void start();
    bool heapLess (std::size_t a, std::size_t b) const;
    void heapPush (std::size_t t);
    std::size_t heapPop();

    JUCE_DECLARE_NON_COPYABLE (SmfStream)
};

} // namespace kw
