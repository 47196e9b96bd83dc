/*
 * Builds the site's own HTML pages as strings around one shared stylesheet, and gives the
 * content-security policies sent with them. page() wraps a body in the document, the head with the
 * palette CSS, and the footer; home() and message() make the bodies and escape every text they are
 * given. The page policy allows no scripts at all, and the report policy allows only the one
 * hashed print handler.
 */
#include "site/SitePages.h"

#include "output/ReportWriter.h"
#include "paint/Palette.h"
#include "site/Sha256.h"

#ifndef KW_SITE_NAME
// The site's name in titles and footers, unless the build defines KW_SITE_NAME.
#define KW_SITE_NAME "Knobwright reports"
#endif

namespace kw
{

namespace
{
    // The colours are the report's own: the print palette's custom properties come first.
    const char* const style =
        "body{margin:0;background:var(--bg);color:var(--text);font:16px/1.5 \"Segoe UI\",system-ui,sans-serif}"
        "main{max-width:560px;margin:0 auto;padding:48px 16px}"
        "h1{font-size:28px;margin:0 0 8px}"
        "p{margin:0 0 16px;color:var(--dim)}"
        "form{display:flex;flex-wrap:wrap;gap:8px;margin:20px 0}"
        // The box shrinks and the button wraps under it rather than leaving a narrow screen.
        "input{flex:1 1 160px;min-width:0;width:100%;font:600 22px/1.2 ui-monospace,\"Consolas\",monospace;letter-spacing:.12em;text-transform:uppercase;"
        "padding:10px 12px;border:1px solid var(--border);border-radius:8px}"
        "button{flex:0 0 auto;font:inherit;font-weight:600;background:var(--accent);color:#fff;border:0;border-radius:8px;padding:10px 18px;cursor:pointer}"
        ".notice{color:var(--fault);font-weight:600}"
        "footer{color:var(--dim);font-size:13px;border-top:1px solid var(--border);margin-top:32px;padding-top:12px}";

    // title is escaped here, but body goes in as given, so callers pass markup whose texts they
    // have already escaped.
    std::string page (const std::string& title, const std::string& body)
    {
        return "<!doctype html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
               + escapeHtml (title) + "</title>\n<style>" + PrintPalette::css() + style + "</style>\n</head>\n<body>\n<main>\n"
               + body + "<footer>" + escapeHtml (KW_SITE_NAME) + "</footer>\n</main>\n</body>\n</html>\n";
    }
} // namespace

std::string SitePages::home (const std::string& notice, const std::string& typedCode)
{
    // The form sends GET / with a code parameter. maxlength 16 only limits the browser's box; the
    // server still checks the code with normaliseCode.
    std::string body = "<h1>Check a controller's test</h1>\n"
                       "<p>Type the test code shown next to the controller. The report was made by this site "
                       "from the readings the controller sent while it was tested.</p>\n"
                       "<form method=\"get\" action=\"/\">"
                       "<input name=\"code\" autocomplete=\"off\" spellcheck=\"false\" maxlength=\"16\" "
                       "placeholder=\"ABC-123\" aria-label=\"Test code\" value=\""
                       + escapeHtml (typedCode) + "\"><button type=\"submit\">Show report</button></form>\n";

    // An empty notice adds nothing, so the plain front page has no notice paragraph.
    if (! notice.empty())
        body += "<p class=\"notice\">" + escapeHtml (notice) + "</p>\n";

    return page (KW_SITE_NAME, body);
}

std::string SitePages::message (const std::string& heading, const std::string& text)
{
    // The heading is both the title and the h1, and every such page ends with a link back to the
    // lookup form.
    return page (heading, "<h1>" + escapeHtml (heading) + "</h1>\n<p>" + escapeHtml (text) + "</p>\n<p><a href=\"/\">Look up a test code</a></p>\n");
}

std::string SitePages::pagePolicy()
{
    // Nothing is loaded from anywhere: no scripts, images or fonts. Inline styles are allowed, and
    // the form may submit only to this site.
    return "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

std::string SitePages::reportPolicy()
{
    // Reports hold inline styles, their logo as a data: image, their cards' images from the
    // site itself and one print button whose handler is allowed by its hash; nothing else.
    return "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-hashes' 'sha256-"
           + Sha256::base64 ("print()") + "'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
}

} // namespace kw
