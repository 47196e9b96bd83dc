// What the report-site client sends with its finish request: the tester's make and model,
// notes, labels and the kind of input, exactly as set, or an empty body when nothing was set.

#include "link/MessagePump.h"
#include "link/ReportLink.h"
#include "link/StubSite.h"

#include <gtest/gtest.h>

namespace kw
{

namespace
{
    // JSON::parse gives a void var when the text is not JSON, which the isObject assertion below
    // then catches.
    juce::var parsed (const juce::String& text)
    {
        return juce::JSON::parse (text);
    }
} // namespace

TEST (ReportLinkFinish, DetailsAreWrittenAsOneJsonObject)
{
    using Input = ReportLink::TestDetails::Input;

    // input is the word the finish JSON must carry for the case's Input value.
    struct Case
    {
        const char* name;
        ReportLink::TestDetails details;
        const char* input;
    };

    // Empty details must still name the input "device". The demo case has a line break in its
    // notes. The file case has an ampersand, angle brackets, quotes, non-ASCII UTF-8 and label
    // text with markup, all of which must survive JSON escaping unchanged.
    const Case cases[] = {
        { "nothing typed", {}, "device" },
        { "demo with notes", { "", "Line one\nLine two", {}, Input::demo, {} }, "demo" },
        { "played file, hostile text",
          { "Tom & Jerry <Mk2> \"quoted\"", juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x9c\x93"), { { "Mixer", "ch1|cc|7", "<b>Volume</b>" }, { "Mixer", "ch2|nrpn|300", "Pan" } }, Input::file, {} },
          "file" },
    };

    for (const auto& c : cases)
    {
        const auto text = ReportLink::makeFinishJson (c.details);
        // The body must be a single line, so the newline in the notes has to come out escaped.
        EXPECT_FALSE (text.containsChar ('\n')) << c.name;
        const auto json = parsed (text);
        ASSERT_TRUE (json.isObject()) << c.name;
        EXPECT_EQ (json["makeAndModel"].toString(), c.details.makeAndModel) << c.name;
        EXPECT_EQ (json["notes"].toString(), c.details.notes) << c.name;
        EXPECT_EQ (json["input"].toString(), juce::String (c.input)) << c.name;
        ASSERT_TRUE (json["labels"].isArray()) << c.name;
        // Labels keep their count and their order.
        ASSERT_EQ ((size_t) json["labels"].size(), c.details.labels.size()) << c.name;

        for (size_t i = 0; i < c.details.labels.size(); ++i)
        {
            const auto& label = json["labels"][(int) i];
            EXPECT_EQ (label["device"].toString(), c.details.labels[i].device) << c.name;
            EXPECT_EQ (label["control"].toString(), c.details.labels[i].control) << c.name;
            EXPECT_EQ (label["label"].toString(), c.details.labels[i].label) << c.name;
        }
    }
}

TEST (ReportLinkFinish, TheFinishRequestCarriesTheLastDetailsSetOrNothing)
{
    ReportLink::Timing timing;
    timing.wakeWaitMs = 5;
    timing.sendSpacingMs = 100.0;
    timing.finishRetryMs = 20;
    timing.connectionTimeoutMs = 5000;

    // Runs the whole exchange twice, each time against a fresh stub site: once with no details
    // set, once with details set twice.
    for (const bool withDetails : { false, true })
    {
        SCOPED_TRACE (withDetails ? "with details" : "without details");
        test::StubSite site;
        auto link = std::make_unique<ReportLink> (juce::String (site.url()), timing);
        juce::String code, ready;
        link->onCode = [&] (const juce::String& c)
        { code = c; };
        link->onReady = [&] (const juce::String& u)
        { ready = u; };
        link->startThread();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      { return code.isNotEmpty(); }));

        ReportLink::TestDetails details;
        details.makeAndModel = "First try";
        details.input = ReportLink::TestDetails::Input::demo;

        // The local copy is changed between the two calls, so the body can only match the second
        // call's details if the last call wins.
        if (withDetails)
        {
            link->setTestDetails (details);
            details.makeAndModel = "Example Slider 8 SN 12345";
            details.labels.push_back ({ "Mixer", "ch1|cc|7", "Volume" });
            link->setTestDetails (details);
        }

        link->requestFinish();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      { return ready.isNotEmpty(); }));

        // Exactly one finish request. Its body must equal makeFinishJson of the last details byte
        // for byte, or be empty when none were set.
        const auto finishes = site.requestsTo ("/finish");
        ASSERT_EQ (finishes.size(), 1u);

        if (withDetails)
        {
            EXPECT_EQ (juce::String (finishes[0].body), ReportLink::makeFinishJson (details));
        }
        else
        {
            EXPECT_TRUE (finishes[0].body.empty());
        }
    }
}

} // namespace kw
