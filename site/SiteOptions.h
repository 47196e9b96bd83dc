#pragma once

// The command line of knobwright-site: where to listen, which database, the public address
// written into reports, and the number of worker threads. Pure parsing; any thread.

#include <string>
#include <vector>

namespace kw
{

struct SiteOptions
{
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string databasePath = "knobwright-site.db";
    std::string publicUrl; // empty: worked out from the listening address
    int workerThreads = 8;
    int reportThreads = 2;
    int reportTimeoutSeconds = 20;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    int ioTimeoutSeconds = 3;
    int sessionsPerMinute = 6; // 0: no limit
    int batchesPerMinute = 1200;
    int lookupsPerMinute = 30;
    int abandonAfterHours = 24;
    int dropReadingsAfterDays = 0; // 0: kept
    int maxDatabaseMb = 8192; // 0: no cap
    bool showHelp = false;
    std::string error; // non-empty when the command line is wrong

    /** Reads "--listen HOST:PORT", "--db PATH", "--public-url URL", "--help" and the numeric
        options listed by usage(); each option also takes the "--name=value" form. */
    static SiteOptions parse (const std::vector<std::string>& args);

    static std::string usage();
};

} // namespace kw
