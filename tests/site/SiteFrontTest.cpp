// The site's front door over loopback, as a hostile client would meet it: ranged reads, endless
// request lines and header lists, two lengths, slow and crowding connections, and clients that
// ask too often. Each is refused or answered without amplification, memory stays bounded, and
// ordinary clients are still served.

#include "SiteTestSupport.h"

#include <atomic>
#include <fstream>

namespace kw::test
{

namespace
{
    // Drives the site's front door through raw loopback sockets and httplib clients: ranged reads,
    // floods of request line and headers, two lengths, stalled and silent connections, the
    // per-address cap, rate limits under a fake clock, and Expect: 100-continue. connectTo opens a
    // raw connection. readAll collects a reply until close or a quiet timeout. floodExchange
    // streams a large request while a second thread drains the reply, and headerOf pulls one
    // header out of a raw reply. rssKb reads this process's resident set size in kB from
    // /proc/self/status, or -1 if it is not found; the server runs in this process, so the memory
    // checks before and after each flood cover it.
    long rssKb()
    {
        std::ifstream in ("/proc/self/status");
        std::string line;

        // The line has the form "VmRSS:" followed by spaces and a number in kB; atol skips the
        // spaces.
        while (std::getline (in, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::atol (line.c_str() + 6);

        return -1;
    }

    int connectTo (int port)
    {
        const int fd = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        // A failed socket() returns -1 as it is; a failed connect closes the socket and returns
        // -1, so callers test only fd >= 0.
        if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            close (fd);
            return -1;
        }

        return fd;
    }

    std::string readAll (int fd, int timeoutMs)
    {
        // Splits milliseconds into seconds and microseconds: 10000 gives {10, 0} and 1500 gives
        // {1, 500000}. The timeout applies to each recv, not to the whole read.
        timeval tv{ timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        std::string answer;
        char buffer[8192];

        for (;;)
        {
            // The loop ends on a close (0) or on an error, including a receive timeout, so it
            // returns whatever arrived before the site closed or fell quiet.
            const auto n = recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
                break;

            answer.append (buffer, static_cast<size_t> (n));
        }

        return answer;
    }

    /** Sends prefix and then chunk again and again, totalBytes in all, while another thread reads
        what the site answers; stops sending when the site stops reading. Holds no more than one
        chunk in memory. */
    std::string floodExchange (int port, const std::string& prefix, const std::string& chunk, size_t totalBytes)
    {
        const int fd = connectTo (port);

        if (fd < 0)
            return {};

        std::string answer;
        // The reader starts before any sending, so an early refusal is drained while the flood
        // goes on; otherwise both sides could block with full buffers.
        std::thread reader ([&]
                            { answer = readAll (fd, 20000); });

        // Once the site stops reading, a send blocks for at most 10 s and then fails, which ends
        // the loop.
        timeval tv{ 10, 0 };
        setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
        size_t sent = 0;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE,
        // which would end the test process.
        bool ok = send (fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (prefix.size());

        while (ok && sent < totalBytes)
        {
            // The last send is trimmed to what is left. For 200 MiB in 64 KiB chunks that is 3200
            // full sends.
            const auto n = send (fd, chunk.data(), std::min (chunk.size(), totalBytes - sent), MSG_NOSIGNAL);
            ok = n > 0;
            sent += ok ? static_cast<size_t> (n) : 0;
        }

        // Closing the write side tells the site nothing more is coming; the reader then collects
        // the rest until close or 20 s of silence.
        shutdown (fd, SHUT_WR);
        reader.join();
        close (fd);
        return answer;
    }

    std::string headerOf (const std::string& answer, const std::string& name)
    {
        // Only matches before the blank line that ends the head, so a name found in the body does
        // not count. The match is case-sensitive.
        const auto at = answer.find ("\r\n" + name + ": ");

        if (at == std::string::npos || at > answer.find ("\r\n\r\n"))
            return {};

        // Skips the leading CRLF, the name and the colon and space, which are four bytes beyond
        // the name.
        const auto start = at + name.size() + 4;
        return answer.substr (start, answer.find ("\r\n", start) - start);
    }

    /** A finished test on the site; returns its report's path. */
    std::string finishedReport (const RunningSite& site)
    {
        const auto [id, code] = site.open();
        auto events = sweep (0, 1, 7, 0.0, 3);
        const auto more = sweep (0, 1, 8, 0.0, 3);
        events.insert (events.end(), more.begin(), more.end());
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a function that returns void.
        EXPECT_EQ (site.postBatch (id, batchBody (0, { "Mixer" }, events))->status, 200);
        return replyText (parseReply (site.finish (id)), "url");
    }
} // namespace

// A plain full read gives the size that every ranged read below must match.
TEST (SiteFront, ManyRangesGetTheWholeBodyOnce)
{
    RunningSite site;
    const auto url = finishedReport (site);
    auto cli = site.client();
    const auto whole = cli.Get (url.c_str());
    ASSERT_TRUE (whole);
    ASSERT_EQ (whole->status, 200);
    ASSERT_GT (whole->body.size(), 5000u); // card images are linked, not in the page

    // 100 ranges that each ask for the whole body; serving them would send the body 100 times
    // over.
    std::string ranges = "bytes=0-";
    for (int i = 1; i < 100; ++i)
        ranges += ",0-";

    const std::vector<std::pair<const char*, httplib::Headers>> cases{
        { "100 whole-body ranges", { { "Range", ranges } } },
        { "one range", { { "Range", "bytes=0-9" } } },
        { "a range that cannot be read", { { "Range", "bytes=zz" } } },
        { "a range with If-Range", { { "Range", "bytes=0-9,20-29" }, { "If-Range", "x" } } },
    };

    for (const auto& [name, headers] : cases)
    {
        const auto r = cli.Get (url.c_str(), headers);
        ASSERT_TRUE (r) << name;
        EXPECT_EQ (r->status, 200) << name;
        // Every case must get a plain 200 with the whole body once, never a multipart answer.
        EXPECT_EQ (r->body.size(), whole->body.size()) << name;
        EXPECT_EQ (r->get_header_value ("Content-Type").find ("multipart"), std::string::npos) << name;
    }
}

TEST (SiteFront, EndlessRequestLinesAndHeaderListsAreCutOffWithMemoryBounded)
{
    RunningSite site;
    ASSERT_FALSE (site.open().first.empty()); // everything the site sets up once is in place

    struct Case
    {
        const char* name;
        std::string prefix;
        std::string chunk;
        size_t totalBytes;
        int status;
    };

    // 200u << 20 is 209715200 bytes. The header chunk is 2048 copies of one 28-byte line, 57344
    // bytes. 414 and 431 are HTTP's codes for an over-long URI and for over-large header fields.
    const std::vector<Case> cases{
        { "200 MiB without a line break", "GET /", std::string (64 * 1024, 'a'), 200u << 20, 414 },
        { "2 million header lines", "GET / HTTP/1.1\r\n", []
          {
             std::string lines;
             for (int i = 0; i < 2048; ++i)
                 lines += "X-Filler-Line: 12345678901\r\n";
             return lines; }(),
          2'000'000u * 29u, 431 },
        { "one header line of 50 MiB", "GET / HTTP/1.1\r\nX-Long: ", std::string (64 * 1024, 'b'), 50u << 20, 431 },
    };

    for (const auto& c : cases)
    {
        // Memory is measured around each flood separately, so one case's growth does not hide in
        // another's.
        const auto before = rssKb();
        const auto answer = floodExchange (site.port, c.prefix, c.chunk, c.totalBytes);
        const auto after = rssKb();

        EXPECT_EQ (rawStatus (answer), c.status) << c.name << "\n"
                                                 << answer.substr (0, 300);
        EXPECT_FALSE (rawBody (answer).empty()) << c.name;
        // 16 * 1024 kB is 16 MiB, far below the 50 to 200 MiB sent, so the site cannot have
        // buffered the flood.
        EXPECT_LT (after - before, 16 * 1024) << c.name << ": RSS grew from " << before << " to " << after << " kB";
    }

    // A 32-character id shows the site still answers after all three floods.
    const auto [id, code] = site.open();
    EXPECT_EQ (id.size(), 32u) << "the site stopped answering";
}

TEST (SiteFront, TwoContentLengthsAreRefused)
{
    RunningSite site;
    const auto [id, code] = site.open();
    const auto path = "/api/session/" + id + "/batch";
    const auto body = batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0));
    const auto length = std::to_string (body.size());

    // Each case puts the body's length in doubt; the site must refuse before reading a body whose
    // end it cannot trust.
    const std::vector<std::pair<const char*, std::string>> cases{
        { "two lengths that differ", "Content-Length: " + length + "\r\nContent-Length: 5\r\n" },
        { "a short length first", "Content-Length: 5\r\nContent-Length: " + length + "\r\n" },
        { "the same length twice", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n" },
        { "a length and chunked", "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n" },
    };

    for (const auto& [name, lengths] : cases)
    {
        const auto answer = rawExchange (site.port, "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + lengths + "\r\n" + body);
        EXPECT_GE (rawStatus (answer), 400) << name << "\n"
                                            << answer.substr (0, 300);
        EXPECT_LE (rawStatus (answer), 411) << name;
        EXPECT_NE (rawBody (answer).find ("\"error\""), std::string::npos) << name;
        // No second status line after the start means the body was not taken as a further request.
        EXPECT_EQ (answer.find ("HTTP/1.1", 5), std::string::npos) << name;
    }

    // No batch was stored by any refused request, yet a well-formed post is accepted afterwards.
    EXPECT_EQ (site.server->getStore().findSession (id)->batchCount, 0);
    EXPECT_EQ (site.postBatch (id, body)->status, 200);
}

TEST (SiteFront, SlowConnectionsDoNotHoldUpOtherClients)
{
    // The connection caps are raised so that only slowness is tested. The 200 stalled connections
    // outnumber the 4 worker threads fifty to one.
    SiteSettings settings;
    settings.maxConnectionsPerAddress = 1000;
    settings.maxConnections = 1000;
    settings.workerThreads = 4;
    settings.sessionsPerMinute = 0;
    RunningSite site (settings);

    // 200 connections that stop half-way: in the head, or in a body much shorter than declared.
    std::vector<int> slow;

    for (int i = 0; i < 200; ++i)
    {
        const int fd = connectTo (site.port);
        ASSERT_GE (fd, 0);
        // Even connections stop inside the head. Odd ones declare 100000 body bytes and send 6.
        const std::string part = i % 2 == 0 ? "POST /api/session HTTP/1.1\r\nHost: x\r\n"
                                            : "POST /api/session/" + std::string (32, 'a') + "/batch HTTP/1.1\r\nContent-Length: 100000\r\n\r\n{\"seq\"";
        ASSERT_EQ (send (fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t> (part.size()));
        slow.push_back (fd);
    }

    // An ordinary client is served meanwhile, each request within 2 s.
    httplib::Client cli ("127.0.0.1", site.port);
    cli.set_connection_timeout (2, 0);
    cli.set_read_timeout (2, 0);
    cli.set_write_timeout (2, 0);

    // Each request by this client must be answered within the 2 s timeouts set above.
    const auto opened = cli.Post ("/api/session", "", "application/json");
    ASSERT_TRUE (opened) << "no reply within 2 s while 200 connections were slow";
    ASSERT_EQ (opened->status, 200);
    const auto id = replyText (parseReply (opened), "id");
    const auto sent = cli.Post (("/api/session/" + id + "/batch").c_str(), batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0)), "application/json");
    ASSERT_TRUE (sent);
    EXPECT_EQ (sent->status, 200);
    // Finishing replays the readings and draws the report: its time is the machine's (several
    // seconds in a sanitizer build on a busy machine), not the slow connections'.
    cli.set_read_timeout (30, 0);
    const auto finished = cli.Post (("/api/session/" + id + "/finish").c_str(), "", "application/json");
    ASSERT_TRUE (finished);
    EXPECT_EQ (finished->status, 200);
    cli.set_read_timeout (2, 0);
    const auto home = cli.Get ("/");
    ASSERT_TRUE (home);
    EXPECT_EQ (home->status, 200);

    for (const auto fd : slow)
        close (fd);
}

TEST (SiteFront, ASilentConnectionIsCutOffWith408)
{
    SiteSettings settings;
    settings.ioTimeoutSeconds = 1;
    RunningSite site (settings);

    const std::vector<std::pair<const char*, std::string>> cases{
        { "nothing sent", "" },
        { "half a head", "GET / HTTP/1.1\r\nHost" },
        { "half a body", "POST /api/session/" + std::string (32, 'a') + "/batch HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"seq\":" },
    };

    for (const auto& [name, part] : cases)
    {
        const int fd = connectTo (site.port);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (send (fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t> (part.size()));
        const auto answer = readAll (fd, 10000);
        close (fd);
        EXPECT_EQ (rawStatus (answer), 408) << name << "\n"
                                            << answer.substr (0, 300);
    }
}

TEST (SiteFront, ConnectionsPerAddressAreCapped)
{
    SiteSettings settings;
    settings.maxConnectionsPerAddress = 4;
    RunningSite site (settings);

    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
        held.push_back (connectTo (site.port));

    const auto refused = rawExchange (site.port, "POST /api/session HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ (rawStatus (refused), 429) << refused.substr (0, 300);
    EXPECT_EQ (headerOf (refused, "Retry-After"), "1");
    EXPECT_NE (rawBody (refused).find ("Too many connections"), std::string::npos);

    for (const auto fd : held)
        close (fd);

    // The site notices the closed connections at once or within a poll of its loop.
    std::string id;
    // Up to 100 tries with 20 ms pauses give the site about 2 s to count the closed connections.
    for (int attempt = 0; attempt < 100 && id.empty(); ++attempt)
    {
        id = site.open().first;
        if (id.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    EXPECT_EQ (id.size(), 32u);
}

TEST (SiteFront, TooManyRequestsGet429ThenSucceedAfterTheWait)
{
    struct Case
    {
        const char* name;
        void (*limit) (SiteSettings&);
        int normalStatus;
    };

    const std::vector<Case> cases{
        { "opening sessions", [] (SiteSettings& s)
          { s.sessionsPerMinute = 60; s.sessionBurst = 2; },
          200 },
        { "sending batches", [] (SiteSettings& s)
          { s.batchesPerMinute = 60; s.batchBurst = 2; },
          200 },
        { "looking up codes", [] (SiteSettings& s)
          { s.lookupsPerMinute = 60; s.lookupBurst = 2; },
          404 },
    };

    for (const auto& c : cases)
    {
        // Atomic, since the site may read the clock from its own threads while the test moves it
        // forward.
        std::atomic<std::int64_t> clock{ 1'700'000'000'000 };
        SiteSettings settings;
        // The site reads time only through this lambda, so the test decides when a second has
        // passed.
        settings.clockMs = [&clock]
        { return clock.load(); };
        c.limit (settings);
        RunningSite site (settings);
        // A plain variable rather than a structured binding: lambdas may not capture those in C++17.
        const auto id = site.open().first;
        ASSERT_FALSE (id.empty()) << c.name;
        long long seq = 0;

        // Looking up an unknown code gives 404 as the normal answer. Each batch takes the next seq
        // so it counts as a new batch.
        const auto ask = [&]
        {
            auto cli = site.client();

            if (c.normalStatus == 404)
                return cli.Get ("/?code=ZZZ-ZZZ");

            if (std::string (c.name) == "sending batches")
                return cli.Post (("/api/session/" + id + "/batch").c_str(), batchBody (seq++, { "Mixer" }, sweep (0, 1, 7, 0.0)), "application/json");

            return cli.Post ("/api/session", "", "application/json");
        };

        // The session above was the first opening: one left in the burst for that case.
        const int burstLeft = std::string (c.name) == "opening sessions" ? 1 : 2;

        for (int i = 0; i < burstLeft; ++i)
        {
            const auto r = ask();
            ASSERT_TRUE (r) << c.name;
            EXPECT_EQ (r->status, c.normalStatus) << c.name << " " << i;
        }

        // With the burst used up and no time passed, the next request must be refused.
        const auto refused = ask();
        ASSERT_TRUE (refused) << c.name;
        EXPECT_EQ (refused->status, 429) << c.name;
        EXPECT_EQ (refused->get_header_value ("Retry-After"), "1") << c.name;
        EXPECT_NE (refused->body.find ("Too many requests"), std::string::npos) << c.name << ": " << refused->body;

        // At 60 per minute one request comes back each 1000 ms, so moving the clock one second
        // allows exactly one more.
        clock += 1000;
        const auto later = ask();
        ASSERT_TRUE (later) << c.name;
        EXPECT_EQ (later->status, c.normalStatus) << c.name;
    }
}

TEST (SiteFront, AClientThatAsksToContinueGetsTheGoAheadFirst)
{
    RunningSite site;
    const auto [id, code] = site.open();
    const auto body = batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0));
    const int fd = connectTo (site.port);
    ASSERT_GE (fd, 0);
    // Only the head is sent; the body waits for the site's go-ahead.
    const auto head = "POST /api/session/" + id + "/batch HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n";
    ASSERT_EQ (send (fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t> (head.size()));

    char buffer[256] = {};
    timeval tv{ 5, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
    // Reads at most 255 bytes, keeping the buffer's last byte zero.
    const auto n = recv (fd, buffer, sizeof (buffer) - 1, 0);
    ASSERT_GT (n, 0);
    // An exact match shows that the interim 100 came alone, with no final status before the body
    // was sent.
    EXPECT_EQ (std::string (buffer, static_cast<size_t> (n)), "HTTP/1.1 100 Continue\r\n\r\n");

    ASSERT_EQ (send (fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t> (body.size()));
    const auto answer = readAll (fd, 5000);
    close (fd);
    EXPECT_EQ (rawStatus (answer), 200) << answer.substr (0, 300);
    // The batch sent after the go-ahead was stored exactly once.
    EXPECT_EQ (site.server->getStore().findSession (id)->batchCount, 1);
}

} // namespace kw::test
