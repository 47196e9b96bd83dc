#pragma once

// The command line of knobwright-site: where to listen, which database, the public address
// written into reports, and the number of worker threads. Pure parsing; any thread.

#include "site/HttpFront.h"
#include "site/ReportPool.h"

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
    int workerThreads = FrontLimits::defaultWorkers;
    int reportThreads = ReportPool::defaultThreads;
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
    bool showHelp = false; // "--help" or "-h"
    bool showVersion = false; // "--version"
    std::string error; // non-empty when the command line is wrong

    /** One option: the parser, usage() and the manual page all read this table. An option with a
        value takes it as "--name=value" or as the next argument. */
    struct Option
    {
        const char* name; // "--listen"
        const char* shortName; // "-h", or nullptr
        const char* valueName; // "HOST:PORT"; nullptr for an option that takes no value
        const char* help; // one line
        /** Reads the value; returns an error sentence, empty when it was taken. Null for a number
            option, which field, low and high describe. */
        std::string (*apply) (SiteOptions&, const std::string& value);
        int SiteOptions::*field = nullptr;
        int low = 0, high = 0;
    };

    /** Every option, in the order usage() lists them. */
    static const std::vector<Option>& table();

    /** The exit statuses of knobwright-site. */
    enum : int
    {
        exitStopped = 0,
        exitCannotServe = 1,
        exitBadCommandLine = 2
    };
    struct ExitStatus
    {
        int status;
        const char* meaning;
    };
    static const std::vector<ExitStatus>& exitStatuses();

    static SiteOptions parse (const std::vector<std::string>& args);

    static std::string usage();
};

} // namespace kw
