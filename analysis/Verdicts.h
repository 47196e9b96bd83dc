#pragma once

// Grades and words for one control: its verdict, what it was taken for, the one-line finding,
// its ControlRecord and its faults in words. Pure functions of the live test; message thread.

#include "analysis/ControlKey.h"
#include "analysis/ControlTest.h"
#include "analysis/RecordTypes.h"

#include <string>

namespace kw
{

Verdict verdictOf (const ControlTest& test);

/** "Waiting for movement", "Button", "Knob or fader", "Knob or fader, 14-bit",
    "Encoder, two's complement", ... */
std::string kindTextOf (const ControlTest& test);

/** The fault it found, or what to do next, e.g. "Drops out for an instant: dust or a worn track". */
std::string findingOf (const ControlTest& test);

/** The record of one live control.
    final false (a card on screen): the trace covers the 10 s up to nowMs (the event clock).
    final true (a record that goes into a TestRecord): the 20 s up to 400 ms after the control's
    last reading; nowMs is not used.
    deviceName is the input's name ("MIDI input" outside the device list); label the user's name
    for the control, empty when none. */
ControlRecord makeControlRecord (const ControlKey& key,
                                 const ControlTest& test,
                                 bool final,
                                 const std::string& deviceName,
                                 const std::string& label,
                                 double nowMs);

/** The verdict as a document for someone else shows it (the picture, the report, the site's
    page): "NOT FULLY TESTED" for move it and keep going, which on screen tell the tester what to
    do; the verdict's own word otherwise. */
std::string resultWordOf (Verdict verdict);

/** The same for a record: "NOT TESTED" for a control of the layout that never sent anything. */
std::string resultWordOf (const ControlRecord& record);

/** The badge word on screen: "NOT TOUCHED" for a control of the layout that never sent
    anything, the verdict's own word otherwise. */
std::string cardWordOf (const ControlRecord& record);

/** The record that stands in for a control of the layout that has not sent anything: move it,
    no value, the finding "Not touched yet" ("Not tested" in documents). */
ControlRecord untouchedControlRecord (const std::string& device,
                                      const std::string& controlId,
                                      const std::string& title,
                                      const std::string& kindText,
                                      const std::string& label,
                                      std::int32_t channel,
                                      bool encoder);

/** The finding as a document for someone else shows it: for a control not fully tested, what
    the test left out ("Never reached 0", "Turned one way only: ...") instead of what to do next;
    every other finding as it is; "Not tested" for a control of the layout never touched. */
std::string resultFindingOf (const ControlRecord& record);

/** "1 spike, 2 jumps", "3 wrong-way ticks", or empty when there are no faults. */
std::string issueWords (const ControlRecord& record);

} // namespace kw
