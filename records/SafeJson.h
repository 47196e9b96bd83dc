#pragma once

// Reading JSON that came from outside (files, replies, request bodies) without trusting it.
// The framework's parser recurses once per nesting level, overflows a 64-bit integer on long
// digit runs and reads past the end of a text that ends in a lone minus sign, so every text is
// checked by a cheap, non-recursive scan before the parser sees it. Any thread may call these.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kw
{

/** Deepest nesting of arrays and objects accepted in any JSON we read; our own files use 4. */
constexpr int maxJsonDepth = 256;

/** True when the bytes hold exactly one well-formed JSON value (surrounded by white space at
    most) that nests at most maxDepth levels deep and whose numbers the framework reads safely
    (at most 18 digits before the decimal point, at most 9 significant exponent digits).
    Strings may use the escapes the framework writes (\a as well as the standard ones). Never
    recurses; a zero byte ends the text, as it does for the framework's parser. */
bool isSafeJson (const char* utf8, std::size_t numBytes, int maxDepth = maxJsonDepth);

/** Like juce::JSON::parse: an object or an array, or void when the text is anything else,
    including JSON that fails isSafeJson. Characters outside the Basic Multilingual Plane,
    which the framework's writer escapes as two UTF-16 halves and its parser would keep as two
    broken characters, are joined again. */
juce::var parseJsonSafely (const juce::String& text, int maxDepth = maxJsonDepth);
/** The same for raw UTF-8 bytes (a request body, a reply). */
juce::var parseJsonBytesSafely (const char* utf8, std::size_t numBytes, int maxDepth = maxJsonDepth);

/** True for a JSON object. The framework's var::isObject() is true for arrays as well. */
bool isJsonObject (const juce::var& value);

/** Reads a whole file and parses it with parseJsonSafely; void when it is missing, unreadable
    or not safe JSON. */
juce::var readJsonFileSafely (const juce::File& file, int maxDepth = maxJsonDepth);

} // namespace kw
