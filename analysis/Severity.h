#pragma once

// How much a result matters, for every screen and document alike: each verdict, button status
// and outcome maps to one severity here, and each palette maps a severity to one colour, so the
// same result never has two colours. Pure functions; any thread.

#include "analysis/RecordTypes.h"

#include <cstdint>
#include <string>

namespace kw
{

enum class Severity : std::int32_t
{
    good = 0, // tested and working
    minor = 1, // worth a second look
    fault = 2, // a fault
    notDone = 3, // not (fully) tested yet
    neutral = 4 // nothing to judge
};

Severity severityOf (Verdict verdict);
Severity severityOf (ButtonStatus status);

/** "good", "minor", "fault", "not-done", "neutral": the report's style classes. */
std::string severityName (Severity severity);

} // namespace kw
