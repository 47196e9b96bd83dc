// The whole road of a report-link test: the program runs the demo controller unattended with
// "--link" against our own report site on loopback, and the link and code it writes lead to the
// site's report of the same controls. Needs both programs built and a display (Xvfb).
#include "analysis/RecordTypes.h"
#include "link/MessagePump.h"
#include "link/ReportLink.h"
#include "link/StubSite.h"
#include "records/ControlLayout.h"
#include "records/SafeFile.h"
#include "TempFolder.h"
#include "TiedChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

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
        return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
    }

    /** Our report site, started on a free loopback port with its database in a folder. */
    struct SiteProcess
    {
        SiteProcess (const juce::File& binary, const juce::File& folder)
            : port (freePort())
            , process ({ binary.getFullPathName().toStdString(), "--listen", "127.0.0.1:" + std::to_string (port),
                         "--db", folder.getChildFile ("site.db").getFullPathName().toStdString() })
        {
            url = "http://127.0.0.1:" + juce::String (port);
            client = std::make_unique<httplib::Client> ("127.0.0.1", port);
            client->set_connection_timeout (2, 0);
            client->set_read_timeout (10, 0);

            if (! process.started())
                return;

            for (int i = 0; i < 200 && ! up; ++i)
            {
                up = (bool) client->Get ("/");

                if (! up)
                    juce::Thread::sleep (50);
            }
        }

        bool isUp() const { return up; }

        static int freePort()
        {
            test::StubSite probe; // a free loopback port
            return probe.port();
        }

        int port = 0;
        test::TiedChild process;
        juce::String url;
        std::unique_ptr<httplib::Client> client;
        bool up = false;
    };

    const juce::File siteBinary (KW_BINARY_DIR "/site/knobwright-site");

    TEST (ReportLinkEndToEnd, UnattendedLinkRunLeadsToTheSitesReport)
    {
        const juce::File app (KW_BINARY_DIR "/app/Knobwright");
        const auto& site = siteBinary;

        if (! app.existsAsFile() || ! site.existsAsFile())
            GTEST_SKIP() << "needs the program and the report site";

        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        const test::TempFolder temp ("kw-link-e2e");
        const auto root = temp.folder;
        const auto out = root.getChildFile ("out");

        SiteProcess siteProcess (site, root);
        ASSERT_TRUE (siteProcess.isUp()) << "the site did not start";
        const auto& server = siteProcess.url;
        auto& client = siteProcess.client;

        // The controller's layout has a knob and a key the demo never touches: the buyer is told
        // they were not tested.
        const std::string demo = "Demo controller (simulated)";
        ControlLayout layout;
        layout.name = "FaderBox 8";
        layout.controls.push_back ({ demo, "ch1|cc|21", "CC 21", "Knob or fader", "", 1, false });
        layout.controls.push_back ({ demo, "ch1|cc|90", "CC 90", "Knob or fader", "Spare knob", 1, false });
        layout.buttons.push_back ({ demo, 10, 44, true });
        const auto layoutFile = root.getChildFile ("faderbox.json");
        ASSERT_TRUE (writeFileSafely (layoutFile, layoutToJson (layout)));

        // What the seller types reaches the buyer's page, escaped, and the local export alike.
        test::TiedChild appProcess ({ app.getFullPathName().toStdString(), "--demo",
                                      "--data=" + root.getChildFile ("data").getFullPathName().toStdString(),
                                      "--controller=Acme <FaderBox> 8 (serial AB-1234)", "--notes=Cleaned|Fader 3 was sticky",
                                      "--label=ch1|cc|21=Volume & Gain", "--link", "--server=" + server.toStdString(),
                                      "--layout=" + layoutFile.getFullPathName().toStdString(),
                                      "--export=" + out.getFullPathName().toStdString(), "--after=6" });
        ASSERT_TRUE (appProcess.started());
        ASSERT_TRUE (appProcess.waitForExit (120000)) << "the program did not finish";

        auto result = readResult (out.getChildFile ("result.txt"));
        SCOPED_TRACE (out.getChildFile ("result.txt").loadFileAsString());
        EXPECT_EQ (result["linkMessage"], "");
        ASSERT_TRUE (result["link"].startsWith (server + "/r/"));
        ASSERT_TRUE (result["code"].isNotEmpty());

        const auto test = juce::JSON::parse (out.getChildFile ("test.json"));
        EXPECT_EQ (test["notes"].toString(), "Cleaned\nFader 3 was sticky");
        EXPECT_EQ (test["controller"].toString(), "Acme <FaderBox> 8 (serial AB-1234)");
        EXPECT_EQ (test["reportUrl"].toString(), result["link"]);
        EXPECT_EQ (test["testCode"].toString(), result["code"]);

        const auto page = client->Get (result["link"].fromFirstOccurrenceOf (server, false, false).toStdString());
        ASSERT_TRUE (page);
        ASSERT_EQ (page->status, 200);
        const auto html = juce::String::fromUTF8 (page->body.c_str());
        EXPECT_TRUE (html.contains (result["code"]));

        EXPECT_TRUE (html.contains ("<title>Acme &lt;FaderBox&gt; 8 (serial AB-1234) test report</title>")) << html.substring (0, 2000);
        EXPECT_TRUE (html.contains ("<h1>Acme &lt;FaderBox&gt; 8 (serial AB-1234)</h1>"));
        EXPECT_FALSE (html.contains ("<FaderBox>"));
        EXPECT_TRUE (html.contains ("Cleaned\nFader 3 was sticky") || html.contains ("Cleaned\r\nFader 3 was sticky"));
        EXPECT_TRUE (html.contains ("<span class=\"lab\">Volume &amp; Gain</span>"));
        EXPECT_TRUE (html.contains ("simulated by Knobwright&#39;s demo controller")
                     || html.contains ("simulated by Knobwright's demo controller"));
        // A document for a buyer reports; it does not tell anybody what to do next.
        for (const auto* coaching : { "MOVE IT", "KEEP GOING", "Take it all the way", "Now turn it", "Sweep it slowly" })
            EXPECT_FALSE (html.contains (coaching)) << coaching;

        const auto* controls = test["controls"].getArray();
        ASSERT_NE (controls, nullptr);
        ASSERT_FALSE (controls->isEmpty());

        // Control for control: every control of the test has its row on the site, judged by the
        // site. The verdicts themselves are not compared here: readings that arrive while the link
        // is still starting are analysed by the program but never sent, so how many agree depends
        // on timing. The site's own tests feed one stream to both and compare every result.
        for (auto& control : *controls)
        {
            const auto title = htmlEscaped (control["title"].toString());
            SCOPED_TRACE (title);
            const auto at = html.indexOf ("<tr><td>" + title);
            ASSERT_GE (at, 0);
            const auto row = html.substring (at).upToFirstOccurrenceOf ("</tr>", false, false);
            if ((bool) control["untouched"])
            {
                EXPECT_TRUE (row.contains (">NOT TESTED<") && row.contains ("Not tested")) << row;
                continue;
            }
            const bool judged = row.contains ("NOT FULLY TESTED") || row.contains ("SMOOTH") || row.contains ("SUSPECT")
                                || row.contains ("DIRTY");
            EXPECT_TRUE (judged) << row;
        }

        // The layout's knob and key that sent nothing are listed as not tested, by the program
        // and by the site alike.
        EXPECT_EQ (test["layout"].toString(), "FaderBox 8");
        const auto spare = html.indexOf ("<tr><td>CC 90");
        ASSERT_GE (spare, 0) << "the untouched knob has its row";
        const auto spareRow = html.substring (spare).upToFirstOccurrenceOf ("</tr>", false, false);
        EXPECT_TRUE (spareRow.contains ("Spare knob")) << spareRow;
        EXPECT_TRUE (spareRow.contains (">NOT TESTED<")) << spareRow;
        const auto key = html.indexOf ("<tr><td>G#2 (44)");
        ASSERT_GE (key, 0) << "the untouched key has its row";
        EXPECT_TRUE (html.substring (key).upToFirstOccurrenceOf ("</tr>", false, false).contains (">not tested<"));
        bool listed = false;
        for (auto& control : *controls)
            listed = listed || (control["title"].toString() == "CC 90" && (bool) control["untouched"]);
        EXPECT_TRUE (listed) << "test.json lists the untouched knob";
    }

    TEST (ReportLinkWithTheSite, StreamsASweepAndGetsTheSitesReport)
    {
        if (! siteBinary.existsAsFile())
            GTEST_SKIP() << "needs the report site";

        const test::TempFolder temp ("kw-link-site");
        SiteProcess site (siteBinary, temp.folder);
        ASSERT_TRUE (site.isUp()) << "the site did not start";

        ReportLink::Timing timing;
        timing.wakeWaitMs = 5;
        timing.sendSpacingMs = 100.0;
        ReportLink link (site.url + "/", timing);
        link.setDevices ({ "Knob box" });

        juce::String code, ready;
        std::vector<std::pair<juce::String, bool>> statuses;
        link.onCode = [&] (const juce::String& c)
        { code = c; };
        link.onStatus = [&] (const juce::String& m, bool fatal)
        { statuses.push_back ({ m, fatal }); };
        link.onReady = [&] (const juce::String& u)
        { ready = u; };
        link.startThread();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      { return code.isNotEmpty() || ! statuses.empty(); }));
        ASSERT_TRUE (statuses.empty()) << statuses.front().first;

        // Two slow sweeps of one knob, spread over a few batches.
        const auto t0 = juce::Time::getMillisecondCounterHiRes();

        for (int pass = 0; pass < 4; ++pass)
        {
            for (int i = 0; i <= 127; ++i)
                link.queueEvent (0, t0 + pass * 2000.0 + i * 12.0, 0xB0, 7, pass % 2 == 0 ? i : 127 - i);

            test::pumpMessages (120);
        }

        link.requestFinish();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      { return ready.isNotEmpty() || ! statuses.empty(); }));
        ASSERT_TRUE (statuses.empty()) << statuses.front().first;
        ASSERT_TRUE (ready.startsWith (site.url + "/r/")) << ready;

        const auto page = site.client->Get (ready.fromFirstOccurrenceOf (site.url, false, false).toStdString());
        ASSERT_TRUE (page);
        EXPECT_EQ (page->status, 200);
        const auto html = juce::String::fromUTF8 (page->body.c_str());
        EXPECT_TRUE (html.contains (code));
        EXPECT_TRUE (html.contains ("<tr><td>")) << "the report lists no control";
        EXPECT_TRUE (html.contains ("Knob box"));
    }
} // namespace
} // namespace kw
