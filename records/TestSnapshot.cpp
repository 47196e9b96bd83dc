/*
 * Builds the record of the live test from the session and the inputs the window gathers, and
 * computes the autosave fingerprint from the same inputs. A control goes into the record only when
 * it passes the card check or the session's visibility check. Device names come from the heard
 * devices, or else from the connected-names text.
 */
#include "records/TestSnapshot.h"

#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "records/AutosaveRule.h"
#include "records/LabelStore.h"

#include <algorithm>

namespace kw
{

namespace
{
    std::string trimmed (const std::string& s)
    {
        const char* blanks = " \t\n\v\f\r";
        const auto first = s.find_first_not_of (blanks);

        // A string of only blanks gives an empty string; "  Pad 1 " gives "Pad 1".
        if (first == std::string::npos)
            return {};

        return s.substr (first, s.find_last_not_of (blanks) - first + 1);
    }
} // namespace

std::vector<std::string> recordDeviceNames (const std::vector<SnapshotDevice>& devices, const std::string& connectedNames)
{
    std::vector<std::string> names;

    for (const auto& d : devices)
        if (d.heard && std::find (names.begin(), names.end(), d.name) == names.end())
            names.push_back (d.name);

    // The text is split only when no device was heard. "A, B," splits into "A", " B" and "", and
    // the trimming below turns these into "A" and "B".
    if (names.empty())
    {
        for (size_t start = 0;;)
        {
            const auto comma = connectedNames.find (',', start);
            names.push_back (connectedNames.substr (start, comma == std::string::npos ? std::string::npos : comma - start));

            if (comma == std::string::npos)
                break;

            start = comma + 1;
        }
    }

    std::vector<std::string> out;

    for (const auto& n : names)
        if (auto t = trimmed (n); ! t.empty())
            out.push_back (std::move (t));

    return out;
}

TestRecord makeTestRecord (const TestSession& session, const SnapshotInputs& in)
{
    // Starts from `current` so that its id, notes, report address and test code carry over; the
    // controls are rebuilt below.
    TestRecord r = in.current;
    r.controls.clear();
    r.buttons = in.buttonList;
    r.controller = trimmed (in.makeAndModel);
    // A start time of zero or less means the session has none, so the record starts now.
    r.started = session.startedMs() > 0 ? session.startedMs() : in.nowMs;
    r.ended = in.nowMs;
    r.demo = in.demo;
    r.beforeId = in.beforeId;
    r.devices = recordDeviceNames (in.devices, in.connectedNames);
    r.untested = session.untestedNames();

    for (const auto& [key, entry] : session.controls())
    {
        // The window's card check is used if given, otherwise the session's own.
        if (in.hasCard ? ! in.hasCard (key) : ! session.isShown (key, entry))
            continue;

        const auto device = session.deviceName (key.device);
        const auto id = controlId (key);
        const auto label = in.labelFor ? in.labelFor (device, id) : labelFor (device, id);
        r.controls.push_back (makeControlRecord (key, entry.test, true, device, label, 0.0));
    }

    return r;
}

std::int64_t changeFingerprint (const TestSession& session, const SnapshotInputs& in)
{
    std::vector<std::int64_t> counts;
    // One count per session control, whether or not it has a card, in the session's map order.
    counts.reserve (session.controls().size());

    for (const auto& entry : session.controls())
        counts.push_back (entry.second.test.count());

    return AutosaveRule::changeFingerprint (in.makeAndModel, in.current, counts, in.buttonList);
}

} // namespace kw
