#include "site/SiteOptions.h"

#include <cstdlib>

namespace kw
{

namespace
{
    bool parseInt (const std::string& text, int low, int high, int& out)
    {
        if (text.empty() || text.size() > 6 || text.find_first_not_of ("0123456789") != std::string::npos)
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

        if (name != "--listen" && name != "--db" && name != "--public-url" && name != "--threads")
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
        else if (! parseInt (value, 1, 256, options.workerThreads))
        {
            options.error = "--threads takes a number from 1 to 256.";
            return options;
        }
    }

    return options;
}

std::string SiteOptions::usage()
{
    return "Usage: knobwright-site [--listen HOST:PORT] [--db FILE|URI] [--public-url URL] [--threads N]\n"
           "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8787)\n"
           "  --db FILE           SQLite database, created if missing (default knobwright-site.db)\n"
           "  --db postgresql://USER@HOST/DB\n"
           "                      a PostgreSQL database shared by several site processes\n"
           "                      (password from PGPASSFILE, ~/.pgpass or PGPASSWORD)\n"
           "  --public-url URL    the site's address as buyers reach it, written into reports\n"
           "                      (default http://HOST:PORT)\n"
           "  --threads N         request worker threads (default 8)\n";
}

} // namespace kw
