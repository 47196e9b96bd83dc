#include "midi/MessageLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kw
{

MessageLog::Type MessageLog::typeOf (std::uint8_t status) noexcept
{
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
            return Type::sysEx;
    }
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
        case Type::sysEx:
        default:
            return "SysEx";
    }
}

bool MessageLog::passes (const MidiEvent& e) const noexcept
{
    return (onlySource < 0 || e.source == onlySource) && isTypeShown (typeOf (e.status));
}

void MessageLog::add (const MidiEvent* events, std::size_t numEvents)
{
    if (isPausedNow || events == nullptr)
        return;
    for (std::size_t i = 0; i < numEvents; ++i)
    {
        const auto& e = events[i];
        if (! hasOrigin && std::isfinite (e.time))
        {
            hasOrigin = true;
            origin = e.time;
        }
        if (entries.size() == capacity)
        {
            if (! matching.empty() && matching.front() == entryNumbers.front())
                matching.pop_front();
            entries.pop_front();
            entryNumbers.pop_front();
        }
        entries.push_back (e);
        entryNumbers.push_back (nextNumber);
        if (passes (e))
            matching.push_back (nextNumber);
        ++nextNumber;
    }
}

void MessageLog::clear()
{
    entries.clear();
    entryNumbers.clear();
    matching.clear();
    hasOrigin = false;
    origin = 0.0;
}

void MessageLog::setInputFilter (std::int32_t source)
{
    onlySource = source < 0 ? -1 : source;
    rebuild();
}

void MessageLog::setTypeShown (Type type, bool shown)
{
    const auto bit = 1u << (int) type;
    shownTypes = shown ? (shownTypes | bit) : (shownTypes & ~bit);
    rebuild();
}

void MessageLog::rebuild()
{
    matching.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (passes (entries[i]))
            matching.push_back (entryNumbers[i]);
}

const MidiEvent& MessageLog::event (std::size_t line) const
{
    // Running numbers are consecutive, so a line's entry is found by subtraction.
    return entries[(std::size_t) (matching[line] - entryNumbers.front())];
}

MessageLog::Line MessageLog::describe (std::size_t line, const std::string& inputName, const std::string& title) const
{
    return describe (event (line), origin, inputName, title);
}

MessageLog::Line MessageLog::describe (const MidiEvent& e, double originMs, const std::string& inputName,
                                       const std::string& title)
{
    Line l;
    const double ms = std::isfinite (e.time) ? std::max (0.0, e.time - originMs) : 0.0;
    const auto whole = (long long) std::floor (ms);
    char text[48];
    std::snprintf (text, sizeof text, "%lld:%02lld.%03lld", whole / 60000, (whole / 1000) % 60, whole % 1000);
    l.time = text;
    l.input = inputName;

    const auto type = typeOf (e.status);
    l.type = typeWord (type);
    if (type != Type::sysEx)
    {
        l.channel = std::to_string ((e.status & 0x0F) + 1);
        l.data = std::to_string (e.data1);
        if (type != Type::programChange && type != Type::channelPressure)
            l.data += " " + std::to_string (e.data2);
    }
    l.title = title;
    return l;
}

std::string MessageLog::titleFor (const MidiEvent& e, const TestSession& session)
{
    const int high = e.status & 0xF0;
    const std::int32_t channel = (e.status & 0x0F) + 1;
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
