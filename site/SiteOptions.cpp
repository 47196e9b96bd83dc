#include "site/SiteOptions.h"

#include <cstdlib>

namespace kw
{

namespace
{
    bool parseInt (const std::string& text, int low, int high, int& out)
    {
        if (text.empty() || text.size() > 9 || text.find_first_not_of ("0123456789") != std::string::npos)
            return false;

        const auto value = std::atoi (text.c_str());

        if (value < low || value > high)
            return false;

        out = value;
        return true;
    }

    bool parseListen (const std::string& text, std::string& host, int& port)
    {
        const auto colon = text.rfind (':');

        if (colon == std::string::npos || colon == 0)
            return false;

        auto h = text.substr (0, colon);

        if (h.size() > 2 && h.front() == '[' && h.back() == ']')
            h = h.substr (1, h.size() - 2);

        if (h.empty() || ! parseInt (text.substr (colon + 1), 0, 65535, port))
            return false;

        host = h;
        return true;
    }

    struct NumberOption
    {
        const char* name;
        int SiteOptions::*field;
        int low, high;
        const char* help;
    };

    const NumberOption numberOptions[] = {
        { "--threads", &SiteOptions::workerThreads, 1, 256, "request worker threads (default 8)" },
        { "--report-threads", &SiteOptions::reportThreads, 1, 64, "threads making reports (default 2)" },
        { "--report-timeout", &SiteOptions::reportTimeoutSeconds, 1, 3600, "seconds a finish waits for its report before it fails and the test stays open (default 20)" },
        { "--max-connections", &SiteOptions::maxConnections, 1, 100000, "open connections in all (default 512)" },
        { "--max-connections-per-address", &SiteOptions::maxConnectionsPerAddress, 1, 100000,
          "open connections from one client address or IPv6 /64 (default 32)" },
        { "--io-timeout", &SiteOptions::ioTimeoutSeconds, 1, 300, "seconds a client may stay silent or not read (default 3)" },
        { "--session-rate", &SiteOptions::sessionsPerMinute, 0, 1000000, "tests one address may open per minute, after a burst of 20 (default 6; 0: no limit)" },
        { "--batch-rate", &SiteOptions::batchesPerMinute, 0, 1000000, "batches one address may send per minute, after a burst of 120 (default 1200)" },
        { "--abandon-hours", &SiteOptions::abandonAfterHours, 1, 100000, "unfinished tests with no batch for this long are deleted (default 24)" },
        { "--drop-readings-days", &SiteOptions::dropReadingsAfterDays, 0, 100000,
          "finished tests keep their report, but their raw readings are deleted after this many days (default 0: kept)" },
        { "--max-db-mb", &SiteOptions::maxDatabaseMb, 0, 100000000, "new tests and readings are refused (507) once the data takes this many MiB (default 8192; 0: no cap)" },
        { "--lookup-rate", &SiteOptions::lookupsPerMinute, 0, 1000000, "code look-ups one address may make per minute, after a burst of 10 (default 30)" },
    };

    const NumberOption* numberOptionNamed (const std::string& name)
    {
        for (const auto& o : numberOptions)
            if (name == o.name)
                return &o;

        return nullptr;
    }
} // namespace

SiteOptions SiteOptions::parse (const std::vector<std::string>& args)
{
    SiteOptions options;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto name = args[i];
        std::string value;
        bool hasValue = false;
        const auto equals = name.find ('=');

        if (name.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            value = name.substr (equals + 1);
            name = name.substr (0, equals);
            hasValue = true;
        }

        if (name == "--help" || name == "-h")
        {
            options.showHelp = true;
            continue;
        }

        const auto* number = numberOptionNamed (name);

        if (name != "--listen" && name != "--db" && name != "--public-url" && number == nullptr)
        {
            options.error = "Unknown option " + name + ".";
            return options;
        }

        if (! hasValue)
        {
            if (i + 1 >= args.size())
            {
                options.error = name + " needs a value.";
                return options;
            }

            value = args[++i];
        }

        if (name == "--listen")
        {
            if (! parseListen (value, options.host, options.port))
            {
                options.error = "--listen takes HOST:PORT, for example 127.0.0.1:8787.";
                return options;
            }
        }
        else if (name == "--db")
        {
            if (value.empty())
            {
                options.error = "--db needs a file name or a postgresql:// address.";
                return options;
            }

            options.databasePath = value;
        }
        else if (name == "--public-url")
        {
            if (value.rfind ("http://", 0) != 0 && value.rfind ("https://", 0) != 0)
            {
                options.error = "--public-url takes an address starting with http:// or https://.";
                return options;
            }

            options.publicUrl = value;
        }
        else if (! parseInt (value, number->low, number->high, options.*(number->field)))
        {
            options.error = name + " takes a number from " + std::to_string (number->low) + " to " + std::to_string (number->high) + ".";
            return options;
        }
    }

    return options;
}

std::string SiteOptions::usage()
{
    std::string text = "Usage: knobwright-site [--listen HOST:PORT] [--db FILE|URI] [--public-url URL] [options]\n"
                       "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8787)\n"
                       "  --db FILE           SQLite database, created if missing (default knobwright-site.db)\n"
                       "  --db postgresql://USER@HOST/DB\n"
                       "                      a PostgreSQL database shared by several site processes\n"
                       "                      (password from PGPASSFILE, ~/.pgpass or PGPASSWORD)\n"
                       "  --public-url URL    the site's address as buyers reach it, written into reports\n"
                       "                      (default http://HOST:PORT)\n";

    for (const auto& o : numberOptions)
        text += "  " + std::string (o.name) + " N\n      " + o.help + "\n";

    return text;
}

} // namespace kw
