// Opens written reports in headless Chromium, when it is installed: the page must load without a
// console message, keep hostile text as text, and print to PDF.
#include "output/ReportWriter.h"
#include "paint/Logo.h"

#include "SampleRecords.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kw::test;

namespace
{
// Looks for a Chromium-family browser at fixed install paths and returns the first that exists, or
// an empty File when none does, which the test below takes as its reason to skip. Nothing is
// cached, so each call checks the disk again.
juce::File chromium()
{
#if JUCE_WINDOWS
    // Only a browser built for Windows: under Wine "/usr/bin/chromium" resolves through drive Z:
    // to the Linux program, which Wine would start as a Unix process that never answers.
    const juce::File roots[] = { juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory),
                                 juce::File::getSpecialLocation (juce::File::globalApplicationsDirectoryX86),
                                 juce::File::getSpecialLocation (juce::File::windowsLocalAppData) };
    // Three install roots, each tried with three relative paths. A root equal to the empty File is
    // passed over, because a relative path would otherwise be resolved against an unset location.
    for (const auto& root : roots)
        for (const auto* path : { "Google/Chrome/Application/chrome.exe", "Microsoft/Edge/Application/msedge.exe",
                                  "Chromium/Application/chrome.exe" })
            if (root != juce::File() && root.getChildFile (path).existsAsFile())
                return root.getChildFile (path);
#else
    // On other platforms only these two absolute paths are tried, in this order.
    for (const auto* path : { "/usr/bin/chromium", "/usr/bin/chromium-browser" })
        if (juce::File (path).existsAsFile())
            return juce::File (path);
#endif
    return {};
}

/** Runs headless Chromium on a file with extra arguments; returns its merged output. */
juce::String runChromium (const juce::File& page, const juce::StringArray& extra, const juce::File& profile)
{
    // Logging goes to stderr so that console messages land in the merged output, which the test
    // searches for ":CONSOLE(". Each run gets its own user data directory, so the two runs never
    // share a profile.
    juce::StringArray args{ chromium().getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                            "--disable-background-networking", "--disable-component-update", "--no-first-run",
                            "--enable-logging=stderr", "--v=0", "--user-data-dir=" + profile.getFullPathName() };
    args.addArray (extra);
    // The page goes last, as a file URL, after the caller's extra flags.
    args.add (juce::URL (page).toString (false));
    juce::ChildProcess process;
    // On failure a marker string comes back. It holds none of the markup the test expects, so the
    // checks that follow fail instead of passing on empty output.
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "(could not start)";
    // Reads until the process closes its streams, then waits up to 120000 ms for it to exit.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return output;
}

// A sample with four controls and six buttons. Four of its fields are replaced by text that, if it
// were taken as markup or as a link, would run script setting document.title to 'owned'.
TestRecord hostileTest()
{
    auto r = sampleTest ({ 4, 6, true, false, true });
    r.controller = "Tom & Jerry <Mk2>";
    r.notes = "<script>document.title='owned'</script>\nLine two";
    r.reportUrl = "javascript:document.title='owned'";
    r.testCode = "<b>X</b>";
    r.controls[1].label = "<img src=x onerror=\"document.title='owned'\">";
    return r;
}
} // namespace

// One report is written to a fresh temporary directory and opened twice: once to dump the DOM the
// browser built, once to print it to PDF.
TEST (ReportBrowser, LoadsWithoutConsoleMessagesKeepsHostileTextAsTextAndPrints)
{
    if (chromium() == juce::File())
    {
#if JUCE_WINDOWS
        GTEST_SKIP() << "No Windows Chrome, Edge or Chromium is installed";
#else
        GTEST_SKIP() << "Chromium is not installed";
#endif
    }

    // A UUID in the name keeps concurrent runs from writing into the same directory.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-report-" + juce::Uuid().toString());
    ASSERT_TRUE (dir.createDirectory());
    const auto page = dir.getChildFile ("report.html");
    // Passing a second record as "before" makes the report include its before-and-after parts.
    const auto before = sampleTest ({ 2, 0 });
    ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (hostileTest(), &before, Logo::image()), page));

    // --dump-dom prints the document after any script has run, so these checks see the page as the
    // browser left it, not as it was written.
    const auto dom = runChromium (page, { "--dump-dom" }, dir.getChildFile ("profile1"));
    EXPECT_FALSE (dom.contains (":CONSOLE(")) << dom;
    EXPECT_TRUE (dom.contains ("<h1>Tom &amp; Jerry &lt;Mk2&gt;</h1>")) << dom.substring (0, 2000);
    // Had any injected script run, the title would now be 'owned' instead of the escaped
    // controller name.
    EXPECT_TRUE (dom.contains ("<title>Tom &amp; Jerry &lt;Mk2&gt; test report</title>")) << "the title was not changed by script";
    EXPECT_FALSE (dom.contains ("<script")) << "no script element in the page";
    EXPECT_FALSE (dom.contains ("href=\"javascript")) << "the report link did not become a link";
    // Both the quoted and the unquoted serialisation are checked, so either form of a live img
    // element fails the test.
    EXPECT_FALSE (dom.contains ("<img src=\"x\"") || dom.contains ("<img src=x")) << "the label stayed text";
    // The hostile label must still be there, but only as escaped cell text.
    EXPECT_TRUE (dom.contains ("onerror=")) << "as text";
    EXPECT_TRUE (dom.contains ("&lt;script&gt;document.title='owned'&lt;/script&gt;"));

    const auto pdf = dir.getChildFile ("report.pdf");
    const auto printed = runChromium (page, { "--print-to-pdf=" + pdf.getFullPathName(), "--no-pdf-header-footer" },
                                      dir.getChildFile ("profile2"));
    EXPECT_FALSE (printed.contains (":CONSOLE(")) << printed;
    ASSERT_TRUE (pdf.existsAsFile()) << printed;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (pdf.loadFileAsData (bytes));
    // More than 20000 bytes is taken as evidence that the card images were embedded; the first
    // five bytes must be the PDF signature.
    EXPECT_GT (bytes.getSize(), 20000u) << "card images made it into the PDF";
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), 5), "%PDF-");

    // Removes the page, both browser profiles and the PDF in one call.
    dir.deleteRecursively();
}
