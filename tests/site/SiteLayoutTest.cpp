// The layout a finish request carries: read within a test's bounds, refused when it is not a
// layout, and the controls it lists that never sent anything are on the site's report as not
// tested.

#include "SiteTestSupport.h"

#include "records/ControlLayout.h"
#include "site/FinishDetails.h"

#include <juce_core/juce_core.h>

namespace kw::test
{

TEST (SiteLayout, TheFinishRequestsLayoutIsReadOrRefused)
{
    TestRecord first;
    for (int cc : { 21, 22 })
    {
        ControlRecord c;
        c.device = "Mixer X";
        c.key = "Mixer X|ch1|cc|" + std::to_string (cc);
        c.title = "CC " + std::to_string (cc);
        first.controls.push_back (c);
    }
    const auto layout = layoutFromTest (first, "Mixer X");
    auto* body = new juce::DynamicObject();
    body->setProperty ("makeAndModel", "Mixer X");
    body->setProperty ("layout", layoutToJson (layout));
    const auto text = juce::JSON::toString (juce::var (body)).toStdString();

    FinishDetails details;
    ASSERT_TRUE (FinishDetails::parse (text, details).ok());
    ASSERT_TRUE (details.layout.has_value());
    EXPECT_EQ (details.layout->controls.size(), 2u);

    // Held against it, a record of only CC 21 lists CC 22 as not tested.
    TestRecord second;
    second.controls.push_back (first.controls[0]);
    second.controls[0].verdict = Verdict::smooth;
    applyLayout (second, *details.layout);
    ASSERT_EQ (second.controls.size(), 2u);
    EXPECT_TRUE (second.controls[1].untouched);

    for (const char* bad : { "{\"layout\": 3}", "{\"layout\": {\"controls\": []}}", "{\"layout\": [1]}" })
    {
        FinishDetails refusedDetails;
        const auto problem = FinishDetails::parse (bad, refusedDetails);
        EXPECT_EQ (problem.status, 400) << bad;
        EXPECT_NE (problem.error.find ("\"layout\" must be a layout"), std::string::npos) << bad;
    }

    FinishDetails none;
    ASSERT_TRUE (FinishDetails::parse ("{\"makeAndModel\": \"x\"}", none).ok());
    EXPECT_FALSE (none.layout.has_value());
}

} // namespace kw::test
