#include "site/ReportMaker.h"

#include "analysis/ButtonList.h"
#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "analysis/MidiEvent.h"
#include "output/ReportWriter.h"
#include "analysis/RecordTypes.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"
#include "paint/Logo.h"

#include <cmath>
#include <mutex>
#include <set>

namespace kw
{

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

    // The same snapshot the app takes of its live test. Labels are the app user's own and are
    // not sent, so none are looked up here.
    SnapshotInputs inputs;
    inputs.current.id = input.reportId;
    inputs.current.reportUrl = input.reportUrl;
    inputs.current.testCode = input.code;
    inputs.buttonList = buildButtonList (session);
    inputs.nowMs = input.endedMs;
    inputs.labelFor = [] (const std::string&, const std::string&)
    { return std::string(); };

    for (std::size_t i = 0; i < names.size(); ++i)
    {
        inputs.devices.push_back ({ names[i], heard.count (static_cast<std::int32_t> (i)) != 0 });
        inputs.connectedNames += (i == 0 ? "" : ", ") + names[i];
    }

    auto record = makeTestRecord (session, inputs);
    return record;
}

bool ReportMaker::make (const ReportInput& input, ReportOutput& output, std::string& error)
{
    const auto record = makeRecord (input);
    output.recordJson = jsonFileText (testToJson (record)).toStdString();
    {
        // The writer draws with the framework's fonts and images: one report at a time.
        static std::mutex renderLock;
        const std::lock_guard<std::mutex> guard (renderLock);
        output.html = ReportWriter::build (record, nullptr, Logo::image());
    }
    error.clear();
    return ! output.recordJson.empty() && ! output.html.empty();
}

} // namespace kw
