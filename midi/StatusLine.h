#pragma once

// The header's status line and counts: which inputs are listened to or blocked (or that none is
// there), a notice that takes over for 6 s, and the tally of controls and buttons tested. The
// texts are pure functions of the device list, the counts and the time; the main component
// keeps one StatusLine, calls update() every tick and paints text(), counts() and, in its
// palette's colour of severity(), the status.
// Message thread only.
//
// Usage: if (status.update (devices, tally (cardVerdicts, buttonList), now))
//            repaint (0, 0, getWidth(), 104);
//        status.showNotice ("Link copied: paste it into your listing.", Severity::good, now);

#include "analysis/RecordTypes.h"
#include "analysis/Severity.h"
#include "analysis/Summaries.h"
#include "midi/DeviceList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

/** What else the device part of the status tells: inputs switched out of the test (by source
    index), a played file's progress ("Playing sweep.mid 0:12 / 0:20") and work under way that
    takes a while ("writing the export"); while a replayed test is on screen, what its replay
    does takes the device part's place. */
struct StatusExtras
{
    std::vector<bool> switchedOff;
    std::string playback;
    std::string replay;
    std::string busy;

    bool isOff (int source) const { return source >= 0 && (size_t) source < switchedOff.size() && switchedOff[(size_t) source]; }
};

class StatusLine final
{
public:
    static constexpr double noticeMs = 6000.0;

    /** A text with how it matters: good (listening), minor (nothing to listen to), fault (an
        input is held by another program). */
    struct Shown
    {
        std::string text;
        Severity severity = Severity::neutral;
    };

    /** The device part: blocked inputs first, else those listened to, else none found. */
    static Shown deviceStatus (const std::vector<std::string>& blocked, const std::vector<std::string>& listening);
    static Shown deviceStatus (const DeviceList& devices, const StatusExtras& extras = {});

    /** "0:12 / 1:05": a played file's position and length. */
    static std::string playbackText (double positionMs, double lengthMs);

    /** "3 controls   smooth 1   suspect 1   dirty 1   ·   2 buttons, 1 double-triggering"; with
        controls or buttons of the layout untouched, "1 of 3 controls tested   smooth 1 ...   ·
        2 of 3 buttons tested". The tally is of the controls that have a card and the buttons in
        the button list, with the layout's untouched ones counted apart. */
    static std::string countsText (const ResultTally& counts);

    /** Shows text instead of the device status until now + 6000 ms. */
    void showNotice (const std::string& text, Severity severity, double nowMs);

    /** Recomputes everything for this moment; true when the text, severity or counts changed (the
        header needs a repaint). An expired notice is cleared. */
    bool update (const DeviceList& devices, const ResultTally& counts, double nowMs, const StatusExtras& extras = {});

    const std::string& text() const { return statusText; }
    Severity severity() const { return statusSeverity; }
    const std::string& counts() const { return countsTextValue; }
    const std::string& notice() const { return noticeText; }
    double noticeUntil() const { return noticeEnd; }

private:
    std::string statusText, countsTextValue, noticeText;
    Severity statusSeverity = Severity::neutral, noticeSeverity = Severity::neutral;
    double noticeEnd = 0.0;
};

} // namespace kw
