/*
 * Builds a test report as one self-contained HTML page: the logo and card images are embedded as
 * base64 PNG data URIs, the styles sit inline, and text taken from the record passes through
 * escapeHtml before it goes into the page. build draws and encodes the card images through
 * ReportCards on a local WorkQueue unless the caller hands in one URI per control, then
 * buildFromImages assembles the page into a single string reserved once at about its final size.
 * writeFile turns every bare line feed into CR LF in place and writes the bytes through
 * writeBytesSafely.
 */
#include "output/ReportWriter.h"

#include "analysis/ButtonTest.h"
#include "analysis/Severity.h"
#include "analysis/Summaries.h"
#include "analysis/Text.h"
#include "analysis/Verdicts.h"
#include "output/OpenExternally.h"
#include "output/PngEncoder.h"
#include "output/ReportCards.h"
#include "output/TestPicture.h"
#include "paint/CardPainter.h"
#include "paint/FindingsLegend.h"
#include "paint/Palette.h"
#include "records/SafeFile.h"
#include "records/Utf8Text.h"

#include <cstring>
#include <utility>

#ifndef KW_SITE_NAME
// The site name in the footer, used when the build does not define its own.
#define KW_SITE_NAME "Knobwright reports"
#endif

namespace kw
{
namespace
{
    const std::string dot = "\xc2\xb7";

    // Used to decide whether the controller and notes count as empty: text of only whitespace is
    // treated as none.
    std::string trimmed (const std::string& s)
    {
        return fromUtf8 (s).trim().toStdString();
    }

    // Every result's class names its severity, whose colour the style sheet takes from the
    // palette of the card images.
    std::string severityClass (Severity severity)
    {
        return "s-" + severityName (severity);
    }

    // The var(--...) colours are not defined here; they come from the palette's CSS, which the
    // page emits just before this sheet. Narrow screens get one card column, and printing hides
    // the print button.
    const char* const styleSheet =
        "*{box-sizing:border-box}\n"
        "body{margin:0;background:var(--bg);color:var(--text);font:15px/1.5 \"Segoe UI\",system-ui,sans-serif}\n"
        "main{max-width:1000px;margin:0 auto;padding:28px 20px 48px}\n"
        ".brand{display:flex;align-items:center;gap:10px;font-weight:700;color:var(--dim)}\n"
        ".brand img{width:32px;height:32px}\n"
        "h1{font-size:30px;margin:18px 0 2px;line-height:1.2}\n"
        "h2{font-size:19px;margin:26px 0 8px}\n"
        ".meta{color:var(--dim);margin:0 0 14px}\n"
        ".overall{font-size:21px;font-weight:700;margin:0}\n"
        ".summary{color:var(--dim);margin:2px 0 14px}\n"
        ".box{background:var(--panel);border:1px solid var(--border);border-radius:10px;padding:12px 16px;margin:12px 0}\n"
        ".box b{display:block;font-size:12px;letter-spacing:.06em;text-transform:uppercase;color:var(--dim);margin-bottom:2px}\n"
        ".box p{margin:0;white-space:pre-wrap}\n"
        ".box a{color:var(--accent);font-weight:600}\n"
        "table{width:100%;border-collapse:collapse;background:var(--panel);border:1px solid var(--border);margin:8px 0;font-size:14px}\n"
        "th,td{text-align:left;padding:7px 10px;border-bottom:1px solid var(--border);vertical-align:top}\n"
        "th{font-size:12px;text-transform:uppercase;letter-spacing:.05em;color:var(--dim);font-weight:600}\n"
        ".v{font-weight:700;white-space:nowrap}\n"
        ".lab{color:var(--accent);font-weight:600}\n"
        ".cards{display:grid;grid-template-columns:repeat(2,1fr);gap:12px;margin:12px 0}\n"
        ".cards img{width:100%;height:auto;display:block}\n"
        ".small{color:var(--dim);font-size:13px}\n"
        ".print{position:fixed;top:16px;right:16px;font:inherit;font-weight:600;background:var(--accent);color:#fff;border:0;border-radius:8px;padding:10px 16px;cursor:pointer}\n"
        "footer{color:var(--dim);font-size:13px;border-top:1px solid var(--border);margin-top:24px;padding-top:12px}\n"
        "@media (max-width:640px){.cards{grid-template-columns:1fr}.print{position:static;margin:16px 20px 0}}\n"
        "@media print{body{background:#fff}.print{display:none}main{padding:0;max-width:none}.box,tr,.cards img{break-inside:avoid}@page{margin:12mm}}\n";
} // namespace

// Works byte by byte, so UTF-8 sequences pass unchanged: their bytes are all above 127 and never
// match these characters. Escaping the double quote lets text go inside the double-quoted alt and
// href values written below; "a<b" becomes "a&lt;b".
std::string escapeHtml (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 8);
    for (const char ch : text)
    {
        switch (ch)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
                break;
        }
    }
    return out;
}

// The PNG comes from PngEncoder at its default level and is written in the standard base64
// alphabet after the data URI prefix.
std::string pngDataUri (const juce::Image& image)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const std::string prefix = "data:image/png;base64,";
    const auto png = PngEncoder::encode (image);
    const auto* in = static_cast<const juce::uint8*> (png.getData());
    const auto size = png.getSize();

    // Written straight into a string of its final size: card images are encoded by the
    // thousand, and growing or converting each one costs more than encoding it.
    std::string uri (prefix.size() + (size + 2) / 3 * 4, '=');
    std::copy (prefix.begin(), prefix.end(), uri.begin());
    auto* out = uri.data() + prefix.size();
    size_t i = 0;
    // Each full group of three bytes forms a 24-bit value that is split into four 6-bit indices.
    for (; i + 3 <= size; i += 3, out += 4)
    {
        const auto v = static_cast<juce::uint32> (in[i]) << 16 | static_cast<juce::uint32> (in[i + 1]) << 8 | in[i + 2];
        out[0] = digits[v >> 18];
        out[1] = digits[(v >> 12) & 63];
        out[2] = digits[(v >> 6) & 63];
        out[3] = digits[v & 63];
    }
    // One byte left writes two characters and keeps "==", two bytes write three and keep "="; an
    // empty PNG from an invalid image leaves only the prefix.
    if (i < size)
    {
        const auto v = static_cast<juce::uint32> (in[i]) << 16 | (i + 1 < size ? static_cast<juce::uint32> (in[i + 1]) << 8 : 0u);
        out[0] = digits[v >> 18];
        out[1] = digits[(v >> 12) & 63];
        if (i + 1 < size)
            out[2] = digits[(v >> 6) & 63];
    }
    return uri;
}

// The logo is scaled to 64 by 64, twice the 32 pixels the style sheet shows it at; an invalid logo
// gives an empty string, which leaves the logo out of the page.
std::string ReportWriter::logoUri (const juce::Image& logo)
{
    return logo.isValid() ? pngDataUri (logo.rescaled (64, 64, juce::Graphics::highResamplingQuality)) : std::string();
}

juce::Image ReportWriter::cardImage (const ControlRecord& control)
{
    return renderCardImage (control, PrintPalette::get(), 368, 2.0f);
}

// The empty list differs in size from the controls, so every card is drawn; a record with no
// controls matches at zero and draws none.
std::string ReportWriter::build (const TestRecord& record, const TestRecord* before, const juce::Image& logo)
{
    return build (record, before, logo, {});
}

std::string ReportWriter::build (const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                                 std::vector<std::string> cardUris)
{
    // A caller that encodes the images itself hands them in; else each card is drawn here
    // and encoded on worker threads while the next is drawn.
    if (cardUris.size() != record.controls.size())
    {
        // runToEnd returns only when every task has finished, so the local queue outlives them;
        // takeUris rethrows a failed encoding, which then leaves build as an exception.
        WorkQueue queue;
        ReportCards cards (record.controls, queue);
        cards.runToEnd();
        cardUris = cards.takeUris();
    }
    return buildFromImages (record, before, logoUri (logo), std::move (cardUris));
}

std::string ReportWriter::buildFromImages (const TestRecord& record, const TestRecord* before, const std::string& logoUri,
                                           std::vector<std::string> cardUris)
{
    const auto E = escapeHtml;
    const auto title = titleOf (record);
    const auto uris = std::move (cardUris);
    // The URIs are indexed by control position when the cards are written below, so there must be
    // exactly one per control.
    jassert (uris.size() == record.controls.size());

    // The images make up nearly all of a large report: room for them is taken once.
    size_t imageBytes = logoUri.size();
    for (const auto& uri : uris)
        imageBytes += uri.size();
    std::string d;
    // 64 KiB for the fixed parts plus room per control and per button for their text; 100 cards of
    // 40 000 bytes each reserve about 4.2 MB.
    d.reserve (64 * 1024 + imageBytes + record.controls.size() * 1024 + record.buttons.size() * 512);

    d += "<!doctype html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n";
    d += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    d += "<title>" + E (title) + " test report</title>\n<style>\n";
    d += PrintPalette::css();
    d += styleSheet;
    d += "</style>\n</head>\n<body>\n";
    d += "<button class=\"print\" type=\"button\" onclick=\"print()\">Print or save as PDF</button>\n<main>\n";

    d += "<div class=\"brand\">";
    // With no logo the brand line shows only its text.
    if (! logoUri.empty())
        d += "<img src=\"" + logoUri + "\" alt=\"\">";
    d += "Knobwright</div>\n";

    d += "<h1>" + E (title) + "</h1>\n";

    auto meta = "Tested " + dateTextOf (record);
    // The devices are added only when the controller text is not blank and at least one device is
    // listed.
    if (! trimmed (record.controller).empty() && ! record.devices.empty())
        meta += " " + dot + " " + joined (record.devices, ", ");
    d += "<p class=\"meta\">" + E (meta) + "</p>\n";
    if (! record.layout.empty())
        d += "<p class=\"meta\">" + E ("Layout: " + record.layout + " (every control and button it lists is accounted for)")
             + "</p>\n";
    // The overall line takes its class from the severity of the tallied outcome.
    const auto results = tally (record);
    d += "<p class=\"overall " + severityClass (severityOf (outcomeOf (results))) + "\">" + E (headlineWithNoteOf (results))
         + "</p>\n";
    d += "<p class=\"summary\">" + E (summaryOf (record)) + "</p>\n";

    if (! record.reportUrl.empty())
    {
        // The link text drops the scheme, while the href keeps the full escaped address.
        const auto shown = TestPicture::linkWithoutScheme (juce::String::fromUTF8 (record.reportUrl.c_str())).toStdString();
        d += "<div class=\"box\"><b>Report a buyer can check</b><p>";
        // Only a web link becomes a link: a test file edited by hand must not turn it into script.
        if (isWebLink (juce::String::fromUTF8 (record.reportUrl.c_str())))
            d += "<a href=\"" + E (record.reportUrl) + "\">" + E (shown) + "</a>";
        else
            d += E (record.reportUrl);
        if (! record.testCode.empty())
            d += "  " + dot + "  Test code " + E (record.testCode);
        d += "</p></div>\n";
    }

    if (before != nullptr)
        d += "<div class=\"box\"><b>Before and after</b><p>Compared with the test on " + E (dateTextOf (*before))
             + ". Each control shows how it did then.</p></div>\n";

    const auto notes = trimmed (record.notes);
    if (! notes.empty())
        d += "<div class=\"box\"><b>Notes</b><p>" + E (notes) + "</p></div>\n";

    if (! record.controls.empty())
    {
        d += "<h2>Knobs, faders and encoders</h2>\n<table>\n<tr><th>Control</th><th>Result</th><th>What it found</th>";
        if (before != nullptr)
            d += "<th>Before</th>";
        d += "</tr>\n";

        // Rows follow the record's control order, the same order as the card images below.
        for (const auto& c : record.controls)
        {
            d += "<tr><td>" + E (c.title);
            if (! c.label.empty())
                d += " <span class=\"lab\">" + E (c.label) + "</span>";
            d += "<br><span class=\"small\">" + E (c.device) + " " + dot + " ch " + std::to_string (c.channel)
                 + (c.outsideLayout ? " " + dot + " not in the layout" : std::string()) + "</span></td>";
            d += "<td class=\"v " + severityClass (severityOf (c.verdict)) + "\">" + E (resultWordOf (c)) + "</td>";
            d += "<td>" + E (resultFindingOf (c));
            const auto words = issueWords (c);
            if (! words.empty())
                d += "<br><span class=\"small\">" + E (words) + "</span>";
            d += "</td>";
            // When the earlier test gave a verdict, its severity and result word are shown;
            // otherwise the neutral class and the earlier text.
            if (before != nullptr)
                d += "<td class=\"v " + severityClass (c.beforeHasVerdict ? severityOf (c.beforeVerdict) : Severity::neutral)
                     + "\">" + E (c.beforeHasVerdict ? resultWordOf (c.beforeVerdict) : c.beforeText) + "</td>";
            d += "</tr>\n";
        }
        d += "</table>\n<div class=\"cards\">\n";

        for (size_t i = 0; i < record.controls.size(); ++i)
        {
            const auto& c = record.controls[i];
            d += "<img src=\"";
            d += uris[i];
            // The alt text repeats the control's title, result word and finding, escaped for the
            // attribute.
            d += "\" alt=\"" + E (c.title + ": " + resultWordOf (c) + ". " + resultFindingOf (c)) + "\">\n";
        }
        d += "</div>\n";
    }

    if (! record.buttons.empty())
    {
        d += "<h2>Buttons, pads and keys</h2>\n<table>\n<tr><th>Button</th><th>Channel</th><th>Presses</th><th>Velocity</th><th>Result</th></tr>\n";
        for (const auto& b : record.buttons)
        {
            // A range appears only for note buttons pressed at least once; it is built with the
            // HTML dash entity, so it goes into the row unescaped.
            const auto velocity = (b.note && b.presses > 0) ? std::to_string (b.minVel) + "&ndash;" + std::to_string (b.maxVel)
                                                            : std::string ("&ndash;");
            // An untouched button shows "not tested" with the not-done severity, whatever its
            // status holds.
            d += "<tr><td>" + E (buttonTitle (b)) + "<br><span class=\"small\">" + E (b.device) + "</span></td><td>"
                 + std::to_string (b.channel) + "</td><td>" + std::to_string (b.presses) + "</td><td>" + velocity
                 + "</td><td class=\"v " + severityClass (b.untouched ? Severity::notDone : severityOf (b.status)) + "\">"
                 + E (b.untouched ? std::string ("not tested") : buttonStatusWord (b.status)) + "</td></tr>\n";
        }
        d += "</table>\n";
    }

    if (! record.untested.empty())
        d += "<p class=\"small\">Heard but not tested: " + E (joined (record.untested, ", ")) + "</p>\n";

    d += "<p class=\"small\">" + E (FindingsLegend::utf8()) + "</p>\n";
    // The version is escaped here, so madeWith goes into the footer as it is.
    const auto madeWith = record.version.empty() ? std::string ("Made with Knobwright ")
                                                 : "Made with Knobwright " + E (record.version) + " ";
    d += "<footer>" + madeWith + dot + " " + E (KW_SITE_NAME) + "</footer>\n";
    d += "</main>\n</body>\n</html>\n";
    return d;
}

// A first pass counts the line feeds without a carriage return before them and grows the string by
// that count. The back-to-front pass moves each piece that starts at a line feed up by the number
// of carriage returns still to insert, then writes one just before it: "a\nb" grows to four bytes,
// "\nb" moves up one place, and '\r' fills the gap, giving "a\r\nb". Existing CR LF pairs are
// moved but gain nothing, and once the count reaches zero the rest of the string is already in
// place.
bool ReportWriter::writeFile (std::string document, const juce::File& file)
{
    // "\r" goes in before every lone "\n", in place from the back: a large report is mostly
    // images without line ends, and is neither copied nor grown into new memory.
    size_t added = 0;
    for (auto at = document.find ('\n'); at != std::string::npos; at = document.find ('\n', at + 1))
        if (at == 0 || document[at - 1] != '\r')
            ++added;
    auto end = document.size();
    document.resize (end + added);
    auto to = document.size();
    while (added > 0)
    {
        const auto at = document.rfind ('\n', end - 1);
        const auto span = end - at;
        to -= span;
        std::memmove (&document[to], &document[at], span);
        end = at;
        if (at == 0 || document[at - 1] != '\r')
        {
            document[--to] = '\r';
            --added;
        }
    }
    // Returns whatever writeBytesSafely reports for the finished bytes.
    return writeBytesSafely (file, document.data(), document.size());
}

} // namespace kw
