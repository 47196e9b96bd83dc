// The bound on what one test holds: controls and notes beyond the caps are counted, not analysed,
// and everything already in the test carries on as before.

#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kwtest;

namespace
{
/** The n-th distinct 7-bit control: controllers 64..97 (never parameter selectors or halves of a
    14-bit pair) on every channel of as many devices as it takes. */
MidiEvent nthControl (std::size_t n, double time, int value)
{
    const int perChannel = 34;
    const int controller = 64 + int (n % perChannel);
    const int channel = int ((n / perChannel) % 16) + 1;
    const int device = int (n / (perChannel * 16));
    return cc (time, controller, value, channel, device);
}

/** The n-th distinct note: every note of every channel of as many devices as it takes. */
MidiEvent nthNote (std::size_t n, double time, bool on)
{
    const int note = int (n % 128);
    const int channel = int ((n / 128) % 16) + 1;
    const int device = int (n / (128 * 16));
    return on ? noteOn (time, note, 100, channel, device) : noteOff (time, note, channel, device);
}

/** Sweeps each of the given controls a little, in one batch. */
std::vector<MidiEvent> sweepControls (std::size_t from, std::size_t to, double start)
{
    std::vector<MidiEvent> events;
    for (int step = 0; step < 4; ++step)
        for (std::size_t n = from; n < to; ++n)
            events.push_back (nthControl (n, start + step * 10.0, 40 + step));
    return events;
}
} // namespace

TEST (SessionBounds, ControlsBeyondTheCapAreCountedNotAnalysed)
{
    struct Case
    {
        const char* what;
        std::size_t controls;
        std::int64_t leftOut; // readings: four for each control beyond the cap
    };
    const Case cases[] = {
        { "a real room of controllers", 300, 0 },
        { "exactly the cap", TestSession::maxControls, 0 },
        { "one more", TestSession::maxControls + 1, 4 },
        { "a hostile file naming thousands", 3000, std::int64_t (3000 - TestSession::maxControls) * 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeHost fake;
        TestSession s (fake.host());
        s.process (sweepControls (0, c.controls, 1000.0));

        EXPECT_EQ (s.controls().size(), std::min (c.controls, TestSession::maxControls));
        EXPECT_EQ (s.readingsLeftOut(), c.leftOut);
        EXPECT_EQ (s.controlCapReached(), c.leftOut > 0);
        EXPECT_FALSE (s.buttonCapReached());
        // The first controls heard are the ones kept, each with all of its readings.
        ASSERT_NE (s.findControl ({ 0, 1, ControlKind::cc, 64 }), nullptr);
        EXPECT_EQ (s.findControl ({ 0, 1, ControlKind::cc, 64 })->count(), 4);
        if (c.controls > TestSession::maxControls)
        {
            const auto beyond = nthControl (TestSession::maxControls, 0.0, 0);
            EXPECT_EQ (s.findControl ({ beyond.source, (beyond.status & 0x0F) + 1, ControlKind::cc, beyond.data1 }), nullptr);
        }
        // Events beyond the cap still reach a live report link, which applies the same cap.
        EXPECT_EQ (fake.live.size(), c.controls * 4);
    }
}

TEST (SessionBounds, ControlsAlreadyInTheTestKeepBeingAnalysedAfterTheCap)
{
    TestSession s;
    s.process (sweepControls (0, TestSession::maxControls + 10, 1000.0));
    ASSERT_TRUE (s.controlCapReached());
    const auto leftOut = s.readingsLeftOut();

    // The first control is swept on from end to end; a control left out moves too.
    std::vector<MidiEvent> more;
    double t = 2000.0;
    for (int v : ramp (43, 127))
        more.push_back (nthControl (0, t += 10.0, v));
    for (int v : ramp (127, 0))
        more.push_back (nthControl (0, t += 10.0, v));
    more.push_back (nthControl (TestSession::maxControls + 3, t += 10.0, 5));
    s.process (more);

    const ControlTest* first = s.findControl ({ 0, 1, ControlKind::cc, 64 });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->count(), 4 + 85 + 128);
    EXPECT_TRUE (first->reachesBottom() && first->reachesTop());
    EXPECT_EQ (s.readingsLeftOut(), leftOut + 1);
    EXPECT_EQ (s.controls().size(), TestSession::maxControls);
}

TEST (SessionBounds, NotesBeyondTheCapAreCountedAndResetAllStartsAfresh)
{
    FakeHost fake;
    TestSession s (fake.host());
    std::vector<MidiEvent> events;
    const std::size_t notes = TestSession::maxButtons + 5;
    for (std::size_t n = 0; n < notes; ++n)
    {
        events.push_back (nthNote (n, 1000.0 + double (n), true));
        events.push_back (nthNote (n, 1050.0 + double (n), false));
    }
    s.process (events);

    EXPECT_EQ (s.buttons().size(), TestSession::maxButtons);
    EXPECT_EQ (s.readingsLeftOut(), 10); // a note-on and a note-off for each of five notes
    EXPECT_TRUE (s.buttonCapReached());
    EXPECT_FALSE (s.controlCapReached());
    for (const auto& [key, button] : s.buttons())
        ASSERT_EQ (button.presses(), 1) << key.number;

    s.resetAll();
    EXPECT_EQ (s.readingsLeftOut(), 0);
    EXPECT_FALSE (s.buttonCapReached());
    s.process ({ nthNote (notes - 1, 5000.0, true) });
    EXPECT_EQ (s.buttons().size(), 1u);
    EXPECT_EQ (s.readingsLeftOut(), 0);
}
