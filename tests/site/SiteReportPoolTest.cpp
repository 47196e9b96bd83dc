// Reports are made by a small pool with a time limit: a long test's finish does not hold up a
// short one's, and a finish that runs out of time fails with a sentence and leaves the test open.

#include "SiteTestSupport.h"

#include "site/EventBlob.h"

#include <atomic>
#include <future>

namespace kw::test
{

namespace
{
    /** Stores batches of a slow sweep on 8 controls straight into the store, n events in all. */
    void storeLongTest (RunningSite& site, const std::string& id, int numEvents)
    {
        constexpr int perBatch = 20000;
        std::int64_t seq = 0;
        double t = 0.0;
        for (int done = 0; done < numEvents; done += perBatch, ++seq)
        {
            std::vector<StoredEvent> events;
            for (int i = 0; i < perBatch; ++i, t += 1.0)
            {
                const int step = done + i;
                StoredEvent e;
                e.source = 0;
                e.status = 0xB0;
                e.data1 = static_cast<std::uint8_t> (70 + step % 8);
                e.data2 = static_cast<std::uint8_t> ((step / 8) % 128);
                e.time = t;
                events.push_back (e);
            }
            const auto result = site.server->getStore().addBatch (id, seq, EventBlob::packNames ({ "Long" }), EventBlob::packEvents (events),
                                                                  perBatch, 1'700'000'000'000, 100'000'000);
            ASSERT_EQ (result, SiteStore::BatchResult::stored);
        }
    }
} // namespace

TEST (SiteReportPool, AShortTestFinishesWhileALongOneIsBeingMade)
{
    SiteSettings settings;
    settings.sessionsPerMinute = 0;
    settings.reportTimeoutMs = 120000;
    settings.reportsPerAddress = 2; // both come from this one address
    RunningSite site (settings);

    const auto longTest = site.open().first;
    const auto shortTest = site.open().first;
    storeLongTest (site, longTest, 2'000'000);
    ASSERT_EQ (site.postBatch (shortTest, batchBody (0, { "Fader" }, sweep (0, 1, 7, 0.0)))->status, 200);

    std::atomic<int> order{ 0 };
    auto longFinish = std::async (std::launch::async, [&]
                                  {
                                      const auto reply = site.finish (longTest);
                                      return std::make_pair (reply ? reply->status : -1, ++order); });

    // Wait until the long test's report is being made, then finish the short one.
    for (int i = 0; i < 2000; ++i)
    {
        const auto session = site.server->getStore().findSession (longTest);
        if (session && session->state != SiteStore::State::open)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_NE (site.server->getStore().findSession (longTest)->state, SiteStore::State::open);

    const auto shortReply = site.finish (shortTest);
    const auto shortOrder = ++order;
    const auto [longStatus, longOrder] = longFinish.get();

    ASSERT_TRUE (shortReply);
    EXPECT_EQ (shortReply->status, 200);
    EXPECT_EQ (longStatus, 200);
    EXPECT_LT (shortOrder, longOrder) << "the short test's report waited for the long one";
}

TEST (SiteReportPool, AFinishPastItsTimeLimitFailsAndTheTestStaysOpen)
{
    TempDir dir;
    const auto path = dir.file ("site.db");
    SiteSettings settings;
    settings.sessionsPerMinute = 0;
    std::string id;

    {
        settings.reportTimeoutMs = 0;
        RunningSite site (settings, path);
        id = site.open().first;
        storeLongTest (site, id, 200'000);

        const auto reply = site.finish (id);
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->status, 503);
        EXPECT_NE (reply->body.find ("taking too long"), std::string::npos) << reply->body;
        EXPECT_EQ (site.server->getStore().findSession (id)->state, SiteStore::State::open);

        // Still open: it takes readings, and the abandoned report is never stored.
        const auto batch = site.postBatch (id, batchBody (10, { "Long" }, sweep (0, 1, 7, 500'000.0)));
        ASSERT_TRUE (batch);
        EXPECT_EQ (batch->status, 200);
    }

    settings.reportTimeoutMs = 120000;
    RunningSite site (settings, path);
    const auto reply = site.finish (id);
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->status, 200);
    EXPECT_FALSE (replyText (parseReply (reply), "url").empty());
}

} // namespace kw::test
