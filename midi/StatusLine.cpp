/*
 * Builds the text of a status line from the state of the MIDI inputs, the test results and a
 * passing notice. deviceStatus ranks what the inputs are doing and appends any switched-off count,
 * playback and busy text after separators. countsText summarises the tally, and playbackText
 * formats a position against a length. update puts these together, with a notice set by showNotice
 * replacing the device status until its time runs out. showNotice and update must be given times
 * from the same clock.
 */
#include "midi/StatusLine.h"

#include "analysis/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kw
{

// Precedence: any blocked input makes the line a fault, even when others are listening; otherwise
// listening is good, and nothing found is minor.
StatusLine::Shown StatusLine::deviceStatus (const std::vector<std::string>& blocked, const std::vector<std::string>& listening)
{
    if (! blocked.empty())
        return { joined (blocked) + (blocked.size() == 1 ? " is" : " are") + " in use by another program. Close it (DAW, editor) and it will connect.",
                 Severity::fault };
    if (! listening.empty())
        return { "Listening to " + joined (listening), Severity::good };
    return { "No MIDI controller found. Plug one in.", Severity::minor };
}

namespace
{
    // Busy text always goes last, after any other appended parts.
    StatusLine::Shown withBusy (StatusLine::Shown shown, const StatusExtras& extras)
    {
        if (! extras.busy.empty())
            shown.text += "   \xc2\xb7   " + extras.busy;
        return shown;
    }
} // namespace

StatusLine::Shown StatusLine::deviceStatus (const DeviceList& devices, const StatusExtras& extras)
{
    // The live inputs take no part in a replayed test, so what they do is not its status.
    if (! extras.replay.empty())
        return withBusy ({ extras.replay, Severity::good }, extras);

    std::vector<std::string> blocked, listening;
    int off = 0;
    const auto& entries = devices.getEntries();
    // Only present entries count. The index is passed to isOff, so it must match the entry's
    // position in getEntries().
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        if (! e.present)
            continue;
        if (extras.isOff ((int) i))
            ++off;
        else if (e.inUse)
            blocked.push_back (e.name);
        else if (e.input != nullptr || e.simulated)
            listening.push_back (e.name);
    }

    // The switched-off message is used only when every present input is off. Example: one off and
    // one listening gives "Listening to X", then a separator and "1 input switched off".
    auto shown = off > 0 && blocked.empty() && listening.empty()
                     ? Shown{ off == 1 ? std::string ("The only input is switched off: click here to switch it on.")
                                       : "All " + std::to_string (off) + " inputs are switched off: click here to switch one on.",
                              Severity::minor }
                     : deviceStatus (blocked, listening);

    if (off > 0 && ! (blocked.empty() && listening.empty()))
        shown.text += "   \xc2\xb7   " + std::to_string (off) + (off == 1 ? " input" : " inputs") + " switched off";
    if (! extras.playback.empty())
        shown.text += "   \xc2\xb7   " + extras.playback;
    return withBusy (std::move (shown), extras);
}

std::string StatusLine::playbackText (double positionMs, double lengthMs)
{
    auto clock = [] (double ms)
    {
        // Truncates to whole seconds; a negative, zero, NaN or infinite time shows as 0:00.
        const auto total = (long long) (std::isfinite (ms) && ms > 0.0 ? ms / 1000.0 : 0.0);
        const auto h = total / 3600, m = (total / 60) % 60, sec = total % 60;
        char text[40];
        // The hours field appears only from one hour on. Example: 3725000 ms gives "1:02:05", and
        // 65000 ms gives "1:05".
        if (h > 0)
            std::snprintf (text, sizeof text, "%lld:%02lld:%02lld", h, m, sec);
        else
            std::snprintf (text, sizeof text, "%lld:%02lld", m, sec);
        return std::string (text);
    };
    // The position is capped at the length, so overshooting playback never shows past the end.
    return clock (std::min (positionMs, lengthMs)) + " / " + clock (lengthMs);
}

std::string StatusLine::countsText (const ResultTally& c)
{
    std::string out;
    // Example: 3 tested and 2 untouched controls give "3 of 5 controls tested".
    if (c.untouched > 0)
    {
        const auto all = c.controls + c.untouched;
        out += std::to_string (c.controls) + " of " + std::to_string (all) + (all == 1 ? " control tested" : " controls tested");
    }
    else if (c.controls > 0)
        out += std::to_string (c.controls) + (c.controls == 1 ? " control" : " controls");
    if (c.controls > 0)
    {
        out += "   smooth " + std::to_string (c.smooth);
        out += "   suspect " + std::to_string (c.suspect);
        out += "   dirty " + std::to_string (c.dirty);
    }
    if (c.buttons > 0 || c.buttonsUntouched > 0)
    {
        // The separator is added only when there is already control text before the buttons part.
        if (! out.empty())
            out += "   \xc2\xb7   ";
        if (c.buttonsUntouched > 0)
        {
            const auto all = c.buttons + c.buttonsUntouched;
            out += std::to_string (c.buttons) + " of " + std::to_string (all) + (all == 1 ? " button tested" : " buttons tested");
        }
        else
            out += std::to_string (c.buttons) + (c.buttons == 1 ? " button" : " buttons");
        if (c.buttonsChatter > 0)
            out += ", " + std::to_string (c.buttonsChatter) + " double-triggering";
    }
    return out;
}

void StatusLine::showNotice (const std::string& t, Severity severity, double nowMs)
{
    noticeText = t;
    noticeSeverity = severity;
    noticeEnd = nowMs + noticeMs;
}

bool StatusLine::update (const DeviceList& devices, const ResultTally& counts, double nowMs, const StatusExtras& extras)
{
    auto shown = deviceStatus (devices, extras);
    // While the notice is active it replaces the device status entirely, replay text included.
    // Once it expires, its text is cleared.
    if (nowMs < noticeEnd)
        shown = { noticeText, noticeSeverity };
    else if (! noticeText.empty())
        noticeText.clear();

    auto newCounts = countsText (counts);
    // Returns false when the text, severity and counts all match what was stored last, so an
    // unchanged line reports no change.
    if (shown.text == statusText && shown.severity == statusSeverity && newCounts == countsTextValue)
        return false;

    statusText = std::move (shown.text);
    statusSeverity = shown.severity;
    countsTextValue = std::move (newCounts);
    return true;
}

} // namespace kw
