#pragma once

// One value of one continuous control, as the MidiDecoder makes it from a MIDI message.

#include "analysis/ControlKey.h"

#include <cstdint>

namespace kw
{

struct ControlReading
{
    ControlKey key;
    double time = 0.0; // ms: the event's time, or for an MSB emitted late, the MSB's own time
    std::int32_t value = 0; // raw
    std::int32_t fullScale = 127; // 127 for 7-bit values, 16383 for 14-bit values
};

} // namespace kw
