// The site's command line.

#include "site/SiteOptions.h"

#include <juce_core/juce_core.h>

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
        // Whether an error was reported must match the case. The other fields are compared only
        // when parsing succeeded, since a refused line leaves them meaningless.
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
        // A pointer to member picks which int field a case checks, so one table covers every
        // limit.
        int SiteOptions::*field;
        int expected; // -1: refused
    };

    // Rows with no arguments read the defaults. The rest probe the bounds: a session rate of 0 is
    // accepted, while 0 connections or a 0 timeout is refused, and the batch rate accepts 1000000
    // but not 1000001.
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

TEST (SiteOptions, EveryNumberOptionsHelpNamesItsDefault)
{
    const SiteOptions defaults;
    for (const auto& option : SiteOptions::table())
    {
        // Only entries bound to an int field have a numeric default to look for.
        if (option.field == nullptr)
            continue;
        const std::string help (option.help);
        // For example, a field defaulting to 32 needs "(default 32" somewhere in its help text.
        EXPECT_NE (help.find ("(default " + std::to_string (defaults.*(option.field))), std::string::npos) << option.name << ": " << help;
    }
}

TEST (SiteOptions, UsageAndParserComeFromOneTable)
{
    const auto usage = SiteOptions::usage();

    for (const auto& option : SiteOptions::table())
    {
        // A value every option of the table reads: its lowest number, or a text of its kind.
        std::string value;
        // Entries without an apply function take a number, so they get their lowest allowed value.
        // The others get a sample text of the form their parser accepts.
        if (option.valueName != nullptr)
            value = option.apply == nullptr ? std::to_string (option.low)
                  : std::string (option.name) == "--listen"   ? "127.0.0.1:9"
                  : std::string (option.name) == "--public-url" ? "https://r.example.org"
                                                                : "x.db";

        std::vector<std::vector<std::string>> forms;
        // A value option is tried both as "name=value" and as two arguments, and a flag by its
        // name alone. A short name, when present, is tried on its own too.
        if (option.valueName != nullptr)
            forms = { { std::string (option.name) + "=" + value }, { option.name, value } };
        else
            forms = { { option.name } };
        if (option.shortName != nullptr)
            forms.push_back ({ option.shortName });

        for (const auto& args : forms)
        {
            const auto o = SiteOptions::parse (args);
            EXPECT_TRUE (o.error.empty()) << ::testing::PrintToString (args) << " " << o.error;
        }
        if (option.valueName != nullptr)
        {
            const auto missing = SiteOptions::parse ({ option.name });
            // Giving only the name must produce exactly this message, for example "--threads needs
            // a value: --threads N.".
            EXPECT_EQ (missing.error, std::string (option.name) + " needs a value: " + option.name + " " + option.valueName + ".");
        }

        // Each option must appear in the usage as: two spaces, an optional short name and comma,
        // the name, the value name, then its help on the next line indented six spaces.
        const auto shown = std::string ("  ") + (option.shortName != nullptr ? std::string (option.shortName) + ", " : "") + option.name
                           + (option.valueName != nullptr ? std::string (" ") + option.valueName : "") + "\n      " + option.help + "\n";
        EXPECT_NE (usage.find (shown), std::string::npos) << option.name;
    }

    for (const auto& s : SiteOptions::exitStatuses())
        EXPECT_NE (usage.find ("  " + std::to_string (s.status) + "  " + s.meaning), std::string::npos) << s.status;

    EXPECT_TRUE (SiteOptions::parse ({ "-h" }).showHelp);
    EXPECT_TRUE (SiteOptions::parse ({ "--version" }).showVersion);
    // A flag takes no value. --db followed by another option must be refused rather than reading
    // "--threads=2" as the path.
    EXPECT_FALSE (SiteOptions::parse ({ "--version=1" }).error.empty());
    EXPECT_FALSE (SiteOptions::parse ({ "--db", "--threads=2" }).error.empty()) << "an option is not a value";
}

TEST (SiteOptions, TheProgramAnswersVersionHelpAndAMissingValue)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    // The expected version comes from the VERSION file in the source tree, trimmed of whitespace.
    const auto version = juce::File (KW_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim().toStdString();
    const std::vector<Case> cases{
        { { "--version" }, SiteOptions::exitStopped, "knobwright-site " + version + "\n" },
        { { "-h" }, SiteOptions::exitStopped, "Usage: knobwright-site" },
        { { "--threads" }, SiteOptions::exitBadCommandLine, "--threads needs a value: --threads N." },
    };
    for (const auto& c : cases)
    {
        // Runs the built program as a child process with both output streams captured, so help and
        // errors are checked wherever they are printed.
        juce::StringArray command{ KW_BINARY_DIR "/site/knobwright-site" };
        for (const auto& a : c.args)
            command.add (a);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput().toStdString();
        ASSERT_TRUE (process.waitForProcessToFinish (30000));
        EXPECT_EQ ((int) process.getExitCode(), c.exitCode) << c.args[0];
        // rfind from position 0 can match only at the start, so the output must begin with the
        // expected text.
        EXPECT_EQ (output.rfind (c.says, 0), 0u) << output;
    }
}

} // namespace kw::test
