#pragma once

// Reads the head of one HTTP request as it arrives, within fixed limits, before the HTTP
// library sees any of it: the request line, the number of header lines and the head's total
// size are capped, a second Content-Length or any Transfer-Encoding is refused, and the head is
// written out again in one plain form without Range, If-Range and Expect, so the library never
// builds ranged replies and reads exactly what was checked here. Pure; any thread.

#include "analysis/ReportProtocol.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kw
{

struct HeadLimits
{
    std::size_t maxRequestLine = protocol::maxRequestLineBytes;
    std::size_t maxHeaderLines = protocol::maxHeaderLines;
    std::size_t maxHeadBytes = protocol::maxHeadBytes;
    std::size_t maxBodyBytes = protocol::maxBodyBytes;
};

struct HeadCheck
{
    enum class Result
    {
        needMore, // the head has not ended yet and is still within its limits
        complete,
        refused
    };

    Result result = Result::needMore;
    int status = 0; // when refused
    std::string sentence; // when refused: what the client is told
    std::size_t headBytes = 0; // received bytes of the head, blank line included
    std::size_t bodyBytes = 0; // the declared Content-Length (0 without one)
    bool expectContinue = false;
    std::string method;
    std::string target;
    std::string head; // the head as the library gets it, CR LF line ends

    /** Looks at everything received on a connection so far. */
    static HeadCheck of (std::string_view received, const HeadLimits& limits);
};

} // namespace kw
