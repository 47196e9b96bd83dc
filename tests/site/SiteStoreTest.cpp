// The site's database on its own, for every kind of store: batches come back in seq order
// whatever order they arrived in, one at a time and stoppable; a finish interrupted by a stop
// reopens the session; a finished session takes nothing; abandoned sessions expire and old
// readings go without touching a report; an SQLite file of the first version is upgraded.

#include "StoreTestSupport.h"

#include "site/SiteIds.h"
#include "site/SqliteSiteStore.h"

#include <algorithm>

#include <sqlite3.h>

namespace kw::test
{

namespace
{
    std::string packed (std::initializer_list<StoredEvent> events)
    {
        return EventBlob::packEvents (std::vector<StoredEvent> (events));
    }

    std::string oneEvent (int value, double time)
    {
        return packed ({ { 0, 0xB0, 7, static_cast<std::uint8_t> (value), time } });
    }

    const auto mixer = EventBlob::packNames ({ "Mixer" });
    constexpr std::int64_t plenty = 1'000'000;

    /** The seqs forEachBatch hands over, stopping after `limit` of them. */
    std::vector<std::int64_t> seqsOf (SiteStore& store, std::int64_t num, std::size_t limit, bool& ok)
    {
        std::vector<std::int64_t> seen;
        ok = store.forEachBatch (num, [&] (const SiteStore::Batch& b)
                                 {
                                     seen.push_back (b.seq);
                                     return seen.size() < limit; });
        return seen;
    }

    /** Opens a session at openedMs, stores one batch per time in batchTimes, and finishes it at
        finishedMs unless that is negative. Returns the session id. */
    std::string makeSession (SiteStore& store, std::int64_t openedMs, std::vector<std::int64_t> batchTimes,
                             std::int64_t finishedMs = -1)
    {
        const auto opened = store.openSession (openedMs);
        EXPECT_TRUE (opened);

        if (! opened)
            return {};

        for (std::size_t i = 0; i < batchTimes.size(); ++i)
            EXPECT_EQ (store.addBatch (opened->id, static_cast<std::int64_t> (i), mixer, oneEvent (static_cast<int> (i), 10.0 * static_cast<double> (i)), 1, batchTimes[i], plenty),
                       SiteStore::BatchResult::stored);

        if (finishedMs >= 0)
        {
            const auto num = store.findSession (opened->id)->num;
            EXPECT_TRUE (store.beginFinish (num));
            EXPECT_TRUE (store.saveReport (num, SiteIds::newId(), "{}", "<p>" + opened->code + "</p>", finishedMs));
        }

        return opened->id;
    }

    std::size_t batchesOf (SiteStore& store, const std::string& id)
    {
        std::vector<SiteStore::Batch> batches;
        const auto session = store.findSession (id);
        EXPECT_TRUE (session && store.loadBatches (session->num, batches));
        return batches.size();
    }
} // namespace

TEST_P (StoreTest, BatchesReplayInSeqOrderAndDuplicatesAreIgnored)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());
    const auto opened = store->openSession (1000);
    ASSERT_TRUE (opened);

    EXPECT_EQ (store->addBatch (opened->id, 2, mixer, oneEvent (3, 30.0), 1, 1, plenty), SiteStore::BatchResult::stored);
    EXPECT_EQ (store->addBatch (opened->id, 0, mixer, oneEvent (1, 10.0), 1, 1, plenty), SiteStore::BatchResult::stored);
    EXPECT_EQ (store->addBatch (opened->id, 1, mixer, oneEvent (2, 20.0), 1, 1, plenty), SiteStore::BatchResult::stored);
    EXPECT_EQ (store->addBatch (opened->id, 1, mixer, oneEvent (99, 20.0), 1, 1, plenty), SiteStore::BatchResult::duplicate);
    EXPECT_EQ (store->addBatch (std::string (32, 'a'), 0, mixer, packed ({}), 0, 1, plenty), SiteStore::BatchResult::unknownSession);
    EXPECT_EQ (store->addBatch (opened->id, 3, mixer, oneEvent (4, 40.0), 1, 1, 3), SiteStore::BatchResult::tooManyEvents);

    const auto session = store->findSession (opened->id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->eventCount, 3);
    EXPECT_EQ (session->batchCount, 3);
    EXPECT_EQ (session->createdMs, 1000);

    std::vector<SiteStore::Batch> batches;
    ASSERT_TRUE (store->loadBatches (session->num, batches));
    ASSERT_EQ (batches.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (batches[i].seq, static_cast<std::int64_t> (i));
        ASSERT_EQ (batches[i].events.size(), 1u);
        EXPECT_EQ (batches[i].events[0].data2, i + 1);
        EXPECT_EQ (batches[i].devices, std::vector<std::string>{ "Mixer" });
    }
}

TEST_P (StoreTest, ForEachBatchWalksInSeqOrderAndStopsWhenAsked)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());
    const auto opened = store->openSession (1);
    ASSERT_TRUE (opened);

    for (const std::int64_t seq : { 4, 0, 3, 1, 2 })
        ASSERT_EQ (store->addBatch (opened->id, seq, mixer, oneEvent (static_cast<int> (seq), 1.0), 1, 1, plenty), SiteStore::BatchResult::stored);

    const auto num = store->findSession (opened->id)->num;

    struct Case
    {
        std::size_t limit;
        std::vector<std::int64_t> expected;
    };

    for (const auto& c : std::vector<Case>{ { 100, { 0, 1, 2, 3, 4 } }, { 2, { 0, 1 } }, { 1, { 0 } } })
    {
        bool ok = false;
        EXPECT_EQ (seqsOf (*store, num, c.limit, ok), c.expected) << c.limit;
        EXPECT_TRUE (ok) << c.limit;
    }

    // The batch handed over carries its own events and names, not the previous one's.
    std::vector<int> values;
    EXPECT_TRUE (store->forEachBatch (num, [&] (const SiteStore::Batch& b)
                                      {
                                          EXPECT_EQ (b.events.size(), 1u);
                                          EXPECT_EQ (b.devices.size(), 1u);
                                          values.push_back (b.events.empty() ? -1 : b.events[0].data2);
                                          return true; }));
    EXPECT_EQ (values, (std::vector<int>{ 0, 1, 2, 3, 4 }));

    // A session without batches, and one that does not exist, are walked without a visit.
    const auto empty = store->openSession (1);
    bool ok = false;
    EXPECT_TRUE (seqsOf (*store, store->findSession (empty->id)->num, 100, ok).empty());
    EXPECT_TRUE (ok);
    EXPECT_TRUE (seqsOf (*store, num + 1000, 100, ok).empty());
    EXPECT_TRUE (ok);
}

TEST_P (StoreTest, FinishingStatesSurviveAReopenOfTheStore)
{
    std::string id;
    std::int64_t num = 0;

    {
        auto store = openStore (where);
        ASSERT_TRUE (store && store->isOpen());
        const auto opened = store->openSession (5);
        ASSERT_TRUE (opened);
        id = opened->id;
        num = store->findSession (id)->num;
        ASSERT_TRUE (store->beginFinish (num));
        EXPECT_FALSE (store->beginFinish (num)); // only one maker at a time
        EXPECT_EQ (store->findSession (id)->state, SiteStore::State::finishing);
        EXPECT_EQ (store->addBatch (id, 0, EventBlob::packNames ({}), packed ({}), 0, 6, 100), SiteStore::BatchResult::notOpen);
        // The process stops here, in the middle of making the report.
    }

    {
        auto store = openStore (where);
        ASSERT_TRUE (store && store->isOpen());
        EXPECT_EQ (store->reopenInterruptedFinishes(), 1);
        EXPECT_EQ (store->findSession (id)->state, SiteStore::State::open);
        ASSERT_TRUE (store->beginFinish (num));
        ASSERT_TRUE (store->saveReport (num, std::string (32, 'b'), "{}", "<p>report</p>", 9));
        EXPECT_FALSE (store->saveReport (num, std::string (32, 'c'), "{}", "<p>again</p>", 9));
    }

    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());
    EXPECT_EQ (store->reopenInterruptedFinishes(), 0);
    const auto session = store->findSession (id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->state, SiteStore::State::finished);
    EXPECT_EQ (session->reportId, std::string (32, 'b'));
    EXPECT_EQ (session->finishedMs, 9);
    EXPECT_EQ (store->reportHtml (std::string (32, 'b')).value_or (""), "<p>report</p>");
    EXPECT_EQ (store->reportRecordJson (std::string (32, 'b')).value_or (""), "{}");
    EXPECT_FALSE (store->reportHtml (std::string (32, 'c')));
    EXPECT_EQ (store->findByCode (session->code)->num, num);
    EXPECT_FALSE (store->beginFinish (num));
}

TEST_P (StoreTest, AbandonedSessionsExpireWithTheirReadingsAndFinishedOnesStay)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());

    const auto quietSinceOpening = makeSession (*store, 1000, {});
    const auto lastBatchAt5000 = makeSession (*store, 1000, { 2000, 5000 });
    const auto finishedLongAgo = makeSession (*store, 1000, { 1500 }, 1600);
    const auto openedAt7000 = makeSession (*store, 7000, {});

    struct Case
    {
        std::int64_t idleSince;
        int expired;
        std::vector<std::string> gone;
    };

    const std::vector<Case> cases{
        { 1000, 0, {} }, // "before", not "at"
        { 1001, 1, { quietSinceOpening } },
        { 5000, 0, { quietSinceOpening } },
        { 5001, 1, { quietSinceOpening, lastBatchAt5000 } },
        { 100000, 1, { quietSinceOpening, lastBatchAt5000, openedAt7000 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (store->expireAbandoned (c.idleSince), c.expired) << c.idleSince;

        for (const auto& id : { quietSinceOpening, lastBatchAt5000, openedAt7000 })
        {
            const bool gone = std::find (c.gone.begin(), c.gone.end(), id) != c.gone.end();
            EXPECT_EQ (! store->findSession (id).has_value(), gone) << c.idleSince;
        }

        const auto finished = store->findSession (finishedLongAgo);
        ASSERT_TRUE (finished) << c.idleSince;
        EXPECT_EQ (finished->state, SiteStore::State::finished);
        EXPECT_TRUE (store->reportHtml (finished->reportId)) << c.idleSince;
        EXPECT_EQ (batchesOf (*store, finishedLongAgo), 1u);
    }

    // The expired sessions' readings went with them: a new session's batches are all that is
    // left besides the finished one's, and the expired ids are unknown to a batch.
    EXPECT_EQ (store->addBatch (lastBatchAt5000, 2, mixer, oneEvent (1, 1.0), 1, 1, plenty), SiteStore::BatchResult::unknownSession);
}

TEST_P (StoreTest, ReadingsOfOldFinishedSessionsAreDroppedAndTheirReportsKept)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());

    const auto finishedAt100 = makeSession (*store, 10, { 20, 30 }, 100);
    const auto finishedAt200 = makeSession (*store, 10, { 20 }, 200);
    const auto stillOpen = makeSession (*store, 10, { 20, 30, 40 });

    struct Case
    {
        std::int64_t finishedBefore;
        int dropped;
        std::size_t batchesLeftAt100, batchesLeftAt200;
    };

    for (const auto& c : std::vector<Case>{ { 100, 0, 2, 1 }, { 101, 1, 0, 1 }, { 101, 0, 0, 1 }, { 1000, 1, 0, 0 } })
    {
        EXPECT_EQ (store->dropReadingsOfFinished (c.finishedBefore), c.dropped) << c.finishedBefore;
        EXPECT_EQ (batchesOf (*store, finishedAt100), c.batchesLeftAt100) << c.finishedBefore;
        EXPECT_EQ (batchesOf (*store, finishedAt200), c.batchesLeftAt200) << c.finishedBefore;
        EXPECT_EQ (batchesOf (*store, stillOpen), 3u) << c.finishedBefore;
    }

    for (const auto& id : { finishedAt100, finishedAt200 })
    {
        const auto session = store->findSession (id);
        ASSERT_TRUE (session);
        EXPECT_EQ (session->state, SiteStore::State::finished);
        EXPECT_EQ (store->reportHtml (session->reportId).value_or (""), "<p>" + session->code + "</p>");
    }
}

TEST_P (StoreTest, StoredBytesGrowWithTheReadings)
{
    auto store = openStore (where);
    ASSERT_TRUE (store && store->isOpen());
    const auto before = store->storedBytes();
    EXPECT_GT (before, 0);

    const auto opened = store->openSession (1);
    std::vector<StoredEvent> many (20000, StoredEvent{ 0, 0xB0, 7, 1, 1.0 });

    for (int i = 0; i < 10; ++i)
    {
        many[0].time = i; // distinct content, so nothing compresses the batches together
        ASSERT_EQ (store->addBatch (opened->id, i, mixer, EventBlob::packEvents (many), 20000, 1, plenty), SiteStore::BatchResult::stored);
    }

    // Ten batches of 240 kB each are at least most of 2.4 MB, whatever the engine adds.
    EXPECT_GT (store->storedBytes() - before, 2'000'000);
}

INSTANTIATE_TEST_SUITE_P (Stores, StoreTest, ::testing::Values (StoreKind::sqlite, StoreKind::postgresql), storeKindName);

TEST (SqliteSiteStore, AnUnusableFileIsReportedNotCrashedOn)
{
    TempDir dir;
    SqliteSiteStore store (dir.file ("missing-folder/s.db"));
    EXPECT_FALSE (store.isOpen());
    EXPECT_FALSE (store.openError().empty());
    EXPECT_FALSE (store.openSession (1));
    EXPECT_EQ (store.addBatch (std::string (32, 'a'), 0, "", "", 0, 1, 1), SiteStore::BatchResult::failed);
    EXPECT_FALSE (store.forEachBatch (1, [] (const SiteStore::Batch&)
                                      { return true; }));
    EXPECT_EQ (store.storedBytes(), -1);

    // And the server built on it says so instead of serving.
    SiteSettings settings;
    settings.databasePath = dir.file ("missing-folder/s.db");
    SiteServer server (settings);
    EXPECT_FALSE (server.isReady());
    EXPECT_FALSE (server.openError().empty());
    EXPECT_EQ (server.start ("127.0.0.1", 0), -1);
}

namespace
{
    bool runSql (const std::string& path, const char* sql)
    {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open (path.c_str(), &db) == SQLITE_OK && sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close (db);
        return ok;
    }
} // namespace

TEST (SqliteSiteStore, AFileOfTheFirstVersionIsUpgradedInPlace)
{
    TempDir dir;
    const auto path = dir.file ("old.db");

    // The tables as the first version of the site wrote them, with one open session whose last
    // batch came at 5000 and one finished session.
    ASSERT_TRUE (runSql (path, R"sql(
CREATE TABLE sessions (num INTEGER PRIMARY KEY, id_hash TEXT NOT NULL UNIQUE, code TEXT NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL, state INTEGER NOT NULL DEFAULT 0, event_count INTEGER NOT NULL DEFAULT 0,
    batch_count INTEGER NOT NULL DEFAULT 0, report_id TEXT UNIQUE, finished_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE batches (session INTEGER NOT NULL REFERENCES sessions(num), seq INTEGER NOT NULL,
    received_ms INTEGER NOT NULL, event_count INTEGER NOT NULL, devices BLOB NOT NULL, events BLOB NOT NULL,
    PRIMARY KEY (session, seq));
CREATE TABLE reports (id TEXT PRIMARY KEY, session INTEGER NOT NULL UNIQUE REFERENCES sessions(num),
    created_ms INTEGER NOT NULL, record_json TEXT NOT NULL, html TEXT NOT NULL);
INSERT INTO sessions (num, id_hash, code, created_ms, event_count, batch_count) VALUES (1, 'h1', 'AAA-222', 1000, 0, 2);
INSERT INTO batches VALUES (1, 0, 2000, 0, x'', x''), (1, 1, 5000, 0, x'', x'');
INSERT INTO sessions (num, id_hash, code, created_ms, state, report_id, finished_ms) VALUES (2, 'h2', 'BBB-333', 1000, 2, 'r2', 1500);
INSERT INTO reports VALUES ('r2', 2, 1500, '{}', '<p>kept</p>');
)sql"));

    {
        SqliteSiteStore store (path);
        ASSERT_TRUE (store.isOpen()) << store.openError();
        EXPECT_EQ (store.findByCode ("AAA-222")->batchCount, 2);
        EXPECT_EQ (store.reportHtml ("r2").value_or (""), "<p>kept</p>");

        // The last batch's time was carried over: at 5000 the session is not idle yet.
        EXPECT_EQ (store.expireAbandoned (5000), 0);
        EXPECT_EQ (store.expireAbandoned (5001), 1);
        EXPECT_FALSE (store.findByCode ("AAA-222"));
        EXPECT_TRUE (store.findByCode ("BBB-333"));
    }

    // Opened again, the file is already current and keeps its data.
    SqliteSiteStore again (path);
    ASSERT_TRUE (again.isOpen()) << again.openError();
    EXPECT_TRUE (again.findByCode ("BBB-333"));
}

TEST (SqliteSiteStore, AFileFromANewerSiteIsRefusedAndLeftAlone)
{
    TempDir dir;
    const auto path = dir.file ("new.db");
    ASSERT_TRUE (runSql (path, "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (99);"));

    SqliteSiteStore store (path);
    EXPECT_FALSE (store.isOpen());
    EXPECT_NE (store.openError().find ("newer"), std::string::npos) << store.openError();
    EXPECT_TRUE (runSql (path, "SELECT 1 FROM schema_version WHERE version = 99"));
}

TEST (SiteStoreChoice, TheDbValueNamesTheKindOfStoreAndPasswordsAreNeverShown)
{
    struct Case
    {
        std::string where;
        bool postgres;
        std::string shown;
    };

    const std::vector<Case> cases{
        { "knobwright-site.db", false, "knobwright-site.db" },
        { "/var/lib/kw/site.db", false, "/var/lib/kw/site.db" },
        { "postgresql://kw@db.internal/site", true, "postgresql://kw@db.internal/site" },
        { "postgresql://kw:s3cret@db.internal:5433/site", true, "postgresql://kw:***@db.internal:5433/site" },
        { "postgres://kw:p@ss@word@db/site?sslmode=require", true, "postgres://kw:***@db/site?sslmode=require" },
        { "postgresql:///site?host=/run/pg&password=s3cret&user=kw", true, "postgresql:///site?host=/run/pg&password=***&user=kw" },
        { "postgresql://db/site?password=s3cret", true, "postgresql://db/site?password=***" },
        { "postgresql-notes.db", false, "postgresql-notes.db" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SiteStore::isPostgresUri (c.where), c.postgres) << c.where;
        EXPECT_EQ (SiteStore::describe (c.where), c.shown) << c.where;
        EXPECT_EQ (SiteStore::describe (c.where).find ("s3cret"), std::string::npos) << c.where;
    }

    std::string error;
    EXPECT_EQ (SiteStore::open ("", error), nullptr);
    EXPECT_FALSE (error.empty());
}

} // namespace kw::test
