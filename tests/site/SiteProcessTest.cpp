// The knobwright-site program itself: killed outright between batches and started again on the
// same database, a test carries on with nothing lost or doubled; SIGTERM stops it cleanly.

#include "SiteTestSupport.h"
#include "TiedChild.h"

#include "site/SqliteSiteStore.h"

#include <csignal>
#include <fstream>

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

TEST (SiteProcess, KilledBetweenBatchesTheTestCarriesOnWithNothingLostOrDoubled)
{
    TempDir dir;
    const auto db = dir.file ("site.db");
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

    SqliteSiteStore store (db);
    const auto session = store.findSession (id);
    ASSERT_TRUE (session);
    std::vector<SiteStore::Batch> batches;
    ASSERT_TRUE (store.loadBatches (session->num, batches));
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

} // namespace kw::test
