// The report-site client against a stub site on loopback: the protocol, the filters on what is
// sent, the failure paths and their messages, and teardown while a request is in flight.
#include "link/ReportLink.h"
#include "link/MessagePump.h"
#include "link/StubSite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kw
{
namespace
{
    using test::pumpMessages;
    using test::pumpUntil;
    using test::StubSite;

    // The exact texts the link reports. lostText is a non-fatal status while batches fail;
    // cantSendText is what Finish reports when the queue cannot be sent.
    const juce::String lostText = "Connection lost. Keep going: the readings will be sent when it comes back.";
    const juce::String cantSendText = "Couldn't send the readings. Check your connection and press Finish again.";

    // Shortens the link's waits so each test runs in well under a second. Tests that must keep
    // every reading queued until Finish raise sendSpacingMs to 1e9 instead.
    ReportLink::Timing fastTiming()
    {
        ReportLink::Timing t;
        t.wakeWaitMs = 5;
        t.sendSpacingMs = 100.0;
        t.finishRetryMs = 20;
        t.connectionTimeoutMs = 5000;
        return t;
    }

    /** What the four callbacks delivered, in order. */
    struct Calls
    {
        // order keeps the kinds of callback in the sequence they arrived, so a test can ask what
        // came last.
        std::vector<juce::String> codes, ready;
        std::vector<std::pair<juce::String, bool>> statuses;
        int sent = 0;
        std::vector<std::string> order;

        // The lambdas capture this, so each link must be destroyed before the Calls it was
        // attached to. The tests keep links as locals, so they go first.
        void attach (ReportLink& link)
        {
            link.onCode = [this] (const juce::String& c)
            { codes.push_back (c); order.push_back ("code"); };
            link.onStatus = [this] (const juce::String& m, bool fatal)
            { statuses.push_back ({ m, fatal }); order.push_back (fatal ? "fatal" : "status"); };
            link.onSent = [this]
            { ++sent; order.push_back ("sent"); };
            link.onReady = [this] (const juce::String& u)
            { ready.push_back (u); order.push_back ("ready"); };
        }

        // Counts every callback of any kind, so a test can prove that none arrived after the link
        // was destroyed.
        int total() const { return (int) (codes.size() + ready.size() + statuses.size()) + sent; }
    };

    struct SentEvent
    {
        // time is kept for separate checks but left out of ==, because it depends on when the test
        // ran.
        int source, status, data1, data2;
        double time;
        bool operator== (const SentEvent& o) const
        {
            return source == o.source && status == o.status && data1 == o.data1 && data2 == o.data2;
        }
    };

    // The body is read as UTF-8, so device names with non-ASCII text compare correctly.
    juce::var parse (const std::string& body)
    {
        return juce::JSON::parse (juce::String::fromUTF8 (body.c_str()));
    }

    /** Every event of the batches the site accepted once per seq, oldest first. */
    std::vector<SentEvent> eventsOf (const std::vector<StubSite::Request>& batches)
    {
        // The site keeps each seq once, so a batch counts only when its seq is the next one
        // expected. For seqs 0, 1, 1, 2 this keeps the first 0, the first 1 and the 2, and skips
        // the second 1.
        std::vector<SentEvent> events;
        int expectedSeq = 0;

        for (auto& b : batches)
        {
            auto json = parse (b.body);

            if ((int) json["seq"] != expectedSeq)
                continue; // a re-send of a batch the site already has

            ++expectedSeq;

            // Each event is an array [source, time, status, data1, data2]; it is reordered here
            // into SentEvent's fields.
            for (auto& e : *json["events"].getArray())
                events.push_back ({ (int) e[0], (int) e[2], (int) e[3], (int) e[4], (double) e[1] });
        }

        return events;
    }

    // Unlike eventsOf, this keeps repeated seqs, so tests can see re-sends.
    std::vector<int> seqsOf (const std::vector<StubSite::Request>& batches)
    {
        std::vector<int> seqs;

        for (auto& b : batches)
            seqs.push_back ((int) parse (b.body)["seq"]);

        return seqs;
    }

    class ReportLinkSite : public ::testing::Test
    {
    protected:
        // A fresh stub site on loopback for each test; calls is cleared by the looping tests
        // between cases.
        StubSite site;
        Calls calls;

        // suffix adds trailing slashes to the site's URL. The second device name contains quotes,
        // to check that names are escaped in the first batch.
        std::unique_ptr<ReportLink> makeLink (ReportLink::Timing timing = fastTiming(), const juce::String& suffix = {})
        {
            auto link = std::make_unique<ReportLink> (juce::String (site.url()) + suffix, timing);
            link->setDevices ({ "Demo controller (simulated)", "Pad \"B\"" });
            calls.attach (*link);
            return link;
        }

        // Waits for the code, so the session is open before a test queues readings. EXPECT instead
        // of ASSERT because a fatal assertion cannot return a value.
        std::unique_ptr<ReportLink> startLive (ReportLink::Timing timing = fastTiming(), const juce::String& suffix = {})
        {
            auto link = makeLink (timing, suffix);
            link->startThread();
            EXPECT_TRUE (pumpUntil ([this]
                                    { return ! calls.codes.empty(); }));
            return link;
        }

        // Stops waiting on ready or on any status newer than those already seen, so a failed
        // finish ends the wait at once. The caller then checks which of the two came.
        void finishAndWait (ReportLink& link)
        {
            const auto statuses = calls.statuses.size();
            link.requestFinish();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.ready.empty() || calls.statuses.size() > statuses; }));
        }

        // The same clock the tests use for the times of queued events.
        static double now() { return juce::Time::getMillisecondCounterHiRes(); }
    };

    //==============================================================================
    TEST (ReportLinkText, UrlsMessagesAndRounding)
    {
        struct Case
        {
            const char* server;
            const char* base;
            const char* unreachable;
        };

        // Every trailing slash goes, while the scheme and any path stay. The unreachable message
        // names the host and path without the scheme.
        const Case cases[] = {
            { "https://reports.example.org", "https://reports.example.org", "Couldn't reach reports.example.org. Check your internet connection and try again." },
            { "https://reports.example.org///", "https://reports.example.org", "Couldn't reach reports.example.org. Check your internet connection and try again." },
            { "http://127.0.0.1:8787/kw/", "http://127.0.0.1:8787/kw", "Couldn't reach 127.0.0.1:8787/kw. Check your internet connection and try again." },
            { "reports.example.org/", "reports.example.org", "Couldn't reach reports.example.org. Check your internet connection and try again." },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.server);
            const auto base = ReportLink::trimBaseUrl (c.server);
            EXPECT_EQ (base, c.base);
            EXPECT_EQ (ReportLink::unreachableMessage (base), c.unreachable);
            EXPECT_EQ (ReportLink (c.server).getBaseUrl(), c.base);
        }

        // Rounding to tenths goes half away from zero on both signs: 2.25 gives 2.3, -2.25 gives
        // -2.3, and 99.95 carries over to 100.0.
        const std::pair<double, double> rounding[] = {
            { 2.25, 2.3 },
            { 2.24, 2.2 },
            { -2.25, -2.3 },
            { 1234.56, 1234.6 },
            { 0.0, 0.0 },
            { 99.95, 100.0 },
            { 7.0, 7.0 }
        };

        for (auto& [in, out] : rounding)
            EXPECT_DOUBLE_EQ (ReportLink::roundToTenth (in), out) << in;
    }

    TEST (ReportLinkText, OnlyPathsOnTheSiteAreReportAddresses)
    {
        // Only a path that begins with a single '/' and stays on the site passes; a query and a
        // fragment may follow it. Scheme-relative and absolute URLs, a leading '@', a backslash,
        // line breaks, spaces and non-ASCII all fail.
        const std::pair<const char*, bool> cases[] = {
            { "/r/0123abcd", true },
            { "/r/0123abcd?print=1#top", true },
            { "/", true },
            { "", false },
            { "r/0123abcd", false },
            { "//elsewhere.example/r/1", false },
            { "https://elsewhere.example/r/1", false },
            { "@elsewhere.example/r/1", false },
            { "/\\elsewhere.example", false },
            { "/r/1\r\ncode: FAKE", false },
            { "/r/a b", false },
            { "/r/caf\xc3\xa9", false },
        };

        for (auto& [url, ok] : cases)
            EXPECT_EQ (ReportLink::isSitePath (juce::String::fromUTF8 (url)), ok) << url;
    }

    TEST (ReportLinkText, BatchIsOneLineWithKeysInOrder)
    {
        // Event fields in order: source index, time, status, data1, data2.
        const std::vector<ReportLink::Event> events{ { 0, 12.5, 0xB0, 7, 64 }, { 1, 40.0, 0x90, 60, 127 } };
        const auto json = ReportLink::makeBatchJson (3, { "Knob box", "Say \"hi\"\n" }, events);

        // The second device name ends in a newline, so a one-line result proves that it was
        // escaped.
        EXPECT_FALSE (json.containsAnyOf ("\r\n"));
        // Two spacings are accepted, but both need the keys seq, devices, i, name and manufacturer
        // in that order.
        EXPECT_TRUE (json.startsWith (R"({"seq": 3, "devices": [{"i": 0, "name": "Knob box", "manufacturer": ""}, {"i": 1, "name": )")
                     || json.startsWith (R"({"seq":3,"devices":[{"i":0,"name":"Knob box","manufacturer":""},{"i":1,"name":)"))
            << json;

        const auto parsed = juce::JSON::parse (json);
        EXPECT_EQ (parsed["devices"][1]["name"].toString(), "Say \"hi\"\n");
        ASSERT_EQ (parsed["events"].size(), 2);
        EXPECT_DOUBLE_EQ ((double) parsed["events"][0][1], 12.5);
        EXPECT_EQ ((int) parsed["events"][1][2], 0x90);
        EXPECT_EQ ((int) parsed["events"][1][4], 127);

        juce::StringArray many;

        // 70 names, more than maxSources. The batch must keep exactly maxSources, and entry 63
        // must keep its own index.
        for (int i = 0; i < 70; ++i)
            many.add ("Input " + juce::String (i));

        const auto capped = juce::JSON::parse (ReportLink::makeBatchJson (0, many, {}));
        EXPECT_EQ (capped["devices"].size(), ReportLink::maxSources);
        EXPECT_EQ ((int) capped["devices"][63]["i"], 63);
        EXPECT_EQ (capped["events"].size(), 0);
    }

    //==============================================================================
    class ReportLinkPaths : public ReportLinkSite, public ::testing::WithParamInterface<const char*>
    {
    };

    // Runs once for each trailing-slash suffix; the request paths must come out the same each
    // time.
    TEST_P (ReportLinkPaths, StreamsOnlyChannelMessagesOfTheSessionAndFinishes)
    {
        auto link = makeLink (fastTiming(), GetParam());

        // Queued before the thread starts, so it is not part of the session and must never be
        // sent.
        link->queueEvent (0, now(), 0xB0, 1, 1); // before the session: dropped
        link->startThread();
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! calls.codes.empty(); }));
        EXPECT_EQ (calls.codes.front(), "AB3-7KQ");
        EXPECT_EQ (link->getCode(), "AB3-7KQ");

        const auto t = now();
        link->queueEvent (0, t, 0xB0, 7, 64);
        // The high bits of the data bytes are masked away, so the site must get 60 and 100.
        link->queueEvent (1, t + 1.26, 0x90, 0x80 | 60, 0x100 | 100); // data masked to 7 bits
        // 63 is the highest index accepted (see the event queued after the first batch), so 64 and
        // -1 are dropped.
        link->queueEvent (64, t + 2, 0xB0, 7, 1); // no such input index
        link->queueEvent (-1, t + 2, 0xB0, 7, 1);
        // 0xF8, 0xF0 and 0x7F, which is not a status byte, are all dropped. 0xEF, the last channel
        // status, goes through.
        link->queueEvent (0, t + 2, 0xF8, 0, 0); // system messages stay here
        link->queueEvent (0, t + 2, 0xF0, 0x7E, 0);
        link->queueEvent (0, t + 2, 0x7F, 0, 0);
        // A minute before now is older than the session, so it is dropped.
        link->queueEvent (0, t - 60000.0, 0xB0, 7, 2); // older than the session
        link->queueEvent (1, t + 3, 0xEF, 0, 64);

        // Waits for one batch to be sent, so the event queued next goes out in a later batch.
        ASSERT_TRUE (pumpUntil ([this]
                                { return calls.sent >= 1; }));

        link->queueEvent (63, now(), 0x80, 60, 0);
        link->requestFinish();
        link->queueEvent (0, now(), 0xB0, 7, 3); // after finishing began: dropped

        ASSERT_TRUE (pumpUntil ([this]
                                { return ! calls.ready.empty(); }));
        // The report address is the base URL without the suffix's slashes, followed by the path
        // the stub returns.
        EXPECT_EQ (calls.ready.front(), juce::String (site.url()) + "/r/0123abcd");
        EXPECT_TRUE (calls.statuses.empty());

        std::vector<std::string> paths;

        for (auto& r : site.requests())
        {
            paths.push_back (r.path);
            EXPECT_EQ (r.contentType, "application/json") << r.path;
            EXPECT_EQ (r.method, "POST") << r.path;
            // Content-Length must match the body exactly, empty bodies included.
            EXPECT_EQ (r.contentLength, std::to_string (r.body.size())) << r.path;

            // Opening and finishing send an empty body; batches a JSON object.
            const bool bodiless = r.path == "/api/session" || r.path.find ("/finish") != std::string::npos;
            EXPECT_EQ (r.body.empty(), bodiless) << r.path;
        }

        // At least the session request, two batches and the finish request; everything in between
        // must be a batch.
        ASSERT_GE (paths.size(), 4u);
        EXPECT_EQ (paths.front(), "/api/session");
        EXPECT_EQ (paths.back(), "/api/session/s1d/finish");

        for (size_t i = 1; i + 1 < paths.size(); ++i)
            EXPECT_EQ (paths[i], "/api/session/s1d/batch");

        const auto batches = site.requestsTo ("/batch");
        const auto seqs = seqsOf (batches);

        // With no failures, seqs run 0, 1, 2... with no repeat or gap.
        for (size_t i = 0; i < seqs.size(); ++i)
            EXPECT_EQ (seqs[i], (int) i);

        // Times are zero here because == ignores them. Only the four channel messages from valid
        // sources inside the session arrive, in queue order.
        const std::vector<SentEvent> expected{ { 0, 0xB0, 7, 64, 0 }, { 1, 0x90, 60, 100, 0 }, { 1, 0xEF, 0, 64, 0 }, { 63, 0x80, 60, 0, 0 } };
        const auto sent = eventsOf (batches);
        EXPECT_EQ (sent, expected);

        // Times are counted from the session's start, so they are never negative, and they are
        // already rounded to tenths.
        for (auto& e : sent)
        {
            EXPECT_GE (e.time, 0.0);
            EXPECT_DOUBLE_EQ (e.time, ReportLink::roundToTenth (e.time));
        }

        const auto first = parse (batches.front().body);
        ASSERT_EQ (first["devices"].size(), 2);
        EXPECT_EQ (first["devices"][1]["name"].toString(), "Pad \"B\"");
        EXPECT_EQ (first["devices"][1]["manufacturer"].toString(), "");

        // After ready, the worker thread ends by itself.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! link->isThreadRunning(); }));
    }

    INSTANTIATE_TEST_SUITE_P (TrailingSlashes, ReportLinkPaths, ::testing::Values ("", "/", "///"));

    //==============================================================================
    TEST_F (ReportLinkSite, FailedSessionIsFatalWithTheRightMessage)
    {
        // site.url() carries no scheme, so the message names host:port as it stands.
        const auto unreachable = ReportLink::unreachableMessage (site.url());
        // 60000 levels of nested arrays. The link must treat this reply as unreadable and report
        // the unreachable text with status 200.
        std::string deep = R"({"id":"s1","code":"X","a":)";
        deep += std::string (60000, '[') + std::string (60000, ']') + "}";

        struct Case
        {
            const char* name;
            StubSite::Reply reply;
            juce::String message;
        };

        // An "error" that is a non-empty string is shown as it stands. Any other reply gets the
        // unreachable text with the HTTP status in brackets. A missing id fails even with status
        // 200, and so does an empty one, whose error string is then shown.
        const Case cases[] = {
            { "200 without id", { 200, R"({"code":"AB3"})" }, unreachable + " (200)" },
            { "empty id with error", { 200, R"({"id":"","error":"Too many tests from this address."})" }, "Too many tests from this address." },
            { "error text", { 503, R"({"error":"The site is down for maintenance."})" }, "The site is down for maintenance." },
            { "not JSON", { 403, "<html>Forbidden</html>" }, unreachable + " (403)" },
            { "error not a string", { 500, R"({"error":42})" }, unreachable + " (500)" },
            { "nested too deep", { 200, deep }, unreachable + " (200)" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The site is shared across cases, so scriptSession sets the reply for the next
            // session only.
            calls = {};
            site.scriptSession (c.reply);
            auto link = makeLink();
            link->startThread();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.statuses.empty(); }));
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! link->isThreadRunning(); }));
            EXPECT_EQ (calls.statuses.front().first, c.message);
            EXPECT_TRUE (calls.statuses.front().second);
            EXPECT_TRUE (calls.codes.empty());
            // Every failed session is fatal, gives no code and leaves the link not started; no
            // batch ever goes out.
            EXPECT_FALSE (link->isStarted());
        }

        EXPECT_TRUE (site.requestsTo ("/batch").empty());
    }

    TEST_F (ReportLinkSite, UnreachableSiteIsFatal)
    {
        site.stop();
        auto link = makeLink();
        link->startThread();
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! calls.statuses.empty(); }));
        EXPECT_EQ (calls.statuses.front().first,
                   "Couldn't reach 127.0.0.1:" + juce::String (site.port()) + ". Check your internet connection and try again.");
        EXPECT_TRUE (calls.statuses.front().second);
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! link->isThreadRunning(); }));
    }

    TEST_F (ReportLinkSite, LongQueueFinishesInCappedBatchesInOrder)
    {
        auto timing = fastTiming();
        // All 25000 readings stay queued until Finish, which must then send them all.
        timing.sendSpacingMs = 1.0e9; // nothing leaves while testing
        auto link = startLive (timing);

        const auto t = now();

        // Sources cycle 0..2 and the data follows from i. For i = 300: source 0, data1 44, data2
        // 2.
        for (int i = 0; i < 25000; ++i)
            link->queueEvent (i % 3, t + i * 0.01, 0xB0, i % 128, (i / 128) % 128);

        finishAndWait (*link);
        ASSERT_EQ (calls.ready.size(), 1u);

        const auto batches = site.requestsTo ("/batch");
        // The queue splits at 20000 events per batch: seq 0 carries 20000, seq 1 carries 5000, and
        // the finish request comes after both.
        ASSERT_EQ (batches.size(), 2u);
        EXPECT_EQ (seqsOf (batches), (std::vector<int>{ 0, 1 }));
        EXPECT_EQ (parse (batches[0].body)["events"].size(), 20000);
        EXPECT_EQ (parse (batches[1].body)["events"].size(), 5000);
        EXPECT_EQ (site.requests().back().path, "/api/session/s1d/finish");

        const auto sent = eventsOf (batches);
        ASSERT_EQ (sent.size(), 25000u);

        // Every 997th event is checked against its position, across the batch boundary too.
        for (int i = 0; i < 25000; i += 997)
            EXPECT_EQ (sent[(size_t) i], (SentEvent{ i % 3, 0xB0, i % 128, (i / 128) % 128, 0 })) << i;
    }

    //==============================================================================
    TEST_F (ReportLinkSite, LostConnectionKeepsEveryReadingOnce)
    {
        enum class Fault
        {
            siteDown,
            serverError
        };

        // Two ways to lose the connection: the site stopped, or three batch replies of 500. Each
        // case gets its own stub site, so stopping it leaves the fixture's site alone.
        for (auto fault : { Fault::siteDown, Fault::serverError })
        {
            SCOPED_TRACE (fault == Fault::siteDown ? "site down" : "server error");
            calls = {};
            StubSite fresh;
            auto link = std::make_unique<ReportLink> (juce::String (fresh.url()), fastTiming());
            calls.attach (*link);
            link->startThread();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.codes.empty(); }));

            std::vector<SentEvent> expected;
            // Records each queued reading as expected. Values count up mod 128, so the readings
            // are told apart by order.
            auto queue = [&] (int n)
            {
                for (int i = 0; i < n; ++i)
                {
                    const int v = (int) expected.size() % 128;
                    link->queueEvent (0, now(), 0xB0, 7, v);
                    expected.push_back ({ 0, 0xB0, 7, v, 0 });
                }
            };

            queue (5);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return calls.sent >= 1; }));

            // A stopped site is started again later; the three scripted 500s are used up by the
            // retries.
            if (fault == Fault::siteDown)
                fresh.stop();
            else
                for (int i = 0; i < 3; ++i)
                    fresh.scriptBatch ({ 500, R"({"error":"busy"})" });

            queue (5);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.statuses.empty(); }));
            // Losing the connection is not fatal, and readings keep being queued meanwhile.
            EXPECT_EQ (calls.statuses.back().first, lostText);
            EXPECT_FALSE (calls.statuses.back().second);
            queue (5);

            if (fault == Fault::siteDown)
                fresh.start();

            // The banner clears when a batch goes through again.
            ASSERT_TRUE (pumpUntil ([&]
                                    { return calls.order.back() == "sent"; }));
            queue (5);
            finishAndWait (*link);
            ASSERT_EQ (calls.ready.size(), 1u);

            // No status other than the lost-connection text appears, fatal or not.
            for (auto& s : calls.statuses)
                EXPECT_EQ (s.first, lostText);

            const auto batches = fresh.requestsTo ("/batch");
            // All 20 readings reached the site exactly once and in order; eventsOf leaves re-sends
            // out.
            EXPECT_EQ (eventsOf (batches), expected);

            const auto seqs = seqsOf (batches);

            // After a 500, the site received seq 1 again with the same body. While the site was
            // down, the failed sends never arrived at all, so the seqs show neither repeat nor
            // gap.
            if (fault == Fault::serverError)
            {
                // The refused batch went out again with the same number and the same readings.
                ASSERT_GE (seqs.size(), 4u);
                EXPECT_EQ (seqs[1], 1);
                EXPECT_EQ (seqs[2], 1);
                EXPECT_EQ (batches[1].body, batches[2].body);
            }
            else
            {
                for (size_t i = 0; i < seqs.size(); ++i)
                    EXPECT_EQ (seqs[i], (int) i);
            }
        }
    }

    TEST_F (ReportLinkSite, RefusedReadingsEndTheSession)
    {
        struct Case
        {
            int status;
            const char* body;
            juce::String message;
        };

        // Unlike a 500, these replies end the session, with a fatal status. A non-empty error
        // string is shown as it stands; otherwise the text names the status.
        const Case cases[] = {
            { 413, R"({"error":"This test is longer than the site accepts."})", "This test is longer than the site accepts." },
            { 413, "", "The site turned the readings down. (413)" },
            { 404, R"({"error":""})", "The site turned the readings down. (404)" },
            { 409, R"({"error":"This test is already finished."})", "This test is already finished." },
            { 410, "gone", "The site turned the readings down. (410)" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.status);
            calls = {};
            StubSite fresh;
            fresh.scriptBatch ({ c.status, c.body });
            auto link = std::make_unique<ReportLink> (juce::String (fresh.url()), fastTiming());
            calls.attach (*link);
            link->startThread();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.codes.empty(); }));
            link->queueEvent (0, now(), 0xB0, 7, 1);

            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.statuses.empty(); }));
            EXPECT_EQ (calls.statuses.front().first, c.message);
            EXPECT_TRUE (calls.statuses.front().second);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! link->isThreadRunning(); }));
            // One batch request only: it is not retried, no finish request follows, and onSent
            // never runs.
            EXPECT_EQ (fresh.requestsTo ("/batch").size(), 1u);
            EXPECT_TRUE (fresh.requestsTo ("/finish").empty());
            EXPECT_EQ (calls.sent, 0);
        }
    }

    TEST_F (ReportLinkSite, FailedFinishReturnsToLiveAndFinishWorksAgain)
    {
        struct Case
        {
            const char* name;
            StubSite::Reply reply;
            juce::String message;
        };

        // The same text for every reply address that is not a path on the site, like those
        // isSitePath refuses above.
        const juce::String offSite = "The site answered with a report address that is not on the site, so it was not used. Press Finish to try again.";
        // A failed finish is not fatal: either the reply's error string, or a generic text with
        // the status when the url is empty or missing.
        const Case cases[] = {
            { "error text", { 500, R"({"error":"The report could not be stored."})" }, "The report could not be stored." },
            { "bare 500", { 500, "" }, "The report could not be made. Press Finish to try again. (500)" },
            { "200 without url", { 200, R"({"url":""})" }, "The report could not be made. Press Finish to try again. (200)" },
            { "another site", { 200, R"({"url":"https://elsewhere.example/r/1"})" }, offSite },
            { "scheme-relative", { 200, R"({"url":"//elsewhere.example/r/1"})" }, offSite },
            { "user part", { 200, R"({"url":"@elsewhere.example/r/1"})" }, offSite },
            { "line break", { 200, R"({"url":"/r/1\r\ncode: FAKE"})" }, offSite },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            calls = {};
            StubSite fresh;
            fresh.scriptFinish (c.reply);
            auto link = std::make_unique<ReportLink> (juce::String (fresh.url()), fastTiming());
            calls.attach (*link);
            link->startThread();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.codes.empty(); }));
            link->queueEvent (0, now(), 0xB0, 7, 1);

            link->requestFinish();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! calls.statuses.empty(); }));
            EXPECT_EQ (calls.statuses.front().first, c.message);
            EXPECT_FALSE (calls.statuses.front().second);
            // After a failed finish the link leaves finishing and keeps taking readings.
            EXPECT_FALSE (link->isFinishing());
            EXPECT_TRUE (calls.ready.empty());

            // Live again: readings are taken and the next Finish makes the report.
            link->queueEvent (0, now(), 0xB0, 7, 2);
            finishAndWait (*link);
            ASSERT_EQ (calls.ready.size(), 1u);
            EXPECT_EQ (calls.ready.front(), juce::String (fresh.url()) + "/r/0123abcd");
            EXPECT_EQ (fresh.requestsTo ("/finish").size(), 2u);
            // Both readings are sent once: the one before the failed finish and the one after it.
            EXPECT_EQ (eventsOf (fresh.requestsTo ("/batch")), (std::vector<SentEvent>{ { 0, 0xB0, 7, 1, 0 }, { 0, 0xB0, 7, 2, 0 } }));
        }
    }

    TEST_F (ReportLinkSite, ThreeFailedSendsWhileFinishingReturnToLive)
    {
        auto timing = fastTiming();
        // Nothing leaves before Finish, so all three 503 replies fall on the sends that Finish
        // starts.
        timing.sendSpacingMs = 1.0e9;
        auto link = startLive (timing);
        link->queueEvent (0, now(), 0xB0, 7, 9);

        for (int i = 0; i < 3; ++i)
            site.scriptBatch ({ 503, "" });

        link->requestFinish();
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! calls.statuses.empty(); }));
        EXPECT_EQ (calls.statuses.front().first, cantSendText);
        EXPECT_FALSE (calls.statuses.front().second);
        EXPECT_FALSE (link->isFinishing());
        // seq 0 is tried three times, then the link gives up with a non-fatal cantSendText, goes
        // back to live and sends no finish request.
        EXPECT_EQ (seqsOf (site.requestsTo ("/batch")), (std::vector<int>{ 0, 0, 0 }));
        EXPECT_TRUE (site.requestsTo ("/finish").empty());

        finishAndWait (*link);
        ASSERT_EQ (calls.ready.size(), 1u);
        EXPECT_EQ (calls.statuses.size(), 1u);
        // The fourth try of seq 0 goes through, and the single reading reaches the site once.
        EXPECT_EQ (seqsOf (site.requestsTo ("/batch")), (std::vector<int>{ 0, 0, 0, 0 }));
        EXPECT_EQ (eventsOf (site.requestsTo ("/batch")), (std::vector<SentEvent>{ { 0, 0xB0, 7, 9, 0 } }));
    }

    //==============================================================================
    TEST_F (ReportLinkSite, DestroyingCutsARequestShortAndSilencesCallbacks)
    {
        // Only the wake and spacing waits are shortened, so the request keeps the link's default
        // time-out.
        ReportLink::Timing timing; // the program's own time-outs
        timing.wakeWaitMs = 5;
        timing.sendSpacingMs = 50.0;
        auto link = startLive (timing);

        // The stub holds requests open without answering; the test waits until the batch is held.
        site.stallRequests();
        link->queueEvent (0, now(), 0xB0, 7, 1);
        ASSERT_TRUE (pumpUntil ([&]
                                { return site.stalledCount() == 1; }));

        const auto before = calls.total();
        const auto started = now();
        // Destroying the link must cancel the request in flight; the time taken is measured to
        // show this.
        link.reset();
        const auto took = now() - started;

        // Well inside the request's own 20 s time-out: the request was cancelled, not waited out.
        EXPECT_LT (took, 15000.0);

        // Answers the held request only after destruction, then delivers pending messages: no
        // callback may arrive.
        site.releaseStall();
        pumpMessages (200);
        EXPECT_EQ (calls.total(), before);
    }

    TEST_F (ReportLinkSite, CallbackPostedBeforeDestructionNeverRuns)
    {
        // No messages are pumped from here on, so the code callback can be posted but not run.
        auto link = makeLink();
        link->startThread();

        // Wait without pumping messages, so the code's callback is posted but not yet run.
        const auto end = now() + 20000;

        // getCode is set on the worker thread before its callback is delivered. Polls every 2 ms
        // for at most 20 s.
        while (link->getCode().isEmpty() && now() < end)
            juce::Thread::sleep (2);

        ASSERT_EQ (link->getCode(), "AB3-7KQ");
        link.reset();
        pumpMessages (200);
        // The callback posted before destruction must be dropped, not run against freed Calls.
        EXPECT_EQ (calls.total(), 0);
    }
} // namespace
} // namespace kw
