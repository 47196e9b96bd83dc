/*
 * Checks the status line that sums up MIDI inputs and test progress in one sentence.
 * StatusLine::deviceStatus words the lists of blocked and listening devices, and countsText words
 * a ResultTally. update combines both into the shown text and returns whether anything changed, so
 * the caller knows when to repaint. A notice set with showNotice replaces the device text for six
 * seconds of the caller's clock and then clears itself. A FakeMidiBackend behind a real DeviceList
 * and EventQueue drives device changes through addInput, setBlocked and notifyChanged.
 */
#include "midi/StatusLine.h"
#include "midi/FakeMidiBackend.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    // The shared ending of every blocked-device sentence; each case puts the names and "is" or
    // "are" in front of it.
    const std::string inUseTail = " in use by another program. Close it (DAW, editor) and it will connect.";

    // Builds a ResultTally in one call. The untouched counts default to zero, which the cases use
    // for a run with no layout to compare against.
    ResultTally counted (int controls, int smooth, int suspect, int dirty, int buttons, int chatter, int untouched = 0,
                         int buttonsUntouched = 0)
    {
        ResultTally t;
        t.untouched = untouched;
        t.buttonsUntouched = buttonsUntouched;
        t.controls = controls;
        t.smooth = smooth;
        t.suspect = suspect;
        t.dirty = dirty;
        t.buttons = buttons;
        t.buttonsChatter = chatter;
        return t;
    }

    TEST (StatusLineText, DeviceStatusWording)
    {
        struct Case
        {
            std::vector<std::string> blocked, listening;
            std::string text;
            Severity severity;
        };
        // A blocked device outranks a listening one: a blocked name makes the line a fault even
        // while another device listens. Duplicate names are listed as given, not merged. One
        // blocked name takes "is" and two take "are".
        const std::vector<Case> cases{
            { {}, {}, "No MIDI controller found. Plug one in.", Severity::minor },
            { {}, { "Mixer X" }, "Listening to Mixer X", Severity::good },
            { {}, { "Mixer X", "Pad Y" }, "Listening to Mixer X, Pad Y", Severity::good },
            { {}, { "Pad", "Pad" }, "Listening to Pad, Pad", Severity::good },
            { { "Mixer X" }, {}, "Mixer X is" + inUseTail, Severity::fault },
            { { "Mixer X" }, { "Pad Y" }, "Mixer X is" + inUseTail, Severity::fault },
            { { "Mixer X", "Pad Y" }, {}, "Mixer X, Pad Y are" + inUseTail, Severity::fault },
        };
        for (const auto& c : cases)
        {
            const auto shown = StatusLine::deviceStatus (c.blocked, c.listening);
            EXPECT_EQ (shown.text, c.text);
            EXPECT_EQ (shown.severity, c.severity) << c.text;
        }
    }

    TEST (StatusLineText, CountsText)
    {
        struct Case
        {
            ResultTally counts;
            std::string text;
        };
        // An all-zero tally gives an empty string. The control part and the button part each
        // appear only when nonzero, with a separator between them when both do, and a count of one
        // takes the singular. With untouched 2 and controls 1, the control part reads "1 of 3
        // controls tested", tested over tested plus untouched. A control part made only of
        // untouched controls, as in "0 of 1 control tested", leaves out the smooth, suspect and
        // dirty counts.
        const std::vector<Case> cases{
            { counted (0, 0, 0, 0, 0, 0), "" },
            { counted (1, 0, 0, 0, 0, 0), "1 control   smooth 0   suspect 0   dirty 0" },
            { counted (3, 1, 1, 1, 2, 1), "3 controls   smooth 1   suspect 1   dirty 1   \xc2\xb7   2 buttons, 1 double-triggering" },
            { counted (0, 0, 0, 0, 1, 0), "1 button" },
            { counted (0, 0, 0, 0, 4, 2), "4 buttons, 2 double-triggering" },
            { counted (2, 2, 0, 0, 1, 0), "2 controls   smooth 2   suspect 0   dirty 0   \xc2\xb7   1 button" },
            // Against a layout: its untouched controls and buttons are counted in, as the header counts them.
            { counted (1, 1, 0, 0, 1, 0, 2, 1), "1 of 3 controls tested   smooth 1   suspect 0   dirty 0   \xc2\xb7   1 of 2 buttons tested" },
            { counted (0, 0, 0, 0, 0, 0, 1, 0), "0 of 1 control tested" },
            { counted (0, 0, 0, 0, 0, 0, 0, 3), "0 of 3 buttons tested" },
            { counted (2, 0, 1, 0, 2, 1, 0, 1), "2 controls   smooth 0   suspect 1   dirty 0   \xc2\xb7   2 of 3 buttons tested, 1 double-triggering" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (StatusLine::countsText (c.counts), c.text);
    }

    TEST (StatusLineText, CountsAreTalliedFromVerdictsAndButtons)
    {
        std::vector<ButtonRecord> buttons (3);
        buttons[1].status = ButtonStatus::chatter;
        buttons[2].status = ButtonStatus::held;
        // Every verdict counts as a control, keepGoing included, though it fills no bucket: five
        // verdicts give 5 controls while smooth, suspect and dirty sum to four. Every button
        // counts whatever its status, but only the chatter one is double-triggering; the held one
        // is not.
        const auto c = tally ({ Verdict::smooth, Verdict::dirty, Verdict::keepGoing, Verdict::suspect, Verdict::dirty }, buttons);
        EXPECT_EQ (StatusLine::countsText (c), "5 controls   smooth 1   suspect 1   dirty 2   \xc2\xb7   3 buttons, 1 double-triggering");
    }

    TEST (StatusLineUpdate, NoticeTakesOverForSixSecondsThenDeviceStatusReturns)
    {
        EventQueue queue;
        FakeMidiBackend backend;
        backend.addInput ("a", "Mixer X");
        DeviceList devices{ queue, &backend };
        devices.rescanInputs();

        StatusLine line;
        const ResultTally none;
        // The line starts with nothing shown, so this first update reports a change.
        EXPECT_TRUE (line.update (devices, none, 1000.0));
        EXPECT_EQ (line.text(), "Listening to Mixer X");
        EXPECT_EQ (line.severity(), Severity::good);
        EXPECT_FALSE (line.update (devices, none, 1033.0)); // nothing changed: no repaint

        // The notice is timed from the 2000 passed here. It holds through 7999.9 and gives way at
        // exactly 8000, six seconds later on a millisecond clock. The changed flag is true only on
        // the steps where the text actually switches.
        line.showNotice ("Link copied: paste it into your listing.", Severity::fault, 2000.0);
        struct Step
        {
            double now;
            bool changed;
            std::string text;
            Severity severity;
        };
        const std::vector<Step> steps{
            { 2000.0, true, "Link copied: paste it into your listing.", Severity::fault },
            { 4000.0, false, "Link copied: paste it into your listing.", Severity::fault },
            { 7999.9, false, "Link copied: paste it into your listing.", Severity::fault },
            { 8000.0, true, "Listening to Mixer X", Severity::good },
            { 9000.0, false, "Listening to Mixer X", Severity::good },
        };
        for (const auto& s : steps)
        {
            EXPECT_EQ (line.update (devices, none, s.now), s.changed) << s.now;
            EXPECT_EQ (line.text(), s.text) << s.now;
            EXPECT_EQ (line.severity(), s.severity) << s.now;
        }
        // Once it expires the notice is cleared, not merely hidden.
        EXPECT_TRUE (line.notice().empty());
    }

    TEST (StatusLineUpdate, ChangesOfDevicesOrCountsAskForARepaint)
    {
        EventQueue queue;
        FakeMidiBackend backend;
        DeviceList devices{ queue, &backend };
        // Watching is switched on so that the backend's later notifyChanged updates the list
        // without a manual rescan.
        devices.watchDeviceChanges();
        devices.rescanInputs();
        StatusLine line;

        // An empty tally has all zeros, so the counts text is empty.
        EXPECT_TRUE (line.update (devices, {}, 0.0));
        EXPECT_EQ (line.text(), "No MIDI controller found. Plug one in.");
        EXPECT_EQ (line.severity(), Severity::minor);
        EXPECT_EQ (line.counts(), "");

        backend.addInput ("a", "Mixer X");
        backend.setBlocked ("a", true);
        backend.notifyChanged();
        EXPECT_TRUE (line.update (devices, {}, 33.0));
        EXPECT_EQ (line.text(), "Mixer X is" + inUseTail);
        EXPECT_EQ (line.severity(), Severity::fault);

        ResultTally counts;
        counts.buttons = 1;
        // A change in counts alone asks for a repaint although the device text is the same; the
        // same counts again do not.
        EXPECT_TRUE (line.update (devices, counts, 66.0));
        EXPECT_EQ (line.counts(), "1 button");
        EXPECT_FALSE (line.update (devices, counts, 99.0));

        // A notice during a device change: the notice shows; the change shows when it ends.
        line.showNotice ("Saved.", Severity::good, 100.0);
        // retryBlocked picks up the now-free device while the notice is up. The update at 100
        // still shows the notice, and the listening text appears at 6100, six seconds after the
        // notice began.
        backend.setBlocked ("a", false);
        devices.retryBlocked();
        EXPECT_TRUE (line.update (devices, counts, 100.0));
        EXPECT_EQ (line.text(), "Saved.");
        EXPECT_TRUE (line.update (devices, counts, 6100.0));
        EXPECT_EQ (line.text(), "Listening to Mixer X");
    }
} // namespace
} // namespace kw
