#pragma once

// Temporary: the button display name until the analysis layer's own is available.

#include "records/RecordTypes.h"

#include <string>

namespace kw
{

inline std::string buttonDisplayName (const ButtonRecord& r)
{
    if (! r.note)
        return "CC " + std::to_string (r.number);
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int n = r.number;
    const int idx = ((n % 12) + 12) % 12;
    return std::string (names[idx]) + std::to_string (n / 12 - 1) + " (" + std::to_string (n) + ")";
}

} // namespace kw
