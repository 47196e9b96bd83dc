// A finished test's report holds the same results, control for control, as the app's own
// analysis of the same events; and names a client sends cannot inject anything into the page
// or the database.

#include "SiteTestSupport.h"

#include "analysis/ButtonList.h"
#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "output/PngEncoder.h"
#include "output/ReportWriter.h"
#include "paint/Logo.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"
#include "site/EventBlob.h"
#include "site/ReportMaker.h"

#include <cmath>
#include <stdexcept>
#include <thread>

namespace kw::test
{

namespace
{
    /** A test of two devices: a clean fader, a knob with dropouts and a dead spot, an encoder,
        pads (one double-triggering), a program change. Times in ms since the session opened. */
    std::vector<WireEvent> mixedTest()
    {
        std::vector<WireEvent> events;
        auto add = [&events] (int source, double t, int status, int d1, int d2)
        { events.push_back ({ source, std::round (t * 10.0) / 10.0, status, d1, d2 }); };

        double t = 100.0;
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int v = 0; v <= 127; ++v, t += 8.0)
                add (0, t, 0xB0, 7, v);
            for (int v = 127; v >= 0; --v, t += 8.0)
                add (0, t, 0xB0, 7, v);
        }

        // A knob whose contact drops out now and then and which skips 60..69.
        for (int pass = 0; pass < 3; ++pass)
            for (int v = 0; v <= 127; ++v, t += 9.0)
            {
                if (v >= 60 && v < 70)
                    continue;
                add (0, t, 0xB1, 21, (v % 37 == 20) ? 0 : v);
            }

        // An encoder in two's complement: clockwise, then back, with a few wrong-way ticks.
        for (int i = 0; i < 120; ++i, t += 15.0)
            add (1, t, 0xB0, 40, (i % 29 == 5) ? 127 : 1);
        for (int i = 0; i < 120; ++i, t += 15.0)
            add (1, t, 0xB0, 40, 127);

        // Pads: one clean, one that fires twice per press.
        for (int i = 0; i < 6; ++i, t += 300.0)
        {
            add (1, t, 0x99, 36, 90);
            add (1, t + 80.0, 0x89, 36, 0);
            add (1, t + 150.0, 0x99, 37, 100);
            add (1, t + 153.0, 0x89, 37, 0);
            add (1, t + 156.0, 0x99, 37, 100);
            add (1, t + 230.0, 0x89, 37, 0);
        }

        add (1, t + 10.0, 0xC2, 5, 0);
        return events;
    }

    /** What the app makes of the events: fed in 33 ms ticks, as its timer drains the queue. */
    std::vector<ControlRecord> appControls (const std::vector<WireEvent>& wire, const std::vector<std::string>& names,
                                            std::vector<ButtonRecord>& buttons, std::vector<std::string>& untested)
    {
        SessionHost host;
        host.deviceCount = [&]
        { return static_cast<std::int32_t> (names.size()); };
        host.deviceName = [&] (std::int32_t i)
        { return names[static_cast<size_t> (i)]; };
        host.wallClockMs = []
        { return std::int64_t (1700000000000); };
        TestSession session (host);

        std::vector<MidiEvent> tick;
        double tickEnd = 33.0;

        for (const auto& e : wire)
        {
            while (e.time >= tickEnd)
            {
                session.process (tick);
                tick.clear();
                tickEnd += 33.0;
            }

            tick.push_back ({ e.source, e.time, static_cast<std::uint8_t> (e.status), static_cast<std::uint8_t> (e.data1), static_cast<std::uint8_t> (e.data2) });
        }

        session.process (tick);

        std::vector<ControlRecord> controls;
        for (const auto& [key, entry] : session.controls())
            if (session.isShown (key, entry))
                controls.push_back (makeControlRecord (key, entry.test, true, session.deviceName (key.device), {}, 0.0));

        buttons = buildButtonList (session);
        untested = session.untestedNames();
        return controls;
    }
} // namespace

TEST (SiteReport, TheReportMatchesTheAppsOwnAnalysisControlForControl)
{
    RunningSite site;
    const std::vector<std::string> names{ "Mixer X", "Pad Box" };
    const auto events = mixedTest();
    const auto [id, code] = site.open();

    // Sent as the client does: batches cut wherever the 2-second rounds fall.
    long long seq = 0;
    for (size_t at = 0; at < events.size(); at += 700)
    {
        const std::vector<WireEvent> part (events.begin() + static_cast<long> (at), events.begin() + static_cast<long> (std::min (events.size(), at + 700)));
        ASSERT_EQ (site.postBatch (id, batchBody (seq++, names, part))->status, 200);
    }

    const auto url = replyText (parseReply (site.finish (id)), "url");
    ASSERT_EQ (url.rfind ("/r/", 0), 0u);
    const auto json = site.server->getStore().reportRecordJson (url.substr (3));
    ASSERT_TRUE (json);
    const auto parsed = parseJsonSafely (juce::String::fromUTF8 (json->c_str()));
    ASSERT_TRUE (parsed.isObject());
    const auto record = testFromJson (parsed);

    std::vector<ButtonRecord> appButtons;
    std::vector<std::string> appUntested;
    const auto app = appControls (events, names, appButtons, appUntested);

    // The stream really holds faults and clean controls, so the comparison means something.
    int dirty = 0, smooth = 0, encoders = 0;
    for (const auto& c : app)
    {
        dirty += c.verdict == Verdict::dirty || c.verdict == Verdict::suspect ? 1 : 0;
        smooth += c.verdict == Verdict::smooth ? 1 : 0;
        encoders += c.encoder ? 1 : 0;
    }
    EXPECT_GE (dirty, 1);
    EXPECT_GE (smooth, 1);
    EXPECT_EQ (encoders, 1);

    ASSERT_EQ (record.controls.size(), app.size());

    for (size_t i = 0; i < app.size(); ++i)
    {
        const auto& s = record.controls[i];
        const auto& a = app[i];
        SCOPED_TRACE (a.key);
        EXPECT_EQ (s.key, a.key);
        EXPECT_EQ (s.title, a.title);
        EXPECT_EQ (s.device, a.device);
        EXPECT_EQ (s.verdict, a.verdict);
        EXPECT_EQ (s.finding, a.finding);
        EXPECT_EQ (s.kindText, a.kindText);
        EXPECT_EQ (s.spikes, a.spikes);
        EXPECT_EQ (s.jumps, a.jumps);
        EXPECT_EQ (s.backsteps, a.backsteps);
        EXPECT_EQ (s.flickers, a.flickers);
        EXPECT_EQ (s.holes, a.holes);
        EXPECT_EQ (s.up, a.up);
        EXPECT_EQ (s.down, a.down);
        EXPECT_EQ (s.backward, a.backward);
        EXPECT_EQ (s.ticks, a.ticks);
        EXPECT_EQ (s.lastRaw, a.lastRaw);
        // Per-value visit counts and the trace catch a single lost, doubled or moved event.
        EXPECT_EQ (s.visits, a.visits);
        EXPECT_EQ (s.trace.size(), thinTrace (a.trace).size());
        EXPECT_EQ (s.issues.size(), a.issues.size());
    }

    ASSERT_EQ (record.buttons.size(), appButtons.size());
    for (size_t i = 0; i < appButtons.size(); ++i)
    {
        EXPECT_EQ (record.buttons[i].number, appButtons[i].number);
        EXPECT_EQ (record.buttons[i].presses, appButtons[i].presses);
        EXPECT_EQ (record.buttons[i].status, appButtons[i].status);
    }

    EXPECT_EQ (record.untested, appUntested);
    EXPECT_EQ (record.devices, names);
    EXPECT_EQ (record.testCode, code);
    EXPECT_EQ (record.reportUrl, "http://127.0.0.1:" + std::to_string (site.port) + url);
}

TEST (SiteReport, ThePageIsTheWritersOwnDocumentWhileOtherReportsAreMadeAtTheSameTime)
{
    // Twelve knobs before the mixed test: more cards than one group the site draws at a time.
    std::vector<StoredEvent> events;
    double t = 0.0;
    for (int knob = 0; knob < 12; ++knob)
        for (int v = 0; v <= 127; ++v, t += 5.0)
            events.push_back ({ 0, 0xB0, static_cast<std::uint8_t> (70 + knob), static_cast<std::uint8_t> (knob % 2 == 0 ? v : 127 - v), t });
    for (const auto& e : mixedTest())
        events.push_back ({ static_cast<std::uint8_t> (e.source), static_cast<std::uint8_t> (e.status), static_cast<std::uint8_t> (e.data1),
                            static_cast<std::uint8_t> (e.data2), t + e.time });

    ReportInput input;
    input.reportId = "abcdefghijklmnopqrstuvwxyzABCDEF";
    input.reportUrl = "http://127.0.0.1/r/" + input.reportId;
    input.code = "K7Q-2MX-9TD";
    input.startedMs = 1700000000000;
    input.endedMs = input.startedMs + 60000;
    input.details.makeAndModel = "Tom & Jerry <Mk2>";
    input.details.input = FinishDetails::Input::file;
    input.readBatches = [&events] (const std::function<bool (const SiteStore::Batch&)>& visit)
    {
        SiteStore::Batch batch;
        batch.devices = { "Mixer X", "Pad Box" };
        for (size_t at = 0; at < events.size(); at += 500)
        {
            batch.events.assign (events.begin() + static_cast<long> (at), events.begin() + static_cast<long> (std::min (events.size(), at + 500)));
            if (! visit (batch))
                return false;
            ++batch.seq;
        }
        return true;
    };

    const auto record = ReportMaker::makeRecord (input);
    ASSERT_TRUE (record);
    ASSERT_GE (record->controls.size(), 15u);
    const auto expected = ReportMaker::forNarrowScreens (ReportMaker::withSourceNotice (ReportWriter::build (*record, nullptr, Logo::image()), input.details));

    // Three reports at once: each draws its cards in turn with the others and encodes them
    // beside the others' encoding.
    std::vector<ReportOutput> outputs (3);
    std::vector<std::string> errors (outputs.size());
    std::vector<int> made (outputs.size(), 0);
    std::vector<std::thread> makers;
    for (size_t i = 0; i < outputs.size(); ++i)
        makers.emplace_back ([&, i]
                             { made[i] = ReportMaker::make (input, outputs[i], errors[i]) ? 1 : 0; });
    for (auto& m : makers)
        m.join();

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_EQ (made[i], 1) << errors[i];
        EXPECT_TRUE (outputs[i].html == expected); // a megabyte of text: no diff printed
        EXPECT_EQ (outputs[i].html.size(), expected.size());
        EXPECT_EQ (outputs[i].recordJson, outputs[0].recordJson);
    }

    const auto uris = ReportMaker::cardUris (*record);
    ASSERT_EQ (uris.size(), record->controls.size());
    for (size_t i = 0; i < uris.size(); ++i)
        EXPECT_EQ (uris[i], pngDataUri (ReportWriter::cardImage (record->controls[i])));
    EXPECT_NE (expected.find (uris.back()), std::string::npos);
}

TEST (SiteReport, AReadingThatFailsOrThrowsPartWayMakesNoRecord)
{
    // The store is read a batch or two ahead of the analysis on a thread of its own: a failure
    // there must reach the finish as readings that could not be read, never as a hang or a crash.
    struct Case
    {
        const char* what;
        int batchesBeforeTheEnd;
        bool throws;
        bool made;
    };
    const Case cases[] = {
        { "fails before the first batch", 0, false, false },
        { "fails after one batch", 1, false, false },
        { "fails after six batches", 6, false, false },
        { "throws after two batches", 2, true, false },
        { "reads all twelve", 12, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReportInput input;
        input.readBatches = [&c] (const std::function<bool (const SiteStore::Batch&)>& visit)
        {
            SiteStore::Batch batch;
            batch.devices = { "Mixer X" };
            for (int b = 0; b < std::min (c.batchesBeforeTheEnd, 12); ++b)
            {
                batch.seq = b;
                batch.events.clear();
                for (int v = 0; v < 128; ++v)
                    batch.events.push_back ({ 0, 0xB0, 7, static_cast<std::uint8_t> (b % 2 == 0 ? v : 127 - v), b * 1000.0 + v * 5.0 });
                if (! visit (batch))
                    return false;
            }
            if (c.throws)
                throw std::runtime_error ("the store went away");
            return c.batchesBeforeTheEnd >= 12;
        };

        const auto record = ReportMaker::makeRecord (input);
        EXPECT_EQ (record.has_value(), c.made);
        if (record)
        {
            ASSERT_EQ (record->controls.size(), 1u);
            EXPECT_EQ (record->controls[0].verdict, Verdict::smooth);
        }
    }
}

TEST (SiteReport, NamesThatLookLikeSqlOrHtmlStayPlainText)
{
    RunningSite site;
    const std::vector<std::string> names{
        "x'); DROP TABLE sessions; --",
        "<script>alert(1)</script>",
        "\"><img src=x onerror=alert(1)>",
    };
    const auto [id, code] = site.open();
    auto events = sweep (0, 1, 7, 0.0);
    const auto more = sweep (1, 1, 8, 3000.0);
    const auto last = sweep (2, 1, 9, 6000.0);
    events.insert (events.end(), more.begin(), more.end());
    events.insert (events.end(), last.begin(), last.end());
    ASSERT_EQ (site.postBatch (id, batchBody (0, names, events))->status, 200);

    const auto url = replyText (parseReply (site.finish (id)), "url");
    auto cli = site.client();
    const auto page = cli.Get (url.c_str());
    ASSERT_TRUE (page);
    ASSERT_EQ (page->status, 200);

    EXPECT_EQ (page->body.find ("<script>"), std::string::npos);
    EXPECT_EQ (page->body.find ("<img src=x"), std::string::npos);
    EXPECT_NE (page->body.find ("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE (page->body.find ("DROP TABLE sessions"), std::string::npos); // shown as text

    // The names went in as data: the tables are all there and the site carries on.
    const auto record = testFromJson (parseJsonSafely (juce::String::fromUTF8 (site.server->getStore().reportRecordJson (url.substr (3))->c_str())));
    EXPECT_EQ (record.devices, names);
    const auto [nextId, nextCode] = site.open();
    EXPECT_EQ (nextId.size(), 32u);
    EXPECT_TRUE (site.server->getStore().findSession (id));
}

TEST (SiteReport, ThePageLinksItsCardsAndEachIsServedAsTheWriterDrawsIt)
{
    // 128 knobs: the page must stay small enough for a phone link however many cards it has.
    RunningSite site;
    const auto [id, code] = site.open();
    std::vector<std::string> names;
    std::vector<WireEvent> events;
    for (int knob = 0; knob < 128; ++knob)
    {
        if (knob % 16 == 0)
            names.push_back ("Knob Box " + std::to_string (knob / 16 + 1));
        const auto one = sweep (knob / 16, 1, 16 + knob % 16, knob * 3000.0);
        events.insert (events.end(), one.begin(), one.end());
    }
    for (size_t at = 0, seq = 0; at < events.size(); at += 10000, ++seq)
    {
        const std::vector<WireEvent> part (events.begin() + static_cast<long> (at), events.begin() + static_cast<long> (std::min (events.size(), at + 10000)));
        ASSERT_EQ (site.postBatch (id, batchBody (static_cast<long long> (seq), names, part))->status, 200);
    }

    const auto url = replyText (parseReply (site.finish (id)), "url");
    ASSERT_EQ (url.rfind ("/r/", 0), 0u);
    auto cli = site.client();
    const auto page = cli.Get (url.c_str());
    ASSERT_TRUE (page);
    ASSERT_EQ (page->status, 200);
    EXPECT_LT (page->body.size(), 1'000'000u);
    EXPECT_EQ (page->body.find ("data:image/png;base64,iVBOR", page->body.find ("<div class=\"cards\">")), std::string::npos)
        << "no card is embedded";
    EXPECT_NE (page->get_header_value ("Content-Security-Policy").find ("img-src 'self' data:"), std::string::npos);

    const auto record = ReportMaker::recordFromJson (*site.server->getStore().reportRecordJson (url.substr (3)));
    ASSERT_TRUE (record);
    ASSERT_EQ (record->controls.size(), 128u);

    // Every card the page links is there, as the writer draws it from the stored record.
    for (const auto i : { 0, 1, 77, 127 })
    {
        SCOPED_TRACE (i);
        const auto link = url + "/card/" + std::to_string (i);
        EXPECT_NE (page->body.find ("<img src=\"" + link + "\""), std::string::npos);
        const auto card = cli.Get (link.c_str());
        ASSERT_TRUE (card);
        ASSERT_EQ (card->status, 200);
        EXPECT_EQ (card->get_header_value ("Content-Type"), "image/png");
        EXPECT_EQ (card->get_header_value ("Cache-Control"), "public, max-age=31536000, immutable");
        EXPECT_EQ (card->get_header_value_count ("Cache-Control"), 1u);
        const auto expected = PngEncoder::encode (ReportWriter::cardImage (record->controls[static_cast<size_t> (i)]));
        EXPECT_TRUE (card->body == std::string (static_cast<const char*> (expected.getData()), expected.getSize()));
    }

    // Past the last card, or of a report that does not exist: nothing.
    for (const auto& missing : { url + "/card/128", url + "/card/99999", std::string ("/r/") + std::string (32, 'A') + "/card/0" })
    {
        const auto reply = cli.Get (missing.c_str());
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->status, 404) << missing;
    }
}

} // namespace kw::test
