#pragma once

// The list of buttons, pads and keys of the live test: the note buttons of the session and the
// controller buttons (controls that only ever sent 0 and their full-scale value), in ButtonKey
// order. Message thread only.

#include "analysis/ButtonTest.h"
#include "analysis/RecordTypes.h"

#include <vector>

namespace kw
{

class TestSession;

/** The ButtonTests of the list, in ButtonKey order; controller buttons are replayed afresh from
    their control's stored readings on every call. */
std::vector<ButtonTest> buildButtonTests (const TestSession& session);

/** The ButtonRecords of the list, in ButtonKey order, named with the session's device names. */
std::vector<ButtonRecord> buildButtonList (const TestSession& session);

} // namespace kw
