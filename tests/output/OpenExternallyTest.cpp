/*
 * Checks which links count as web links, and that openExternally hands files and web links to an
 * installed hook while refusing other schemes before the hook is called. The hook, set for a scope
 * by ExternalOpener::ScopedHook, records each target, and its return value becomes
 * openExternally's result; a nested hook gives way to the outer one when it ends.
 */
#include "output/OpenExternally.h"

#include <gtest/gtest.h>

using namespace kw;

TEST (OpenExternally, OnlyPlainWebLinksCountAsLinks)
{
    struct Case
    {
        const char* link;
        bool web;
    };
    // Only http or https, in any case, with a host and no spaces, quotes, backticks or line breaks
    // pass; a leading space fails, while shell characters such as $( ) are allowed.
    const Case cases[] = {
        { "https://reports.example.org/r/abc123", true },
        { "http://127.0.0.1:8787/r/x?y=1", true },
        { "HTTPS://Example.org", true },
        { "javascript:alert(1)", false },
        { "JavaScript://example.org/%0aalert(1)", false },
        { "data:text/html,<script>alert(1)</script>", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "https:///path", false },
        { " https://example.org", false },
        { "https://example.org/$(id)", true }, // harmless: never given to a shell
        { "https://example.org/a b", false },
        { "https://example.org/\"onmouseover=\"x", false },
        { "https://example.org/`id`\n", false },
        { "", false },
        { "example.org", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWebLink (c.link), c.web) << c.link;
}

TEST (OpenExternally, HookSeesWhatWouldBeOpenedAndNonWebLinksNeverReachIt)
{
    juce::StringArray opened;
    {
        // Every target the hook gets is recorded and reported as opened, so openExternally returns
        // true for it.
        const ExternalOpener::ScopedHook hook ([&] (const juce::String& target)
                                               {
            opened.add (target);
            return true; });
        const auto file = juce::File::createTempFile (".html");
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_TRUE (openExternally (file));
        EXPECT_TRUE (openExternally (juce::URL ("https://example.org/r/1")));
        // These two return false and never reach the hook, as the final count of three shows.
        EXPECT_FALSE (openExternally (juce::URL ("javascript:alert(1)")));
        EXPECT_FALSE (openExternally (juce::URL ("file:///etc/passwd")));
        file.deleteFile();

        // Hooks nest: an inner one is replaced by the outer again when it ends.
        {
            const ExternalOpener::ScopedHook inner ([] (const juce::String&)
                                                    { return false; });
            // The inner hook returns false, which openExternally passes on, and its target is not
            // recorded.
            EXPECT_FALSE (openExternally (juce::URL ("https://example.org/inner")));
        }
        EXPECT_TRUE (openExternally (juce::URL ("https://example.org/outer")));
        // Three records: the file's full path, the first web link and the outer one.
        ASSERT_EQ (opened.size(), 3);
        EXPECT_EQ (opened[0], file.getFullPathName());
        EXPECT_EQ (opened[1], "https://example.org/r/1");
        EXPECT_EQ (opened[2], "https://example.org/outer");
    }
    // A missing file is refused before anything is started (no hook is set here).
    EXPECT_FALSE (openExternally (juce::File ("/nonexistent/knobwright/report.html")));
}
