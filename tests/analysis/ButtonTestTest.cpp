/*
 * Checks ButtonTest, which counts presses and double triggers and sets a status from press and
 * release calls. It then checks the velocity record, button titles and key order. Last it checks
 * buildButtonList, which gathers note buttons, and controllers that send only end values, from a
 * drained TestSession into one sorted list.
 */
#include "AnalysisTestSupport.h"

#include "analysis/ButtonList.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

namespace
{
struct Step
{
    bool press;
    double time;
    int velocity;
};

// Replays the steps in order on a button with number 36; a release step ignores its velocity
// field.
ButtonTest run (const std::vector<Step>& steps, bool note = true)
{
    ButtonTest b (ButtonKey{ 0, 1, note, 36 });
    for (const auto& s : steps)
    {
        if (s.press)
            b.press (s.time, s.velocity);
        else
            b.release (s.time);
    }
    return b;
}
} // namespace

TEST (ButtonTest, PressesDoubleTriggersAndStatus)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        int presses, doubleTriggers;
        ButtonStatus status;
    };
    // The first three cases pin the double-trigger window: a press 30 ms after the previous press
    // counts, while 40 and 45 ms do not, so the bound is strictly under 40 ms. A lone release
    // leaves zero presses and status pressed. In the last case the chatter from the presses at 0
    // and 10 ms outlasts the clean press at 900 ms.
    const std::vector<Case> cases = {
        { "second press 30 ms after the first", { { true, 0, 100 }, { false, 20, 0 }, { true, 30, 100 }, { false, 60, 0 } }, 2, 1, ButtonStatus::chatter },
        { "second press 45 ms after the first", { { true, 0, 100 }, { false, 20, 0 }, { true, 45, 100 }, { false, 60, 0 } }, 2, 0, ButtonStatus::ok },
        { "exactly 40 ms is not too soon", { { true, 0, 100 }, { false, 20, 0 }, { true, 40, 100 }, { false, 60, 0 } }, 2, 0, ButtonStatus::ok },
        { "still down", { { true, 0, 100 } }, 1, 0, ButtonStatus::held },
        { "a release alone", { { false, 0, 0 } }, 0, 0, ButtonStatus::pressed },
        { "a second note-on while down, later than 40 ms, is no press", { { true, 0, 100 }, { true, 50, 100 }, { false, 500, 0 } }, 1, 0, ButtonStatus::ok },
        { "a second note-on while down within 40 ms is a double trigger", { { true, 0, 100 }, { true, 10, 100 }, { false, 500, 0 } }, 1, 1, ButtonStatus::chatter },
        { "chatter stays after a clean press", { { true, 0, 1 }, { false, 5, 0 }, { true, 10, 1 }, { false, 15, 0 }, { true, 900, 1 }, { false, 1000, 0 } }, 3, 1, ButtonStatus::chatter },
    };
    for (const auto& c : cases)
    {
        const auto b = run (c.steps);
        EXPECT_EQ (b.presses(), c.presses) << c.what;
        EXPECT_EQ (b.doubleTriggers(), c.doubleTriggers) << c.what;
        EXPECT_EQ (b.status(), c.status) << c.what;
    }
    EXPECT_EQ (buttonStatusWord (run ({ { true, 0, 100 } }).status()), "still held");

    // A controller button that resends its state while held is not bouncing.
    const auto resent = run ({ { true, 0, 0 }, { true, 10, 0 }, { false, 500, 0 } }, false);
    EXPECT_EQ (resent.presses(), 1);
    EXPECT_EQ (resent.doubleTriggers(), 0);
    EXPECT_EQ (resent.status(), ButtonStatus::ok);
}

TEST (ButtonTest, VelocityRangeIsKeptForNotesOnly)
{
    const std::vector<Step> steps{ { true, 0, 30 }, { false, 100, 0 }, { true, 200, 90 }, { false, 300, 0 }, { true, 400, 64 }, { false, 500, 0 } };
    // Velocities 30, 90 and 64 give a range of 30 to 90. The same steps on a controller key record
    // 0 and 0, and so does a button that was never pressed.
    const auto pad = run (steps).toRecord ("Pads");
    EXPECT_EQ (pad.minVel, 30);
    EXPECT_EQ (pad.maxVel, 90);
    EXPECT_EQ (pad.device, "Pads");
    const auto controller = run (steps, false).toRecord ("Pads");
    EXPECT_EQ (controller.minVel, 0);
    EXPECT_EQ (controller.maxVel, 0);
    const auto neverPressed = run ({ { false, 0, 0 } }).toRecord ("Pads");
    EXPECT_EQ (neverPressed.minVel, 0);
    EXPECT_EQ (neverPressed.maxVel, 0);
}

TEST (ButtonTest, NotesAreNamedByPitchAndOctaveAndControllersByNumber)
{
    struct Case
    {
        bool note;
        int number;
        const char* name;
    };
    // The octave is number / 12 - 1 and the pitch is number % 12: 127 gives 10 - 1 = 9 and pitch
    // 7, so G9; 70 gives 4 and pitch 10, so A#4.
    const Case cases[] = { { true, 60, "C4 (60)" }, { true, 0, "C-1 (0)" }, { true, 61, "C#4 (61)" }, { true, 127, "G9 (127)" }, { true, 70, "A#4 (70)" }, { false, 64, "CC 64" } };
    for (const auto& c : cases)
        EXPECT_EQ (buttonTitle (c.note, c.number), c.name);
}

TEST (ButtonTest, KeysOrderControllerButtonsBeforeNotes)
{
    // The first two key fields outrank the note flag, and the note flag outranks the number: a,
    // with number 100, sorts before b, with number 1, only because a is a controller.
    const ButtonKey a{ 0, 1, false, 100 }, b{ 0, 1, true, 1 }, c{ 0, 2, false, 0 }, d{ 1, 1, false, 0 };
    EXPECT_TRUE (a < b);
    EXPECT_TRUE (b < c);
    EXPECT_TRUE (c < d);
    EXPECT_FALSE (b < a);
}

TEST (ButtonList, NotesAndEndValueControllersMakeOneSortedList)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    // CC 64 sends 127, 0, 127, 0: a controller button with two presses.
    for (int i = 0; i < 4; ++i)
        q.push (cc (100.0 * i, 64, i % 2 == 0 ? 127 : 0));
    q.push (noteOn (1000, 36, 100));
    q.push (noteOff (1020, 36));
    q.push (noteOn (1030, 36, 100)); // double trigger
    q.push (noteOff (1100, 36));
    q.push (noteOff (1200, 40)); // a note-off alone
    q.push (noteOn (1300, 38, 0)); // velocity 0 is a release
    q.push ({ 5, 1400, 0x90, 50, 20 }); // outside the device list, still down
    s.drain (q);

    const auto list = buildButtonList (s);
    // There are five entries: CC 64 comes first as the only controller, then notes 36, 38 and 40,
    // and the device-5 note 50 comes last. The velocity-0 note-on of 38 gives zero presses and the
    // same status as the lone note-off of 40. Device 5 is not in the fake host's one-name list, so
    // it takes the generic label.
    ASSERT_EQ (list.size(), 5u);
    EXPECT_FALSE (list[0].note);
    EXPECT_EQ (list[0].number, 64);
    EXPECT_EQ (list[0].presses, 2);
    EXPECT_EQ (list[0].status, ButtonStatus::ok);
    EXPECT_EQ (list[0].device, "Mixer X");
    EXPECT_EQ (list[1].number, 36);
    EXPECT_EQ (list[1].status, ButtonStatus::chatter);
    EXPECT_EQ (list[1].presses, 2);
    EXPECT_EQ (list[2].number, 38);
    EXPECT_EQ (list[2].presses, 0);
    EXPECT_EQ (list[2].status, ButtonStatus::pressed);
    EXPECT_EQ (list[3].number, 40);
    EXPECT_EQ (list[3].status, ButtonStatus::pressed);
    EXPECT_EQ (list[4].device, "MIDI input");
    EXPECT_EQ (list[4].status, ButtonStatus::held);

    // The same controller sending a middle value becomes a knob and leaves the list.
    q.push (cc (2000, 64, 64));
    s.drain (q);
    const auto after = buildButtonList (s);
    // Only CC 64 leaves, so the list now begins with note 36.
    ASSERT_EQ (after.size(), 4u);
    EXPECT_TRUE (after[0].note);
}

TEST (ButtonList, AResetControllerLeavesTheListUntilItSendsTwoMoreEndValues)
{
    TestSession s;
    EventQueue q;
    q.push (cc (0, 20, 127));
    q.push (cc (100, 20, 0));
    s.drain (q);
    ASSERT_EQ (buildButtonList (s).size(), 1u);
    s.resetControl ({ 0, 1, ControlKind::cc, 20 });
    EXPECT_TRUE (buildButtonList (s).empty());
    // One end value after the reset is not enough; the second one, at 300 ms, brings the
    // controller back.
    q.push (cc (200, 20, 127));
    s.drain (q);
    EXPECT_TRUE (buildButtonList (s).empty());
    q.push (cc (300, 20, 0));
    s.drain (q);
    EXPECT_EQ (buildButtonList (s).size(), 1u);
}
