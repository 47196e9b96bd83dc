// The front's reading of request heads: what is complete, what is refused with which status,
// and what the HTTP library is given to read.

#include "site/HeadCheck.h"
#include "site/HttpFront.h"
#include "site/RateLimiter.h"

#include <gtest/gtest.h>

namespace kw::test
{

namespace
{
    // Repeats line n times, to build header blocks of a chosen count.
    std::string lines (std::size_t n, const std::string& line)
    {
        std::string out;
        out.reserve (n * line.size());
        for (std::size_t i = 0; i < n; ++i)
            out += line;
        return out;
    }
} // namespace

TEST (HeadCheck, HeadsAreCompleteWaitingOrRefused)
{
    using R = HeadCheck::Result;
    // Small limits, so each cap can be crossed with short input.
    HeadLimits limits;
    limits.maxRequestLine = 100;
    limits.maxHeaderLines = 5;
    limits.maxHeadBytes = 400;
    limits.maxBodyBytes = 1000;

    struct Case
    {
        const char* name;
        std::string received;
        R result;
        int status;
        // Expected bodyBytes, checked only for complete heads.
        std::size_t body;
    };

    // A request line is measured without its line end: "GET /" plus 86 bytes plus " HTTP/1.1" is
    // exactly 100 and passes, while a longer one gets 414. Caps apply before the head ends, so an
    // overlong unended line or a sixth header line is refused at once instead of waiting for more.
    // Any repeated Content-Length gets 400, even when the values are equal and differ only in
    // case. Chunked bodies get 411. A length of 1001 exceeds the 1000-byte body cap and gets 413,
    // but a 19-digit length is refused as malformed with 400.
    const std::vector<Case> cases{
        { "plain GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", R::complete, 0, 0 },
        { "GET with a body following", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", R::complete, 0, 5 },
        { "bare line feeds", "GET / HTTP/1.0\nHost: x\n\n", R::complete, 0, 0 },
        { "nothing yet", "", R::needMore, 0, 0 },
        { "half a request line", "GET /abc", R::needMore, 0, 0 },
        { "head not ended", "GET / HTTP/1.1\r\nHost: x\r\n", R::needMore, 0, 0 },
        { "request line past its cap, unended", "GET /" + std::string (200, 'a'), R::refused, 414, 0 },
        { "request line past its cap, ended", "GET /" + std::string (120, 'a') + " HTTP/1.1\r\n\r\n", R::refused, 414, 0 },
        { "request line at its cap", "GET /" + std::string (100 - 14, 'a') + " HTTP/1.1\r\n\r\n", R::complete, 0, 0 },
        { "five header lines", "GET / HTTP/1.1\r\n" + lines (5, "A: b\r\n") + "\r\n", R::complete, 0, 0 },
        { "six header lines", "GET / HTTP/1.1\r\n" + lines (6, "A: b\r\n") + "\r\n", R::refused, 431, 0 },
        { "six header lines, head unended", "GET / HTTP/1.1\r\n" + lines (6, "A: b\r\n"), R::refused, 431, 0 },
        { "head past its size", "GET / HTTP/1.1\r\nA: " + std::string (500, 'b') + "\r\n\r\n", R::refused, 431, 0 },
        { "header line unended past the size", "GET / HTTP/1.1\r\nA: " + std::string (500, 'b'), R::refused, 431, 0 },
        { "two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n", R::refused, 400, 0 },
        { "two equal lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", R::refused, 400, 0 },
        { "length and chunked", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", R::refused, 411, 0 },
        { "chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", R::refused, 411, 0 },
        { "length not a number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", R::refused, 400, 0 },
        { "negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", R::refused, 400, 0 },
        { "length past the body cap", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", R::refused, 413, 0 },
        { "length of 19 digits", "POST / HTTP/1.1\r\nContent-Length: 1000000000000000000\r\n\r\n", R::refused, 400, 0 },
        { "folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", R::refused, 400, 0 },
        { "header without a colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", R::refused, 400, 0 },
        { "space before the colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", R::refused, 400, 0 },
        { "control byte in a value", std::string ("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"), R::refused, 400, 0 },
        { "unknown version", "GET / HTTP/2.0\r\n\r\n", R::refused, 400, 0 },
        { "three words missing", "GET /\r\n\r\n", R::refused, 400, 0 },
        { "four words", "GET / x HTTP/1.1\r\n\r\n", R::refused, 400, 0 },
        { "control byte in the target", std::string ("GET /\x7f HTTP/1.1\r\n\r\n"), R::refused, 400, 0 },
    };

    for (const auto& c : cases)
    {
        const auto check = HeadCheck::of (c.received, limits);
        EXPECT_EQ (check.result, c.result) << c.name;
        EXPECT_EQ (check.status, c.status) << c.name;

        if (c.result == R::complete)
        {
            EXPECT_EQ (check.bodyBytes, c.body) << c.name;
        }

        if (c.result == R::refused)
        {
            // Every refusal carries a sentence to send back.
            EXPECT_FALSE (check.sentence.empty()) << c.name;
        }
    }
}

TEST (HeadCheck, TheLibraryGetsOnePlainHeadWithoutRangesOrExpect)
{
    // Mixed line ends and a padded header value.
    const std::string received = "GET /r/abc?x=1 HTTP/1.1\nHost:   example  \r\nRange: bytes=0-1,2-3\r\nIf-Range: x\r\n"
                                 "Expect: 100-continue\r\nAccept: */*\r\n\r\nleft over";
    // Uses default-constructed limits.
    const auto check = HeadCheck::of (received, {});

    ASSERT_EQ (check.result, HeadCheck::Result::complete);
    EXPECT_EQ (check.method, "GET");
    EXPECT_EQ (check.target, "/r/abc?x=1");
    EXPECT_TRUE (check.expectContinue);
    // headBytes counts up to and including the blank line; the body bytes after it are left out.
    EXPECT_EQ (check.headBytes, received.size() - std::string ("left over").size());
    // The head handed on is rebuilt with CRLF throughout and trimmed header values. Range,
    // If-Range and Expect are dropped, and Expect survives only as expectContinue.
    EXPECT_EQ (check.head, "GET /r/abc?x=1 HTTP/1.1\r\nHost: example\r\nAccept: */*\r\n\r\n");

    // A refusal after the request line still knows where the request went, so an API client
    // gets its answer as JSON.
    const auto refused = HeadCheck::of ("POST /api/session HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", {});
    EXPECT_EQ (refused.status, 400);
    // The target is filled in even though the request was refused.
    EXPECT_EQ (refused.target, "/api/session");
}

TEST (RateLimiter, BurstThenSteadyRatePerAddress)
{
    // The arguments are a rate per minute and a burst: 60 per minute is one token a second.
    RateLimiter limiter (60.0, 3.0); // one a second, three at once

    struct Step
    {
        const char* address;
        std::int64_t nowMs;
        // Seconds the caller must wait.
        int wait; // 0: admitted
    };

    const std::vector<Step> steps{
        { "a", 1000, 0 },
        { "a", 1000, 0 },
        { "a", 1000, 0 },
        { "a", 1000, 1 }, // burst used up
        { "b", 1000, 0 }, // another address has its own bucket
        { "a", 1500, 1 }, // half a token back
        { "a", 2000, 0 }, // a whole one
        { "a", 2000, 1 },
        { "a", 500, 1 }, // a clock that steps back refills nothing
        { "a", 9000, 0 }, // long idle: full again, but never more than the burst
        { "a", 9000, 0 },
        { "a", 9000, 0 },
        { "a", 9000, 1 },
    };

    // The steps run in order against one limiter, so each depends on the tokens the earlier steps
    // left.
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ (limiter.admit (steps[i].address, steps[i].nowMs), steps[i].wait) << "step " << i;

    // 2 per minute refills one token every 30 s. After one immediate admit the next must wait 30
    // s, and 20 s later only 10 s remain.
    RateLimiter slow (2.0, 1.0); // one every 30 s
    EXPECT_EQ (slow.admit ("a", 0), 0);
    EXPECT_EQ (slow.admit ("a", 0), 30);
    EXPECT_EQ (slow.admit ("a", 20000), 10);

    // A rate of zero turns limiting off entirely, even with a burst of 1.
    RateLimiter off (0.0, 1.0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (off.admit ("a", 0), 0);
}

TEST (RateLimiter, ManyAddressesDoNotGrowItWithoutBound)
{
    // The third argument bounds how many addresses are tracked.
    RateLimiter limiter (60.0, 1.0, 100);

    for (int i = 0; i < 10000; ++i)
        EXPECT_EQ (limiter.admit ("addr" + std::to_string (i), 0), 0);

    // Still limiting the address it saw last.
    EXPECT_EQ (limiter.admit ("addr9999", 0), 1);
}

TEST (HttpFront, ClientsAreCountedByAddressOrIPv6Network)
{
    // IPv4 addresses count on their own. IPv6 addresses are grouped by their /64 prefix, written
    // in compressed form, so "::1" becomes "::/64". Text that is not an address is used as it is.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "127.0.0.1", "127.0.0.1" },
        { "192.0.2.7", "192.0.2.7" },
        { "::1", "::/64" },
        { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
        { "2001:db8:1:2::5", "2001:db8:1:2::/64" },
        { "not an address", "not an address" },
    };

    for (const auto& [address, key] : cases)
        EXPECT_EQ (HttpFront::addressKey (address), key) << address;
}

} // namespace kw::test
