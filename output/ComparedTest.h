#pragma once

// A copy of a test ready to draw as a picture or report, with the earlier test it is compared
// with, if any.

#include "analysis/RecordTypes.h"

#include <optional>

namespace kw
{

/** A copy of a test ready to draw: its controls carry their before rows when it is compared. */
struct ComparedTest
{
    TestRecord record;
    std::optional<TestRecord> before;

    const TestRecord* beforeOrNull() const { return before ? &*before : nullptr; }
};

} // namespace kw
