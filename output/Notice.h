#pragma once

// A short message for the window's status line: its text and how it matters (the window colours
// it). An empty text means there is nothing to show.

#include "analysis/Severity.h"

#include <juce_core/juce_core.h>

namespace kw
{

struct Notice
{
    juce::String text;
    Severity severity = Severity::good;
    bool ok = false;

    bool isEmpty() const { return text.isEmpty(); }
};

} // namespace kw
