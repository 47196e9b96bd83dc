#pragma once

// The latest raw messages for the message log panel: at most 10000 events as they arrived, with
// the bytes of their SysEx messages, a pause, and filters by input, message type, control and
// text. Clock, active sensing and the other real-time messages are only counted unless the user
// asks to list them. Adding is a copy into a bounded list (no text is made); words are made only
// for the rows a panel shows, copies or saves. Message thread only.
//
// Usage: each tick log.add (batch, n, &sysExBytes) with the drained events; the panel asks size()
// and describe() for its visible rows only; toText() and toMidiFile() save what is shown.

#include "analysis/ControlKey.h"
#include "analysis/MidiEvent.h"
#include "analysis/SysExBatch.h"
#include "analysis/TestSession.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kw
{

class MessageLog final
{
public:
    static constexpr std::size_t capacity = 10000;
    /** The SysEx bytes all kept lines may hold together; past it the oldest lines keep only
        their length. */
    static constexpr std::size_t sysExByteBudget = 4 * 1024 * 1024;
    /** A line shows this many bytes of a SysEx, then "…"; its tooltip shows them all. */
    static constexpr std::size_t bytesShown = 32;

    enum class Type : std::uint8_t
    {
        noteOff,
        noteOn,
        polyPressure,
        controlChange,
        programChange,
        channelPressure,
        pitchBend,
        sysEx,
        systemCommon,
        realTime
    };
    static constexpr int numTypes = 10;

    static Type typeOf (std::uint8_t status) noexcept;
    /** "Note off", "Note on", "Poly aftertouch", "Control change", "Program change",
        "Channel pressure", "Pitch bend", "SysEx", "System common", "Real-time". */
    static const char* typeWord (Type type) noexcept;

    /** One line in words: the columns of the panel and of the saved text. */
    struct Line
    {
        std::string time; // from the test's first message: "1:02.345", "-0:01.500" before it
        std::string input;
        std::string channel; // "1".."16", empty for system messages
        std::string type; // "Control change"; system messages by name: "Clock", "Song position"
        std::string value; // decoded: "CC 7 = 127", "C4 (60) velocity 100", "-8192", "12 bytes"
        std::string title; // the control's title where it has one
        std::string bytes; // hex; a SysEx's first bytesShown bytes, then "…"
        std::string allBytes; // hex, every byte kept
    };

    /** The columns' names, in order: "Time", "Input", "Ch", "Message", "Value", "Control",
        "Bytes". */
    static const std::vector<std::string>& columnNames();

    /** Appends the events (ignored while paused), dropping the oldest beyond capacity. sysEx
        holds the bytes of the batch's SysEx messages, when known. */
    void add (const MidiEvent* events, std::size_t numEvents, const SysExBatch* sysEx = nullptr);
    void add (const std::vector<MidiEvent>& events) { add (events.data(), events.size()); }
    /** Empties the list and the counts; times still count from the test's first message. */
    void clear();
    /** A new test: the next message is time 0 (the lines stay). */
    void restartClock() noexcept { hasOrigin = false; }

    void setPaused (bool paused) noexcept { isPausedNow = paused; }
    bool isPaused() const noexcept { return isPausedNow; }

    /** Only lines of this input (a source index), or of every input with -1. */
    void setInputFilter (std::int32_t source);
    std::int32_t inputFilter() const noexcept { return onlySource; }
    /** Only lines of these types. All but real-time messages by default; real-time messages
        that are not shown are counted rather than kept. */
    void setTypeShown (Type type, bool shown);
    bool isTypeShown (Type type) const noexcept { return (shownTypes >> (int) type) & 1u; }
    /** Real-time messages counted (not kept) while hidden, by status 0xF8..0xFF. */
    std::uint64_t hiddenCount (std::uint8_t status) const noexcept;
    std::uint64_t hiddenTotal() const noexcept;

    /** Only lines of one control: the control change(s), the NRPN's selection and data entry,
        or the pitch bend of that input and channel. */
    void setControlFilter (std::optional<ControlKey> key);
    const std::optional<ControlKey>& controlFilter() const noexcept { return onlyControl; }
    /** Only lines whose words contain the text (any case); titleOf gives a line its control's
        title. Empty: no search. */
    void setSearch (const std::string& text, std::function<std::string (const MidiEvent&)> titleOf = {});
    const std::string& search() const noexcept { return searchText; }

    /** Any filter narrows the list (the hidden real-time messages, which are only counted, do not
        count as one). */
    bool isFiltered() const noexcept;
    /** Every filter off, real-time messages as they were. */
    void clearFilters();

    /** Lines that pass the filters, oldest first. */
    std::size_t size() const noexcept { return matching.size(); }
    const MidiEvent& event (std::size_t line) const;
    /** A line's running number, which stays with its message while lines come and go, and the
        first line whose number is at least the given one (size() if none). */
    std::uint64_t numberOf (std::size_t line) const { return matching[line]; }
    std::size_t lineFrom (std::uint64_t number) const;
    /** Messages added since the log was made: changes whenever a line arrives, even once the
        log is full and its size stays the same. */
    std::uint64_t addedCount() const noexcept { return nextNumber; }
    /** Every message kept, whatever the filters. */
    std::size_t totalKept() const noexcept { return rows.size(); }
    /** SysEx bytes kept by all lines. */
    std::size_t sysExBytesKept() const noexcept { return keptBytes; }

    /** The full bytes of a line as far as they are kept (a SysEx may have lost its bytes to
        the budget, or have been longer than SysExBatch::maxKeptBytes), and its length. */
    std::vector<std::uint8_t> bytesOf (std::size_t line) const;
    std::size_t lengthOf (std::size_t line) const;

    /** The words of a line: inputName and title as the caller knows them. */
    Line describe (std::size_t line, const std::string& inputName, const std::string& title) const;

    /** The lines, tab-separated, one a line (under a line of column names withHeader), "\r\n"
        after each. */
    std::string toText (const std::vector<std::size_t>& lines, const std::function<std::string (std::int32_t)>& inputName,
                        const std::function<std::string (const MidiEvent&)>& titleOf, bool withHeader = true) const;
    /** Every line shown, as toText. */
    std::string toText (const std::function<std::string (std::int32_t)>& inputName,
                        const std::function<std::string (const MidiEvent&)>& titleOf) const;

    /** The lines shown as a Standard MIDI File in the layout of the program's recordings (one
        track per input, named after it): SysEx with its bytes, system common and real-time
        messages as escaped bytes. */
    std::vector<std::uint8_t> toMidiFile (const std::function<std::string (std::int32_t)>& inputName) const;

    /** The control a message belongs to as the test sees it now: "CC 7", "CC 1/33" for either
        half of a 14-bit pair, "NRPN 261" for its data entry, "Pitch bend", "C4 (60)" for a note;
        empty for anything else. */
    static std::string titleFor (const MidiEvent& e, const TestSession& session);

private:
    struct Row
    {
        MidiEvent e;
        std::int32_t param = -1; // a parameter number selected when the line came: see paramText
        std::uint32_t length = 0; // a SysEx's length in bytes
    };

    struct Payload
    {
        std::uint64_t number; // the line's running number
        std::vector<std::uint8_t> bytes; // empty once the budget took them
    };

    // What a channel's last parameter selection was, for the NRPN and RPN numbers of its lines.
    struct Selection
    {
        std::int32_t nrpnMsb = -1, nrpnLsb = -1, rpnMsb = -1, rpnLsb = -1;
        bool nrpnLast = false;
    };

    std::deque<Row> rows;
    std::uint64_t firstNumber = 0; // the running number of rows.front()
    std::deque<std::uint64_t> matching; // running numbers of the rows that pass the filters
    std::deque<Payload> payloads; // ascending by number
    std::size_t keptBytes = 0;
    std::uint64_t bytesFrom = 0; // payloads of lines before this running number have given up their bytes
    std::map<std::int64_t, Selection> selections; // by source and channel
    std::array<std::uint64_t, 8> hidden{};
    std::uint64_t nextNumber = 0;
    std::int32_t onlySource = -1;
    std::uint32_t shownTypes = allButRealTime;
    std::optional<ControlKey> onlyControl;
    std::string searchText, searchLower;
    std::function<std::string (const MidiEvent&)> searchTitle;
    bool isPausedNow = false;
    bool hasOrigin = false;
    double origin = 0.0;

    static constexpr std::uint32_t allButRealTime = (1u << numTypes) - 1u - (1u << (int) Type::realTime);

    const Row& rowOf (std::size_t line) const;
    const Payload* payloadOf (std::uint64_t number) const;
    std::int32_t noteSelection (const MidiEvent& e);
    bool passes (const Row& row, std::uint64_t number) const;
    void rebuild();
    Line describeRow (const Row& row, std::uint64_t number, const std::string& inputName, const std::string& title) const;
};

} // namespace kw
