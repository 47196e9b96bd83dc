#pragma once

// The key labels are filed under: a device name reduced to a plain lower-case form that stays
// the same when the system numbers or decorates the name differently. Any thread.

#include <cstddef>
#include <string>

namespace kw
{

/** Longest part of a device name (in UTF-8 bytes) that goes into its key. The standard
    library's regular expressions recurse per character, so longer names are cut first. */
constexpr std::size_t maxDeviceNameBytes = 256;

/** "MIDIIN2 (Mixer X)", "2- Mixer X", "Mixer X MIDI 1" and "Mixer X Port 2" all give
    "mixer x"; may be empty. */
std::string deviceKey (const std::string& name);

/** The device key as a member name of labels.json: an empty key becomes "_". */
std::string deviceFileKey (const std::string& name);

} // namespace kw
