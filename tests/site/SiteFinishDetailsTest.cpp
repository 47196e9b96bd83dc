// The finish request's details (make and model, notes, labels, kind of input): how they are
// read, and that the site's report carries them as plain text, says when the readings were
// simulated or played, and fits a phone's width as well as a desktop's in headless Chromium.

#include "SiteTestSupport.h"

#include "site/FinishDetails.h"

#include <juce_core/juce_core.h>

namespace kw::test
{

namespace
{
    // Checks how the finish request's details are read and shown. A table of bodies goes through
    // FinishDetails::parse: each body is either refused with status 400 and an error sentence, or
    // read into the expected make and model, kind of input and label count. A running site then
    // gets a session finished with details full of markup, and its report must carry them escaped,
    // with the demo note. If Chromium is at one of two fixed paths, the report is loaded headless
    // to check the markup stayed inert, and the report and front page are framed at three widths
    // to measure overflow. chromium() returns an empty File when neither path exists, and the test
    // skips on that.
    juce::File chromium()
    {
        // Only these two paths are tried; PATH is not searched.
        for (const auto* path : { "/usr/bin/chromium", "/usr/bin/chromium-browser" })
            if (juce::File (path).existsAsFile())
                return juce::File (path);

        // An empty File compares equal to juce::File(), which is how the test decides to skip.
        return {};
    }

    /** Runs headless Chromium on a file and returns the document it built. */
    std::string domOf (const juce::File& page, int windowWidth, const juce::File& profile)
    {
        // --dump-dom makes Chromium print the document as serialized after load. The window is 900
        // px tall. Each caller passes its own user-data directory, so runs share no profile.
        juce::StringArray args{ chromium().getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                                "--disable-background-networking", "--disable-component-update", "--no-first-run",
                                "--hide-scrollbars", "--allow-file-access-from-files",
                                "--window-size=" + juce::String (windowWidth) + ",900",
                                "--user-data-dir=" + profile.getFullPathName(), "--dump-dom", juce::URL (page).toString (false) };
        juce::ChildProcess process;

        // On a failed start the empty string falls through: marker searches then find nothing, so
        // the checks fail instead of crashing.
        if (! process.start (args, juce::ChildProcess::wantStdOut))
            return {};

        // The output is read to its end before waiting, so Chromium never blocks on a full pipe;
        // the wait after that is capped at 120000 ms.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        return output.toStdString();
    }

    /** The widths the pages' content takes when each is shown in a frame of the given width
        (headless Chromium keeps its window at least 500 px wide, so a frame stands in for a
        phone's screen). */
    std::vector<int> widthsAt (const std::vector<std::string>& pages, int width, const juce::File& dir)
    {
        // Each page is written to page-i.html in dir, so an iframe can load it by its bare file
        // name relative to the frame page.
        juce::String frames;

        for (size_t i = 0; i < pages.size(); ++i)
        {
            const auto page = dir.getChildFile ("page-" + juce::String ((int) i) + ".html");
            page.replaceWithText (juce::String::fromUTF8 (pages[i].c_str()), false, false, "\n");
            // Each frame's onload copies its document's scrollWidth into a data-width-i attribute
            // on the parent body, where --dump-dom records it. Reading contentDocument between
            // file: pages depends on the file-access flag passed in domOf.
            frames << "<iframe src=\"" << page.getFileName() << "\" style=\"display:block;border:0;width:" << width
                   << "px;height:600px\" onload=\"document.body.setAttribute('data-width-" << (int) i
                   << "',this.contentDocument.documentElement.scrollWidth)\"></iframe>\n";
        }

        const auto frame = dir.getChildFile ("frames-" + juce::String (width) + ".html");
        frame.replaceWithText ("<!doctype html>\n<html><body style=\"margin:0\">\n" + frames + "</body></html>\n", false, false, "\n");
        // The window is 100 px wider than the frame, so the frame itself is never clipped. At
        // width 320 the window asked for is 420, which Chromium raises to 500.
        const auto dom = domOf (frame, width + 100, dir.getChildFile ("profile-" + juce::String (width)));

        std::vector<int> widths;

        for (size_t i = 0; i < pages.size(); ++i)
        {
            // The closing =" keeps data-width-1 from matching data-width-10.
            const auto marker = "data-width-" + std::to_string (i) + "=\"";
            const auto at = dom.find (marker);
            // If a frame never loaded, its attribute is missing and -1 is stored, which fails the
            // caller's greater-than-zero check.
            widths.push_back (at == std::string::npos ? -1 : std::atoi (dom.c_str() + at + marker.size()));
        }

        return widths;
    }

    // A failed request gives an empty body, which callers catch with an emptiness check.
    std::string pageBody (const httplib::Result& r)
    {
        return r ? r->body : std::string();
    }
} // namespace

// A status of 0 means the body must be read; any other status means it must be refused with that
// status.
TEST (SiteFinishDetails, BodiesAreReadOrRefused)
{
    using Input = FinishDetails::Input;

    struct Case
    {
        const char* name;
        std::string body;
        int status;
        std::string makeAndModel;
        Input input;
        size_t labels;
    };

    // longText is 1000 bytes, longer than the make-and-model cap, so the cut is visible.
    const auto longText = std::string (1000, 'x');
    std::string manyLabels = R"({"labels":[)";
    // Builds maxLabels + 10 entries, each with its own control string ch1|cc|0, ch1|cc|1 and so
    // on, so no two entries are alike and the count can only fall because of the limit.
    for (size_t i = 0; i < FinishDetails::maxLabels + 10; ++i)
        manyLabels += (i == 0 ? "" : ",") + std::string (R"({"device":"M","control":"ch1|cc|)") + std::to_string (i) + R"(","label":"L"})";
    manyLabels += "]}";

    // Empty, white-space and {} bodies read as defaults: no make and model, Input::device and no
    // labels. A field of the wrong type is refused, never coerced, and so is an input value the
    // parser does not know.
    const std::vector<Case> cases{
        { "empty body", "", 0, "", Input::device, 0 },
        { "white space", " \r\n", 0, "", Input::device, 0 },
        { "empty object", "{}", 0, "", Input::device, 0 },
        { "everything", R"({"makeAndModel":"Slider 8","notes":"n","labels":[{"device":"M","control":"ch1|cc|7","label":"Vol"}],"input":"file"})", 0, "Slider 8", Input::file, 1 },
        { "demo", R"({"input":"demo"})", 0, "", Input::demo, 0 },
        { "long make and model is cut", "{\"makeAndModel\":\"" + longText + "\"}", 0, longText.substr (0, FinishDetails::maxMakeAndModelBytes), Input::device, 0 },
        { "labels past the limit are left out", manyLabels, 0, "", Input::device, FinishDetails::maxLabels },
        { "empty labels are left out", R"({"labels":[{"device":"M","control":"c","label":""}]})", 0, "", Input::device, 0 },
        { "an array", "[]", 400, "", Input::device, 0 },
        { "not JSON", "{\"makeAndModel\":", 400, "", Input::device, 0 },
        { "deep nesting", std::string (100000, '[') + std::string (100000, ']'), 400, "", Input::device, 0 },
        { "make and model a number", R"({"makeAndModel":5})", 400, "", Input::device, 0 },
        { "notes an object", R"({"notes":{}})", 400, "", Input::device, 0 },
        { "unknown input", R"({"input":"real, honest"})", 400, "", Input::device, 0 },
        { "labels an object", R"({"labels":{}})", 400, "", Input::device, 0 },
        { "label a number", R"({"labels":[{"device":"M","control":"c","label":1}]})", 400, "", Input::device, 0 },
        { "label entry a string", R"({"labels":["x"]})", 400, "", Input::device, 0 },
    };

    for (const auto& c : cases)
    {
        FinishDetails details;
        const auto problem = FinishDetails::parse (c.body, details);
        EXPECT_EQ (problem.status, c.status) << c.name;

        // For refused bodies only the status and a non-empty error are checked; the fields are not
        // compared.
        if (c.status != 0)
        {
            EXPECT_FALSE (problem.error.empty()) << c.name;
            continue;
        }

        EXPECT_EQ (details.makeAndModel, c.makeAndModel) << c.name;
        EXPECT_EQ (details.input, c.input) << c.name;
        EXPECT_EQ (details.labels.size(), c.labels) << c.name;
    }
}

TEST (SiteFinishDetails, TheReportCarriesTheDetailsAsTextAndFitsPhonesAndDesktops)
{
    RunningSite site;
    const auto [id, code] = site.open();
    // Two sweeps are joined into one batch, giving the session readings that the finish can
    // replay.
    auto events = sweep (0, 1, 7, 0.0, 2);
    const auto second = sweep (0, 2, 74, 0.0, 2);
    events.insert (events.end(), second.begin(), second.end());
    ASSERT_EQ (site.postBatch (id, batchBody (0, { "Mixer" }, events))->status, 200);

    auto cli = site.client();
    const auto finishPath = "/api/session/" + id + "/finish";

    // A body that cannot be read is refused with a sentence and leaves the test open.
    const auto bad = cli.Post (finishPath.c_str(), R"({"makeAndModel":5})", "application/json");
    ASSERT_TRUE (bad);
    EXPECT_EQ (bad->status, 400);
    EXPECT_FALSE (replyText (parseReply (bad), "error").empty());
    // The refused finish must leave the session open; otherwise the finish below could not
    // succeed.
    EXPECT_EQ (site.server->getStore().findSession (id)->state, SiteStore::State::open);

    // juce::var holds the DynamicObjects by reference count, so these raw news are freed with the
    // vars.
    auto* label = new juce::DynamicObject();
    label->setProperty ("device", "Mixer");
    label->setProperty ("control", "ch1|cc|7");
    label->setProperty ("label", "<b>Volume</b>");
    auto* details = new juce::DynamicObject();
    details->setProperty ("makeAndModel", "Tom & Jerry <Mk2> <script>document.title='owned'</script>");
    details->setProperty ("notes", "<img src=x onerror=\"document.title='owned'\">\nSecond line");
    details->setProperty ("labels", juce::Array<juce::var>{ juce::var (label) });
    details->setProperty ("input", "demo");
    // Every text field carries markup or script, so escaping can be checked in each place the
    // report shows it.
    const auto body = juce::JSON::toString (juce::var (details), true).toStdString();

    const auto done = cli.Post (finishPath.c_str(), body, "application/json");
    ASSERT_TRUE (done);
    ASSERT_EQ (done->status, 200) << done->body;
    const auto url = replyText (parseReply (done), "url");
    const auto html = pageBody (cli.Get (url.c_str()));
    ASSERT_FALSE (html.empty());

    // The escaped forms must appear. The notes keep their newline, and the demo input must produce
    // the simulated-readings sentence.
    const std::vector<std::string> present{
        "<h1>Tom &amp; Jerry &lt;Mk2&gt; &lt;script&gt;document.title='owned'&lt;/script&gt;</h1>",
        "&lt;img src=x onerror=&quot;document.title='owned'&quot;&gt;\nSecond line",
        "&lt;b&gt;Volume&lt;/b&gt;",
        "simulated by Knobwright's demo controller",
    };
    // None of the raw tags may survive in the served HTML.
    const std::vector<std::string> absent{ "<Mk2>", "<script>document", "<img src=x", "<b>Volume" };

    for (const auto& text : present)
        EXPECT_NE (html.find (text), std::string::npos) << text;

    for (const auto& text : absent)
        EXPECT_EQ (html.find (text), std::string::npos) << text;

    // The store is asked by the url minus its first three characters. Its record keeps the make
    // and model unescaped, because escaping happens only when HTML is written.
    const auto record = juce::JSON::parse (juce::String::fromUTF8 (site.server->getStore().reportRecordJson (url.substr (3)).value_or ("").c_str()));
    EXPECT_EQ (record["controller"].toString(), "Tom & Jerry <Mk2> <script>document.title='owned'</script>");
    EXPECT_TRUE (static_cast<bool> (record["demo"]));

    // Asking again gives the same report; the details of the first finish stay.
    const auto again = cli.Post (finishPath.c_str(), R"({"makeAndModel":"Something else"})", "application/json");
    ASSERT_TRUE (again);
    EXPECT_EQ (replyText (parseReply (again), "url"), url);

    // The checks above still count when the skip happens; only the browser checks are skipped.
    if (chromium() == juce::File())
        GTEST_SKIP() << "Chromium is not installed";

    const auto home = pageBody (cli.Get ("/"));
    // A random UUID gives each run its own temporary directory, so parallel runs do not share
    // pages or profiles.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-site-pages-" + juce::Uuid().toString());
    ASSERT_TRUE (dir.createDirectory());

    // The lambda writes the report to disk and hands the file straight to domOf, at a desktop
    // width of 1200.
    const auto reportDom = domOf ([&]
                                  {
                                      const auto page = dir.getChildFile ("report.html");
                                      page.replaceWithText (juce::String::fromUTF8 (html.c_str()), false, false, "\n");
                                      return page; }(),
                                  1200, dir.getChildFile ("profile-report"));
    EXPECT_NE (reportDom.find ("<h1>Tom &amp; Jerry &lt;Mk2&gt; &lt;script&gt;"), std::string::npos);
    // The serializer writes element names in lower case, so a parsed Mk2 tag would show up as
    // <mk2.
    EXPECT_EQ (reportDom.find ("<mk2"), std::string::npos);
    // The title still starts with the escaped make and model, so the injected script did not run
    // and set it.
    EXPECT_NE (reportDom.find ("<title>Tom &amp; Jerry"), std::string::npos) << "the title was not changed by script";

    // 320 and 360 stand for phone screens and 1200 for a desktop; the report is index 0 and the
    // front page index 1.
    for (const int width : { 320, 360, 1200 })
    {
        const auto widths = widthsAt ({ html, home }, width, dir);
        EXPECT_GT (widths[0], 0) << width;
        // A scrollWidth above the frame width means the content overflows horizontally.
        EXPECT_LE (widths[0], width) << "the report is wider than a window of " << width << " px";
        EXPECT_GT (widths[1], 0) << width;
        EXPECT_LE (widths[1], width) << "the front page is wider than a window of " << width << " px";
    }

    // Removes the pages and the Chromium profiles; an ASSERT failure earlier leaves them behind.
    dir.deleteRecursively();
}

} // namespace kw::test
