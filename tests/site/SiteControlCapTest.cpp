// The cap on controls and notes per test: the batch that would take a test past it is refused
// with 413 and a sentence, by the analysis's own decoder rules, while other tests go on.

#include "SiteTestSupport.h"

#include "analysis/TestSession.h"

#include <future>

namespace kw::test
{

namespace
{
    /** n distinct plain controllers: 32 controllers (64..95, never selectors or pair halves) on
        each channel of each device, one reading each, from the given first one. */
    std::vector<WireEvent> distinctControls (int first, int n, double startMs = 0.0)
    {
        std::vector<WireEvent> events;
        for (int i = first; i < first + n; ++i)
            events.push_back ({ i / 512, startMs + i, 0xB0 + (i / 32) % 16, 64 + i % 32, 10 });
        return events;
    }

    /** n distinct notes pressed and let go: 128 notes on each channel of each device. */
    std::vector<WireEvent> distinctNotes (int first, int n)
    {
        std::vector<WireEvent> events;
        for (int i = first; i < first + n; ++i)
        {
            events.push_back ({ i / 2048, i * 2.0, 0x90 + (i / 128) % 16, i % 128, 100 });
            events.push_back ({ i / 2048, i * 2.0 + 1.0, 0x80 + (i / 128) % 16, i % 128, 0 });
        }
        return events;
    }

    /** n NRPN parameters of one channel, each selected and given a value: four controllers only. */
    std::vector<WireEvent> distinctNrpns (int n)
    {
        std::vector<WireEvent> events;
        double t = 0.0;
        for (int p = 0; p < n; ++p)
        {
            events.push_back ({ 0, t++, 0xB0, 99, p / 128 });
            events.push_back ({ 0, t++, 0xB0, 98, p % 128 });
            events.push_back ({ 0, t++, 0xB0, 6, 64 });
        }
        return events;
    }

    std::vector<std::string> devices (int n)
    {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.push_back ("Input " + std::to_string (i + 1));
        return names;
    }

    /** Controls in the stored record of a report, or -1 when there is none. */
    int controlCountOfReport (RunningSite& site, const std::string& url)
    {
        const auto json = site.server->getStore().reportRecordJson (url.substr (url.rfind ('/') + 1));
        if (! json)
            return -1;
        return juce::JSON::parse (juce::String::fromUTF8 (json->c_str()))["controls"].size();
    }
} // namespace

TEST (SiteControlCap, TheBatchThatCrossesTheCapIsRefused)
{
    constexpr int cap = static_cast<int> (TestSession::maxControls);
    constexpr int buttonCap = static_cast<int> (TestSession::maxButtons);

    struct Case
    {
        const char* name;
        std::vector<WireEvent> first; // accepted
        std::vector<WireEvent> second;
        int secondStatus;
    };

    const Case cases[] = {
        { "controls up to the cap, then one more", distinctControls (0, cap - 1), distinctControls (cap - 1, 2), 413 },
        { "controls exactly at the cap", distinctControls (0, cap - 10), distinctControls (cap - 10, 10), 200 },
        { "the same controls again and again", distinctControls (0, cap), distinctControls (0, cap, 5000.0), 200 },
        { "notes past the cap", distinctNotes (0, buttonCap), distinctNotes (buttonCap, 1), 413 },
        { "notes at the cap", distinctNotes (0, buttonCap - 1), distinctNotes (buttonCap - 1, 1), 200 },
        { "parameters of one channel past the cap", {}, distinctNrpns (cap + 1), 413 },
        { "one batch far past the cap", {}, distinctControls (0, 3 * cap), 413 },
    };

    SiteSettings settings;
    settings.sessionsPerMinute = 0;
    settings.batchesPerMinute = 0;
    settings.finishesPerMinute = 0;
    RunningSite site (settings);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = site.open().first;
        ASSERT_FALSE (id.empty());

        if (! c.first.empty())
        {
            ASSERT_EQ (site.postBatch (id, batchBody (0, devices (4), c.first))->status, 200);
        }

        const auto reply = site.postBatch (id, batchBody (1, devices (4), c.second));
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->status, c.secondStatus);

        if (c.secondStatus == 413)
        {
            EXPECT_NE (reply->body.find ("more controls or notes than the site keeps"), std::string::npos) << reply->body;
            // The test stays open: readings of controls it already has are still taken.
            const auto again = site.postBatch (id, batchBody (2, devices (4), distinctControls (0, 1, 9000.0)));
            EXPECT_EQ (again->status, 200) << again->body;
        }

        const auto url = replyText (parseReply (site.finish (id)), "url");
        ASSERT_FALSE (url.empty());
        const auto controls = controlCountOfReport (site, url);
        EXPECT_GE (controls, 0);
        EXPECT_LE (controls, cap);
    }
}

TEST (SiteControlCap, AnotherTestFinishesWhileOneCrossesTheCap)
{
    SiteSettings settings;
    settings.sessionsPerMinute = 0;
    settings.batchesPerMinute = 0;
    RunningSite site (settings);

    const auto big = site.open().first;
    const auto small = site.open().first;
    ASSERT_EQ (site.postBatch (small, batchBody (0, { "Fader" }, sweep (0, 1, 7, 0.0)))->status, 200);

    // Several inputs of 16 channels, each crossing batch sent while the small test finishes.
    auto crossing = std::async (std::launch::async, [&]
                                {
                                    std::vector<int> statuses;
                                    statuses.push_back (site.postBatch (big, batchBody (0, devices (8), distinctControls (0, 1000)))->status);
                                    for (int seq = 1; seq <= 4; ++seq)
                                        statuses.push_back (site.postBatch (big, batchBody (seq, devices (8), distinctControls (1000 * seq, 1000)))->status);
                                    return statuses; });

    const auto finished = site.finish (small);
    const auto statuses = crossing.get();

    ASSERT_TRUE (finished);
    EXPECT_EQ (finished->status, 200);
    EXPECT_FALSE (replyText (parseReply (finished), "url").empty());
    EXPECT_EQ (statuses, (std::vector<int>{ 200, 413, 413, 413, 413 }));
}

TEST (SiteControlCap, ATallyIsRebuiltFromTheStoreAfterARestart)
{
    TempDir dir;
    const auto path = dir.file ("site.db");
    SiteSettings settings;
    settings.sessionsPerMinute = 0;
    std::string id;

    {
        RunningSite site (settings, path);
        id = site.open().first;
        ASSERT_EQ (site.postBatch (id, batchBody (0, devices (4), distinctControls (0, 1000)))->status, 200);
    }

    RunningSite site (settings, path);
    const auto within = site.postBatch (id, batchBody (1, devices (4), distinctControls (1000, 24)));
    ASSERT_TRUE (within);
    EXPECT_EQ (within->status, 200);
    const auto past = site.postBatch (id, batchBody (2, devices (4), distinctControls (1024, 1)));
    ASSERT_TRUE (past);
    EXPECT_EQ (past->status, 413);
}

} // namespace kw::test
