/*
 * HeadCheck::of takes everything received on a connection so far and parses it again from the
 * start on each call. It gives back the default HeadCheck, meaning more is needed, until a blank
 * line ends the head. A refusal carries a status and a sentence, and keeps the method and target
 * once they have been read. A complete check holds a head rebuilt line by line from the kept
 * headers, the byte count of the head as received, and the declared body length. The helpers above
 * of only split, trim, lowercase and test the text they are given.
 */
#include "site/HeadCheck.h"

#include <algorithm>
#include <cctype>

namespace kw
{

namespace
{
    bool isTokenChar (char c)
    {
        // The cast to unsigned char is needed because passing a negative char to isalnum is
        // undefined.
        const auto u = static_cast<unsigned char> (c);
        return std::isalnum (u) != 0 || std::string_view ("!#$%&'*+-.^_`|~").find (c) != std::string_view::npos;
    }

    bool isToken (std::string_view s)
    {
        // An empty string is never a token, so an empty method or header name is refused.
        return ! s.empty() && std::all_of (s.begin(), s.end(), isTokenChar);
    }

    std::string lower (std::string_view s)
    {
        std::string out (s);
        for (auto& c : out)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        return out;
    }

    // Only spaces and tabs are trimmed; a trailing CR has already been removed by lineBetween.
    std::string_view trimmed (std::string_view s)
    {
        while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix (1);
        while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix (1);
        return s;
    }

    /** The line that ends at the '\n' at index end, without its CR. */
    std::string_view lineBetween (std::string_view text, std::size_t start, std::size_t end)
    {
        // For "GET / HTTP/1.1\r\n", end is 15, so substr (0, 15) still holds the '\r' at index 14,
        // which is then dropped to leave 14 bytes.
        auto line = text.substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        return line;
    }

    /** The refusal, keeping the method and target when they were read. */
    HeadCheck refusal (int status, std::string sentence, const HeadCheck& read = {})
    {
        // With the default read, method and target stay empty.
        HeadCheck check;
        check.result = HeadCheck::Result::refused;
        check.status = status;
        check.sentence = std::move (sentence);
        check.method = read.method;
        check.target = read.target;
        return check;
    }

    const char* const unreadable = "The request could not be read.";
} // namespace

HeadCheck HeadCheck::of (std::string_view received, const HeadLimits& limits)
{
    const auto firstEnd = received.find ('\n');

    if (firstEnd == std::string_view::npos)
    {
        // Without a newline, only the request line's length can be judged yet; anything within the
        // limit is left as needMore.
        if (received.size() > limits.maxRequestLine)
            return refusal (414, "The request line is too long: the site takes at most " + std::to_string (limits.maxRequestLine) + " bytes.");

        return {};
    }

    const auto requestLine = lineBetween (received, 0, firstEnd);

    if (requestLine.size() > limits.maxRequestLine)
        return refusal (414, "The request line is too long: the site takes at most " + std::to_string (limits.maxRequestLine) + " bytes.");

    HeadCheck check;
    const auto firstSpace = requestLine.find (' ');
    const auto lastSpace = requestLine.rfind (' ');

    // Exactly two spaces are required. For "GET /a b HTTP/1.1", the first search after the first
    // space finds index 6 rather than the last space, so the line is refused.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace
        || requestLine.find (' ', firstSpace + 1) != lastSpace)
        return refusal (400, unreadable);

    check.method = std::string (requestLine.substr (0, firstSpace));
    check.target = std::string (requestLine.substr (firstSpace + 1, lastSpace - firstSpace - 1));
    const auto version = requestLine.substr (lastSpace + 1);

    if (! isToken (check.method) || check.target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refusal (400, unreadable);

    // Spaces, control bytes and DEL are all refused in the target.
    for (const auto c : check.target)
        if (static_cast<unsigned char> (c) <= 0x20 || c == 0x7f)
            return refusal (400, unreadable, check);

    // The 2 extra bytes are for the closing blank line.
    check.head.reserve (std::min (received.size(), limits.maxHeadBytes) + 2);
    check.head.append (requestLine).append ("\r\n");

    // This refusal is built once, ahead of the loop, so every size check below returns the same
    // copy with the method and target kept.
    const auto tooLarge = refusal (431, "The request's headers are too large: the site takes at most " + std::to_string (limits.maxHeaderLines) + " header lines and " + std::to_string (limits.maxHeadBytes) + " bytes in all.", check);
    bool sawLength = false;
    std::size_t lines = 0;
    std::size_t start = firstEnd + 1;

    for (;;)
    {
        const auto end = received.find ('\n', start);

        if (end == std::string_view::npos)
            return received.size() > limits.maxHeadBytes ? tooLarge : HeadCheck{};

        // end + 1 counts from the start of received, so the request line counts toward
        // maxHeadBytes too. With a limit of 8192, a newline at index 8191 passes and one at 8192
        // is refused.
        if (end + 1 > limits.maxHeadBytes)
            return tooLarge;

        const auto line = lineBetween (received, start, end);
        start = end + 1;

        if (line.empty())
            break;

        // The blank line that ends the head is not counted, since the loop breaks before reaching
        // here.
        if (++lines > limits.maxHeaderLines)
            return tooLarge;

        // A folded continuation line is read differently by different servers: refuse it.
        if (line.front() == ' ' || line.front() == '\t')
            return refusal (400, unreadable, check);

        const auto colon = line.find (':');

        if (colon == std::string_view::npos || ! isToken (line.substr (0, colon)))
            return refusal (400, unreadable, check);

        const auto name = lower (line.substr (0, colon));
        const auto value = trimmed (line.substr (colon + 1));

        for (const auto c : value)
            if ((static_cast<unsigned char> (c) < 0x20 && c != '\t') || c == 0x7f)
                return refusal (400, unreadable, check);

        if (name == "content-length")
        {
            // Two lengths let a proxy and the site see different requests in the same bytes.
            if (sawLength)
                return refusal (400, "The request has more than one Content-Length.", check);

            sawLength = true;

            // Capping the value at 18 digits keeps it below 10^18, so stoull cannot overflow or
            // throw. Leading zeros are accepted.
            if (value.empty() || value.size() > 18 || value.find_first_not_of ("0123456789") != std::string_view::npos)
                return refusal (400, unreadable, check);

            check.bodyBytes = static_cast<std::size_t> (std::stoull (std::string (value)));

            if (check.bodyBytes > limits.maxBodyBytes)
                return refusal (413, "The request is too large for the site.", check);
        }
        else if (name == "transfer-encoding")
        {
            return refusal (411, "Send the request body with a Content-Length; chunked bodies are not accepted.", check);
        }
        else if (name == "range" || name == "if-range")
        {
            // Whole bodies only: a many-range reply is built in memory and can dwarf the body.
            continue;
        }
        else if (name == "expect")
        {
            if (lower (value) == "100-continue")
                check.expectContinue = true;

            continue;
        }

        // The name keeps the case it was received in; the separator and the value's spacing are
        // rewritten into one form.
        check.head.append (line.substr (0, colon)).append (": ").append (value).append ("\r\n");
    }

    check.head.append ("\r\n");
    // start lies just past the blank line's '\n', so headBytes covers every received byte of the
    // head.
    check.headBytes = start;
    check.result = Result::complete;
    return check;
}

} // namespace kw
