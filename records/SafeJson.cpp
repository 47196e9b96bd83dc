#include "records/SafeJson.h"

#include "records/SafeFile.h"

#include <climits>
#include <vector>

namespace kw
{

namespace
{
    /** A non-recursive check of JSON text: a small state machine with an explicit stack. */
    class JsonScanner final
    {
    public:
        // depthLimit counts open arrays and objects. With 0 any container is refused; with 1
        // "[1,2]" passes but "[[1]]" fails at the second bracket.
        JsonScanner (const unsigned char* start, std::size_t size, int depthLimit)
            : p (start)
            , end (start + size)
            , maxDepth (depthLimit)
        {
            // A zero byte ends the text for the framework's parser; end ours there too.
            for (auto* q = start; q < end; ++q)
                if (*q == 0)
                {
                    end = q;
                    break;
                }
        }

        // Returns true only when exactly one value is found and nothing but white space follows
        // it. The stack holds the opening bracket of each container still open, so afterValue
        // knows whether a comma leads to a key or a value, and which closer is legal.
        bool scan()
        {
            enum class State
            {
                value,
                key,
                afterValue
            };

            std::vector<unsigned char> stack;
            auto state = State::value;
            skipWhiteSpace();

            for (;;)
            {
                switch (state)
                {
                    case State::value:
                    {
                        if (p == end)
                            return false;

                        const auto c = *p;

                        if (c == '{' || c == '[')
                        {
                            if (static_cast<int> (stack.size()) >= maxDepth)
                                return false;

                            stack.push_back (c);
                            ++p;
                            skipWhiteSpace();

                            // An empty container closes at once. Without this, "[]" would go to
                            // State::value and fail on the ']', and "{}" would demand a key.
                            if (p < end && *p == (c == '{' ? '}' : ']'))
                            {
                                ++p;
                                stack.pop_back();
                                state = State::afterValue;
                            }
                            else
                            {
                                state = c == '{' ? State::key : State::value;
                            }
                            break;
                        }

                        if (c == '"')
                        {
                            if (! scanString())
                                return false;
                        }
                        else if (c == '-' || isDigit (c))
                        {
                            if (! scanNumber())
                                return false;
                        }
                        else if (! (scanWord ("true") || scanWord ("false") || scanWord ("null")))
                        {
                            // Anything else is not a value, including a ']' after a comma as in
                            // "[1,]".
                            return false;
                        }

                        // No delimiter is checked after a literal or number. In "truex" the x is
                        // left for afterValue, which refuses it.
                        state = State::afterValue;
                        break;
                    }

                    case State::key:
                    {
                        if (p == end || *p != '"' || ! scanString())
                            return false;

                        skipWhiteSpace();

                        if (p == end || *p != ':')
                            return false;

                        ++p;
                        skipWhiteSpace();
                        state = State::value;
                        break;
                    }

                    case State::afterValue:
                    {
                        skipWhiteSpace();

                        // With no container open, the value was the top-level one, so only the end
                        // of the text may follow: "{} {}" is refused.
                        if (stack.empty())
                            return p == end;

                        if (p == end)
                            return false;

                        const auto open = stack.back();
                        const auto c = *p++;

                        if (c == ',')
                        {
                            skipWhiteSpace();
                            // A comma inside an object must lead to a key, so "{"a":1,2}" fails in
                            // State::key on the 2.
                            state = open == '{' ? State::key : State::value;
                        }
                        else if (c == (open == '{' ? '}' : ']'))
                        {
                            // Closing a container keeps the state at afterValue, because the
                            // container itself was the value of its parent.
                            stack.pop_back();
                        }
                        else
                        {
                            return false;
                        }
                        break;
                    }
                }
            }
        }

    private:
        static bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

        static bool isHexDigit (unsigned char c)
        {
            return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }

        // Only the four JSON white-space characters are skipped. A form feed or vertical tab stops
        // the skip and then fails as an unexpected character.
        void skipWhiteSpace()
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        // p moves only on a full match, so a failed "true" leaves p where it was for the next
        // candidate. "nul" fails all three words, and p never moves.
        bool scanWord (const char* word)
        {
            auto* q = p;

            for (; *word != 0; ++word, ++q)
                if (q == end || *q != static_cast<unsigned char> (*word))
                    return false;

            p = q;
            return true;
        }

        // Starts at the opening quote; ends after the closing one.
        bool scanString()
        {
            // Bytes of 0x80 and above pass unchecked, so multi-byte characters are not validated
            // here. Bytes below 0x20 must appear as escapes.
            ++p;

            while (p < end)
            {
                const auto c = *p++;

                if (c == '"')
                    return true;

                if (c < 0x20)
                    return false;

                if (c != '\\')
                    continue;

                if (p == end)
                    return false;

                switch (*p++)
                {
                    case '"':
                    case '\'':
                    case '\\':
                    case '/':
                    case 'a':
                    case 'b':
                    case 'f':
                    case 'n':
                    case 'r':
                    case 't':
                        break;

                    case 'u':
                        for (int i = 0; i < 4; ++i)
                            if (p == end || ! isHexDigit (*p++))
                                return false;
                        break;

                    default:
                        return false;
                }
            }

            // The end was reached inside a string, so the closing quote is missing.
            return false;
        }

        // The framework accumulates the whole part and the exponent in plain integers, so their
        // digit counts are bounded: 18 digits cannot overflow an int64, 9 cannot overflow an int.
        bool scanNumber()
        {
            // The caller enters only on '-' or a digit, so p is known to be before end here.
            if (*p == '-')
                ++p;

            // A lone "-", or "-" followed by anything but a digit, is refused here.
            if (p == end || ! isDigit (*p))
                return false;

            // A leading zero stands alone. In "012" the scan stops after the 0, and the caller
            // then meets '1' where a comma, a closer or the end must be.
            if (*p == '0')
            {
                ++p;
            }
            else
            {
                int digits = 0;

                while (p < end && isDigit (*p))
                {
                    ++p;

                    // Each digit is counted after it is passed, so 999999999999999999 (18 digits)
                    // passes and a 19th digit returns false.
                    if (++digits > 18)
                        return false;
                }
            }

            if (p < end && *p == '.')
            {
                ++p;

                // A point must be followed by a digit, so "1." and "1.e5" fail. Fraction digits
                // are not counted.
                if (p == end || ! isDigit (*p))
                    return false;

                while (p < end && isDigit (*p))
                    ++p;
            }

            if (p < end && (*p == 'e' || *p == 'E'))
            {
                ++p;

                if (p < end && (*p == '+' || *p == '-'))
                    ++p;

                if (p == end || ! isDigit (*p))
                    return false;

                int significant = 0;

                while (p < end && isDigit (*p))
                {
                    // Leading zeros of the exponent are not counted. "1e0000000005" passes, while
                    // "1e1234567890" has ten significant digits and fails.
                    if (significant > 0 || *p != '0')
                        if (++significant > 9)
                            return false;

                    ++p;
                }
            }

            return true;
        }

        const unsigned char* p;
        const unsigned char* end;
        const int maxDepth;
    };

    bool mayHoldSurrogateEscapes (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() == '\\' && (*p == 'u' || *p == 'U'))
            {
                const auto next = p[1];

                if (next == 'd' || next == 'D')
                    return true;
            }

        return false;
    }

    // A UTF-16 half decoded on its own is stored as a three-byte sequence ED A0..BF xx.
    bool isEncodedHalf (const std::string& s, size_t i, unsigned char lowestSecond, unsigned char highestSecond)
    {
        // The test i + 2 < s.size() keeps all three bytes inside the string. The range of the
        // second byte picks the half: A0..AF for a high half, B0..BF for a low one.
        return i + 2 < s.size()
               && static_cast<unsigned char> (s[i]) == 0xed
               && static_cast<unsigned char> (s[i + 1]) >= lowestSecond
               && static_cast<unsigned char> (s[i + 1]) <= highestSecond
               && (static_cast<unsigned char> (s[i + 2]) & 0xc0) == 0x80;
    }

    // The string's UTF-8 bytes are copied through unchanged, except where a high half is followed
    // at once by a low half. A lone half, or a low half before a high one, stays as it was.
    juce::String joinSurrogates (const juce::String& text)
    {
        const auto bytes = text.toStdString();

        // Without an 0xED byte there can be no encoded half, so the text is returned as it is,
        // without a copy.
        if (bytes.find ('\xed') == std::string::npos)
            return text;

        std::string out;
        out.reserve (bytes.size());

        for (size_t i = 0; i < bytes.size();)
        {
            if (isEncodedHalf (bytes, i, 0xa0, 0xaf) && isEncodedHalf (bytes, i + 3, 0xb0, 0xbf))
            {
                // half rebuilds the 16-bit value from its three-byte form. For ED A0 BD it gives
                // 0xD000 | (0x20 << 6) | 0x3D = 0xD83D.
                auto half = [&] (size_t at)
                {
                    return 0xd000u | ((static_cast<unsigned> (static_cast<unsigned char> (bytes[at + 1])) & 0x3fu) << 6)
                           | (static_cast<unsigned> (static_cast<unsigned char> (bytes[at + 2])) & 0x3fu);
                };
                const auto code = 0x10000u + ((half (i) - 0xd800u) << 10) + (half (i + 3) - 0xdc00u);
                out += static_cast<char> (0xf0u | (code >> 18));
                out += static_cast<char> (0x80u | ((code >> 12) & 0x3fu));
                out += static_cast<char> (0x80u | ((code >> 6) & 0x3fu));
                out += static_cast<char> (0x80u | (code & 0x3fu));
                // The six bytes of both halves are replaced by the four written above.
                i += 6;
            }
            else
            {
                out += bytes[i++];
            }
        }

        return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
    }

    // Depth is bounded by the scan that came before, so recursion is safe here.
    void joinSurrogatesIn (juce::var& value)
    {
        // Strings are rewritten in place, while arrays and objects are walked through their items.
        // Property names are not touched.
        if (value.isString())
        {
            value = joinSurrogates (value.toString());
        }
        else if (auto* array = value.getArray())
        {
            for (auto& item : *array)
                joinSurrogatesIn (item);
        }
        else if (auto* object = value.getDynamicObject())
        {
            auto& properties = object->getProperties();

            // getVarPointerAt points at the stored value, so the rewrite lands in the object
            // itself.
            for (int i = 0; i < properties.size(); ++i)
                if (auto* item = properties.getVarPointerAt (i))
                    joinSurrogatesIn (*item);
        }
    }
} // namespace

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// Null data is refused. Zero bytes, or a first byte of zero, leave no value and fail as well.
bool isSafeJson (const char* utf8, std::size_t numBytes, int maxDepth)
{
    if (utf8 == nullptr)
        return false;

    return JsonScanner (reinterpret_cast<const unsigned char*> (utf8), numBytes, maxDepth).scan();
}

juce::var parseJsonSafely (const juce::String& text, int maxDepth)
{
    // The scan runs over the same UTF-8 bytes of the String that the parser reads, so the two
    // agree on where the text ends.
    const auto* raw = text.toRawUTF8();

    if (! isSafeJson (raw, text.getNumBytesAsUTF8(), maxDepth))
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    // A well-formed scalar such as 42 or "a" passes both checks above but is refused here, so
    // callers get a container or void.
    if (! (isJsonObject (result) || result.isArray()))
        return {};

    // The pre-test spares most texts a full walk of the parsed tree.
    if (mayHoldSurrogateEscapes (text))
        joinSurrogatesIn (result);

    return result;
}

juce::var parseJsonBytesSafely (const char* utf8, std::size_t numBytes, int maxDepth)
{
    // The limit is the int that String::fromUTF8 takes; larger input is refused rather than cut.
    if (utf8 == nullptr || numBytes > static_cast<std::size_t> (INT_MAX))
        return {};

    // Scanning the raw bytes first refuses bad input before any String is built. parseJsonSafely
    // then scans the converted text as well.
    if (! isSafeJson (utf8, numBytes, maxDepth))
        return {};

    return parseJsonSafely (juce::String::fromUTF8 (utf8, static_cast<int> (numBytes)), maxDepth);
}

// Decodes each sequence by its lead byte, which fixes how many continuation bytes follow and the
// smallest code point that length may hold.
bool isValidUtf8 (const void* data, std::size_t numBytes)
{
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const unsigned c = *p++;

        if (c < 0x80)
            continue;

        int extra = 0;
        unsigned lowest = 0, code = 0;

        // C0 and C1 could only start an overlong two-byte form, and F5..FF would start values
        // above U+10FFFF. These, and any stray continuation byte (80..BF), fall to the else and
        // fail.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, lowest = 0x80, code = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, lowest = 0x800, code = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, lowest = 0x10000, code = c & 0x07u;
        else
            return false;

        // The whole sequence must fit before end, so a lone E2 as the last byte fails here.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (*p & 0x3Fu);
        }

        // Examples: E0 80 80 decodes to 0, below 0x800, so it is overlong. F4 90 80 80 gives
        // 0x110000. ED A0 80 gives 0xD800, a surrogate.
        if (code < lowest || code > 0x10FFFFu || (code >= 0xD800u && code <= 0xDFFFu))
            return false;
    }

    return true;
}

JsonFileRead readJsonFileChecked (const juce::File& file, int maxDepth)
{
    JsonFileRead result;
    const auto bytes = readRegularFile (file, maxJsonFileBytes);

    // status starts as missing and value as void, so this early return reports that nothing is
    // stored.
    if (bytes.status == FileBytes::Status::missing)
        return result;

    if (bytes.status == FileBytes::Status::refused)
    {
        result.status = JsonFileRead::Status::refused;
        result.error = bytes.error;
        return result;
    }

    if (bytes.bytes.isEmpty())
        return result; // an empty file holds nothing to keep

    {
        const auto* raw = static_cast<const unsigned char*> (bytes.bytes.getData());
        const auto size = bytes.bytes.getSize();
        // A byte-order mark is left out of the UTF-8 check. The result is only reported in utf8
        // and never refuses the file.
        const std::size_t bom = size >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF ? 3 : 0;
        result.utf8 = isValidUtf8 (raw + bom, size - bom);
    }

    // The same decoding the framework's loadFileAsString does (a byte-order mark is skipped).
    const auto text = juce::String::createStringFromData (bytes.bytes.getData(), static_cast<int> (bytes.bytes.getSize()));
    // parseJsonSafely returns void for every failure: bad syntax, too deep, unsafe numbers, or a
    // top level that is not an object or array. All of these become the one refusal below.
    result.value = parseJsonSafely (text, maxDepth);

    if (result.value.isVoid())
    {
        result.status = JsonFileRead::Status::refused;
        result.error = "it is not valid JSON";
    }
    else
    {
        result.status = JsonFileRead::Status::read;
    }

    return result;
}

juce::var readJsonFileSafely (const juce::File& file, int maxDepth)
{
    // Drops status and error, so missing, empty and refused files all give void.
    return readJsonFileChecked (file, maxDepth).value;
}

} // namespace kw
