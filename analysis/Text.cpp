/*
 * Joins strings with a separator, cuts UTF-8 text to a byte limit and writes bytes as hex, each
 * working only from its arguments.
 */
#include "analysis/Text.h"

namespace kw
{

std::string joined (const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;

    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            out += separator;
        out += items[i];
    }

    return out;
}

std::string cutUtf8 (const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;

    // text[maxBytes] is the first byte dropped; for "aé" (61 C3 A9) with maxBytes 2 it is A9, so
    // end steps back to 1 and "a" is kept.
    auto end = maxBytes;

    // Step back over continuation bytes so the cut falls before a whole character.
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
        --end;

    return text.substr (0, end);
}

std::string hexText (const unsigned char* bytes, std::size_t count)
{
    static constexpr const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve (count * 2);

    for (std::size_t i = 0; i < count; ++i)
    {
        // High half first, then low half: the byte 0x3F becomes "3f".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }

    return out;
}

} // namespace kw
