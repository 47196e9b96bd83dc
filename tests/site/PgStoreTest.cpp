// The PostgreSQL store against a real server of the test's own: connections lost and made again,
// a database that cannot be reached answered at once (503 from the site, with a sentence), a
// wrong password kept out of every message, and two stores on one database (as two site
// processes) agreeing on re-sent batches, on who makes a report, and on codes.

#include "StoreTestSupport.h"

#include "site/PgSiteStore.h"

#include <set>
#include <thread>

namespace kw::test
{

namespace
{
    const auto names = EventBlob::packNames ({ "Pads" });

    std::string events (int n)
    {
        return EventBlob::packEvents (std::vector<StoredEvent> (static_cast<std::size_t> (n), StoredEvent{ 0, 0x90, 36, 100, 5.0 }));
    }

    class PgStoreTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string whyNot;
            where = freshDatabase (StoreKind::postgresql, dir, whyNot);

            if (where.empty())
                GTEST_SKIP() << whyNot;

            database = databaseNameOf (where);
        }

        /** Ends every connection to the test's database, as a restart of the server would. */
        void cutConnections()
        {
            runOnTestPostgres ("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "' AND pid <> pg_backend_pid()");
        }

        void allowConnections (bool allow)
        {
            runOnTestPostgres ("ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));

            if (! allow)
                cutConnections();
        }

        TempDir dir;
        std::string where, database;
    };
} // namespace

TEST_F (PgStoreTest, LostConnectionsAreMadeAgainWithoutTheCallerNoticing)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());
    const auto opened = store->openSession (1);
    ASSERT_TRUE (opened);

    for (int round = 0; round < 3; ++round)
    {
        cutConnections();
        const auto session = store->findSession (opened->id);
        ASSERT_TRUE (session) << round;
        cutConnections();
        EXPECT_EQ (store->addBatch (opened->id, round, names, events (3), 3, 10, 1000), SiteStore::BatchResult::stored) << round;
        cutConnections();
        std::vector<SiteStore::Batch> batches;
        EXPECT_TRUE (store->loadBatches (session->num, batches)) << round;
        EXPECT_EQ (batches.size(), static_cast<std::size_t> (round + 1));
    }
}

TEST_F (PgStoreTest, AnUnreachableDatabaseIsSaidAtOnceAndTheSiteAnswers503)
{
    RunningSite site ({}, where);
    ASSERT_GT (site.port, 0);
    const auto [id, code] = site.open();
    ASSERT_FALSE (id.empty());
    auto& store = site.server->getStore();
    const auto num = store.findSession (id)->num;

    allowConnections (false);

    EXPECT_THROW (store.findSession (id), SiteStore::Unavailable);
    EXPECT_THROW (store.findByCode (code), SiteStore::Unavailable);
    EXPECT_THROW (store.reportHtml (std::string (32, 'a')), SiteStore::Unavailable);
    EXPECT_FALSE (store.openSession (1));
    EXPECT_EQ (store.addBatch (id, 0, names, events (1), 1, 1, 100), SiteStore::BatchResult::failed);
    EXPECT_FALSE (store.forEachBatch (num, [] (const SiteStore::Batch&)
                                      { return true; }));
    EXPECT_FALSE (store.beginFinish (num));

    // Every request gets its answer and a sentence, none hangs.
    struct Case
    {
        std::string what;
        httplib::Result result;
    };

    auto cli = site.client();
    std::vector<Case> cases;
    cases.push_back ({ "open", cli.Post ("/api/session", "", "application/json") });
    cases.push_back ({ "batch", site.postBatch (id, batchBody (0, { "Pads" }, sweep (0, 1, 7, 0.0))) });
    cases.push_back ({ "finish", site.finish (id) });
    cases.push_back ({ "lookup", cli.Get (("/?code=" + code).c_str()) });
    cases.push_back ({ "report", cli.Get (("/r/" + std::string (32, 'a')).c_str()) });

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.result) << c.what;
        EXPECT_EQ (c.result->status, 503) << c.what << ": " << c.result->body;
        EXPECT_NE (c.result->body.find ("Try again"), std::string::npos) << c.what << ": " << c.result->body;
    }

    // Back again: the same session carries on.
    allowConnections (true);
    const auto batch = site.postBatch (id, batchBody (0, { "Pads" }, sweep (0, 1, 7, 0.0)));
    ASSERT_TRUE (batch);
    EXPECT_EQ (batch->status, 200);
    const auto finish = site.finish (id);
    ASSERT_TRUE (finish);
    EXPECT_EQ (finish->status, 200) << finish->body;
}

TEST_F (PgStoreTest, AWrongPasswordIsReportedWithoutBeingShown)
{
    const std::string secret = "Wr0ngSecretValue";
    auto withPassword = where;
    withPassword.replace (withPassword.find ("@/"), 1, ":" + secret + "@");

    std::string error;
    const auto store = SiteStore::open (withPassword, error);
    ASSERT_TRUE (store);
    EXPECT_FALSE (store->isOpen());
    EXPECT_NE (store->openError().find ("password"), std::string::npos) << store->openError();
    EXPECT_EQ (store->openError().find (secret), std::string::npos) << store->openError();
    EXPECT_EQ (SiteStore::describe (withPassword).find (secret), std::string::npos);

    // The right one in the address works as well as the password file.
    auto right = where;
    right.replace (right.find ("@/"), 1, ":" + testPostgresPassword() + "@");
    const auto good = SiteStore::open (right, error);
    ASSERT_TRUE (good);
    EXPECT_TRUE (good->isOpen()) << good->openError();
}

TEST_F (PgStoreTest, TwoStoresOnOneDatabaseAgreeOnBatchesFinishesAndCodes)
{
    auto first = openStore (where);
    auto second = openStore (where);
    ASSERT_TRUE (first && first->isOpen() && second && second->isOpen());

    // The same seq sent to both at once, many times over: stored once each time.
    const auto opened = first->openSession (1);
    ASSERT_TRUE (opened);

    for (std::int64_t seq = 0; seq < 20; ++seq)
    {
        SiteStore::BatchResult a{}, b{};
        std::thread one ([&]
                         { a = first->addBatch (opened->id, seq, names, events (2), 2, 5, 1000); });
        std::thread two ([&]
                         { b = second->addBatch (opened->id, seq, names, events (2), 2, 5, 1000); });
        one.join();
        two.join();
        const std::multiset<SiteStore::BatchResult> results{ a, b };
        EXPECT_EQ (results, (std::multiset<SiteStore::BatchResult>{ SiteStore::BatchResult::stored, SiteStore::BatchResult::duplicate })) << seq;
    }

    const auto session = second->findSession (opened->id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->batchCount, 20);
    EXPECT_EQ (session->eventCount, 40);

    // One maker at a time across stores; a maker that dies lets the other take over.
    ASSERT_TRUE (first->beginFinish (session->num));
    EXPECT_FALSE (second->beginFinish (session->num));
    EXPECT_EQ (second->addBatch (opened->id, 99, names, events (1), 1, 5, 1000), SiteStore::BatchResult::notOpen);
    EXPECT_EQ (second->reopenInterruptedFinishes(), 0); // the first is alive and still at it
    first.reset();

    // The server lets go of the lock when it has seen the connection close, a moment later.
    bool tookOver = false;
    for (int i = 0; i < 200 && ! tookOver; ++i)
        if (! (tookOver = second->beginFinish (session->num)))
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

    ASSERT_TRUE (tookOver);
    EXPECT_TRUE (second->saveReport (session->num, std::string (32, 'd'), "{}", "<p>one</p>", 9));
    EXPECT_EQ (second->findSession (opened->id)->reportId, std::string (32, 'd'));

    // Codes opened on both at once are all distinct.
    std::vector<std::string> codes[2];
    std::thread a ([&]
                   { for (int i = 0; i < 100; ++i) if (auto o = second->openSession (2)) codes[0].push_back (o->code); });
    auto third = openStore (where);
    std::thread b ([&]
                   { for (int i = 0; i < 100; ++i) if (auto o = third->openSession (2)) codes[1].push_back (o->code); });
    a.join();
    b.join();
    std::set<std::string> distinct (codes[0].begin(), codes[0].end());
    distinct.insert (codes[1].begin(), codes[1].end());
    EXPECT_EQ (codes[0].size() + codes[1].size(), 200u);
    EXPECT_EQ (distinct.size(), 200u);
}

TEST_F (PgStoreTest, StoresStartingTogetherOnAnEmptyDatabaseAllOpenAndANewerSchemaIsRefused)
{
    std::vector<std::unique_ptr<SiteStore>> stores (4);
    std::vector<std::thread> starters;

    for (auto& s : stores)
        starters.emplace_back ([&s, this]
                               {
                                   std::string error;
                                   s = SiteStore::open (where, error); });

    for (auto& t : starters)
        t.join();

    for (const auto& s : stores)
    {
        ASSERT_TRUE (s);
        EXPECT_TRUE (s->isOpen()) << s->openError();
    }

    const auto opened = stores[0]->openSession (1);
    ASSERT_TRUE (opened);
    EXPECT_TRUE (stores[3]->findSession (opened->id));
    stores.clear();

    // Tables from a later version of the site: refused, and left as they are.
    ASSERT_TRUE (runOnTestPostgres ("UPDATE schema_version SET version = 99", database));
    std::string error;
    const auto refused = SiteStore::open (where, error);
    ASSERT_TRUE (refused);
    EXPECT_FALSE (refused->isOpen());
    EXPECT_NE (refused->openError().find ("newer"), std::string::npos) << refused->openError();
    EXPECT_TRUE (runOnTestPostgres ("SELECT 1 FROM schema_version WHERE version = 99", database));
}

TEST_F (PgStoreTest, AFrozenServerCostsARequestABoundedWaitNotAHang)
{
    RunningSite site ({}, where);
    ASSERT_GT (site.port, 0);
    const auto [id, code] = site.open();
    ASSERT_FALSE (id.empty());

    struct Thaw
    {
        ~Thaw() { freezeTestPostgres (false); }
    } thaw;

    freezeTestPostgres (true);
    auto cli = site.client();
    const auto start = std::chrono::steady_clock::now();
    const auto lookup = cli.Get (("/?code=" + code).c_str());
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    freezeTestPostgres (false);

    ASSERT_TRUE (lookup) << "no answer within the client's 30 s";
    EXPECT_EQ (lookup->status, 503) << lookup->body;
    EXPECT_NE (lookup->body.find ("Try again"), std::string::npos) << lookup->body;
    EXPECT_LT (seconds, PgSiteStore::statementTimeoutMs / 1000.0 + 5.0);

    // Awake again, the site carries on with a fresh connection.
    const auto again = cli.Get (("/?code=" + code).c_str());
    ASSERT_TRUE (again);
    EXPECT_EQ (again->status, 200) << again->body;
}

} // namespace kw::test
