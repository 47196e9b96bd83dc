#pragma once

// Reads a Standard MIDI File (format 0 or 1) into the events it would play, with times in
// milliseconds from the start of the file after its tempo map (or SMPTE timing); or opens it to
// be read as it plays (SmfStream, which this is built on), as a played file is. One of the
// program's own recordings (EventRecording) plays as several inputs, one per track. Only what an
// input would deliver is kept: channel messages, and system exclusive as one {0xF0, 0, 0} event.
// Damaged files never crash it: an unreadable header is an error, and a track that is cut short
// or garbled is read up to the damage. Pure C++ apart from load(); any thread.
//
// Usage: auto file = SmfReader::load (juce::File (path));
//        if (! file.notice.empty()) show it in the bad colour; if (file.ok) play file.events.

#include "analysis/MidiEvent.h"
#include "midi/SmfStream.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class SmfReader final
{
public:
    /** Files larger than this are refused rather than read into memory: every two bytes of a
        file can become a 24-byte event, and a controller recording is far smaller. */
    static constexpr std::int64_t maxFileBytes = 16 * 1024 * 1024;

    struct Result
    {
        bool ok = false; // something can be played (possibly only part of a damaged file)
        bool damaged = false; // a track was cut short or garbled; what came before it is kept
        std::string error; // why nothing can be played, empty when ok
        std::string notice; // what to tell the user (error or damage), empty when all is well
        std::vector<MidiEvent> events; // in play order, times from 0; source as given + input index
        /** The inputs the events come from: one per input track of one of our recordings (by the
            track's name), else one. An empty name is to be named after the file. */
        std::vector<std::string> inputs;
        bool recording = false; // one of our own recordings
        std::string cutNote; // a recording that was cut says so, and where
        /** With system messages asked for: the bytes of each SysEx event, in the order of events. */
        std::vector<std::vector<std::uint8_t>> sysEx;
    };

    /** Parses the bytes of a file. withSystemMessages also keeps the bytes of each SysEx and
        gives a system common or real-time message escaped on its own (as the message log saves
        them) as an event of its status; playing leaves both out. */
    static Result parse (const std::uint8_t* data, std::size_t size, std::int32_t source = 0, bool withSystemMessages = false);

    /** Reads and parses a file; the notice names the file. */
    static Result load (const juce::File& file, std::int32_t source = 0);

    /** Opens a file to be read as it plays. Null when it cannot be played; notice then says why,
        naming the file. Otherwise notice tells of damage already seen or of a cut recording (else
        it is empty), and inputs names the inputs it plays as (named after the file when the file
        names none). Damage met later is the stream's isDamaged(); damageNotice words it. */
    static std::unique_ptr<SmfStream> open (const juce::File& file, std::string& notice, std::vector<std::string>& inputs);

    /** "sweep.mid is damaged: playing the part that could be read." */
    static std::string damageNotice (const juce::File& file);

    /** "sweep (recording)" for sweep.mid: the name of the input a played file appears as. */
    static std::string inputNameFor (const juce::File& file);
};

} // namespace kw
