#include "site/ReportMaker.h"

#include "analysis/ButtonList.h"
#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "midi/MidiEvent.h"
#include "records/RecordTypes.h"
#include "records/TestFile.h"
#include "site/SitePages.h"

#include <cmath>
#include <set>

namespace kw
{

namespace
{
    std::string trimmed (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");

        if (first == std::string::npos)
            return {};

        const auto last = text.find_last_not_of (" \t\r\n");
        return text.substr (first, last - first + 1);
    }
} // namespace

std::vector<std::string> ReportMaker::deviceNamesOf (const std::vector<SiteStore::Batch>& batches)
{
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        if (! it->devices.empty())
            return it->devices;

    return {};
}

TestRecord ReportMaker::makeRecord (const ReportInput& input)
{
    const auto names = deviceNamesOf (input.batches);
    std::set<std::int32_t> heard;

    // The session starts at the wall-clock time of its first event, as it does in the app.
    double firstEventMs = 0.0;
    for (const auto& b : input.batches)
        if (! b.events.empty())
        {
            firstEventMs = b.events.front().time;
            break;
        }

    SessionHost host;
    host.wallClockMs = [&]
    { return input.startedMs + static_cast<std::int64_t> (std::llround (firstEventMs)); };
    host.deviceCount = [&]
    { return static_cast<std::int32_t> (names.size()); };
    host.deviceName = [&] (std::int32_t i)
    { return names[static_cast<std::size_t> (i)]; };
    host.markHeard = [&] (std::int32_t i)
    { heard.insert (i); };
    host.clearHeard = [&]
    { heard.clear(); };

    TestSession session (host);
    std::vector<MidiEvent> events;

    // Each stored batch is one pass of the analysis, much as each timer tick is in the app.
    for (const auto& batch : input.batches)
    {
        events.clear();
        events.reserve (batch.events.size());

        for (const auto& e : batch.events)
            events.push_back ({ e.source, e.time, e.status, e.data1, e.data2 });

        session.process (events);
    }

    TestRecord record;
    record.id = input.reportId;
    record.reportUrl = input.reportUrl;
    record.testCode = input.code;
    record.started = session.startedMs() > 0 ? session.startedMs() : input.startedMs;
    record.ended = input.endedMs;

    for (std::size_t i = 0; i < names.size(); ++i)
        if (heard.count (static_cast<std::int32_t> (i)) != 0)
            if (auto name = trimmed (names[i]); ! name.empty())
                record.devices.push_back (name);

    if (heard.empty())
        for (const auto& n : names)
            if (auto name = trimmed (n); ! name.empty())
                record.devices.push_back (name);

    record.untested = session.untestedNames();
    record.buttons = buildButtonList (session);

    for (const auto& [key, entry] : session.controls())
        if (session.isShown (key, entry))
            record.controls.push_back (makeControlRecord (key, entry.test, true, session.deviceName (key.device), {}, 0.0));

    return record;
}

bool ReportMaker::make (const ReportInput& input, ReportOutput& output, std::string& error)
{
    const auto record = makeRecord (input);
    output.recordJson = jsonFileText (testToJson (record)).toStdString();
    output.html = SitePages::plainReport (record);
    error.clear();
    return ! output.recordJson.empty() && ! output.html.empty();
}

} // namespace kw
