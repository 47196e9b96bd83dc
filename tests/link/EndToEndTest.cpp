// The whole road of a report-link test: the program runs the demo controller unattended with
// "--link" against our own report site on loopback, and the link and code it writes lead to the
// site's report of the same controls. Needs both programs built and a display (Xvfb).
#include "link/StubSite.h"
#include "records/RecordTypes.h"
#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>

namespace kw
{
namespace
{
    std::map<juce::String, juce::String> readResult (const juce::File& file)
    {
        std::map<juce::String, juce::String> fields;

        for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.contains (": ") || line.endsWith (":"))
                fields[line.upToFirstOccurrenceOf (":", false, false)] = line.fromFirstOccurrenceOf (":", false, false).trimStart();

        return fields;
    }

    juce::String htmlEscaped (const juce::String& s)
    {
        return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    struct Child
    {
        juce::ChildProcess process;
        ~Child()
        {
            if (process.isRunning())
                process.kill();
        }
    };

    TEST (ReportLinkEndToEnd, UnattendedLinkRunLeadsToTheSitesReport)
    {
        const juce::File app (KW_BINARY_DIR "/app/Knobwright");
        const juce::File site (KW_BINARY_DIR "/site/knobwright-site");

        if (! app.existsAsFile() || ! site.existsAsFile())
            GTEST_SKIP() << "needs the program and the report site";

        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        const test::TempFolder temp ("kw-link-e2e");
        const auto root = temp.folder;
        const auto out = root.getChildFile ("out");

        int port = 0;
        {
            test::StubSite probe; // a free loopback port
            port = probe.port();
        }

        const juce::String server = "http://127.0.0.1:" + juce::String (port);
        Child siteProcess;
        ASSERT_TRUE (siteProcess.process.start (juce::StringArray{ site.getFullPathName(), "--listen", "127.0.0.1:" + juce::String (port),
                                                                   "--db", root.getChildFile ("site.db").getFullPathName() },
                                                0));

        httplib::Client client ("127.0.0.1", port);
        client.set_connection_timeout (2, 0);
        client.set_read_timeout (10, 0);

        bool up = false;

        for (int i = 0; i < 200 && ! up; ++i)
        {
            up = (bool) client.Get ("/");

            if (! up)
                juce::Thread::sleep (50);
        }

        ASSERT_TRUE (up) << "the site did not start";

        Child appProcess;
        ASSERT_TRUE (appProcess.process.start (juce::StringArray{ app.getFullPathName(), "--demo",
                                                                  "--data=" + root.getChildFile ("data").getFullPathName(),
                                                                  "--link", "--server=" + server,
                                                                  "--export=" + out.getFullPathName(), "--after=6" },
                                               0));
        ASSERT_TRUE (appProcess.process.waitForProcessToFinish (120000)) << "the program did not finish";

        auto result = readResult (out.getChildFile ("result.txt"));
        SCOPED_TRACE (out.getChildFile ("result.txt").loadFileAsString());
        EXPECT_EQ (result["linkMessage"], "");
        ASSERT_TRUE (result["link"].startsWith (server + "/r/"));
        ASSERT_TRUE (result["code"].isNotEmpty());

        const auto test = juce::JSON::parse (out.getChildFile ("test.json"));
        EXPECT_EQ (test["reportUrl"].toString(), result["link"]);
        EXPECT_EQ (test["testCode"].toString(), result["code"]);

        const auto page = client.Get (result["link"].fromFirstOccurrenceOf (server, false, false).toStdString());
        ASSERT_TRUE (page);
        ASSERT_EQ (page->status, 200);
        const auto html = juce::String::fromUTF8 (page->body.c_str());
        EXPECT_TRUE (html.contains (result["code"]));

        const auto* controls = test["controls"].getArray();
        ASSERT_NE (controls, nullptr);
        ASSERT_FALSE (controls->isEmpty());

        // Control for control: the site's row of each control carries the same verdict.
        for (auto& control : *controls)
        {
            const auto title = htmlEscaped (control["title"].toString());
            SCOPED_TRACE (title);
            const auto at = html.indexOf (title);
            ASSERT_GE (at, 0);
            const auto row = html.substring (at).upToFirstOccurrenceOf ("</tr>", false, false);
            const auto verdict = verdictWord (verdictFromName (control["verdict"].toString().toStdString()));
            EXPECT_TRUE (row.contains (juce::String (verdict))) << row;
        }
    }
} // namespace
} // namespace kw
