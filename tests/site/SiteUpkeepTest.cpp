// The site's upkeep with time passed in: abandoned tests go with their readings, finished tests
// keep their reports (and drop their readings when asked), and a full database refuses new
// readings with 507 while reports are still served.

#include "SiteTestSupport.h"

#include <atomic>

namespace kw::test
{

namespace
{
    constexpr std::int64_t hourMs = 3600 * 1000;
    constexpr std::int64_t startMs = 1'700'000'000'000;

    int batchCountOf (SiteStore& store, std::int64_t num)
    {
        int n = 0;
        store.forEachBatch (num, [&n] (const SiteStore::Batch&)
                            { ++n; return true; });
        return n;
    }
} // namespace

TEST (SiteUpkeep, AbandonedTestsGoAndFinishedReportsStay)
{
    std::atomic<std::int64_t> clock{ startMs };
    SiteSettings settings;
    settings.clockMs = [&clock]
    { return clock.load(); };
    settings.abandonAfterHours = 24;
    settings.dropReadingsAfterDays = 2;
    settings.sessionsPerMinute = 0;
    RunningSite site (settings);
    auto& store = site.server->getStore();
    const auto body = [] (long long seq)
    { return batchBody (seq, { "Mixer" }, sweep (0, 1, 7, 0.0)); };

    const auto neverSent = site.open().first;
    const auto sentOnce = site.open().first;
    ASSERT_EQ (site.postBatch (sentOnce, body (0))->status, 200);
    const auto finished = site.open().first;
    ASSERT_EQ (site.postBatch (finished, body (0))->status, 200);
    const auto url = replyText (parseReply (site.finish (finished)), "url");
    ASSERT_FALSE (url.empty());
    const auto stillSending = site.open().first;
    ASSERT_EQ (site.postBatch (stillSending, body (0))->status, 200);

    clock += 23 * hourMs;
    ASSERT_EQ (site.postBatch (stillSending, body (1))->status, 200);
    EXPECT_EQ (site.server->upkeep (clock), 0) << "nothing is 24 hours idle yet";

    clock += 2 * hourMs; // 25 h after the start, 2 h after the last batch of one test
    EXPECT_EQ (site.server->upkeep (clock), 2);

    struct Case
    {
        const char* name;
        std::string id;
        bool kept;
    };

    const std::vector<Case> cases{
        { "opened, never sent anything", neverSent, false },
        { "sent once, then nothing for a day", sentOnce, false },
        { "finished a day ago", finished, true },
        { "sent two hours ago", stillSending, true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (store.findSession (c.id).has_value(), c.kept) << c.name;

        if (! c.kept)
        {
            EXPECT_EQ (site.postBatch (c.id, body (5))->status, 404) << c.name;
        }
    }

    auto cli = site.client();
    EXPECT_EQ (cli.Get (url.c_str())->status, 200);
    const auto finishedNum = store.findSession (finished)->num;
    EXPECT_EQ (batchCountOf (store, finishedNum), 1);

    // Two days after the finish its readings go; the report and the test's code stay.
    clock = startMs + 49 * hourMs;
    site.server->upkeep (clock);
    EXPECT_EQ (batchCountOf (store, finishedNum), 0);
    const auto report = cli.Get (url.c_str());
    ASSERT_TRUE (report);
    EXPECT_EQ (report->status, 200);
    EXPECT_NE (report->body.find ("<h1>"), std::string::npos);
    EXPECT_EQ (replyText (parseReply (site.finish (finished)), "url"), url);
}

TEST (SiteUpkeep, AFullDatabaseRefusesNewReadingsWith507AndStillServesReports)
{
    TempDir dir;
    const auto path = dir.file ("site.db");
    std::string url, openId;

    {
        RunningSite site ({}, path);
        const auto [id, code] = site.open();
        ASSERT_EQ (site.postBatch (id, batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0)))->status, 200);
        url = replyText (parseReply (site.finish (id)), "url");
        openId = site.open().first;
    }

    SiteSettings settings;
    settings.maxDatabaseBytes = 4096; // smaller than what is stored already
    RunningSite site (settings, path);
    auto cli = site.client();

    const auto opened = cli.Post ("/api/session", "", "application/json");
    ASSERT_TRUE (opened);
    EXPECT_EQ (opened->status, 507);
    EXPECT_NE (replyText (parseReply (opened), "error").find ("storage is full"), std::string::npos);

    const auto batch = site.postBatch (openId, batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0)));
    ASSERT_TRUE (batch);
    EXPECT_EQ (batch->status, 507);

    EXPECT_EQ (cli.Get (url.c_str())->status, 200);

    // Its report would take the data further past the cap: refused, and the test kept with its
    // readings for a finish once there is room.
    const auto finish = site.finish (openId);
    ASSERT_TRUE (finish);
    EXPECT_EQ (finish->status, 507);
    EXPECT_NE (replyText (parseReply (finish), "error").find ("The readings are kept"), std::string::npos) << finish->body;
    EXPECT_EQ (site.server->getStore().findSession (openId)->state, SiteStore::State::open);

    RunningSite roomy ({}, path);
    EXPECT_EQ (roomy.finish (openId)->status, 200);
}

} // namespace kw::test
