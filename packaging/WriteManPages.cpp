// knobwright-manpages: fills the option lists and exit statuses of the two manual pages from the
// programs' own option tables, so the pages cannot drift from the parsers and "--help". Run at
// build time: knobwright-manpages PROGRAM TEMPLATE OUTPUT, PROGRAM being knobwright or
// knobwright-site; the template's @OPTIONS@ and @EXIT_STATUS@ lines are replaced.

#include "live/ExitStatuses.h"
#include "live/LaunchOptions.h"
#include "site/SiteOptions.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// Text for roff: backslashes and hyphens escaped, and a line never starts with a control character.
std::string roff (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (! out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

std::string sentence (const std::string& help)
{
    auto text = roff (help);
    if (! text.empty())
        text[0] = static_cast<char> (std::toupper (static_cast<unsigned char> (text[0])));
    return text + ".";
}

// One tagged paragraph per option: the short name, the name, and the value as "=VALUE" or " VALUE".
template <typename Option>
std::string optionList (const std::vector<Option>& table, const char* valueSeparator)
{
    std::string out;
    for (const auto& o : table)
    {
        out += ".TP\n";
        if (o.shortName != nullptr)
            out += "\\fB" + roff (o.shortName) + "\\fR, ";
        out += "\\fB" + roff (o.name) + "\\fR";
        if (o.valueName != nullptr)
            out += std::string (valueSeparator) + "\\fI" + roff (o.valueName) + "\\fR";
        out += "\n" + sentence (o.help) + "\n";
    }
    return out;
}

template <typename Status>
std::string statusList (const std::vector<Status>& table)
{
    std::string out;
    for (const auto& s : table)
        out += ".TP\n.B " + std::to_string (s.status) + "\n" + sentence (s.meaning) + "\n";
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: knobwright-manpages knobwright|knobwright-site TEMPLATE OUTPUT\n";
        return 2;
    }

    const std::string program = argv[1];
    std::string options, statuses;
    if (program == "knobwright")
    {
        options = optionList (kw::LaunchOptions::table(), "=");
        statuses = statusList (kw::ExitStatuses::table());
    }
    else if (program == "knobwright-site")
    {
        options = optionList (kw::SiteOptions::table(), " ");
        statuses = statusList (kw::SiteOptions::exitStatuses());
    }
    else
    {
        std::cerr << "knobwright-manpages: unknown program " << program << "\n";
        return 2;
    }

    std::ifstream in (argv[2]);
    if (! in)
    {
        std::cerr << "knobwright-manpages: cannot read " << argv[2] << "\n";
        return 1;
    }

    std::ostringstream page;
    for (std::string line; std::getline (in, line);)
    {
        if (line == "@OPTIONS@")
            page << options;
        else if (line == "@EXIT_STATUS@")
            page << statuses;
        else
            page << line << "\n";
    }

    std::ofstream out (argv[3], std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (! out)
    {
        std::cerr << "knobwright-manpages: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
