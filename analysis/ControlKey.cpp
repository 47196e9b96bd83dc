/*
 * Turns a ControlKey into text: a short kind name, a display title, and pipe-joined identifiers
 * built from the channel, kind and number, optionally prefixed with the device name.
 */
#include "analysis/ControlKey.h"

namespace kw
{

std::string controlKindName (ControlKind kind)
{
    switch (kind)
    {
        case ControlKind::cc14:
            return "cc14";
        case ControlKind::nrpn:
            return "nrpn";
        case ControlKind::bend:
            return "bend";
        case ControlKind::cc:
        default:
            return "cc";
    }
}

std::string controlTitle (const ControlKey& key)
{
    switch (key.kind)
    {
        case ControlKind::cc:
            return "CC " + std::to_string (key.number);
        case ControlKind::cc14:
            // A 14-bit pair is titled by its MSB controller and its LSB controller 32 higher, so
            // number 1 gives "CC 1/33".
            return "CC " + std::to_string (key.number) + "/" + std::to_string (key.number + 32);
        case ControlKind::nrpn:
            return "NRPN " + std::to_string (key.number);
        case ControlKind::bend:
            return "Pitch bend";
        default:
            return {};
    }
}

std::string controlId (const ControlKey& key)
{
    // The source index is left out, so keys on different inputs can share this id. For example,
    // channel 1, cc, 7 gives "ch1|cc|7".
    return "ch" + std::to_string (key.channel) + "|" + controlKindName (key.kind) + "|" + std::to_string (key.number);
}

std::string fullControlId (const std::string& deviceName, const ControlKey& key)
{
    return deviceName + "|" + controlId (key);
}

} // namespace kw
