#pragma once

// A short message for the window's status line: its text and colour. An empty text means there
// is nothing to show.

#include <juce_graphics/juce_graphics.h>

namespace kw
{

struct Notice
{
    juce::String text;
    juce::Colour colour;
    bool ok = false;

    bool isEmpty() const { return text.isEmpty(); }
};

} // namespace kw
