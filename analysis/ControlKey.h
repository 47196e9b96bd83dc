#pragma once

// The identity of one continuous control (knob, fader, encoder, 14-bit pair, NRPN, pitch bend),
// its kind, and the names and identifiers made from it. Plain values, any thread.

#include <cstdint>
#include <string>
#include <tuple>

namespace kw
{

enum class ControlKind : std::uint8_t
{
    cc = 0, // a 7-bit control change
    cc14 = 1, // a 14-bit pair: MSB controller 0..31 with LSB controller + 32
    nrpn = 2, // a non-registered parameter number
    bend = 3 // pitch bend
};

/** "cc", "cc14", "nrpn", "bend"; any other value is named "cc". */
std::string controlKindName (ControlKind kind);

/** Compared field by field in declaration order; this is the order of controls everywhere. */
struct ControlKey
{
    std::int32_t device = 0; // source index of the input in the device list
    std::int32_t channel = 1; // 1..16
    ControlKind kind = ControlKind::cc;
    std::int32_t number = 0; // cc: 0..127; cc14: the MSB controller 0..31; nrpn: MSB x 128 + LSB; bend: 0

    bool operator<(const ControlKey& o) const
    {
        return std::tie (device, channel, kind, number) < std::tie (o.device, o.channel, o.kind, o.number);
    }
    bool operator== (const ControlKey& o) const
    {
        return device == o.device && channel == o.channel && kind == o.kind && number == o.number;
    }
    bool operator!= (const ControlKey& o) const { return ! (*this == o); }
};

/** The card's title: "CC 7", "CC 1/33", "NRPN 1234", "Pitch bend" (empty for an unknown kind). */
std::string controlTitle (const ControlKey& key);

/** Identifier within the device, e.g. "ch1|cc|7" (the key labels are stored under). */
std::string controlId (const ControlKey& key);

/** Full identifier, e.g. "Mixer X|ch1|cc|7": the device name, "|", then controlId. */
std::string fullControlId (const std::string& deviceName, const ControlKey& key);

/** The device name used when a source index lies outside the device list. */
inline const char* const unknownDeviceName = "MIDI input";

} // namespace kw
