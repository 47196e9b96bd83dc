// The site's command line.

#include "site/SiteOptions.h"

#include <gtest/gtest.h>

namespace kw::test
{

TEST (SiteOptions, CommandLines)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string host;
        int port;
        std::string db;
        std::string publicUrl;
        int threads;
        bool error;
    };

    const std::vector<Case> cases{
        { {}, "127.0.0.1", 8787, "knobwright-site.db", "", 8, false },
        { { "--listen", "0.0.0.0:9000", "--db", "/tmp/x.db" }, "0.0.0.0", 9000, "/tmp/x.db", "", 8, false },
        { { "--listen=[::1]:8080", "--db=a b.db", "--threads=3" }, "::1", 8080, "a b.db", "", 3, false },
        { { "--public-url", "https://reports.example.org" }, "127.0.0.1", 8787, "knobwright-site.db", "https://reports.example.org", 8, false },
        { { "--listen", "127.0.0.1" }, "", 0, "", "", 0, true },
        { { "--listen", ":8080" }, "", 0, "", "", 0, true },
        { { "--listen", "127.0.0.1:70000" }, "", 0, "", "", 0, true },
        { { "--listen", "127.0.0.1:-1" }, "", 0, "", "", 0, true },
        { { "--db" }, "", 0, "", "", 0, true },
        { { "--db=" }, "", 0, "", "", 0, true },
        { { "--public-url", "javascript:alert(1)" }, "", 0, "", "", 0, true },
        { { "--threads", "0" }, "", 0, "", "", 0, true },
        { { "--port", "1" }, "", 0, "", "", 0, true },
    };

    for (const auto& c : cases)
    {
        const auto o = SiteOptions::parse (c.args);
        const auto line = ::testing::PrintToString (c.args);
        EXPECT_EQ (! o.error.empty(), c.error) << line << " " << o.error;

        if (! c.error)
        {
            EXPECT_EQ (o.host, c.host) << line;
            EXPECT_EQ (o.port, c.port) << line;
            EXPECT_EQ (o.databasePath, c.db) << line;
            EXPECT_EQ (o.publicUrl, c.publicUrl) << line;
            EXPECT_EQ (o.workerThreads, c.threads) << line;
        }
    }
}

TEST (SiteOptions, LimitsOfClientsTakeNumbersInRange)
{
    struct Case
    {
        std::vector<std::string> args;
        int SiteOptions::*field;
        int expected; // -1: refused
    };

    const std::vector<Case> cases{
        { {}, &SiteOptions::maxConnections, 512 },
        { {}, &SiteOptions::maxConnectionsPerAddress, 32 },
        { {}, &SiteOptions::sessionsPerMinute, 6 },
        { {}, &SiteOptions::batchesPerMinute, 1200 },
        { {}, &SiteOptions::lookupsPerMinute, 30 },
        { {}, &SiteOptions::ioTimeoutSeconds, 3 },
        { { "--max-connections", "2000" }, &SiteOptions::maxConnections, 2000 },
        { { "--max-connections-per-address=8" }, &SiteOptions::maxConnectionsPerAddress, 8 },
        { { "--session-rate", "0" }, &SiteOptions::sessionsPerMinute, 0 },
        { { "--batch-rate=1000000" }, &SiteOptions::batchesPerMinute, 1000000 },
        { { "--lookup-rate", "12" }, &SiteOptions::lookupsPerMinute, 12 },
        { { "--io-timeout", "10" }, &SiteOptions::ioTimeoutSeconds, 10 },
        { { "--max-connections", "0" }, &SiteOptions::maxConnections, -1 },
        { { "--io-timeout", "0" }, &SiteOptions::ioTimeoutSeconds, -1 },
        { { "--batch-rate", "1000001" }, &SiteOptions::batchesPerMinute, -1 },
        { { "--lookup-rate", "-1" }, &SiteOptions::lookupsPerMinute, -1 },
        { { "--session-rate" }, &SiteOptions::sessionsPerMinute, -1 },
    };

    for (const auto& c : cases)
    {
        const auto o = SiteOptions::parse (c.args);
        const auto line = ::testing::PrintToString (c.args);

        if (c.expected < 0)
        {
            EXPECT_FALSE (o.error.empty()) << line;
        }
        else
        {
            EXPECT_TRUE (o.error.empty()) << line << " " << o.error;
            EXPECT_EQ (o.*(c.field), c.expected) << line;
        }
    }

    EXPECT_NE (SiteOptions::usage().find ("--max-connections-per-address"), std::string::npos);
}

} // namespace kw::test
