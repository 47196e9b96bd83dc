/*
 * Turns a batch request body into a DecodedBatch in two passes. isSafeJson first vets the whole
 * text. Then a forward-only Reader walks the top-level object once, handing the devices and events
 * members to readDevices and readEvents and checking seq in place. A member the code does not know
 * is skipped whole, so the read position lands on the next comma or brace. A failure becomes a
 * BatchProblem with status 400, or 413 when a list passes its cap, plus a sentence for the user;
 * the first failure found is the one returned.
 */
#include "site/BatchDecoder.h"

#include "analysis/Text.h"
#include "records/SafeJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kw
{

namespace
{
    // Pairs a status with its sentence; success is the default BatchProblem, with status 0, never
    // built here.
    BatchProblem problem (int status, std::string text)
    {
        return { status, std::move (text) };
    }

    // The index is the event's zero-based position in the array, so the first bad event reads as
    // event 0.
    BatchProblem badEvent (std::size_t index, const std::string& what)
    {
        return problem (400, "Event " + std::to_string (index) + " of the batch " + what);
    }

    // Encodes one code point as one to four UTF-8 bytes, chosen by range; 0xE9, for example, gives
    // 0xC3 0xA9 from its top bits 3 and its low six bits 0x29. Inputs never exceed 0x10FFFF, since
    // readHex4 yields at most 0xFFFF and a joined surrogate pair at most 0x10FFFF.
    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }

    /** Reads a batch from text that isSafeJson has already accepted: the syntax is known to be
        good and the nesting shallow, so this reader only has to pick out the members it needs,
        without building a tree. It still never reads past the end. */
    class Reader final
    {
    public:
        // p is the read position and end is one past the last byte; the methods compare p with end
        // before each dereference.
        Reader (const char* text, std::size_t size)
            : p (text)
            , end (text + size)
        {
        }

        // A kind is judged from the first non-space byte alone, which is enough only because
        // isSafeJson has already accepted the text.
        enum class Kind
        {
            object,
            array,
            string,
            number,
            other // true, false, null
        };

        // Consumes only the white space, not the byte it looks at. At the end of the text it
        // reports other, so callers expecting a string, number, array or object refuse or skip.
        // Any byte not listed counts as a number, since valid JSON leaves only '-' or a digit
        // there.
        Kind peek()
        {
            skipSpace();

            if (p == end)
                return Kind::other;

            switch (*p)
            {
                case '{':
                    return Kind::object;
                case '[':
                    return Kind::array;
                case '"':
                    return Kind::string;
                case 't':
                case 'f':
                case 'n':
                    return Kind::other;
                default:
                    return Kind::number;
            }
        }

        /** Consumes c (after white space) if it is next. */
        bool take (char c)
        {
            skipSpace();

            if (p != end && *p == c)
            {
                ++p;
                return true;
            }

            return false;
        }

        // Returns the decoded content and leaves p after the closing quote. When the next value is
        // not a string, it returns empty and consumes only white space. A backslash as the last
        // byte ends the loop with the text read so far.
        std::string readString()
        {
            std::string out;
            skipSpace();

            if (p == end || *p != '"')
                return out;

            ++p;

            while (p != end && *p != '"')
            {
                if (*p != '\\')
                {
                    out += *p++;
                    continue;
                }

                if (++p == end)
                    break;

                const auto escape = *p++;

                switch (escape)
                {
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'a':
                        out += '\a';
                        break;
                    case 'u':
                    {
                        auto c = readHex4();

                        if (c >= 0xD800 && c <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                        {
                            const auto* mark = p;
                            p += 2;
                            const auto low = readHex4();

                            if (low >= 0xDC00 && low <= 0xDFFF)
                                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                            else
                                p = mark;
                        }

                        if (c >= 0xD800 && c <= 0xDFFF)
                            c = 0xFFFD; // a lone surrogate is not a character

                        appendUtf8 (out, c);
                        break;
                    }
                    default:
                        out += escape;
                        break; // \" \\ \/
                }
            }

            // Steps over the closing quote when one was found.
            if (p != end)
                ++p;

            return out;
        }

        /** The number at the read position as a double. */
        double readNumber()
        {
            // Takes the longest run of number characters and hands it to std::from_chars, which
            // does not depend on the locale. A value out of range becomes an infinity, which the
            // later finite and whole-number checks refuse.
            skipSpace();
            const auto* start = p;

            while (p != end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == 'E'))
                ++p;

            double value = 0.0;
            const auto result = std::from_chars (start, p, value);

            // Out of range for a double: too large to be any number we accept.
            if (result.ec == std::errc::result_out_of_range)
                return (start != p && *start == '-') ? -HUGE_VAL : HUGE_VAL;

            return value;
        }

        /** Skips one whole value of any kind. */
        void skipValue()
        {
            // A string or number is read and dropped; true, false and null are skipped as a run of
            // lowercase letters.
            switch (peek())
            {
                case Kind::string:
                    readString();
                    return;
                case Kind::number:
                    readNumber();
                    return;
                case Kind::other:
                    while (p != end && *p >= 'a' && *p <= 'z')
                        ++p;
                    return;
                case Kind::object:
                case Kind::array:
                {
                    // Strings may hold brackets; everything else nests plainly.
                    int depth = 0;

                    // Depth starts at 0 and the first byte seen is the opening bracket, so the
                    // loop stops right after the bracket that matches it: for [1,[2],3], depth
                    // goes 1, 2, 1 and then 0 at the last ']'. Strings go through readString, so a
                    // quoted bracket or an escaped quote never moves depth.
                    while (p != end)
                    {
                        const auto c = *p;

                        if (c == '"')
                        {
                            readString();
                            continue;
                        }

                        ++p;

                        if (c == '{' || c == '[')
                            ++depth;
                        else if ((c == '}' || c == ']') && --depth == 0)
                            return;
                    }

                    return;
                }
            }
        }

    private:
        const char* p;
        const char* end;

        void skipSpace()
        {
            while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        // Reads up to four hex digits, most significant first, so "00e9" gives 0xE9.
        std::uint32_t readHex4()
        {
            std::uint32_t c = 0;

            for (int i = 0; i < 4 && p != end; ++i, ++p)
            {
                const auto h = *p;
                c = c * 16 + static_cast<std::uint32_t> (h >= '0' && h <= '9' ? h - '0' : (h >= 'a' && h <= 'f' ? h - 'a' + 10 : (h >= 'A' && h <= 'F' ? h - 'A' + 10 : 0)));
            }

            return c;
        }
    };

    /** A whole number held by a number value (3 and 3.0 are, 3.5 is not). */
    bool wholeNumber (double d, std::int64_t& out)
    {
        // The 9.0e15 bound stays below 2^53, where every whole double is exact, so the cast to
        // int64 is exact too. 3.0 gives 3; 3.5, the infinities and NaN are refused.
        if (! std::isfinite (d) || std::floor (d) != d || std::abs (d) >= 9.0e15)
            return false;

        out = static_cast<std::int64_t> (d);
        return true;
    }

    /** A whole number that must be a number value to begin with. */
    bool readWhole (Reader& in, std::int64_t& out)
    {
        // A value of another kind is skipped whole, so the read position still ends before the
        // following comma or brace.
        if (in.peek() != Reader::Kind::number)
        {
            in.skipValue();
            return false;
        }

        return wholeNumber (in.readNumber(), out);
    }

    // Clears out first, so a second "devices" member replaces the first. Within one device the
    // last "name" member decides, and a later name that is not a string leaves the device unnamed.
    BatchProblem readDevices (Reader& in, std::vector<std::string>& out)
    {
        out.clear();

        if (in.peek() != Reader::Kind::array)
            return problem (400, "The device list of the batch must be an array.");

        in.take ('[');

        if (in.take (']'))
            return {};

        do
        {
            // Checked before each element, so exactly maxDevices names pass and one more gives
            // 413.
            if (out.size() == BatchDecoder::maxDevices)
                return problem (413, "A batch can name at most " + std::to_string (BatchDecoder::maxDevices) + " devices.");

            if (in.peek() != Reader::Kind::object)
                return problem (400, "Every device in the batch must be an object with a \"name\" text.");

            in.take ('{');
            bool named = false;
            std::string name;

            if (! in.take ('}'))
            {
                do
                {
                    const auto key = in.readString();
                    in.take (':');

                    if (key == protocol::deviceName)
                    {
                        named = in.peek() == Reader::Kind::string;

                        if (named)
                            name = in.readString();
                        else
                            in.skipValue();
                    }
                    else
                        in.skipValue();
                } while (in.take (','));

                in.take ('}');
            }

            if (! named)
                return problem (400, "Every device in the batch must be an object with a \"name\" text.");

            // The name is cut to maxNameBytes; members other than the name were skipped.
            out.push_back (cutUtf8 (name, BatchDecoder::maxNameBytes));
        } while (in.take (','));

        in.take (']');
        return {};
    }

    // Each event must be an array of exactly five elements. Every element is counted, so a sixth
    // makes count 6 and the event is refused, but only the first five kinds and numbers are kept.
    // The checks run in element order, so the message names the first bad field.
    BatchProblem readEvents (Reader& in, std::vector<StoredEvent>& out, std::size_t sizeHint)
    {
        out.clear();

        if (in.peek() != Reader::Kind::array)
            return problem (400, "The batch must carry its readings in an \"events\" array.");

        in.take ('[');

        if (in.take (']'))
            return {};

        // A full batch grows the list once; "[0,0,128,0,0]," is the shortest an event can be.
        out.reserve (std::min (BatchDecoder::maxEvents, sizeHint / 14 + 1));

        constexpr const char* shape = "is not an array of five numbers [source, time, status, data1, data2].";

        do
        {
            const auto index = out.size();

            // Checked before reading the next element, so exactly maxEvents events fit and one
            // more gives 413.
            if (index == BatchDecoder::maxEvents)
                return problem (413, "A batch can hold at most " + std::to_string (BatchDecoder::maxEvents) + " events.");

            if (in.peek() != Reader::Kind::array)
                return badEvent (index, shape);

            in.take ('[');
            Reader::Kind kinds[5]{};
            double numbers[5]{};
            int count = 0;

            if (! in.take (']'))
            {
                do
                {
                    const auto kind = in.peek();

                    if (count < 5)
                    {
                        kinds[count] = kind;

                        if (kind == Reader::Kind::number)
                            numbers[count] = in.readNumber();
                        else
                            in.skipValue();
                    }
                    else
                        in.skipValue();

                    ++count;
                } while (in.take (','));

                in.take (']');
            }

            if (count != 5)
                return badEvent (index, shape);

            std::int64_t source = 0, status = 0, data1 = 0, data2 = 0;
            const auto time = numbers[1];

            if (kinds[0] != Reader::Kind::number || ! wholeNumber (numbers[0], source) || source < 0
                || source >= static_cast<std::int64_t> (BatchDecoder::maxDevices))
                return badEvent (index, "has a source that is not a device index from 0 to " + std::to_string (BatchDecoder::maxDevices - 1) + ".");

            // Time alone may be fractional; it must lie from 0 to maxEventTime milliseconds.
            if (kinds[1] != Reader::Kind::number || ! std::isfinite (time) || time < 0.0 || time > BatchDecoder::maxEventTime)
                return badEvent (index, "has a time that is not a number of milliseconds since the test began.");

            // 128 to 239 are the MIDI channel messages, note off through pitch bend; 240 and above
            // are system messages and are refused.
            if (kinds[2] != Reader::Kind::number || ! wholeNumber (numbers[2], status) || status < 0x80 || status > 0xEF)
                return badEvent (index, "has a status that is not a channel message (128 to 239).");

            if (kinds[3] != Reader::Kind::number || kinds[4] != Reader::Kind::number || ! wholeNumber (numbers[3], data1)
                || ! wholeNumber (numbers[4], data2) || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127)
                return badEvent (index, "has a data byte outside 0 to 127.");

            // The range checks above bound every field, so each uint8_t cast keeps the value
            // whole.
            out.push_back ({ static_cast<std::uint8_t> (source), static_cast<std::uint8_t> (status),
                             static_cast<std::uint8_t> (data1), static_cast<std::uint8_t> (data2), time });
        } while (in.take (','));

        in.take (']');
        return {};
    }
} // namespace

// out is reset first, so nothing from an earlier call survives. seq is judged only after the loop,
// so a bad devices or events member is reported before a bad seq. An absent "devices" leaves an
// empty list, but "events" and seq must both be present. For {"seq":3.0,"events":[]}, seq is 3 and
// the batch is good.
BatchProblem BatchDecoder::decode (const std::string& body, DecodedBatch& out)
{
    out = {};

    // The shared check first: well-formed JSON, nesting at most a few levels (ours has three),
    // numbers of sane length. Only then is the text read, by a reader that builds no tree: a
    // full batch is read several times faster than by the general parser.
    if (! isSafeJson (body.data(), body.size(), 8))
        return problem (400, "The readings could not be read: the batch is not valid JSON.");

    Reader in (body.data(), body.size());

    if (in.peek() != Reader::Kind::object)
        return problem (400, "The readings could not be read: the batch is not a JSON object.");

    in.take ('{');
    bool hasSeq = false, seqOk = false, hasEvents = false;

    if (! in.take ('}'))
    {
        do
        {
            const auto key = in.readString();
            in.take (':');

            if (key == protocol::seq)
            {
                hasSeq = true;
                // A later seq member overrides an earlier one, both its value and whether it was
                // valid.
                seqOk = readWhole (in, out.seq) && out.seq >= 0 && out.seq <= maxSeq;
            }
            else if (key == protocol::devices)
            {
                if (auto p = readDevices (in, out.devices); ! p.ok())
                    return p;
            }
            else if (key == protocol::events)
            {
                hasEvents = true;

                if (auto p = readEvents (in, out.events, body.size()); ! p.ok())
                    return p;
            }
            else
                in.skipValue();
        } while (in.take (','));
    }

    if (! hasSeq || ! seqOk)
        return problem (400, "The batch number (seq) must be a whole number from 0 to 2147483647.");

    if (! hasEvents)
        return problem (400, "The batch must carry its readings in an \"events\" array.");

    return {};
}

} // namespace kw
