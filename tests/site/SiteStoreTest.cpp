// The site's database on its own: batches come back in seq order whatever order they arrived
// in, a finish interrupted by a stop reopens the session, and a finished session takes nothing.

#include "SiteTestSupport.h"

#include "site/SiteStore.h"

namespace kw::test
{

namespace
{
    std::string packed (std::initializer_list<StoredEvent> events)
    {
        return EventBlob::packEvents (std::vector<StoredEvent> (events));
    }
} // namespace

TEST (SiteStore, BatchesReplayInSeqOrderAndDuplicatesAreIgnored)
{
    TempDir dir;
    SiteStore store (dir.file ("s.db"));
    ASSERT_TRUE (store.isOpen()) << store.openError();
    const auto opened = store.openSession (1000);
    ASSERT_TRUE (opened);
    const auto names = EventBlob::packNames ({ "Mixer" });
    const auto max = std::int64_t (1000);

    EXPECT_EQ (store.addBatch (opened->id, 2, names, packed ({ { 0, 0xB0, 7, 3, 30.0 } }), 1, 1, max), SiteStore::BatchResult::stored);
    EXPECT_EQ (store.addBatch (opened->id, 0, names, packed ({ { 0, 0xB0, 7, 1, 10.0 } }), 1, 1, max), SiteStore::BatchResult::stored);
    EXPECT_EQ (store.addBatch (opened->id, 1, names, packed ({ { 0, 0xB0, 7, 2, 20.0 } }), 1, 1, max), SiteStore::BatchResult::stored);
    EXPECT_EQ (store.addBatch (opened->id, 1, names, packed ({ { 0, 0xB0, 7, 99, 20.0 } }), 1, 1, max), SiteStore::BatchResult::duplicate);
    EXPECT_EQ (store.addBatch (std::string (32, 'a'), 0, names, packed ({}), 0, 1, max), SiteStore::BatchResult::unknownSession);

    const auto session = store.findSession (opened->id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->eventCount, 3);
    EXPECT_EQ (session->batchCount, 3);
    EXPECT_EQ (session->createdMs, 1000);

    std::vector<SiteStore::Batch> batches;
    ASSERT_TRUE (store.loadBatches (session->num, batches));
    ASSERT_EQ (batches.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (batches[i].seq, static_cast<std::int64_t> (i));
        ASSERT_EQ (batches[i].events.size(), 1u);
        EXPECT_EQ (batches[i].events[0].data2, i + 1);
        EXPECT_EQ (batches[i].devices, std::vector<std::string>{ "Mixer" });
    }
}

TEST (SiteStore, FinishingStatesSurviveAReopenOfTheFile)
{
    TempDir dir;
    std::string id;
    std::int64_t num = 0;

    {
        SiteStore store (dir.file ("s.db"));
        const auto opened = store.openSession (5);
        ASSERT_TRUE (opened);
        id = opened->id;
        num = store.findSession (id)->num;
        ASSERT_TRUE (store.beginFinish (num));
        EXPECT_FALSE (store.beginFinish (num)); // only one maker at a time
        EXPECT_EQ (store.addBatch (id, 0, EventBlob::packNames ({}), packed ({}), 0, 6, 100), SiteStore::BatchResult::notOpen);
        // The process stops here, in the middle of making the report.
    }

    {
        SiteStore store (dir.file ("s.db"));
        EXPECT_EQ (store.reopenInterruptedFinishes(), 1);
        EXPECT_EQ (store.findSession (id)->state, SiteStore::State::open);
        ASSERT_TRUE (store.beginFinish (num));
        ASSERT_TRUE (store.saveReport (num, std::string (32, 'b'), "{}", "<p>report</p>", 9));
        EXPECT_FALSE (store.saveReport (num, std::string (32, 'c'), "{}", "<p>again</p>", 9));
    }

    SiteStore store (dir.file ("s.db"));
    EXPECT_EQ (store.reopenInterruptedFinishes(), 0);
    const auto session = store.findSession (id);
    ASSERT_TRUE (session);
    EXPECT_EQ (session->state, SiteStore::State::finished);
    EXPECT_EQ (session->reportId, std::string (32, 'b'));
    EXPECT_EQ (store.reportHtml (std::string (32, 'b')).value_or (""), "<p>report</p>");
    EXPECT_FALSE (store.reportHtml (std::string (32, 'c')));
    EXPECT_EQ (store.findByCode (session->code)->num, num);
    EXPECT_FALSE (store.beginFinish (num));
}

TEST (SiteStore, AnUnusableFileIsReportedNotCrashedOn)
{
    TempDir dir;
    SiteStore store (dir.file ("missing-folder/s.db"));
    EXPECT_FALSE (store.isOpen());
    EXPECT_FALSE (store.openError().empty());
    EXPECT_FALSE (store.openSession (1));
    EXPECT_EQ (store.addBatch (std::string (32, 'a'), 0, "", "", 0, 1, 1), SiteStore::BatchResult::failed);

    // And the server built on it says so instead of serving.
    SiteSettings settings;
    settings.databasePath = dir.file ("missing-folder/s.db");
    SiteServer server (settings);
    EXPECT_FALSE (server.isReady());
    EXPECT_EQ (server.start ("127.0.0.1", 0), -1);
}

} // namespace kw::test
