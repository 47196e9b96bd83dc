#pragma once

// The latest raw messages for the message log panel: at most 10000 events as they arrived, with
// a pause, a filter by input and one by message type. Adding is a copy into a bounded list (no
// text is made); words are made only for the rows a panel shows. Message thread only.
//
// Usage: each tick log.add (batch) with the drained events; the panel asks size() and describe()
// for its visible rows only.

#include "analysis/MidiEvent.h"
#include "analysis/TestSession.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kw
{

class MessageLog final
{
public:
    static constexpr std::size_t capacity = 10000;

    enum class Type : std::uint8_t
    {
        noteOff,
        noteOn,
        polyPressure,
        controlChange,
        programChange,
        channelPressure,
        pitchBend,
        sysEx
    };
    static constexpr int numTypes = 8;

    static Type typeOf (std::uint8_t status) noexcept;
    /** "Note off", "Note on", "Poly aftertouch", "Control change", "Program change",
        "Channel pressure", "Pitch bend", "SysEx". */
    static const char* typeWord (Type type) noexcept;

    /** One line in words. */
    struct Line
    {
        std::string time; // from the first message since the log was cleared: "1:02.345"
        std::string input;
        std::string channel; // "1".."16", empty for SysEx
        std::string type;
        std::string data; // the data bytes in decimal, "7 127"
        std::string title; // the control's title where it has one
    };

    /** Appends the events (ignored while paused), dropping the oldest beyond capacity. */
    void add (const MidiEvent* events, std::size_t numEvents);
    void add (const std::vector<MidiEvent>& events) { add (events.data(), events.size()); }
    void clear();

    void setPaused (bool paused) noexcept { isPausedNow = paused; }
    bool isPaused() const noexcept { return isPausedNow; }

    /** Only lines of this input (a source index), or of every input with -1. */
    void setInputFilter (std::int32_t source);
    std::int32_t inputFilter() const noexcept { return onlySource; }
    /** Only lines of these types; all of them by default. */
    void setTypeShown (Type type, bool shown);
    bool isTypeShown (Type type) const noexcept { return (shownTypes >> (int) type) & 1u; }

    /** Lines that pass the filters, oldest first. */
    std::size_t size() const noexcept { return matching.size(); }
    const MidiEvent& event (std::size_t line) const;
    /** Every message kept, whatever the filters. */
    std::size_t totalKept() const noexcept { return entries.size(); }

    /** The words of a line: inputName and title as the caller knows them. */
    Line describe (std::size_t line, const std::string& inputName, const std::string& title) const;
    static Line describe (const MidiEvent& e, double originMs, const std::string& inputName, const std::string& title);

    /** The control a message belongs to as the test sees it now: "CC 7", "CC 1/33" for either
        half of a 14-bit pair, "NRPN 261" for its data entry, "Pitch bend", "C4 (60)" for a note;
        empty for anything else. */
    static std::string titleFor (const MidiEvent& e, const TestSession& session);

private:
    std::deque<MidiEvent> entries;
    std::deque<std::uint64_t> entryNumbers; // the running number of each entry
    std::deque<std::uint64_t> matching; // running numbers of the entries that pass the filters
    std::uint64_t nextNumber = 0;
    std::int32_t onlySource = -1;
    std::uint32_t shownTypes = 0xFFu;
    bool isPausedNow = false;
    bool hasOrigin = false;
    double origin = 0.0;

    bool passes (const MidiEvent& e) const noexcept;
    void rebuild();
};

} // namespace kw
