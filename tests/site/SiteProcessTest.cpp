// The knobwright-site program itself: killed outright between batches and started again on the
// same database, a test carries on with nothing lost or doubled; SIGTERM stops it cleanly.

#include "StoreTestSupport.h"
#include "TiedChild.h"

#include "records/SafeJson.h"
#include "records/TestFile.h"

#include <csignal>
#include <fstream>
#include <future>

namespace kw::test
{

namespace
{
    /** The site program running in a child process, listening on a port it picked itself. */
    class SiteProcess final
    {
    public:
        SiteProcess (const std::string& databasePath, const std::string& logPath)
            : process ({ KW_BINARY_DIR "/site/knobwright-site", "--listen", "127.0.0.1:0", "--db", databasePath },
                       "/dev/null", logPath)
        {
            // It says where it listens as soon as it does.
            const std::string marker = "listening on 127.0.0.1:";

            for (int i = 0; i < 2000 && process.started() && port <= 0; ++i)
            {
                std::ifstream in (logPath);
                std::string line;

                while (std::getline (in, line))
                    if (const auto at = line.find (marker); at != std::string::npos)
                        port = std::atoi (line.c_str() + at + marker.size());

                if (port <= 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        SiteProcess (const SiteProcess&) = delete;
        SiteProcess& operator= (const SiteProcess&) = delete;

        /** Sends the signal and waits for the process; returns its wait status. */
        int stop (int signal) { return process.stop (signal); }

        httplib::Client client() const
        {
            httplib::Client cli ("127.0.0.1", port);
            cli.set_read_timeout (30, 0);
            return cli;
        }

        int post (const std::string& path, const std::string& body, std::string* url = nullptr) const
        {
            auto cli = client();
            const auto r = cli.Post (path.c_str(), body, "application/json");

            if (r && url != nullptr)
                *url = replyText (parseReply (r), "url");

            return r ? r->status : 0;
        }

        TiedChild process;
        int port = 0;
    };
} // namespace

class SiteProcessOnStores : public StoreTest
{
};

TEST_P (SiteProcessOnStores, KilledBetweenBatchesTheTestCarriesOnWithNothingLostOrDoubled)
{
    const auto db = where;
    const std::vector<std::string> devices{ "Mixer X" };
    const auto b0 = sweep (0, 1, 7, 0.0);
    const auto b1 = sweep (0, 1, 8, 3000.0);
    const auto b2 = sweep (0, 2, 7, 6000.0);
    std::string id, url;

    {
        SiteProcess site (db, dir.file ("log1.txt"));
        ASSERT_GT (site.port, 0);
        auto cli = site.client();
        const auto opened = parseReply (cli.Post ("/api/session", "", "application/json"));
        id = replyText (opened, "id");
        ASSERT_EQ (id.size(), 32u);
        EXPECT_EQ (site.post ("/api/session/" + id + "/batch", batchBody (0, devices, b0)), 200);
        EXPECT_EQ (site.post ("/api/session/" + id + "/batch", batchBody (1, devices, b1)), 200);
        site.stop (SIGKILL);
    }

    {
        SiteProcess site (db, dir.file ("log2.txt"));
        ASSERT_GT (site.port, 0);
        // The client never saw the reply to batch 1 and sends it again, then carries on.
        EXPECT_EQ (site.post ("/api/session/" + id + "/batch", batchBody (1, devices, b1)), 200);
        EXPECT_EQ (site.post ("/api/session/" + id + "/batch", batchBody (2, devices, b2)), 200);
        site.stop (SIGKILL);
    }

    {
        SiteProcess site (db, dir.file ("log3.txt"));
        ASSERT_GT (site.port, 0);
        EXPECT_EQ (site.post ("/api/session/" + id + "/finish", "", &url), 200);
        ASSERT_EQ (url.rfind ("/r/", 0), 0u);
        const auto status = site.stop (SIGTERM);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    }

    {
        SiteProcess site (db, dir.file ("log4.txt"));
        ASSERT_GT (site.port, 0);
        auto cli = site.client();
        const auto page = cli.Get (url.c_str());
        ASSERT_TRUE (page);
        EXPECT_EQ (page->status, 200);
        EXPECT_EQ (site.post ("/api/session/" + id + "/batch", batchBody (3, devices, b0)), 409);
        const auto status = site.stop (SIGINT);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    }

    const auto store = openStore (db);
    ASSERT_TRUE (store && store->isOpen());
    const auto session = store->findSession (id);
    ASSERT_TRUE (session);
    std::vector<SiteStore::Batch> batches;
    ASSERT_TRUE (store->loadBatches (session->num, batches));
    ASSERT_EQ (batches.size(), 3u);

    const std::vector<const std::vector<WireEvent>*> sent{ &b0, &b1, &b2 };

    for (size_t b = 0; b < 3; ++b)
    {
        ASSERT_EQ (batches[b].events.size(), sent[b]->size()) << b;

        for (size_t i = 0; i < sent[b]->size(); ++i)
        {
            EXPECT_EQ (batches[b].events[i].time, (*sent[b])[i].time);
            EXPECT_EQ (batches[b].events[i].data2, (*sent[b])[i].data2);
        }
    }

    EXPECT_EQ (session->eventCount, static_cast<std::int64_t> (b0.size() + b1.size() + b2.size()));
}

namespace
{
    /** Several site processes on one shared database: PostgreSQL only. */
    class SiteCrowd : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string whyNot;
            where = freshDatabase (StoreKind::postgresql, dir, whyNot);

            if (where.empty())
                GTEST_SKIP() << whyNot;
        }

        /** The report's record as stored, with what differs between any two runs (ids, times,
            the address) blanked, as the text of a test file. */
        static std::string comparableRecord (SiteStore& store, const std::string& url)
        {
            const auto json = url.size() > 3 ? store.reportRecordJson (url.substr (3)) : std::nullopt;
            EXPECT_TRUE (json) << url;

            if (! json)
                return {};

            auto record = testFromJson (parseJsonSafely (juce::String::fromUTF8 (json->c_str())));
            EXPECT_FALSE (record.controls.empty());
            record.id.clear();
            record.reportUrl.clear();
            record.testCode.clear();
            record.started = record.ended = 0;
            return jsonFileText (testToJson (record)).toStdString();
        }

        /** One test's batches: knobs on two channels, a re-sent batch in the middle. */
        static std::vector<std::vector<WireEvent>> batches()
        {
            return { sweep (0, 1, 7, 0.0, 2), sweep (0, 1, 8, 6000.0, 2), sweep (0, 2, 7, 12000.0, 2), sweep (1, 1, 9, 18000.0, 2) };
        }

        TempDir dir;
        std::string where;
        const std::vector<std::string> devices{ "Mixer X", "Pads" };
    };

    std::string batchPath (const std::string& id)
    {
        return "/api/session/" + id + "/batch";
    }
    std::string finishPath (const std::string& id)
    {
        return "/api/session/" + id + "/finish";
    }
} // namespace

TEST_F (SiteCrowd, BatchesAlternateBetweenTwoProcessesAndTheReportIsTheSameAsOnOne)
{
    SiteProcess a (where, dir.file ("a.log")), b (where, dir.file ("b.log"));
    ASSERT_GT (a.port, 0);
    ASSERT_GT (b.port, 0);

    auto cli = a.client();
    const auto id = replyText (parseReply (cli.Post ("/api/session", "", "application/json")), "id");
    ASSERT_EQ (id.size(), 32u);

    const auto sent = batches();
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        auto& site = i % 2 == 0 ? a : b;
        EXPECT_EQ (site.post (batchPath (id), batchBody (static_cast<long long> (i), devices, sent[i])), 200) << i;
    }

    // A lost reply: the client sends batch 1 again, this time to the other process.
    EXPECT_EQ (a.post (batchPath (id), batchBody (1, devices, sent[0])), 200);

    std::string url;
    ASSERT_EQ (b.post (finishPath (id), "", &url), 200);
    auto page = cli.Get (url.c_str()); // served by the process that did not make it
    ASSERT_TRUE (page);
    EXPECT_EQ (page->status, 200);

    // The same batches through one site on a database of its own.
    RunningSite single;
    const auto [singleId, singleCode] = single.open();
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ (single.postBatch (singleId, batchBody (static_cast<long long> (i), devices, sent[i]))->status, 200);
    const auto singleUrl = replyText (parseReply (single.finish (singleId)), "url");

    const auto shared = openStore (where);
    ASSERT_TRUE (shared && shared->isOpen());
    const auto together = comparableRecord (*shared, url);
    EXPECT_FALSE (together.empty());
    EXPECT_EQ (together, comparableRecord (single.server->getStore(), singleUrl));
}

TEST_F (SiteCrowd, TwoFinishesAtOnceOnTwoProcessesMakeOneReport)
{
    SiteProcess a (where, dir.file ("a.log")), b (where, dir.file ("b.log"));
    ASSERT_GT (a.port, 0);
    ASSERT_GT (b.port, 0);

    for (int round = 0; round < 3; ++round)
    {
        auto cli = a.client();
        const auto id = replyText (parseReply (cli.Post ("/api/session", "", "application/json")), "id");
        ASSERT_EQ (a.post (batchPath (id), batchBody (0, devices, sweep (0, 1, 7, 0.0, 10))), 200);

        // The one that does not make the report is told to come back (503) while the other
        // makes it, and then gets the same report.
        std::string urls[2];
        const auto finishOn = [&] (const SiteProcess& site, std::string& url)
        {
            auto status = 0;
            for (int attempt = 0; attempt < 40; ++attempt)
            {
                status = site.post (finishPath (id), "", &url);
                if (status != 503)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (250));
            }
            return status;
        };
        auto first = std::async (std::launch::async, [&]
                                 { return finishOn (a, urls[0]); });
        auto second = std::async (std::launch::async, [&]
                                  { return finishOn (b, urls[1]); });
        EXPECT_EQ (first.get(), 200) << round;
        EXPECT_EQ (second.get(), 200) << round;
        EXPECT_EQ (urls[0].rfind ("/r/", 0), 0u) << round;
        EXPECT_EQ (urls[0], urls[1]) << round;

        const auto store = openStore (where);
        ASSERT_TRUE (store && store->isOpen());
        EXPECT_EQ ("/r/" + store->findSession (id)->reportId, urls[0]);
    }
}

TEST_F (SiteCrowd, KillingOneProcessMidTestLosesNothingAndTheOtherTakesOver)
{
    auto a = std::make_unique<SiteProcess> (where, dir.file ("a.log"));
    SiteProcess b (where, dir.file ("b.log"));
    ASSERT_GT (a->port, 0);
    ASSERT_GT (b.port, 0);

    auto cli = a->client();
    const auto id = replyText (parseReply (cli.Post ("/api/session", "", "application/json")), "id");
    ASSERT_EQ (id.size(), 32u);
    const auto sent = batches();

    EXPECT_EQ (a->post (batchPath (id), batchBody (0, devices, sent[0])), 200);
    EXPECT_EQ (a->post (batchPath (id), batchBody (1, devices, sent[1])), 200);
    EXPECT_EQ (b.post (batchPath (id), batchBody (2, devices, sent[2])), 200);

    // The first process starts making the report and dies at once.
    std::thread finisher ([&]
                          { a->post (finishPath (id), ""); });
    const auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());

    for (int i = 0; i < 400 && store->findSession (id)->state == SiteStore::State::open; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    a->stop (SIGKILL);
    finisher.join();

    // The other process has every batch (a re-sent one is still stored once) and makes the
    // report: taking the finish over if the first had begun it, or giving the same report if
    // the first had already finished.
    const auto session = store->findSession (id);
    ASSERT_TRUE (session);

    if (session->state != SiteStore::State::finished)
    {
        EXPECT_EQ (b.post (batchPath (id), batchBody (2, devices, sent[2])), session->state == SiteStore::State::open ? 200 : 409);
    }

    std::string url;
    EXPECT_EQ (b.post (finishPath (id), "", &url), 200);
    ASSERT_EQ (url.rfind ("/r/", 0), 0u) << url;

    std::vector<SiteStore::Batch> stored;
    ASSERT_TRUE (store->loadBatches (session->num, stored));
    ASSERT_EQ (stored.size(), 3u);

    for (std::size_t i = 0; i < stored.size(); ++i)
    {
        EXPECT_EQ (stored[i].seq, static_cast<std::int64_t> (i));
        ASSERT_EQ (stored[i].events.size(), sent[i].size()) << i;
        EXPECT_EQ (stored[i].events.back().time, sent[i].back().time) << i;
    }

    EXPECT_EQ (store->findSession (id)->eventCount, static_cast<std::int64_t> (sent[0].size() + sent[1].size() + sent[2].size()));
    auto page = b.client().Get (url.c_str());
    ASSERT_TRUE (page);
    EXPECT_EQ (page->status, 200);
}

INSTANTIATE_TEST_SUITE_P (Stores, SiteProcessOnStores, ::testing::Values (StoreKind::sqlite, StoreKind::postgresql), storeKindName);

} // namespace kw::test
