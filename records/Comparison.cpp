#include "records/Comparison.h"

#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"

namespace kw
{

namespace
{
    // The control's identity within its device: the part of its key after the first "|".
    std::string identityWithinDevice (const std::string& key)
    {
        const auto bar = key.find ('|');
        return bar == std::string::npos ? std::string() : key.substr (bar + 1);
    }

    const ControlRecord* findMatch (const ControlRecord& record, const TestRecord& earlier)
    {
        for (const auto& c : earlier.controls)
            if (c.key == record.key)
                return &c;

        // The same controller under another device name: pair it only when there is no doubt.
        const auto identity = identityWithinDevice (record.key);
        const ControlRecord* match = nullptr;
        int candidates = 0;

        for (const auto& c : earlier.controls)
        {
            if (identityWithinDevice (c.key) == identity)
            {
                match = &c;
                ++candidates;
            }
        }

        return candidates == 1 ? match : nullptr;
    }
} // namespace

void markBefore (ControlRecord& record, const TestRecord& earlier)
{
    record.hasBefore = true;
    record.beforeHasVerdict = false;
    record.beforeText.clear();

    const auto* match = findMatch (record, earlier);

    if (match == nullptr)
    {
        record.beforeText = "not in that test";
        return;
    }

    record.beforeHasVerdict = true;
    record.beforeVerdict = match->verdict;
    record.beforeText = verdictWord (match->verdict);

    const auto words = issueWords (*match);

    if (! words.empty())
        record.beforeText += "  \xc2\xb7  " + words;
}

void markBeforeAll (std::vector<ControlRecord>& records, const TestRecord& earlier)
{
    for (auto& r : records)
        markBefore (r, earlier);
}

std::string compareBannerText (const TestRecord& before)
{
    return "Comparing with the test on " + dateTextOf (before) + " (" + titleOf (before)
           + "). Each card shows how that control did before.";
}

std::string comparingNoticeText (const TestRecord& before)
{
    return "Comparing with the test on " + dateTextOf (before) + ".";
}

} // namespace kw
