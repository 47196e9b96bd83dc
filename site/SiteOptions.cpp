/*
 * Parses knobwright-site's command line against one static table of options, and prints the usage
 * from the same table. Each Option either has an apply function that checks and stores its value,
 * or names an int member through a pointer-to-member with an allowed range, which parse() fills
 * through parseInt. parse() stops at the first problem and reports it in error, leaving earlier
 * fields as parsed. usage() lists the table in order, followed by the exit statuses.
 */
#include "site/SiteOptions.h"

#include <cstdlib>

namespace kw
{

namespace
{
    // Accepts only plain decimal digits, with no sign or spaces. Nine digits at most keep the
    // value within int before std::atoi reads it, so 999999999 is the largest text that reaches
    // the range test.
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

    // The last colon splits host from port, so a bracketed IPv6 address works: "[::1]:8787" gives
    // host ::1 and port 8787. A leading colon, as in ":8787", or a port outside 0 to 65535 is
    // refused, and host and port are left unchanged.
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

} // namespace

const std::vector<SiteOptions::Option>& SiteOptions::table()
{
    // Built once on first call and kept for the program's life. An entry whose apply is null is a
    // number option, and the parser uses its field, low and high.
    static const std::vector<Option> options{
        { "--listen", nullptr, "HOST:PORT", "address to listen on (default 127.0.0.1:8787; port 0 picks a free one)",
          [] (SiteOptions& o, const std::string& v) -> std::string
          { return parseListen (v, o.host, o.port) ? "" : "--listen takes HOST:PORT, for example 127.0.0.1:8787."; } },
        { "--db", nullptr, "FILE|URI",
          "SQLite database file, created if missing (default knobwright-site.db), or postgresql://USER@HOST/DB shared by several "
          "site processes (password from PGPASSFILE, ~/.pgpass or PGPASSWORD)",
          [] (SiteOptions& o, const std::string& v) -> std::string
          {
              // An empty value, as from "--db=", is refused; anything else is stored as given,
              // file name or address alike.
              if (v.empty())
                  return "--db needs a file name or a postgresql:// address.";
              o.databasePath = v;
              return {};
          } },
        { "--public-url", nullptr, "URL", "the site's address as buyers reach it, written into reports (default http://HOST:PORT)",
          [] (SiteOptions& o, const std::string& v) -> std::string
          {
              if (v.rfind ("http://", 0) != 0 && v.rfind ("https://", 0) != 0)
                  return "--public-url takes an address starting with http:// or https://.";
              o.publicUrl = v;
              return {};
          } },
        { "--threads", nullptr, "N", "request worker threads (default 8)", nullptr, &SiteOptions::workerThreads, 1, 256 },
        { "--report-threads", nullptr, "N", "threads making reports (default 2)", nullptr, &SiteOptions::reportThreads, 1, 64 },
        { "--report-timeout", nullptr, "S", "seconds a finish waits for its report before it fails and the test stays open (default 20)",
          nullptr, &SiteOptions::reportTimeoutSeconds, 1, 3600 },
        { "--max-connections", nullptr, "N", "open connections in all (default 512)", nullptr, &SiteOptions::maxConnections, 1, 100000 },
        { "--max-connections-per-address", nullptr, "N", "open connections from one client address or IPv6 /64 (default 32)",
          nullptr, &SiteOptions::maxConnectionsPerAddress, 1, 100000 },
        { "--io-timeout", nullptr, "S", "seconds a client may stay silent or not read (default 3)", nullptr, &SiteOptions::ioTimeoutSeconds, 1, 300 },
        { "--session-rate", nullptr, "N", "tests one address may open per minute, after a burst of 20 (default 6; 0: no limit)",
          nullptr, &SiteOptions::sessionsPerMinute, 0, 1000000 },
        { "--batch-rate", nullptr, "N", "batches one address may send per minute, after a burst of 120 (default 1200)",
          nullptr, &SiteOptions::batchesPerMinute, 0, 1000000 },
        { "--lookup-rate", nullptr, "N", "code look-ups one address may make per minute, after a burst of 10 (default 30)",
          nullptr, &SiteOptions::lookupsPerMinute, 0, 1000000 },
        { "--abandon-hours", nullptr, "N", "unfinished tests with no batch for this long are deleted (default 24)",
          nullptr, &SiteOptions::abandonAfterHours, 1, 100000 },
        { "--drop-readings-days", nullptr, "N", "finished tests keep their report, but their raw readings are deleted after this many days (default 0: kept)",
          nullptr, &SiteOptions::dropReadingsAfterDays, 0, 100000 },
        { "--max-db-mb", nullptr, "N", "new tests and readings are refused (507) once the data takes this many MiB (default 8192; 0: no cap)",
          nullptr, &SiteOptions::maxDatabaseMb, 0, 100000000 },
        { "--help", "-h", nullptr, "print this help and exit",
          [] (SiteOptions& o, const std::string&) -> std::string
          {
              // --help and --version only set a flag, and parsing goes on, so later options are
              // still read and checked.
              o.showHelp = true;
              return {};
          } },
        { "--version", nullptr, nullptr, "print the version and exit",
          [] (SiteOptions& o, const std::string&) -> std::string
          {
              o.showVersion = true;
              return {};
          } },
    };
    return options;
}

const std::vector<SiteOptions::ExitStatus>& SiteOptions::exitStatuses()
{
    static const std::vector<ExitStatus> statuses{
        { exitStopped, "stopped on SIGINT or SIGTERM after the requests in flight finished, or --help or --version answered" },
        { exitCannotServe, "the database could not be opened or the address could not be listened on" },
        { exitBadCommandLine, "the command line could not be used (the reason and the usage are on standard error)" },
    };
    return statuses;
}

SiteOptions SiteOptions::parse (const std::vector<std::string>& args)
{
    SiteOptions options;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto name = args[i];
        std::string value;
        bool hasValue = false;
        const auto equals = name.find ('=');

        if (name.rfind ("-", 0) == 0 && equals != std::string::npos)
        {
            value = name.substr (equals + 1);
            name = name.substr (0, equals);
            hasValue = true;
        }

        const Option* option = nullptr;

        // Every entry is compared, by its long name or by its short name when it has one.
        for (const auto& candidate : table())
            if (name == candidate.name || (candidate.shortName != nullptr && name == candidate.shortName))
                option = &candidate;

        // A value given to an option that takes none, as in "--help=1", is reported as an unknown
        // option.
        if (option == nullptr || (option->valueName == nullptr && hasValue))
        {
            options.error = "Unknown option " + args[i] + ".";
            return options;
        }

        // A following argument that starts with "--" is not taken as the value, so "--threads --db
        // x" reports that --threads needs a value. An argument starting with a single '-' is
        // taken.
        if (option->valueName != nullptr && ! hasValue)
        {
            // The next argument is the value unless it is an option itself.
            if (i + 1 >= args.size() || args[i + 1].rfind ("--", 0) == 0)
            {
                options.error = name + " needs a value: " + name + " " + option->valueName + ".";
                return options;
            }

            value = args[++i];
        }

        // Text options are checked by their apply function. Number options are written straight
        // into the member their pointer names, and only when parseInt accepts the value: --threads
        // 300 fails the 1 to 256 range and gives "--threads takes a number from 1 to 256."
        if (option->apply != nullptr)
            options.error = option->apply (options, value);
        else if (! parseInt (value, option->low, option->high, options.*(option->field)))
            options.error = name + " takes a number from " + std::to_string (option->low) + " to " + std::to_string (option->high) + ".";

        if (! options.error.empty())
            return options;
    }

    return options;
}

// Each option goes on one line with its short name and value name, and its help on an indented
// line below. The exit statuses follow with their numbers.
std::string SiteOptions::usage()
{
    std::string text = "Usage: knobwright-site [options]\n"
                       "Serves the report site of Knobwright's report-link tests until SIGINT or SIGTERM.\n\n";

    for (const auto& o : table())
    {
        text += "  ";
        if (o.shortName != nullptr)
            text += std::string (o.shortName) + ", ";
        text += o.name;
        if (o.valueName != nullptr)
            text += std::string (" ") + o.valueName;
        text += std::string ("\n      ") + o.help + "\n";
    }

    text += "\nAn option's value may also be written after an equals sign: --threads=4.\n\nExit status:\n";

    for (const auto& s : exitStatuses())
        text += "  " + std::to_string (s.status) + "  " + s.meaning + "\n";

    return text;
}

} // namespace kw
