#pragma once

// Small text helpers shared by every layer: joining names for a sentence, cutting UTF-8 text
// to a byte length without splitting a character, and hex digits. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace kw
{

/** The items in order with the separator between them ("a, b, c"); empty for no items. */
std::string joined (const std::vector<std::string>& items, const std::string& separator = ", ");

/** The text cut to at most maxBytes, stepping back to the start of a character so that no half
    UTF-8 sequence is left at the end. Text within the length is returned unchanged. */
std::string cutUtf8 (const std::string& text, std::size_t maxBytes);

/** The bytes as lower-case hex digits, two per byte. */
std::string hexText (const unsigned char* bytes, std::size_t count);

} // namespace kw
