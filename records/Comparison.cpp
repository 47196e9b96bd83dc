#include "records/Comparison.h"

#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "records/ControlLayout.h"
#include "records/DeviceKey.h"

#include <map>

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

    // A card asks for its comparison on every refresh, and a device key takes a handful of
    // regular expressions: the keys are kept per name, per thread.
    const std::string& deviceKeyOf (const std::string& device)
    {
        thread_local std::map<std::string, std::string> keys;
        auto found = keys.find (device);
        if (found == keys.end())
        {
            if (keys.size() >= 64)
                keys.clear();
            found = keys.emplace (device, deviceKey (device)).first;
        }
        return found->second;
    }

    // The one control of the earlier test that passes the test, or null when none or several do.
    template <typename Test>
    const ControlRecord* onlyOne (const TestRecord& earlier, Test&& passes)
    {
        const ControlRecord* match = nullptr;
        for (const auto& c : earlier.controls)
        {
            if (! passes (c))
                continue;
            if (match != nullptr)
                return nullptr;
            match = &c;
        }
        return match;
    }

    const ControlRecord* findMatch (const ControlRecord& record, const TestRecord& earlier)
    {
        for (const auto& c : earlier.controls)
            if (c.key == record.key)
                return &c;

        // The same control of the controller's layout: the same identifier on a device with the
        // same device key, as the layout matches them, so a port the system numbered or named
        // differently this time still pairs even when other devices send the same identifier.
        const auto id = controlIdOfRecord (record);
        const auto& deviceKey = deviceKeyOf (record.device);
        if (! deviceKey.empty())
            if (const auto* match = onlyOne (earlier, [&] (const ControlRecord& c)
                                             { return controlIdOfRecord (c) == id && deviceKeyOf (c.device) == deviceKey; }))
                return match;

        // The same controller under another device name: pair it only when there is no doubt.
        const auto identity = identityWithinDevice (record.key);
        return onlyOne (earlier, [&] (const ControlRecord& c)
                        { return identityWithinDevice (c.key) == identity; });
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

    // A control of that test's layout that never sent anything had nothing to judge.
    if (match->untouched)
    {
        record.beforeText = "not tested";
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
