#pragma once

// The site's own small HTML pages: the front page where a buyer types a test code, and the
// pages that say a code or a report was not found. Every text placed in a page is escaped
// with the report writer's escapeHtml.
// Stateless; any thread.

#include <string>

namespace kw
{

class SitePages final
{
public:
    /** The front page, with an optional notice under the form (plain text, escaped here) and the
        code to show in the box. */
    static std::string home (const std::string& notice = {}, const std::string& typedCode = {});

    /** A short page with a heading and one sentence (both plain text). */
    static std::string message (const std::string& heading, const std::string& text);

    /** The content-security policy for the site's own pages and for reports. */
    static std::string pagePolicy();
    static std::string reportPolicy();
};

} // namespace kw
