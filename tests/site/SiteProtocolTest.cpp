// The report site's three requests over real HTTP on loopback: opening, batches (including a
// re-sent one), finishing, the report page and the code lookup, and every refusal's status
// with a sentence a user can read.

#include "StoreTestSupport.h"

#include "site/SiteIds.h"

#include <set>
#include <thread>

namespace kw::test
{

namespace
{
    // Gathers every event stored for the session in batch order by looking the session up and
    // concatenating its batches' events; an unknown id or a failed load gives an empty list, which
    // sameEvents then reports as a mismatch for any non-empty expectation.
    std::vector<StoredEvent> storedEvents (SiteServer& server, const std::string& id)
    {
        std::vector<SiteStore::Batch> batches;
        const auto session = server.getStore().findSession (id);
        std::vector<StoredEvent> all;

        if (session && server.getStore().loadBatches (session->num, batches))
            for (const auto& b : batches)
                all.insert (all.end(), b.events.begin(), b.events.end());

        return all;
    }

    // Order matters: events are compared position by position on source, time, status and both
    // data bytes, after the sizes match.
    bool sameEvents (const std::vector<StoredEvent>& stored, const std::vector<WireEvent>& sent)
    {
        if (stored.size() != sent.size())
            return false;

        for (size_t i = 0; i < sent.size(); ++i)
            if (stored[i].source != sent[i].source || stored[i].time != sent[i].time || stored[i].status != sent[i].status
                || stored[i].data1 != sent[i].data1 || stored[i].data2 != sent[i].data2)
                return false;

        return true;
    }

    /** Each test runs on a fresh database of every kind of store. */
    class SiteProtocol : public StoreTest
    {
    };
} // namespace

TEST_P (SiteProtocol, OpenSendResendFinishAndServeTheReport)
{
    // Default settings on the fresh database of the kind this parameterised run was given.
    RunningSite site ({}, where);
    ASSERT_GT (site.port, 0);

    const auto [id, code] = site.open();
    EXPECT_TRUE (SiteIds::isWellFormedId (id)) << id;
    // A code as handed out is already in normal form, so normalising it must change nothing.
    EXPECT_EQ (SiteIds::normaliseCode (code), code) << code;

    const auto first = sweep (0, 1, 7, 0.0);
    // The fractional start time means the exact time comparison in sameEvents also checks that
    // stored times keep their fractions.
    const auto second = sweep (0, 1, 8, 3000.5);
    const std::vector<std::string> devices{ "Mixer X", "Pads" };

    auto r = site.postBatch (id, batchBody (0, devices, first));
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
    r = site.postBatch (id, batchBody (1, devices, second));
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);

    // The client re-sends a batch whose reply it lost: acknowledged, never stored twice, and
    // the first copy wins even if the re-sent one differs.
    r = site.postBatch (id, batchBody (0, devices, { { 0, 1.0, 0x90, 60, 100 } }));
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);

    // The expected stream holds only the first two batches; the single note-on sent again as seq 0
    // must not appear anywhere.
    auto expected = first;
    expected.insert (expected.end(), second.begin(), second.end());
    EXPECT_TRUE (sameEvents (storedEvents (*site.server, id), expected));

    auto finished = site.finish (id);
    ASSERT_TRUE (finished);
    ASSERT_EQ (finished->status, 200);
    const auto url = replyText (parseReply (finished), "url");
    // rfind at position 0 is a starts-with test; substr(3) drops "/r/" to leave the report id.
    ASSERT_EQ (url.rfind ("/r/", 0), 0u) << url;
    EXPECT_TRUE (SiteIds::isWellFormedId (url.substr (3))) << url;

    // Asking again (a reply lost on the way back) gives the same report.
    finished = site.finish (id);
    ASSERT_TRUE (finished);
    EXPECT_EQ (finished->status, 200);
    EXPECT_EQ (replyText (parseReply (finished), "url"), url);

    auto cli = site.client();
    const auto page = cli.Get (url.c_str());
    ASSERT_TRUE (page);
    EXPECT_EQ (page->status, 200);
    EXPECT_NE (page->get_header_value ("Content-Type").find ("text/html"), std::string::npos);
    EXPECT_NE (page->get_header_value ("Content-Security-Policy").find ("default-src 'none'"), std::string::npos);
    EXPECT_NE (page->body.find ("<html"), std::string::npos);

    // A buyer types the code, in any case and spacing, and is taken to the same report.
    auto lowerSpaced = code;
    // The code is lowercased and padded with a space on each side, so "ABC-DEF" would become "
    // abc-def "; the query encoding keeps those spaces in the request.
    for (auto& c : lowerSpaced)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    lowerSpaced = " " + lowerSpaced + " ";
    const auto lookup = cli.Get (("/?code=" + httplib::detail::encode_query_param (lowerSpaced)).c_str());
    ASSERT_TRUE (lookup);
    // The lookup answers with a 303 whose Location is the report's own path, checked here rather
    // than the page it leads to.
    EXPECT_EQ (lookup->status, 303);
    EXPECT_EQ (lookup->get_header_value ("Location"), url);

    // Nothing more goes into a finished test.
    r = site.postBatch (id, batchBody (2, devices, first));
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 409);
    EXPECT_FALSE (replyText (parseReply (r), "error").empty());
    // The refused seq-2 batch left the stored events exactly as they were.
    EXPECT_TRUE (sameEvents (storedEvents (*site.server, id), expected));
}

TEST_P (SiteProtocol, EveryRefusalHasItsStatusAndASentence)
{
    SiteSettings settings;
    // Set so the session-wide cap can be reached below with 20000 + 10001 events.
    settings.maxSessionEvents = 30000;
    RunningSite site (settings, where);
    const auto [id, code] = site.open();
    // Finished at once with no batches, this session supplies the 409 case.
    const auto [doneId, doneCode] = site.open();
    ASSERT_EQ (site.finish (doneId)->status, 200);

    const auto many = [] (size_t n)
    {
        // Only the count matters: n copies of the same control change on source 0 at 5 ms.
        std::vector<WireEvent> events (n, WireEvent{ 0, 5.0, 0xB0, 7, 1 });
        return events;
    };
    const std::vector<std::string> sixtyFiveDevices (65, "Device");
    // Thirty-two characters, the length of the ids handed out, yet matching no session.
    const auto unknownId = std::string (32, 'a');

    struct Case
    {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };

    // Each case posts on its own and must be refused with its status; the "bad event" body has
    // four fields in its event instead of five.
    const std::vector<Case> cases{
        { "unknown session batch", "/api/session/" + unknownId + "/batch", batchBody (0, {}, many (1)), 404 },
        { "unknown session finish", "/api/session/" + unknownId + "/finish", "", 404 },
        { "malformed id", "/api/session/not-an-id/batch", batchBody (0, {}, many (1)), 404 },
        { "finished session", "/api/session/" + doneId + "/batch", batchBody (0, {}, many (1)), 409 },
        { "20001 events", "/api/session/" + id + "/batch", batchBody (0, {}, many (20001)), 413 },
        { "65 devices", "/api/session/" + id + "/batch", batchBody (0, sixtyFiveDevices, many (1)), 413 },
        { "not JSON", "/api/session/" + id + "/batch", "{\"seq\":0,\"events\":[", 400 },
        { "bad event", "/api/session/" + id + "/batch", R"({"seq":0,"devices":[],"events":[[0,1,176,7]]})", 400 },
        { "unknown path", "/api/nothing", "{}", 404 },
    };

    for (const auto& c : cases)
    {
        // A new client per case, so one refusal cannot affect how the next request is sent.
        auto cli = site.client();
        const auto r = cli.Post (c.path.c_str(), c.body, "application/json");
        ASSERT_TRUE (r) << c.name;
        EXPECT_EQ (r->status, c.status) << c.name;
        const auto error = replyText (parseReply (r), "error");
        // A readable sentence here means more than ten characters and a closing full stop.
        EXPECT_GT (error.size(), 10u) << c.name << ": " << r->body;
        EXPECT_EQ (error.back(), '.') << c.name << ": " << error;
    }

    // None of the refused batches left anything behind; a good one still goes in.
    const auto ok = site.postBatch (id, batchBody (0, { "Mixer" }, many (20000)));
    ASSERT_TRUE (ok);
    EXPECT_EQ (ok->status, 200);
    EXPECT_EQ (site.server->getStore().findSession (id)->eventCount, 20000);

    // The session's own limit: 30000 events in all.
    const auto over = site.postBatch (id, batchBody (1, { "Mixer" }, many (10001)));
    ASSERT_TRUE (over);
    EXPECT_EQ (over->status, 413);
    EXPECT_NE (replyText (parseReply (over), "error").find ("too long"), std::string::npos);
    const auto fits = site.postBatch (id, batchBody (1, { "Mixer" }, many (10000)));
    ASSERT_TRUE (fits);
    EXPECT_EQ (fits->status, 200);
}

TEST_P (SiteProtocol, SessionsGetDistinctIdsAndCodes)
{
    // One client opening 200 sessions in a row: past the per-address limit, which is not what
    // this test is about.
    SiteSettings settings;
    // With this setting at 0 the 200 opens below all go through.
    settings.sessionsPerMinute = 0;
    RunningSite site (settings, where);
    std::set<std::string> ids, codes;

    for (int i = 0; i < 200; ++i)
    {
        const auto [id, code] = site.open();
        ASSERT_TRUE (SiteIds::isWellFormedId (id));
        ASSERT_EQ (code.size(), 7u);
        ids.insert (id);
        codes.insert (code);
    }

    // The sets drop duplicates, so a size of 200 means every id and every code was different.
    EXPECT_EQ (ids.size(), 200u);
    EXPECT_EQ (codes.size(), 200u);
}

TEST_P (SiteProtocol, FinishesAskedTogetherMakeOneReport)
{
    SiteSettings settings;
    // The same for finishes; the threads below still retry a 429 that carries Retry-After.
    settings.finishesPerMinute = 0;
    RunningSite site (settings, where);
    const auto [id, code] = site.open();
    ASSERT_EQ (site.postBatch (id, batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0, 20)))->status, 200);

    // While one of them makes the report the others are told to come back (at once, holding
    // no worker) and then get the same report.
    std::string urls[4];
    std::vector<std::thread> finishers;

    for (auto& url : urls)
        finishers.emplace_back ([&site, &url, id = id]
                                {
                                    // Left as "failed" unless a 200 arrives, so a thread that
                                    // never got the report makes the comparison below fail.
                                    url = "failed";
                                    for (int attempt = 0; attempt < 40; ++attempt)
                                    {
                                        const auto r = site.finish (id);
                                        if (r && r->status == 200)
                                            url = replyText (parseReply (r), "url");
                                        // Retrying stops on no reply, on any status other than 429
                                        // or 503, or on such a status without Retry-After; 40
                                        // attempts 250 ms apart give roughly ten seconds.
                                        if (! r || (r->status != 429 && r->status != 503) || ! r->has_header ("Retry-After"))
                                            break;
                                        std::this_thread::sleep_for (std::chrono::milliseconds (250));
                                    } });

    for (auto& t : finishers)
        t.join();

    EXPECT_EQ (urls[0].rfind ("/r/", 0), 0u) << urls[0];
    // All four must carry the very same report path, so only one report was made.
    for (const auto& url : urls)
        EXPECT_EQ (url, urls[0]);
}

TEST_P (SiteProtocol, CodeLookupAnswersForEveryKindOfCode)
{
    RunningSite site ({}, where);
    const auto [id, code] = site.open();

    struct Case
    {
        const char* name;
        std::string query;
        int status;
        const char* says;
    };

    // A code with look-alike characters or too few is refused as malformed (400), unlike a
    // well-formed code nobody has (404); a still-running test's code answers 200 with a notice.
    const std::vector<Case> cases{
        { "no code: the form", "/", 200, "Show report" },
        { "running test", "/?code=" + code, 200, "still running" },
        { "unknown code", "/?code=ABC-DEF", 404, "No test has the code ABC-DEF" },
        { "look-alike characters", "/?code=AB0-DE1", 400, "not a test code" },
        { "too short", "/?code=AB", 400, "not a test code" },
    };

    for (const auto& c : cases)
    {
        auto cli = site.client();
        const auto r = cli.Get (c.query.c_str());
        ASSERT_TRUE (r) << c.name;
        EXPECT_EQ (r->status, c.status) << c.name;
        EXPECT_NE (r->body.find (c.says), std::string::npos) << c.name << "\n"
                                                             << r->body;
        // Every answer, refusals included, carries the restrictive Content-Security-Policy.
        EXPECT_NE (r->get_header_value ("Content-Security-Policy").find ("default-src 'none'"), std::string::npos) << c.name;
    }
}

// Each SiteProtocol test runs once on SQLite and once on PostgreSQL, named by storeKindName.
INSTANTIATE_TEST_SUITE_P (Stores, SiteProtocol, ::testing::Values (StoreKind::sqlite, StoreKind::postgresql), storeKindName);

} // namespace kw::test
