/*
 * Tests of the HTML report writer, run entirely on the built string: escaping, PNG data URIs,
 * which sections appear, the markup of table rows, the card images and the file written to disk.
 * The helpers search the HTML as plain text, count matches, pull out every img src, and decode
 * data URIs back into images so that sizes and pixels can be checked. Records come from the shared
 * sample builders and are then edited field by field for each case. The file test alone goes
 * through writeFile, which is where CRLF line ends are added; the built string itself has none.
 */
#include "output/ReportWriter.h"
#include "paint/CardPainter.h"
#include "paint/Logo.h"
#include "paint/Palette.h"

#include "SampleRecords.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kw::test;

namespace
{
bool contains (const std::string& haystack, const std::string& needle)
{
    return haystack.find (needle) != std::string::npos;
}

// Counts non-overlapping matches, because each search resumes after the end of the previous match:
// "aa" occurs twice in "aaaa", not three times.
size_t countOf (const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    for (auto pos = haystack.find (needle); pos != std::string::npos; pos = haystack.find (needle, pos + needle.size()))
        ++n;
    return n;
}

// Returns an invalid Image when the PNG data-URI prefix is missing or the Base64 does not decode.
// Otherwise JUCE detects the format from the decoded bytes.
juce::Image decodeDataUri (const std::string& uri)
{
    const std::string prefix = "data:image/png;base64,";
    if (uri.compare (0, prefix.size(), prefix) != 0)
        return {};
    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, uri.substr (prefix.size())))
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
}

/** Every src="..." of an img element. */
std::vector<std::string> imageSources (const std::string& html)
{
    std::vector<std::string> out;
    // Only matches an img whose first attribute is a double-quoted src, which is the form the
    // writer emits. Escaped hostile text never matches, because its angle bracket is an entity.
    for (auto pos = html.find ("<img src=\""); pos != std::string::npos; pos = html.find ("<img src=\"", pos + 1))
    {
        // 10 is the length of `<img src="`, so start points at the first character of the source.
        const auto start = pos + 10;
        out.push_back (html.substr (start, html.find ('"', start) - start));
    }
    return out;
}
} // namespace

// Exactly &, <, > and " are replaced. The single quote stays, an entity that is already escaped
// gets escaped again ("&amp;" becomes "&amp;amp;"), multibyte UTF-8 passes through byte for byte,
// and empty input gives empty output.
TEST (ReportWriter, EscapeHtmlReplacesExactlyFourCharacters)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = { { "Tom & Jerry <Mk2>", "Tom &amp; Jerry &lt;Mk2&gt;" },
                           { "\"quoted\" 'single'", "&quot;quoted&quot; 'single'" },
                           { "&amp;", "&amp;amp;" },
                           { "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;" },
                           { "caf\xc3\xa9 \xc2\xb7 ok", "caf\xc3\xa9 \xc2\xb7 ok" },
                           { "", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (escapeHtml (c.in), c.out) << c.in;
}

TEST (ReportWriter, PngDataUriRoundTripsTheImage)
{
    // A transparent 7 by 5 image with a single opaque pixel, so the round trip has to keep both
    // colour and transparency.
    juce::Image image (juce::Image::ARGB, 7, 5, true, juce::SoftwareImageType());
    image.setPixelAt (3, 2, juce::Colour (0xff1d74d8));
    const auto uri = pngDataUri (image);
    EXPECT_EQ (uri.rfind ("data:image/png;base64,", 0), 0u);
    EXPECT_EQ (uri.find_first_of ("\r\n "), std::string::npos);
    // 22 is the length of "data:image/png;base64,". The payload after it must be a whole number of
    // 4-character Base64 groups.
    EXPECT_EQ ((uri.size() - 22) % 4, 0u) << "padded standard Base64";
    const auto back = decodeDataUri (uri);
    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getWidth(), 7);
    EXPECT_EQ (back.getPixelAt (3, 2), juce::Colour (0xff1d74d8));
    EXPECT_EQ (back.getPixelAt (0, 0).getAlpha(), 0);
}

// Every text field a record carries is filled with the same markup. The checks then show that none
// of it survives as elements, and that it appears escaped in each place it is shown.
TEST (ReportWriter, EveryTextATestCarriesIsEscaped)
{
    const std::string hostile = "<script>alert(\"x\")</script> & <img src=x onerror=alert(1)>";
    const std::string escaped = escapeHtml (hostile);
    auto r = sampleTest ({ 2, 2, false, true, true });
    r.controller = "Tom & Jerry <Mk2>";
    r.notes = hostile;
    r.devices = { hostile };
    r.untested = { hostile };
    r.testCode = hostile;
    r.reportUrl = "https://example.org/r/\"><script>alert(1)</script>";
    r.controls[0].title = hostile;
    r.controls[0].label = hostile;
    r.controls[0].device = hostile;
    r.controls[0].finding = hostile;
    r.controls[1].hasBefore = true;
    r.controls[1].beforeText = hostile;
    r.buttons[0].device = hostile;
    auto before = sampleTest ({});
    const auto html = ReportWriter::build (r, &before, Logo::image());

    EXPECT_TRUE (contains (html, "<title>Tom &amp; Jerry &lt;Mk2&gt; test report</title>"));
    EXPECT_TRUE (contains (html, "<h1>Tom &amp; Jerry &lt;Mk2&gt;</h1>"));
    EXPECT_FALSE (contains (html, "<script")) << "no hostile text survives as markup";
    EXPECT_FALSE (contains (html, "<img src=x"));
    EXPECT_FALSE (contains (html, "<a href")) << "a link with markup in it is no web link";
    // This URL starts with https but holds markup, so it is shown as escaped text and not as a
    // link. The two trailing spaces begin the separator before the test code.
    EXPECT_TRUE (contains (html, "<p>https://example.org/r/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;  "));
    // The notes, label, device, finding, before text, button device, untested list, code.
    EXPECT_GE (countOf (html, escaped), 8u);
    // The sample has two controls, so there are three images: the logo and two cards.
    EXPECT_EQ (countOf (html, "<img src=\""), 1u + 2u) << "the logo and one image per card, nothing else";
}

// Only http and https URLs become anchors, with the scheme dropped from the visible text. The
// javascript and data schemes, in any letter case, are printed as escaped text followed by the
// test code.
TEST (ReportWriter, OnlyWebLinksBecomeLinks)
{
    struct Case
    {
        const char* url;
        bool link;
        const char* shown;
    };
    const Case cases[] = {
        { "https://reports.example.org/r/abc", true, "reports.example.org/r/abc" },
        { "http://127.0.0.1:8787/r/x", true, "127.0.0.1:8787/r/x" },
        { "javascript:alert(document.cookie)", false, "javascript:alert(document.cookie)" },
        { "JAVASCRIPT://x%0aalert(1)", false, "JAVASCRIPT://x%0aalert(1)" },
        { "data:text/html;base64,PHNjcmlwdD4=", false, "data:text/html;base64,PHNjcmlwdD4=" },
    };
    for (const auto& c : cases)
    {
        auto r = sampleTest ({});
        r.reportUrl = c.url;
        r.testCode = "K7QX-93";
        // No before record and an invalid logo image: build accepts both and leaves out what
        // depends on them.
        const auto html = ReportWriter::build (r, nullptr, juce::Image());
        EXPECT_EQ (contains (html, "<a href"), c.link) << c.url;
        if (c.link)
            EXPECT_TRUE (contains (html, "<a href=\"" + std::string (c.url) + "\">" + c.shown + "</a>")) << c.url;
        else
            EXPECT_TRUE (contains (html, "<p>" + escapeHtml (c.shown) + "  \xc2\xb7  Test code K7QX-93</p>")) << c.url;
    }
}

TEST (ReportWriter, SectionsAppearOnlyWithTheirContent)
{
    struct Case
    {
        SampleOptions options;
        bool compared;
        bool controlsTable, buttonsTable, linkBox, notesBox, untested, beforeColumn;
    };
    // Each row gives the sample options, whether a before record is passed, and which parts must
    // appear. In the last row a before record with nothing tested yields only the before-and-after
    // box, and no Before column, because there is no controls table.
    const Case cases[] = {
        { {}, false, false, false, false, false, false, false },
        { { 3, 0 }, false, true, false, false, false, false, false },
        { { 0, 4 }, false, false, true, false, false, false, false },
        { { 2, 2, true, true, true }, true, true, true, true, true, true, true },
        { { 0, 0, false, false, false }, true, false, false, false, false, false, false },
    };
    const auto before = sampleTest ({});
    for (const auto& c : cases)
    {
        const auto r = sampleTest (c.options);
        const auto html = ReportWriter::build (r, c.compared ? &before : nullptr, juce::Image());
        const auto what = std::to_string (c.options.controls) + " controls, " + std::to_string (c.options.buttons) + " buttons";
        EXPECT_EQ (contains (html, "<h2>Knobs, faders and encoders</h2>"), c.controlsTable) << what;
        EXPECT_EQ (contains (html, "<div class=\"cards\">"), c.controlsTable) << what;
        EXPECT_EQ (contains (html, "<h2>Buttons, pads and keys</h2>"), c.buttonsTable) << what;
        EXPECT_EQ (contains (html, "<b>Report a buyer can check</b>"), c.linkBox) << what;
        EXPECT_EQ (contains (html, "<b>Notes</b>"), c.notesBox) << what;
        EXPECT_EQ (contains (html, "Heard but not tested: "), c.untested) << what;
        EXPECT_EQ (contains (html, "<th>Before</th>"), c.beforeColumn) << what;
        EXPECT_EQ (contains (html, "<b>Before and after</b>"), c.compared) << what;
        // Always there: the legend, the footer and the closing tags; one image per card.
        EXPECT_TRUE (contains (html, "<p class=\"small\">Spike: leapt away"));
        EXPECT_TRUE (contains (html, "<footer>Made with Knobwright \xc2\xb7 "));
        // 24 characters, exactly the three closing tags each followed by a bare newline, so
        // nothing comes after them.
        EXPECT_EQ (html.substr (html.size() - 24), "</main>\n</body>\n</html>\n");
        // With an invalid logo image no logo img is written, so the image count equals the control
        // count.
        EXPECT_EQ (imageSources (html).size(), static_cast<size_t> (c.options.controls));
        // The built string uses bare newlines only; CR is added when the file is written.
        EXPECT_EQ (html.find ('\r'), std::string::npos);
    }
}

// Notes keep their inner newline inside the paragraph. Notes that are only whitespace (here a
// space, a newline and a tab) leave out the Notes box entirely.
TEST (ReportWriter, NotesAreTrimmedAndKeepTheirLineBreaks)
{
    auto r = sampleTest ({ 0, 0, true });
    const auto html = ReportWriter::build (r, nullptr, juce::Image());
    EXPECT_TRUE (contains (html, "<div class=\"box\"><b>Notes</b><p>Serial number 123456.\nCleaned all faders. RV2 (channel 3 volume) replaced.</p></div>\n"));
    r.notes = " \n\t ";
    EXPECT_FALSE (contains (ReportWriter::build (r, nullptr, juce::Image()), "<b>Notes</b>"));
}

TEST (ReportWriter, RowsCarryVerdictClassesVelocitiesAndBeforeCells)
{
    auto r = sampleTest ({});
    ControlRecord dirty = sampleControl (0), smooth = sampleControl (1), going = sampleControl (2);
    // A control judged smooth now but dirty before: its row ends with a third cell in the fault
    // class.
    smooth.hasBefore = true;
    smooth.beforeHasVerdict = true;
    smooth.beforeVerdict = Verdict::dirty;
    smooth.beforeText = "DIRTY";
    going.hasBefore = true;
    // Before text with no before verdict is shown in the neutral class.
    going.beforeText = "not in that test";
    r.controls = { dirty, smooth, going };

    // Three buttons covering three statuses and both kinds of number: a CC, a note and a note
    // never pressed.
    ButtonRecord cc, note, unpressed;
    cc.number = 20;
    cc.presses = 5;
    cc.minVel = 1;
    cc.maxVel = 127;
    cc.status = ButtonStatus::ok;
    note.note = true;
    note.number = 60;
    note.presses = 3;
    note.minVel = 12;
    note.maxVel = 110;
    note.status = ButtonStatus::chatter;
    unpressed.note = true;
    unpressed.number = 61;
    unpressed.status = ButtonStatus::held;
    r.buttons = { cc, note, unpressed };

    const auto before = sampleTest ({});
    const auto html = ReportWriter::build (r, &before, juce::Image());
    EXPECT_TRUE (contains (html, "<td class=\"v s-fault\">DIRTY</td>"));
    EXPECT_TRUE (contains (html, "<td class=\"v s-good\">SMOOTH</td><td>Smooth from end to end</td><td class=\"v s-fault\">DIRTY</td></tr>"));
    EXPECT_TRUE (contains (html, "<td class=\"v s-not-done\">NOT FULLY TESTED</td><td>Not fully tested"));
    EXPECT_TRUE (contains (html, "<td class=\"v s-neutral\">not in that test</td></tr>"));
    EXPECT_TRUE (contains (html, "<br><span class=\"small\">3 spikes, 1 hole</span>"));
    EXPECT_TRUE (contains (html, " <span class=\"lab\">RV0</span><br><span class=\"small\">Sample Pad 49 \xc2\xb7 ch 1</span></td>"));

    // A CC button shows a dash for velocity even though it has a minimum and maximum, while a note
    // shows its range, 12 to 110. Note 60 is named C4.
    EXPECT_TRUE (contains (html, "<tr><td>CC 20<br><span class=\"small\"></span></td><td>1</td><td>5</td><td>&ndash;</td><td class=\"v s-good\">works</td></tr>"));
    EXPECT_TRUE (contains (html, "<tr><td>C4 (60)<br><span class=\"small\"></span></td><td>1</td><td>3</td><td>12&ndash;110</td><td class=\"v s-fault\">double-triggers</td></tr>"));
    // A button with zero presses shows a dash for its velocity range, and its held status maps to
    // the minor class.
    EXPECT_TRUE (contains (html, "<td>0</td><td>&ndash;</td><td class=\"v s-minor\">still held</td>"));
}

// With the print palette at scale 2, a card 368 wide comes out 736 pixels wide. The card with a
// before value is taller (496 against 444). The logo keeps its 64 by 64 size.
TEST (ReportWriter, CardImagesArePrintColouredAtTwiceTheirSize)
{
    auto r = sampleTest ({ 2, 0 });
    r.controls[1].hasBefore = true;
    const auto html = ReportWriter::build (r, nullptr, Logo::image());
    const auto sources = imageSources (html);
    ASSERT_EQ (sources.size(), 3u);
    const auto logo = decodeDataUri (sources[0]);
    EXPECT_EQ (logo.getWidth(), 64);
    EXPECT_EQ (logo.getHeight(), 64);
    const auto first = decodeDataUri (sources[1]), second = decodeDataUri (sources[2]);
    EXPECT_EQ (first.getWidth(), 736);
    EXPECT_EQ (first.getHeight(), 444);
    EXPECT_EQ (second.getHeight(), 496);
    // Light card fill, not the screen's dark one.
    EXPECT_EQ (first.getPixelAt (368, 350), juce::Colour (0xffffffff));
    EXPECT_TRUE (contains (html, "alt=\"CC 0: DIRTY. Spikes: contact lost for an instant. Clean it.\">\n"));
}

// Each control gets its own title, so two swapped images would differ. Each src must equal the
// data URI of that card rendered alone with the print palette, 368 wide at scale 2.
TEST (ReportWriter, CardImagesKeepTheirOrderWhateverThreadEncodesThem)
{
    // From one card (encoded on the calling thread) to many (encoded by workers while later cards
    // are drawn): every card's image is its own, in the order of the table, byte for byte what
    // encoding it alone gives.
    for (const int controls : { 1, 5, 37 })
    {
        auto r = sampleTest ({ controls, 0 });
        for (int i = 0; i < controls; ++i)
            r.controls[static_cast<size_t> (i)].title = "Card " + std::to_string (i);
        const auto sources = imageSources (ReportWriter::build (r, nullptr, juce::Image()));
        ASSERT_EQ (sources.size(), static_cast<size_t> (controls));
        for (int i = 0; i < controls; ++i)
            EXPECT_EQ (sources[static_cast<size_t> (i)],
                       pngDataUri (renderCardImage (r.controls[static_cast<size_t> (i)], PrintPalette::get(), 368, 2.0f)))
                << controls << " cards, card " << i;
    }
}

TEST (ReportWriter, FileIsUtf8WithCrLfAndNoByteOrderMarkAndIsReplaced)
{
    const juce::TemporaryFile temp (".html");
    const auto file = temp.getFile();
    auto r = sampleTest ({ 1, 1, true });
    r.controller = "Caf\xc3\xa9 \xe2\x86\x92 Mk2";
    ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (r, nullptr, juce::Image()), file));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Matching at offset 0 proves the file starts with '<', so there is no byte order mark.
    EXPECT_EQ (text.rfind ("<!doctype html>\r\n", 0), 0u);
    // Equal counts mean that every newline in the file is preceded by a carriage return.
    EXPECT_EQ (countOf (text, "\n"), countOf (text, "\r\n"));
    EXPECT_TRUE (contains (text, "Caf\xc3\xa9 \xe2\x86\x92 Mk2"));
    EXPECT_TRUE (contains (text, "Serial number 123456.\r\nCleaned"));

    r.controller = "Second";
    // Writing a second time replaces the file, so no part of the first report remains.
    ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (r, nullptr, juce::Image()), file));
    const auto again = file.loadFileAsString();
    EXPECT_TRUE (again.contains ("<h1>Second</h1>"));
    // The whole name: a few letters could turn up by chance in the base64 of the embedded images.
    EXPECT_FALSE (again.contains (juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x86\x92 Mk2")));

    // The parent path is a regular file, so the write cannot succeed and writeFile returns false.
    EXPECT_FALSE (ReportWriter::writeFile ("x", file.getChildFile ("below-a-file.html")));

    // Every lone line end gets its "\r", wherever it is; those that have one keep it.
    struct Case
    {
        const char* document;
        const char* written;
    };
    // A lone CR is left alone, and an existing CRLF is not doubled: "\r\r\n\n\rx" becomes
    // "\r\r\n\r\n\rx", with only the bare newline gaining a CR.
    const Case cases[] = { { "", "" },
                           { "\n", "\r\n" },
                           { "a\nb", "a\r\nb" },
                           { "a\r\nb\nc\n", "a\r\nb\r\nc\r\n" },
                           { "\n\n\r\n", "\r\n\r\n\r\n" },
                           { "\r\n\r\n", "\r\n\r\n" },
                           { "no line end", "no line end" },
                           { "\r\r\n\n\rx", "\r\r\n\r\n\rx" } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (ReportWriter::writeFile (c.document, file));
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (std::string (static_cast<const char*> (written.getData()), written.getSize()), c.written)
            << juce::String (c.document).replace ("\r", "\\r").replace ("\n", "\\n");
    }
}
