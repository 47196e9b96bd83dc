#pragma once

// Our strings are UTF-8 in std::string below the JUCE layers; this is the one way across.

#include <juce_core/juce_core.h>

#include <string>

namespace kw
{

/** The UTF-8 text as a juce::String (embedded bytes kept as they are, no length guessing). */
inline juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str(), static_cast<int> (s.size()));
}

} // namespace kw
