/*
 * Keeps a bounded, numbered log of incoming MIDI messages, with filters, readable lines,
 * tab-separated text export and MIDI file export. Each added row gets a consecutive running
 * number. rows holds the newest capacity rows, matching holds the numbers of the rows that pass
 * the filters, and payloads holds SysEx bytes by number under a byte budget, so a shown line finds
 * its row by number minus firstNumber. Filter setters rebuild matching from every row, while add
 * extends it one row at a time. Real-time messages that are not shown are only counted, per
 * status.
 */
#include "midi/MessageLog.h"

#include "analysis/ButtonTest.h"
#include "analysis/EventRecording.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace kw
{

namespace
{
    constexpr std::int32_t rpnFlag = 0x10000; // a Row's param is an RPN's rather than an NRPN's

    // Writes at most limit bytes as upper-case hex pairs separated by spaces, and adds an ellipsis
    // when more were given; for example, F0 7E 7F with limit 2 gives "F0 7E" followed by the
    // ellipsis.
    std::string hexOf (const std::uint8_t* bytes, std::size_t n, std::size_t limit)
    {
        static const char* digits = "0123456789ABCDEF";
        std::string text;
        text.reserve (std::min (n, limit) * 3 + 4);
        for (std::size_t i = 0; i < n && i < limit; ++i)
        {
            if (i > 0)
                text += ' ';
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0x0F];
        }
        if (n > limit)
            text += " \xe2\x80\xa6"; // "…"
        return text;
    }

    // How many bytes a message of this status has on the wire (SysEx aside).
    std::size_t wireLength (std::uint8_t status)
    {
        if (status < 0xF0)
        {
            // Channel messages: program change (C0) and channel pressure (D0) have one data byte,
            // and the other channel messages have two.
            const int high = status & 0xF0;
            return high == 0xC0 || high == 0xD0 ? 2 : 3;
        }
        if (status == 0xF2)
            return 3;
        if (status == 0xF1 || status == 0xF3)
            return 2;
        // Tune request, real-time and undefined statuses are a single byte.
        return 1;
    }

    const char* systemName (std::uint8_t status)
    {
        switch (status)
        {
            case 0xF1:
                return "Quarter frame";
            case 0xF2:
                return "Song position";
            case 0xF3:
                return "Song select";
            case 0xF6:
                return "Tune request";
            case 0xF7:
                return "End of SysEx";
            case 0xF8:
                return "Clock";
            case 0xFA:
                return "Start";
            case 0xFB:
                return "Continue";
            case 0xFC:
                return "Stop";
            case 0xFE:
                return "Active sensing";
            case 0xFF:
                return "Reset";
            default:
                return "Undefined";
        }
    }

    std::string paramText (std::int32_t param)
    {
        if (param < 0)
            return {};
        // The flag marks an RPN, whose number sits in the low 14 bits as MSB*128+LSB, so 0x10000|2
        // shows as "RPN 2"; an NRPN is shown as stored.
        return (param & rpnFlag) != 0 ? "RPN " + std::to_string (param & 0x3FFF) : "NRPN " + std::to_string (param);
    }

    std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    // A cell of the saved text: tabs and line ends would start a new column or line.
    std::string cellText (std::string s)
    {
        for (auto& c : s)
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        return s;
    }

    using Bytes = std::vector<std::uint8_t>;

    // Writes a MIDI variable-length quantity: seven bits per byte, most significant first, every
    // byte but the last with its top bit set. For example, 200 gives 81 48. At most four bytes are
    // written, which holds values up to 0x0FFFFFFF.
    void putVarLen (Bytes& out, std::uint32_t v)
    {
        std::uint8_t buffer[4];
        int n = 0;
        buffer[n++] = std::uint8_t (v & 0x7F);
        while ((v >>= 7) != 0 && n < 4)
            buffer[n++] = std::uint8_t ((v & 0x7F) | 0x80);
        while (n > 0)
            out.push_back (buffer[--n]);
    }

    // Writes the most significant byte first, as Standard MIDI File headers and chunk lengths
    // need.
    void putBigEndian (Bytes& out, std::uint32_t v, int numBytes)
    {
        for (int i = numBytes - 1; i >= 0; --i)
            out.push_back (std::uint8_t (v >> (8 * i)));
    }

    // Writes a meta event: the delta time, FF, the type, the text length as a variable-length
    // quantity, then the text.
    void putMeta (Bytes& out, std::uint32_t delta, std::uint8_t type, const std::string& text)
    {
        putVarLen (out, delta);
        out.push_back (0xFF);
        out.push_back (type);
        putVarLen (out, (std::uint32_t) text.size());
        out.insert (out.end(), text.begin(), text.end());
    }

    // Writes the four-character id, the body length as four big-endian bytes, then the body.
    void putChunk (Bytes& out, const char* id, const Bytes& body)
    {
        out.insert (out.end(), id, id + 4);
        putBigEndian (out, (std::uint32_t) body.size(), 4);
        out.insert (out.end(), body.begin(), body.end());
    }
} // namespace

MessageLog::Type MessageLog::typeOf (std::uint8_t status) noexcept
{
    // Channel statuses are sorted by their high nibble, so 0x93 is a note on whatever its channel.
    switch (status & 0xF0)
    {
        case 0x80:
            return Type::noteOff;
        case 0x90:
            return Type::noteOn;
        case 0xA0:
            return Type::polyPressure;
        case 0xB0:
            return Type::controlChange;
        case 0xC0:
            return Type::programChange;
        case 0xD0:
            return Type::channelPressure;
        case 0xE0:
            return Type::pitchBend;
        default:
            break;
    }
    // F8 and above are real-time and F1 to F7 are system common, which leaves only F0 as SysEx.
    if (status >= 0xF8)
        return Type::realTime;
    if (status > 0xF0)
        return Type::systemCommon;
    return Type::sysEx;
}

const char* MessageLog::typeWord (Type type) noexcept
{
    switch (type)
    {
        case Type::noteOff:
            return "Note off";
        case Type::noteOn:
            return "Note on";
        case Type::polyPressure:
            return "Poly aftertouch";
        case Type::controlChange:
            return "Control change";
        case Type::programChange:
            return "Program change";
        case Type::channelPressure:
            return "Channel pressure";
        case Type::pitchBend:
            return "Pitch bend";
        case Type::systemCommon:
            return "System common";
        case Type::realTime:
            return "Real-time";
        case Type::sysEx:
        default:
            return "SysEx";
    }
}

const std::vector<std::string>& MessageLog::columnNames()
{
    static const std::vector<std::string> names{ "Time", "Input", "Ch", "Message", "Value", "Control", "Bytes" };
    return names;
}

std::uint64_t MessageLog::hiddenCount (std::uint8_t status) const noexcept
{
    // hidden is indexed from F8, so only real-time statuses have a count; any other status gives
    // zero.
    return status >= 0xF8 ? hidden[(std::size_t) (status - 0xF8)] : 0;
}

std::uint64_t MessageLog::hiddenTotal() const noexcept
{
    std::uint64_t total = 0;
    for (const auto n : hidden)
        total += n;
    return total;
}

// Follows each channel's NRPN or RPN selection, keyed by source*16 + channel, and returns the
// parameter that a selecting or data-entry controller belongs to, or -1. Non-CC messages, and CCs
// other than 6, 38 and 96 to 101, return -1 and leave the state alone. For example, CC 99 = 1 then
// CC 98 = 5 selects NRPN 1*128+5 = 133, and a following CC 6 also returns 133.
std::int32_t MessageLog::noteSelection (const MidiEvent& e)
{
    if ((e.status & 0xF0) != 0xB0)
        return -1;
    const std::int64_t channelKey = (std::int64_t) e.source * 16 + (e.status & 0x0F);
    const int cc = e.data1 & 0x7F;
    const int value = e.data2 & 0x7F;
    const bool selects = cc == 98 || cc == 99 || cc == 100 || cc == 101;
    const bool entry = cc == 6 || cc == 38 || cc == 96 || cc == 97;
    if (! selects && ! entry)
        return -1;

    auto& s = selections[channelKey];
    switch (cc)
    {
        case 99:
            // A new MSB starts a new selection, complete once its LSB follows.
            s.nrpnMsb = value;
            s.nrpnLsb = -1;
            // nrpnLast records which kind was selected most recently, so data entry after an RPN
            // select goes to the RPN even while an NRPN is still held.
            s.nrpnLast = true;
            break;
        case 98:
            s.nrpnLsb = value;
            s.nrpnLast = true;
            break;
        case 101:
            s.rpnMsb = value;
            s.rpnLsb = -1;
            s.nrpnLast = false;
            break;
        case 100:
            s.rpnLsb = value;
            s.nrpnLast = false;
            break;
        default:
            break;
    }
    // Returns -1 until both halves of the most recently selected kind are known.
    if (s.nrpnLast)
        return s.nrpnMsb >= 0 && s.nrpnLsb >= 0 ? s.nrpnMsb * 128 + s.nrpnLsb : -1;
    // 127/127 is the "null" RPN that ends a selection.
    if (s.rpnMsb >= 0 && s.rpnLsb >= 0 && ! (s.rpnMsb == 127 && s.rpnLsb == 127))
        return rpnFlag | (s.rpnMsb * 128 + s.rpnLsb);
    return -1;
}

void MessageLog::add (const MidiEvent* events, std::size_t numEvents, const SysExBatch* sysEx)
{
    // While paused, or with no events, nothing is logged, counted or numbered, and the selection
    // state is not updated.
    if (isPausedNow || events == nullptr)
        return;
    for (std::size_t i = 0; i < numEvents; ++i)
    {
        const auto& e = events[i];
        // The selection is tracked for every logged event, including those the filters hide, so
        // later data entry is labelled correctly.
        Row row{ e, noteSelection (e), 0 };

        // A hidden real-time message takes no number and does not set the time origin.
        if (e.status >= 0xF8 && ! isTypeShown (Type::realTime))
        {
            ++hidden[(std::size_t) (e.status - 0xF8)];
            continue;
        }
        // The first finite time becomes zero on the Time column.
        if (! hasOrigin && std::isfinite (e.time))
        {
            hasOrigin = true;
            origin = e.time;
        }
        // At capacity the oldest row is dropped, together with its matching entry and payload when
        // they lead their queues; raising firstNumber keeps the numbers of the kept rows
        // consecutive.
        if (rows.size() == capacity)
        {
            if (! matching.empty() && matching.front() == firstNumber)
                matching.pop_front();
            if (! payloads.empty() && payloads.front().number == firstNumber)
            {
                keptBytes -= payloads.front().bytes.size();
                payloads.pop_front();
            }
            rows.pop_front();
            ++firstNumber;
        }
        // An empty log, for example after clear, starts at the number the next row will take.
        if (rows.empty())
            firstNumber = nextNumber;

        if (e.status == 0xF0)
        {
            const auto* span = sysEx != nullptr ? sysEx->find (i) : nullptr;
            if (span != nullptr)
            {
                // length keeps the full message length even when only span->kept bytes are stored,
                // clamped to 32 bits.
                row.length = (std::uint32_t) std::min<std::size_t> (span->length, 0xFFFFFFFFu);
                const auto* data = sysEx->data (*span);
                payloads.push_back ({ nextNumber, std::vector<std::uint8_t> (data, data + span->kept) });
                keptBytes += span->kept;
                // Over the budget the oldest SysEx lines give up their bytes (not their length).
                // Those before bytesFrom have already, so a flood of SysEx does not walk them again.
                auto at = std::lower_bound (payloads.begin(), payloads.end(), bytesFrom, [] (const Payload& q, std::uint64_t n)
                                            { return q.number < n; });
                // Stops at the row just added, so the newest SysEx keeps its bytes even over
                // budget; emptied payloads stay in place so their length can still be shown.
                for (; at != payloads.end() && keptBytes > sysExByteBudget && at->number != nextNumber; ++at)
                {
                    keptBytes -= at->bytes.size();
                    // Swapping with an empty vector frees the storage, which clear would not.
                    std::vector<std::uint8_t>().swap (at->bytes);
                    bytesFrom = at->number + 1;
                }
            }
        }

        rows.push_back (row);
        // Each row is filtered as it arrives, which keeps matching sorted without a rebuild.
        if (passes (row, nextNumber))
            matching.push_back (nextNumber);
        ++nextNumber;
    }
}

void MessageLog::clear()
{
    rows.clear();
    matching.clear();
    payloads.clear();
    keptBytes = 0;
    bytesFrom = 0;
    hidden.fill (0);
    // The running number carries on, so numbers are never reused after a clear.
    firstNumber = nextNumber;
}

void MessageLog::setInputFilter (std::int32_t source)
{
    // Any negative source means every input.
    onlySource = source < 0 ? -1 : source;
    rebuild();
}

void MessageLog::setTypeShown (Type type, bool shown)
{
    const auto bit = 1u << (int) type;
    // Each Type is one bit of shownTypes.
    shownTypes = shown ? (shownTypes | bit) : (shownTypes & ~bit);
    rebuild();
}

void MessageLog::setControlFilter (std::optional<ControlKey> key)
{
    onlyControl = key;
    rebuild();
}

void MessageLog::setSearch (const std::string& text, std::function<std::string (const MidiEvent&)> titleOf)
{
    searchText = text;
    searchLower = lower (text);
    searchTitle = std::move (titleOf);
    rebuild();
}

bool MessageLog::isFiltered() const noexcept
{
    const auto bit = 1u << (int) Type::realTime;
    // Showing or hiding real-time messages does not count as filtering, because both masks get
    // that bit before they are compared.
    return onlySource >= 0 || (shownTypes | bit) != (allButRealTime | bit) || onlyControl.has_value() || ! searchText.empty();
}

void MessageLog::clearFilters()
{
    onlySource = -1;
    // Restores the default types but keeps the current choice for real-time messages.
    shownTypes = allButRealTime | (shownTypes & (1u << (int) Type::realTime));
    onlyControl.reset();
    searchText.clear();
    searchLower.clear();
    rebuild();
}

bool MessageLog::passes (const Row& row, std::uint64_t number) const
{
    const auto& e = row.e;
    // The cheap tests run first, and the text search, which builds a whole line, runs last.
    if ((onlySource >= 0 && e.source != onlySource) || ! isTypeShown (typeOf (e.status)))
        return false;

    if (onlyControl.has_value())
    {
        const auto& k = *onlyControl;
        // The key's channel is 1-based while the status nibble is 0-based, hence the +1.
        if (e.source != k.device || e.status >= 0xF0 || (e.status & 0x0F) + 1 != k.channel)
            return false;
        const int high = e.status & 0xF0;
        const int cc = e.data1 & 0x7F;
        switch (k.kind)
        {
            case ControlKind::cc:
                if (high != 0xB0 || cc != k.number)
                    return false;
                break;
            case ControlKind::cc14:
                // A 14-bit controller matches both its MSB number and its LSB at number+32, so
                // number 1 matches CC 1 and CC 33.
                if (high != 0xB0 || (cc != k.number && cc != k.number + 32))
                    return false;
                break;
            case ControlKind::nrpn:
                // Matches the parameter noted when the row was added, so data-entry CCs count
                // towards their NRPN.
                if (high != 0xB0 || row.param != k.number)
                    return false;
                break;
            case ControlKind::bend:
            default:
                if (high != 0xE0)
                    return false;
                break;
        }
    }

    if (! searchLower.empty())
    {
        // The search ignores case and covers the type, value, title and all kept bytes, but not
        // the time, input or channel.
        const auto line = describeRow (row, number, {}, searchTitle ? searchTitle (e) : std::string());
        const auto words = lower (line.type + "\t" + line.value + "\t" + line.title + "\t" + line.allBytes);
        if (words.find (searchLower) == std::string::npos)
            return false;
    }
    return true;
}

void MessageLog::rebuild()
{
    // Every kept row is tested again, so each filter change costs one pass over up to capacity
    // rows.
    matching.clear();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (passes (rows[i], firstNumber + i))
            matching.push_back (firstNumber + i);
}

const MessageLog::Row& MessageLog::rowOf (std::size_t line) const
{
    // Running numbers are consecutive, so a line's row is found by subtraction.
    return rows[(std::size_t) (matching[line] - firstNumber)];
}

const MidiEvent& MessageLog::event (std::size_t line) const
{
    return rowOf (line).e;
}

std::size_t MessageLog::lineFrom (std::uint64_t number) const
{
    // matching is sorted, so this gives the first shown line whose number is at or after the given
    // one.
    return (std::size_t) (std::lower_bound (matching.begin(), matching.end(), number) - matching.begin());
}

const MessageLog::Payload* MessageLog::payloadOf (std::uint64_t number) const
{
    const auto at = std::lower_bound (payloads.begin(), payloads.end(), number, [] (const Payload& p, std::uint64_t n)
                                      { return p.number < n; });
    // Null when the SysEx came with no bytes, or its payload left with its row.
    return at != payloads.end() && at->number == number ? &*at : nullptr;
}

std::vector<std::uint8_t> MessageLog::bytesOf (std::size_t line) const
{
    const auto& row = rowOf (line);
    const auto& e = row.e;
    if (e.status == 0xF0)
    {
        const auto* p = payloadOf (matching[line]);
        // A SysEx with unknown bytes gives an empty vector.
        return p != nullptr ? p->bytes : std::vector<std::uint8_t>{};
    }
    const std::uint8_t all[] = { e.status, e.data1, e.data2 };
    // Other messages are rebuilt from status and data and cut to their wire length.
    return std::vector<std::uint8_t> (all, all + wireLength (e.status));
}

std::size_t MessageLog::lengthOf (std::size_t line) const
{
    const auto& row = rowOf (line);
    return row.e.status == 0xF0 ? row.length : wireLength (row.e.status);
}

MessageLog::Line MessageLog::describe (std::size_t line, const std::string& inputName, const std::string& title) const
{
    return describeRow (rowOf (line), matching[line], inputName, title);
}

MessageLog::Line MessageLog::describeRow (const Row& row, std::uint64_t number, const std::string& inputName,
                                          const std::string& title) const
{
    const auto& e = row.e;
    Line l;
    // Time counts from the first logged message's time; an unknown time shows as 0:00.000.
    const double ms = std::isfinite (e.time) && hasOrigin ? e.time - origin : 0.0;
    const auto whole = (long long) std::floor (std::abs (ms));
    char text[64];
    // Minutes, seconds and milliseconds, with the fraction dropped: 75123.6 ms gives 1:15.123. A
    // minus sign appears only when the time is at least one whole millisecond before the origin.
    std::snprintf (text, sizeof text, "%s%lld:%02lld.%03lld", ms < 0.0 && whole > 0 ? "-" : "", whole / 60000,
                   (whole / 1000) % 60, whole % 1000);
    l.time = text;
    l.input = inputName;
    l.title = title;

    const auto type = typeOf (e.status);
    const int d1 = e.data1 & 0x7F, d2 = e.data2 & 0x7F;
    if (e.status < 0xF0)
    {
        l.channel = std::to_string ((e.status & 0x0F) + 1);
        l.type = typeWord (type);
    }
    else
        l.type = e.status == 0xF0 ? "SysEx" : systemName (e.status);

    switch (type)
    {
        case Type::noteOn:
        case Type::noteOff:
            // Notes and poly aftertouch are titled with buttonTitle of the note number.
            l.value = buttonTitle (true, d1) + " velocity " + std::to_string (d2);
            break;
        case Type::polyPressure:
            l.value = buttonTitle (true, d1) + " pressure " + std::to_string (d2);
            break;
        case Type::controlChange:
        {
            l.value = "CC " + std::to_string (d1) + " = " + std::to_string (d2);
            const char* role = nullptr;
            switch (d1)
            {
                case 6:
                    role = "data entry";
                    break;
                case 38:
                    role = "data entry LSB";
                    break;
                case 96:
                    role = "increment";
                    break;
                case 97:
                    role = "decrement";
                    break;
                case 98:
                    role = "NRPN LSB";
                    break;
                case 99:
                    role = "NRPN MSB";
                    break;
                case 100:
                    role = "RPN LSB";
                    break;
                case 101:
                    role = "RPN MSB";
                    break;
                default:
                    break;
            }
            if (role != nullptr)
                l.value += std::string (" (") + role + ")";
            if (row.param >= 0)
                l.value += ", " + paramText (row.param);
            break;
        }
        case Type::programChange:
            l.value = "Program " + std::to_string (d1);
            break;
        case Type::channelPressure:
            l.value = "Pressure " + std::to_string (d1);
            break;
        case Type::pitchBend:
        {
            // Combines the LSB d1 and the MSB d2 into 14 bits centred on 8192: d2 = 64, d1 = 0
            // gives 0, and 127/127 gives +8191.
            const int bend = (d2 << 7 | d1) - 8192;
            l.value = (bend > 0 ? "+" : "") + std::to_string (bend);
            break;
        }
        case Type::sysEx:
        {
            const auto* p = payloadOf (number);
            if (p == nullptr)
                l.value = "bytes not known";
            else
            {
                // row.length is the full message length, and the kept bytes may be fewer if the
                // message was cut when it arrived or emptied over budget.
                l.value = std::to_string (row.length) + (row.length == 1 ? " byte" : " bytes");
                if (p->bytes.empty() && row.length > 0)
                    l.value += " (no longer kept)";
                else if (p->bytes.size() < row.length)
                    l.value += " (the first " + std::to_string (p->bytes.size()) + " kept)";
                // bytes is shortened to bytesShown for display, while allBytes holds every kept
                // byte for search and export.
                l.bytes = hexOf (p->bytes.data(), p->bytes.size(), bytesShown);
                l.allBytes = hexOf (p->bytes.data(), p->bytes.size(), p->bytes.size());
            }
            // Returns early so the SysEx bytes are not replaced by the three-byte form below.
            return l;
        }
        case Type::systemCommon:
            if (e.status == 0xF1)
                l.value = "Piece " + std::to_string (d1 >> 4) + " = " + std::to_string (d1 & 0x0F);
            else if (e.status == 0xF2)
                l.value = "Beat " + std::to_string (d2 << 7 | d1);
            else if (e.status == 0xF3)
                l.value = "Song " + std::to_string (d1);
            break;
        case Type::realTime:
        default:
            break;
    }
    const std::uint8_t all[] = { e.status, e.data1, e.data2 };
    // Only the wire length is shown, so a program change shows two bytes and a clock shows one.
    l.bytes = hexOf (all, wireLength (e.status), 3);
    l.allBytes = l.bytes;
    return l;
}

std::string MessageLog::toText (const std::vector<std::size_t>& lines, const std::function<std::string (std::int32_t)>& inputName,
                                const std::function<std::string (const MidiEvent&)>& titleOf, bool withHeader) const
{
    std::string text;
    const auto& names = columnNames();
    for (std::size_t i = 0; withHeader && i < names.size(); ++i)
        text += (i > 0 ? "\t" : "") + names[i];
    if (withHeader)
        text += "\r\n";
    for (const auto line : lines)
    {
        // Lines out of range are skipped. Each row ends with CRLF, and all its bytes go in the
        // last column.
        if (line >= size())
            continue;
        const auto& e = event (line);
        const auto l = describe (line, inputName ? inputName (e.source) : std::string(), titleOf ? titleOf (e) : std::string());
        for (const auto* cell : { &l.time, &l.input, &l.channel, &l.type, &l.value, &l.title })
            text += cellText (*cell) + "\t";
        text += l.allBytes + "\r\n";
    }
    return text;
}

std::string MessageLog::toText (const std::function<std::string (std::int32_t)>& inputName,
                                const std::function<std::string (const MidiEvent&)>& titleOf) const
{
    // Only the lines that pass the current filters are exported.
    std::vector<std::size_t> all (size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return toText (all, inputName, titleOf);
}

// Writes a format-1 file with a tempo track, then one track per source in ascending source order.
// Times are measured from the earliest event and converted with EventRecording's ticks per
// millisecond. An event with no finite time takes the start found so far, or 0.
std::vector<std::uint8_t> MessageLog::toMidiFile (const std::function<std::string (std::int32_t)>& inputName) const
{
    struct Item
    {
        double time;
        std::size_t line;
    };
    std::map<std::int32_t, std::vector<Item>> tracks;
    double start = 0.0;
    bool hasStart = false;
    for (std::size_t line = 0; line < size(); ++line)
    {
        const auto& e = event (line);
        const double t = std::isfinite (e.time) ? e.time : (hasStart ? start : 0.0);
        if (! hasStart || t < start)
            start = t;
        hasStart = true;
        tracks[e.source].push_back ({ t, line });
    }

    Bytes file;
    Bytes header;
    putBigEndian (header, 1, 2);
    // The track count includes the tempo track.
    putBigEndian (header, (std::uint32_t) (tracks.size() + 1), 2);
    putBigEndian (header, (std::uint32_t) EventRecording::ticksPerQuarter, 2);
    putChunk (file, "MThd", header);

    Bytes tempo;
    putMeta (tempo, 0, 0x03, EventRecording::fileTitle);
    putVarLen (tempo, 0);
    // Set-tempo meta event: FF 51 03, then microseconds per quarter in three bytes.
    tempo.insert (tempo.end(), { 0xFF, 0x51, 0x03 });
    putBigEndian (tempo, EventRecording::microsecondsPerQuarter, 3);
    putMeta (tempo, 0, 0x2F, {});
    putChunk (file, "MTrk", tempo);

    // The longest delta a variable-length quantity holds; longer pauses are bridged by empty text.
    constexpr std::int64_t maxDelta = 0x0FFFFFFF;
    for (auto& [source, items] : tracks)
    {
        // A stable sort by time keeps messages with equal times in log order.
        std::stable_sort (items.begin(), items.end(), [] (const Item& a, const Item& b)
                          { return a.time < b.time; });
        Bytes body;
        auto name = inputName ? inputName (source) : std::string();
        if (name.empty())
            name = "Input " + std::to_string (source);
        // Track names are cut to 256 bytes.
        putMeta (body, 0, 0x03, name.substr (0, 256));
        std::int64_t lastTick = 0;
        for (const auto& item : items)
        {
            // Ticks never go backwards, and the time is capped at 1e12 ticks before rounding, so a
            // huge gap cannot overflow.
            const auto tick = std::max (lastTick, (std::int64_t) std::llround (std::min ((item.time - start) * EventRecording::ticksPerMs, 1.0e12)));
            auto delta = tick - lastTick;
            // For example, a delta of 0x10000005 writes one empty text event at 0x0FFFFFFF,
            // followed by a delta of 6.
            while (delta > maxDelta)
            {
                putMeta (body, (std::uint32_t) maxDelta, 0x01, {});
                delta -= maxDelta;
            }
            lastTick = tick;
            putVarLen (body, (std::uint32_t) delta);

            const auto& e = event (item.line);
            auto bytes = bytesOf (item.line);
            if (e.status == 0xF0)
            {
                // F0, the length of the rest, the rest; a message kept only in part still ends in F7.
                if (bytes.empty())
                    bytes = { 0xF0 };
                // A complete message already ends in F7, and a cut one gets F7 added; the length
                // written counts every byte after F0, F7 included.
                if (bytes.size() < 2 || bytes.back() != 0xF7)
                    bytes.push_back (0xF7);
                body.push_back (0xF0);
                putVarLen (body, (std::uint32_t) (bytes.size() - 1));
                body.insert (body.end(), bytes.begin() + 1, bytes.end());
            }
            else if (e.status > 0xF0)
            {
                // System common and real-time messages have no place in a track but as escaped bytes.
                body.push_back (0xF7);
                putVarLen (body, (std::uint32_t) bytes.size());
                body.insert (body.end(), bytes.begin(), bytes.end());
            }
            else
            {
                // Data bytes are masked to seven bits so that a stray high bit cannot be read as a
                // status.
                body.push_back (bytes[0]);
                for (std::size_t b = 1; b < bytes.size(); ++b)
                    body.push_back (bytes[b] & 0x7F);
            }
        }
        putMeta (body, 0, 0x2F, {});
        putChunk (file, "MTrk", body);
    }
    return file;
}

// Titles a message by the control it belongs to. Notes are titled by button and pitch bend as a
// bend control. A CC is titled as a plain, 14-bit or NRPN control, depending on the session
// decoder's state for its source and channel. System messages and the other channel messages get
// no title.
std::string MessageLog::titleFor (const MidiEvent& e, const TestSession& session)
{
    const int high = e.status & 0xF0;
    const std::int32_t channel = (e.status & 0x0F) + 1;
    if (e.status >= 0xF0)
        return {};
    if (high == 0x80 || high == 0x90)
        return buttonTitle (true, e.data1 & 0x7F);
    if (high == 0xE0)
        return controlTitle ({ e.source, channel, ControlKind::bend, 0 });
    if (high != 0xB0)
        return {};

    const std::int32_t n = e.data1 & 0x7F;
    ControlKey key{ e.source, channel, ControlKind::cc, n };
    const auto& states = session.decoder().channels();
    const auto found = states.find ({ e.source, channel });
    if (found != states.end())
    {
        const auto& state = found->second;
        // A CC below 32 that the decoder marks as 14-bit, and its LSB partner at n+32, both take
        // the title of the one 14-bit control numbered by the MSB; for example, CC 39 with
        // is14Bit[7] gives cc14 7.
        if (n < 32 && state.is14Bit[(size_t) n])
            key = { e.source, channel, ControlKind::cc14, n };
        else if (n >= 32 && n < 64 && state.is14Bit[(size_t) (n - 32)])
            key = { e.source, channel, ControlKind::cc14, n - 32 };
        else if ((n == 6 || n == 38) && state.isNrpn && state.paramMsb >= 0 && state.paramLsb >= 0)
            key = { e.source, channel, ControlKind::nrpn, state.paramMsb * 128 + state.paramLsb };
    }
    return controlTitle (key);
}

} // namespace kw
