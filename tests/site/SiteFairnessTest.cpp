// One client address attacking the site while another uses it, on every kind of store: many
// heavy finishes, bodies trickled in, slow readers of a report, and finishes that would push the
// database past its cap. Each time the other client is served within a bound, and nothing it or
// the attacker sent is cut short or lost.

#include "StoreTestSupport.h"

#include "site/EventBlob.h"

#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>

namespace kw::test
{

namespace
{
    using Clock = std::chrono::steady_clock;

    /** The attacker's address; the other client uses 127.0.0.1. Linux answers the whole of
        127.0.0.0/8 on loopback. */
    constexpr const char* attacker = "127.0.0.2";

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** A connection to the site from the given loopback address (-1 on failure). A small
        receive buffer makes a slow reader really slow: the site cannot push the whole reply
        into the kernel at once. */
    int connectFrom (const char* source, int port, int receiveBuffer = 0)
    {
        const int fd = socket (AF_INET, SOCK_STREAM, 0);

        if (fd < 0)
            return -1;

        if (receiveBuffer > 0)
        {
            // Small segments too: loopback's own are 64 KB, and the site's kernel would take in
            // a whole report in a few of them.
            const int segment = 1024;
            setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
            setsockopt (fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof (segment));
        }

        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton (AF_INET, source, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons (static_cast<uint16_t> (port));
        remote.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
            || connect (fd, reinterpret_cast<sockaddr*> (&remote), sizeof (remote)) != 0)
        {
            close (fd);
            return -1;
        }

        return fd;
    }

    bool sendAll (int fd, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto n = send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += static_cast<size_t> (n);
        }

        return true;
    }

    /** Everything the site sends until it closes, or until timeoutMs passes. */
    std::string readUntilClosed (int fd, int timeoutMs)
    {
        std::string answer;
        char buffer[16384];
        const auto until = Clock::now() + std::chrono::milliseconds (timeoutMs);

        while (Clock::now() < until)
        {
            pollfd p{ fd, POLLIN, 0 };

            if (poll (&p, 1, 100) <= 0)
                continue;

            const auto n = recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
                break;

            answer.append (buffer, static_cast<size_t> (n));
        }

        return answer;
    }

    struct Answer
    {
        int status = 0;
        std::string head, body;
        double seconds = 0.0;
    };

    Answer split (const std::string& raw, Clock::time_point start)
    {
        Answer a;
        a.status = rawStatus (raw);
        const auto end = raw.find ("\r\n\r\n");
        a.head = raw.substr (0, end);
        a.body = end == std::string::npos ? std::string() : raw.substr (end + 4);
        a.seconds = secondsSince (start);
        return a;
    }

    /** One request from the given address, answered in full or given up after timeoutMs. */
    Answer requestFrom (const char* source, int port, const std::string& method, const std::string& path, const std::string& body = {},
                        int timeoutMs = 30000)
    {
        const auto start = Clock::now();
        const int fd = connectFrom (source, port);

        if (fd < 0)
            return {};

        auto request = method + " " + path + " HTTP/1.1\r\nHost: x\r\n";

        if (method == "POST")
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\n";

        sendAll (fd, request + "\r\n" + body);
        const auto raw = readUntilClosed (fd, timeoutMs);
        close (fd);
        return split (raw, start);
    }

    /** count events of `controls` knobs swept end to end in turn, 1 ms apart, from startMs. */
    std::vector<StoredEvent> knobSweeps (int controls, size_t count, double startMs)
    {
        std::vector<StoredEvent> events;
        events.reserve (count);

        for (size_t i = 0; i < count; ++i)
        {
            const auto knob = static_cast<int> (i % static_cast<size_t> (controls));
            const auto step = static_cast<int> ((i / static_cast<size_t> (controls)) % 254);
            events.push_back ({ static_cast<std::uint8_t> (knob / 16), static_cast<std::uint8_t> (0xB0), static_cast<std::uint8_t> (16 + knob % 16),
                                static_cast<std::uint8_t> (step <= 127 ? step : 254 - step), startMs + static_cast<double> (i) });
        }

        return events;
    }

    /** A test stored straight into the site's store (as if its batches had arrived), with
        `events` readings of `controls` knobs; its id. */
    std::string storedTest (SiteStore& store, int controls, size_t events)
    {
        // Stamped now: the site's clean-up would take an older test for abandoned.
        const auto nowMs = juce::Time::currentTimeMillis();
        const auto opened = store.openSession (nowMs);

        if (! opened)
            return {};

        std::vector<std::string> names;
        for (int d = 0; d <= (controls - 1) / 16; ++d)
            names.push_back ("Knob Box " + std::to_string (d + 1));

        const auto packedNames = EventBlob::packNames (names);
        constexpr size_t perBatch = 20000;

        for (size_t done = 0, seq = 0; done < events; done += perBatch, ++seq)
        {
            const auto part = knobSweeps (controls, std::min (perBatch, events - done), static_cast<double> (done));
            const auto result = store.addBatch (opened->id, static_cast<std::int64_t> (seq), packedNames, EventBlob::packEvents (part),
                                                static_cast<std::int64_t> (part.size()), nowMs, 100'000'000);

            if (result != SiteStore::BatchResult::stored)
                return {};
        }

        return opened->id;
    }

    std::string finishPath (const std::string& id)
    {
        return "/api/session/" + id + "/finish";
    }

    std::string urlIn (const Answer& a)
    {
        return replyText (juce::JSON::parse (juce::String::fromUTF8 (a.body.c_str())), "url");
    }

    /** The other client's round: open a test, send a batch, finish it, look at the front page
        and the report, each timed. */
    struct Round
    {
        Answer opened, batch, finished, home, report;
    };

    Round normalClientRound (int port)
    {
        Round r;
        r.opened = requestFrom ("127.0.0.1", port, "POST", "/api/session", "");
        const auto id = replyText (juce::JSON::parse (juce::String::fromUTF8 (r.opened.body.c_str())), "id");
        r.batch = requestFrom ("127.0.0.1", port, "POST", "/api/session/" + id + "/batch", batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0)));
        r.finished = requestFrom ("127.0.0.1", port, "POST", finishPath (id), "");
        r.home = requestFrom ("127.0.0.1", port, "GET", "/");
        r.report = requestFrom ("127.0.0.1", port, "GET", urlIn (r.finished).empty() ? "/r/none" : urlIn (r.finished));
        return r;
    }

    void expectServedWithin (const Round& r, double seconds)
    {
        // Kept in the XML report (--gtest_output=xml) for the notes; the bound is what is checked.
        double slowest = 0.0;
        for (const auto* a : { &r.opened, &r.batch, &r.finished, &r.home, &r.report })
            slowest = std::max (slowest, a->seconds);
        ::testing::Test::RecordProperty ("otherClientSlowestMs", std::to_string (static_cast<int> (slowest * 1000.0)));

        for (const auto& [what, a] : std::vector<std::pair<const char*, const Answer*>>{
                 { "open", &r.opened },
                 { "batch", &r.batch },
                 { "finish", &r.finished },
                 { "front page", &r.home },
                 { "report", &r.report } })
        {
            EXPECT_EQ (a->status, 200) << what << "\n"
                                       << a->head << "\n"
                                       << a->body.substr (0, 300);
            EXPECT_LT (a->seconds, seconds) << what;
        }
    }

    class SiteFairness : public StoreTest
    {
    };
} // namespace

TEST_P (SiteFairness, HeavyFinishesFromOneAddressDoNotHoldUpAnother)
{
    SiteSettings settings;
    settings.workerThreads = 4;
    settings.reportThreads = 2;
    settings.finishesPerMinute = 600.0;
    settings.finishBurst = 30.0;
    RunningSite site (settings, where);
    ASSERT_GT (site.port, 0);

    // Six long tests of 96 controls, each finished three times over at once from one address.
    std::vector<std::string> heavy;
    for (int i = 0; i < 6; ++i)
        heavy.push_back (storedTest (site.server->getStore(), 96, 600'000));
    for (const auto& id : heavy)
        ASSERT_FALSE (id.empty());

    std::vector<std::future<Answer>> attack;
    for (int round = 0; round < 3; ++round)
        for (const auto& id : heavy)
            attack.push_back (std::async (std::launch::async, [&site, id]
                                          { return requestFrom (attacker, site.port, "POST", finishPath (id), ""); }));

    // Meanwhile the other address is served as if nobody else were there.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto round = normalClientRound (site.port);
    expectServedWithin (round, 3.0);

    // Every attacking finish got the report or was told at once to come back; none failed.
    int made = 0;
    for (auto& f : attack)
    {
        const auto a = f.get();
        if (a.status == 200)
        {
            ++made;
            EXPECT_EQ (urlIn (a).rfind ("/r/", 0), 0u);
        }
        else
        {
            EXPECT_TRUE (a.status == 429 || a.status == 503) << a.status << " " << a.body;
            EXPECT_NE (a.head.find ("Retry-After: "), std::string::npos) << a.head;
            EXPECT_NE (a.body.find ("Press Finish again"), std::string::npos) << a.body;
            EXPECT_LT (a.seconds, 2.0) << "a refused finish is told at once";
        }
    }
    EXPECT_GE (made, 1);
    EXPECT_LE (made, 6) << "at most one report per test";

    // Nothing lost: finished again in turn, every test gets one report of all its readings.
    for (const auto& id : heavy)
    {
        Answer a;
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            a = requestFrom (attacker, site.port, "POST", finishPath (id), "");
            if (a.status == 200)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
        ASSERT_EQ (a.status, 200) << a.body;
        const auto session = site.server->getStore().findSession (id);
        ASSERT_TRUE (session);
        EXPECT_EQ (session->state, SiteStore::State::finished);
        EXPECT_EQ (session->eventCount, 600'000);
        EXPECT_EQ ("/r/" + session->reportId, urlIn (a));
        const auto record = site.server->getStore().reportRecordJson (session->reportId);
        ASSERT_TRUE (record);
        EXPECT_EQ (juce::JSON::parse (juce::String::fromUTF8 (record->c_str())).getProperty ("controls", {}).size(), 96);
    }
}

TEST_P (SiteFairness, FinishesCountAgainstTheAddressesLimitAndALeftFinishStops)
{
    SiteSettings settings;
    settings.finishesPerMinute = 6.0;
    settings.finishBurst = 3.0;
    RunningSite site (settings, where);
    ASSERT_GT (site.port, 0);

    // A test long enough that its report takes a while: its client leaves at once.
    const auto id = storedTest (site.server->getStore(), 16, 3'000'000);
    ASSERT_FALSE (id.empty());
    {
        const int fd = connectFrom (attacker, site.port);
        ASSERT_GE (fd, 0);
        ASSERT_TRUE (sendAll (fd, "POST " + finishPath (id) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
        // Gone well before the report could be made, even on a busy machine: the site looks for
        // the client every 100 ms while the report is being made.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        close (fd);
    }

    // The report is given up, not finished for nobody: the test is open again for a retry.
    const auto start = Clock::now();
    auto session = site.server->getStore().findSession (id);
    while (session && session->state != SiteStore::State::open && secondsSince (start) < 5.0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        session = site.server->getStore().findSession (id);
    }
    ASSERT_TRUE (session);
    EXPECT_EQ (session->state, SiteStore::State::open);
    EXPECT_EQ (session->eventCount, 3'000'000);

    // Finishes of a test that does not exist still count: the address is soon told to wait,
    // and the other address is not.
    int limited = 0;
    for (int i = 0; i < 6; ++i)
    {
        const auto a = requestFrom (attacker, site.port, "POST", finishPath (std::string (32, 'A')), "");
        limited += a.status == 429 ? 1 : 0;
    }
    EXPECT_GE (limited, 2);
    EXPECT_EQ (requestFrom ("127.0.0.1", site.port, "POST", finishPath (std::string (32, 'A')), "").status, 404);
}

TEST_P (SiteFairness, SlowBodiesFromOneAddressDoNotStarveAnothersBatches)
{
    SiteSettings settings;
    settings.maxBufferedBytes = 8 * 1024 * 1024;
    settings.maxBufferedBytesPerAddress = 2 * 1024 * 1024;
    settings.bodyGraceSeconds = 1;
    settings.batchesPerMinute = 6000.0;
    RunningSite site (settings, where);
    ASSERT_GT (site.port, 0);

    // 28 bodies that declare 2 MiB and trickle, and 3 that send 1 MiB at once and stall: from
    // one address, holding every connection it may have open.
    std::vector<int> slow;
    const std::string head = "POST /api/session/" + std::string (32, 'a') + "/batch HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string (2 * 1024 * 1024) + "\r\n\r\n";
    for (int i = 0; i < 31; ++i)
    {
        const int fd = connectFrom (attacker, site.port);
        ASSERT_GE (fd, 0);
        ASSERT_TRUE (sendAll (fd, head + (i < 28 ? std::string ("{") : std::string (1024 * 1024, ' '))));
        slow.push_back (fd);
    }

    std::atomic<bool> trickling{ true };
    std::thread trickle ([&]
                         {
                             std::vector<bool> answered (28, false);
                             while (trickling)
                             {
                                 // Until the site answers: a byte sent after that would reset the
                                 // connection before the answer is read.
                                 for (size_t i = 0; i < answered.size(); ++i)
                                 {
                                     pollfd p{ slow[i], POLLIN, 0 };
                                     answered[i] = answered[i] || poll (&p, 1, 0) > 0;
                                     if (! answered[i])
                                         send (slow[i], " ", 1, MSG_NOSIGNAL);
                                 }
                                 std::this_thread::sleep_for (std::chrono::milliseconds (500));
                             } });

    // Another address sends 40 batches of 4000 events meanwhile: every one is taken at once.
    const auto opened = requestFrom ("127.0.0.1", site.port, "POST", "/api/session", "");
    const auto id = replyText (juce::JSON::parse (juce::String::fromUTF8 (opened.body.c_str())), "id");
    ASSERT_FALSE (id.empty());
    double slowest = 0.0;
    for (int seq = 0; seq < 40; ++seq)
    {
        const auto a = requestFrom ("127.0.0.1", site.port, "POST", "/api/session/" + id + "/batch",
                                    batchBody (seq, { "Mixer" }, sweep (0, 1, 7, seq * 100000.0, 16)));
        EXPECT_EQ (a.status, 200) << seq << " " << a.body;
        slowest = std::max (slowest, a.seconds);
    }
    EXPECT_LT (slowest, 1.0);
    RecordProperty ("otherClientSlowestMs", std::to_string (static_cast<int> (slowest * 1000.0)));

    // The trickling bodies are cut off for their rate (408), not left to hold the site.
    std::vector<std::string> answers;
    for (const auto fd : slow)
        answers.push_back (readUntilClosed (fd, 8000));
    trickling = false;
    trickle.join();
    for (const auto fd : slow)
        close (fd);
    for (size_t i = 0; i < answers.size(); ++i)
    {
        // The stalled ones may also have been turned away at their head, the budget being full.
        const auto status = rawStatus (answers[i]);
        EXPECT_TRUE (status == 408 || (i >= 28 && status == 503)) << i << " " << answers[i].substr (0, 200);
    }

    const auto session = site.server->getStore().findSession (id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->batchCount, 40);
    EXPECT_EQ (session->eventCount, 40 * 16 * 255);
}

TEST_P (SiteFairness, ASlowReaderGetsTheWholeReportWithoutHoldingAWorker)
{
    SiteSettings settings;
    settings.workerThreads = 2;
    settings.minReplyBytesPerSecond = 8 * 1024;
    settings.replyWindowSeconds = 2;
    settings.ioTimeoutSeconds = 1;
    RunningSite site (settings, where);
    ASSERT_GT (site.port, 0);

    // A large report: 1024 controls.
    const auto id = storedTest (site.server->getStore(), 1024, 1024 * 40);
    ASSERT_FALSE (id.empty());
    const auto finished = requestFrom ("127.0.0.1", site.port, "POST", finishPath (id), "");
    ASSERT_EQ (finished.status, 200) << finished.body;
    const auto url = urlIn (finished);
    const auto html = site.server->getStore().reportHtml (url.substr (3));
    ASSERT_TRUE (html);
    ASSERT_GT (html->size(), 200'000u);

    // Four readers from one address, more than there are workers: three read about 160 KB/s
    // with pauses longer than --io-timeout, one reads 1 KB/s.
    const auto read = [&] (int bytesPerTick, int ticks)
    {
        const int fd = connectFrom (attacker, site.port, 16384);
        std::string raw;
        if (fd < 0 || ! sendAll (fd, "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n"))
            return raw;
        std::vector<char> buffer (static_cast<size_t> (bytesPerTick));
        for (int tick = 0; tick < ticks; ++tick)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (tick % 40 == 39 ? 1500 : 100));
            const auto n = recv (fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            if (n > 0)
                raw.append (buffer.data(), static_cast<size_t> (n));
        }
        close (fd);
        return raw;
    };

    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back (std::async (std::launch::async, read, 16384, 2000));
    auto tooSlow = std::async (std::launch::async, read, 100, 80); // it is cut off after 4 s

    // The other address is served meanwhile.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto round = normalClientRound (site.port);
    expectServedWithin (round, 2.0);

    for (auto& r : readers)
    {
        const auto a = split (r.get(), Clock::now());
        EXPECT_EQ (a.status, 200);
        EXPECT_TRUE (a.body == *html) << a.body.size() << " of " << html->size() << " bytes";
    }

    EXPECT_LT (tooSlow.get().size(), html->size());
    const auto log = site.log();
    int cut = 0;
    for (const auto& line : log)
        cut += line.find ("cut short (the client read too slowly)") != std::string::npos ? 1 : 0;
    EXPECT_EQ (cut, 1);
}

TEST_P (SiteFairness, TheDatabaseCapHoldsAgainstFinishesOfEarlierTests)
{
    TempDir scratch;
    std::int64_t cap = 0;
    std::vector<std::string> ids;
    {
        SiteSettings settings;
        settings.maxDatabaseBytes = 0;
        RunningSite site (settings, where);
        ASSERT_GT (site.port, 0);

        // Eight tests opened and filled while there was room.
        for (int i = 0; i < 8; ++i)
            ids.push_back (storedTest (site.server->getStore(), 256, 20'000));
        for (const auto& id : ids)
            ASSERT_FALSE (id.empty());

        // Room for about two of their reports.
        const auto first = requestFrom ("127.0.0.1", site.port, "POST", finishPath (ids[0]), "");
        ASSERT_EQ (first.status, 200);
        const auto before = site.server->getStore().storedBytes();
        const auto html = site.server->getStore().reportHtml (urlIn (first).substr (3));
        const auto json = site.server->getStore().reportRecordJson (urlIn (first).substr (3));
        ASSERT_TRUE (html && json);
        cap = before + 2 * static_cast<std::int64_t> (html->size() + json->size()) + 64 * 1024;
    }

    SiteSettings settings;
    settings.maxDatabaseBytes = cap;
    settings.finishesPerMinute = 600.0;
    settings.finishBurst = 30.0;
    int made = 0, refused = 0;
    {
        RunningSite site (settings, where);
        ASSERT_GT (site.port, 0);

        for (size_t i = 1; i < ids.size(); ++i)
        {
            const auto a = requestFrom (attacker, site.port, "POST", finishPath (ids[i]), "");

            if (a.status == 200)
                ++made;
            else
            {
                ++refused;
                EXPECT_EQ (a.status, 507) << a.body;
                EXPECT_NE (a.body.find ("storage is full"), std::string::npos) << a.body;
                EXPECT_NE (a.body.find ("readings are kept"), std::string::npos) << a.body;
                // Kept for a retry: open, with every reading.
                const auto session = site.server->getStore().findSession (ids[i]);
                ASSERT_TRUE (session);
                EXPECT_EQ (session->state, SiteStore::State::open);
                EXPECT_EQ (session->eventCount, 20'000);
            }

            EXPECT_LE (site.server->getStore().storedBytes(), cap) << "after finish " << i;
        }

        // Lookups still work for everyone else.
        const auto home = requestFrom ("127.0.0.1", site.port, "GET", "/");
        EXPECT_EQ (home.status, 200);
        EXPECT_LT (home.seconds, 2.0);
    }
    // How many fit depends on the store (PostgreSQL compresses what it keeps); some must not.
    EXPECT_GE (made, 1);
    EXPECT_GE (refused, 1);

    // With room again (a larger cap) the refused tests finish with all their readings.
    settings.maxDatabaseBytes = 0;
    RunningSite site (settings, where);
    for (size_t i = 1; i < ids.size(); ++i)
    {
        const auto a = requestFrom ("127.0.0.1", site.port, "POST", finishPath (ids[i]), "");
        EXPECT_EQ (a.status, 200) << a.body;
        EXPECT_EQ (site.server->getStore().findSession (ids[i])->state, SiteStore::State::finished);
    }
}

INSTANTIATE_TEST_SUITE_P (Stores, SiteFairness, ::testing::Values (StoreKind::sqlite, StoreKind::postgresql), storeKindName);

} // namespace kw::test
