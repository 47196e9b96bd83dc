#include "site/SitePages.h"

#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "records/RecordTypes.h"
#include "site/Sha256.h"

#ifndef KW_SITE_NAME
#define KW_SITE_NAME "Knobwright reports"
#endif

namespace kw
{

namespace
{
    const char* const style =
        "body{margin:0;background:#f4f5fb;color:#141833;font:16px/1.5 \"Segoe UI\",system-ui,sans-serif}"
        "main{max-width:760px;margin:0 auto;padding:48px 20px}"
        "h1{font-size:28px;margin:0 0 8px}"
        "p{margin:0 0 16px;color:#4a5073}"
        "form{display:flex;gap:8px;margin:20px 0}"
        "input{flex:1;font:600 22px/1.2 ui-monospace,\"Consolas\",monospace;letter-spacing:.12em;text-transform:uppercase;"
        "padding:10px 12px;border:1px solid #dadce8;border-radius:8px}"
        "button{font:inherit;font-weight:600;background:#1d74d8;color:#fff;border:0;border-radius:8px;padding:10px 18px;cursor:pointer}"
        ".notice{color:#d1342c;font-weight:600}"
        "table{width:100%;border-collapse:collapse;background:#fff;border:1px solid #dadce8;margin:12px 0}"
        "th,td{text-align:left;padding:6px 10px;border-bottom:1px solid #dadce8;vertical-align:top}"
        "footer{color:#4a5073;font-size:13px;border-top:1px solid #dadce8;margin-top:32px;padding-top:12px}";

    std::string page (const std::string& title, const std::string& body)
    {
        return "<!doctype html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
               + SitePages::escape (title) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n<main>\n"
               + body + "<footer>" + SitePages::escape (KW_SITE_NAME) + "</footer>\n</main>\n</body>\n</html>\n";
    }
} // namespace

std::string SitePages::escape (const std::string& text)
{
    std::string out;
    out.reserve (text.size());

    for (auto c : text)
    {
        switch (c)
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
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }

    return out;
}

std::string SitePages::home (const std::string& notice, const std::string& typedCode)
{
    std::string body = "<h1>Check a controller's test</h1>\n"
                       "<p>Type the test code shown next to the controller. The report was made by this site "
                       "from the readings the controller sent while it was tested.</p>\n"
                       "<form method=\"get\" action=\"/\">"
                       "<input name=\"code\" autocomplete=\"off\" spellcheck=\"false\" maxlength=\"16\" "
                       "placeholder=\"ABC-123\" aria-label=\"Test code\" value=\""
                       + escape (typedCode) + "\"><button type=\"submit\">Show report</button></form>\n";

    if (! notice.empty())
        body += "<p class=\"notice\">" + escape (notice) + "</p>\n";

    return page (KW_SITE_NAME, body);
}

std::string SitePages::message (const std::string& heading, const std::string& text)
{
    return page (heading, "<h1>" + escape (heading) + "</h1>\n<p>" + escape (text) + "</p>\n<p><a href=\"/\">Look up a test code</a></p>\n");
}

std::string SitePages::plainReport (const TestRecord& record)
{
    std::string body = "<h1>" + escape (titleOf (record)) + "</h1>\n<p>Tested " + escape (dateTextOf (record)) + "</p>\n"
                       + "<p><b>" + escape (headlineOf (record)) + "</b></p>\n<p>" + escape (summaryOf (record)) + "</p>\n";

    if (! record.testCode.empty())
        body += "<p>Test code " + escape (record.testCode) + "</p>\n";

    if (! record.controls.empty())
    {
        body += "<table>\n<tr><th>Control</th><th>Result</th><th>What it found</th></tr>\n";

        for (const auto& c : record.controls)
            body += "<tr><td>" + escape (c.title) + "<br><small>" + escape (c.device) + " · ch " + std::to_string (c.channel)
                    + "</small></td><td>" + escape (verdictWord (c.verdict)) + "</td><td>" + escape (c.finding)
                    + (issueWords (c).empty() ? std::string() : "<br><small>" + escape (issueWords (c)) + "</small>") + "</td></tr>\n";

        body += "</table>\n";
    }

    if (! record.buttons.empty())
    {
        body += "<table>\n<tr><th>Button</th><th>Channel</th><th>Presses</th><th>Result</th></tr>\n";

        for (const auto& b : record.buttons)
            body += "<tr><td>" + std::string (b.note ? "Note " : "CC ") + std::to_string (b.number) + "<br><small>" + escape (b.device)
                    + "</small></td><td>" + std::to_string (b.channel) + "</td><td>" + std::to_string (b.presses) + "</td><td>"
                    + escape (buttonStatusWord (b.status)) + "</td></tr>\n";

        body += "</table>\n";
    }

    if (! record.untested.empty())
    {
        std::string joined;
        for (const auto& u : record.untested)
            joined += (joined.empty() ? "" : ", ") + u;
        body += "<p>Heard but not tested: " + escape (joined) + "</p>\n";
    }

    return page (titleOf (record) + " test report", body);
}

std::string SitePages::pagePolicy()
{
    return "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

std::string SitePages::reportPolicy()
{
    // Reports are self-contained: inline styles, data: images and one print button whose
    // handler is allowed by its hash and nothing else.
    return "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-hashes' 'sha256-"
           + Sha256::base64 ("print()") + "'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
}

} // namespace kw
