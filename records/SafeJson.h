#pragma once

// Reading JSON that came from outside (files, replies, request bodies) without trusting it.
// The framework's parser recurses once per nesting level, overflows a 64-bit integer on long
// digit runs and reads past the end of a text that ends in a lone minus sign, so every text is
// checked by a cheap, non-recursive scan before the parser sees it. Any thread may call these.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kw
{

/** Deepest nesting of arrays and objects accepted in any JSON we read; our own files use 4. */
constexpr int maxJsonDepth = 256;

/** Largest integer magnitude isSafeJson accepts (18 digits). Integers the program writes are
    clamped to it, so that every file it writes it can read again. */
constexpr std::int64_t maxJsonInteger = 999999999999999999;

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

/** Largest JSON file read: far more than the test, label and settings files the program writes
    (a test at the cap on controls is a few megabytes). */
constexpr std::int64_t maxJsonFileBytes = 64 * 1024 * 1024;

/** What readJsonFileChecked found. */
struct JsonFileRead
{
    enum class Status
    {
        read, // value holds the object or array
        missing, // no such file, or an empty one: nothing was stored
        refused // something is there but it is not usable: error says why
    };

    Status status = Status::missing;
    juce::var value;
    juce::String error; // e.g. "it is not a regular file", "it is not valid JSON"
    bool utf8 = true; // false when the bytes were not UTF-8 (they were then read as Latin-1)
};

/** True when the bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms,
    no surrogates, nothing beyond U+10FFFF. */
bool isValidUtf8 (const void* data, std::size_t numBytes);

/** Reads a regular file (readRegularFile, at most maxJsonFileBytes) and parses it with
    parseJsonSafely. A device or pipe is refused without blocking. */
JsonFileRead readJsonFileChecked (const juce::File& file, int maxDepth = maxJsonDepth);

/** The value of readJsonFileChecked; void when the file is missing or refused. */
juce::var readJsonFileSafely (const juce::File& file, int maxDepth = maxJsonDepth);

} // namespace kw
