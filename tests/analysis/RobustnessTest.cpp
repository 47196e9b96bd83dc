/*
 * Pushes malformed and extreme input through a whole `TestSession` and straight into
 * `ControlTest`, then checks with `expectConsistent` that everything read back stays in range. The
 * input comes in three forms: every status byte paired with extreme data, random byte streams cut
 * into messages and passed through `filterMidiMessage`, and out-of-scale values or non-finite
 * times fed directly. The consistency check also requires each `ControlRecord` built from a test
 * to agree with `verdictOf` and `findingOf`, and the button list to keep channels, numbers and
 * velocities in MIDI range.
 */
#include "AnalysisTestSupport.h"

#include "analysis/ButtonList.h"
#include "analysis/Verdicts.h"
#include "analysis/MidiEventFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kw;
using namespace kwtest;

namespace
{
/** Everything a window, a picture or a saved test reads from the session stays well-formed. */
void expectConsistent (const TestSession& s)
{
    for (const auto& [key, entry] : s.controls())
    {
        const auto& t = entry.test;
        EXPECT_GE (key.channel, 1);
        EXPECT_LE (key.channel, 16);
        // Every control is read on a 7-bit or a 14-bit scale, whatever scale its input claimed.
        EXPECT_TRUE (t.fullScale() == 127 || t.fullScale() == 16383) << t.fullScale();
        switch (key.kind)
        {
            case ControlKind::cc:
                EXPECT_LE (key.number, 127);
                break;
            case ControlKind::cc14:
                // A 14-bit controller is keyed by its MSB number, 0 … 31, whose LSB partner is 32
                // above it.
                EXPECT_LE (key.number, 31);
                break;
            case ControlKind::nrpn:
                // NRPN numbers are 14-bit, 0 … 16383, and pitch bend has one control per channel,
                // always numbered 0.
                EXPECT_LE (key.number, 16383);
                break;
            case ControlKind::bend:
                EXPECT_EQ (key.number, 0);
                break;
            default:
                ADD_FAILURE() << "unknown kind";
                break;
        }
        for (const auto& r : t.samples())
        {
            EXPECT_GE (r.raw, 0);
            EXPECT_LE (r.raw, t.fullScale());
        }
        EXPECT_GE (t.low(), 0.0);
        EXPECT_LE (t.high(), 127.0);
        EXPECT_GE (t.spikes(), 0);
        EXPECT_GE (t.jumps(), 0);
        EXPECT_GE (t.backsteps(), 0);
        EXPECT_LE (t.recent().size(), ControlTest::maxRecent);
        EXPECT_LE (t.issues().size(), ControlTest::maxIssues);
        EXPECT_LE (t.recentTicks().size(), ControlTest::maxRecentTicks);

        const auto r = makeControlRecord (key, t, true, s.deviceName (key.device), "", 0.0);
        EXPECT_GE (int (r.verdict), 0);
        // The five verdicts are 0 … 4.
        EXPECT_LE (int (r.verdict), 4);
        EXPECT_FALSE (r.finding.empty());
        // The record works its verdict, finding and holes out once; they agree with the test's own.
        EXPECT_EQ (r.verdict, verdictOf (t));
        EXPECT_EQ (r.finding, findingOf (t));
        if (r.moved)
        {
            // Holes are only compared for a control that has moved.
            EXPECT_EQ (r.holes, t.shownHoles());
        }
        for (const auto& p : r.trace)
        {
            // Trace times count back from the present, so they lie between −span and 0.
            EXPECT_LE (p.time, 0.0f);
            EXPECT_GE (p.time, -r.span);
        }
    }
    for (const auto& b : buildButtonList (s))
    {
        EXPECT_GE (b.channel, 1);
        EXPECT_LE (b.channel, 16);
        EXPECT_GE (b.number, 0);
        EXPECT_LE (b.number, 127);
        EXPECT_LE (b.maxVel, 127);
    }
}
} // namespace

TEST (Robustness, EveryStatusByteWithEveryDataExtremeIsHandled)
{
    FakeHost fake;
    TestSession s (fake.host());
    EventQueue q;
    double time = 0.0;
    for (int status = 0; status < 256; ++status)
        for (int d1 : { 0, 1, 64, 127, 128, 255 })
            for (int d2 : { 0, 127, 255 })
                q.push ({ status % 3 - 1, time += 0.7, std::uint8_t (status), std::uint8_t (d1), std::uint8_t (d2) });
    s.drain (q);
    expectConsistent (s);
    // Status bytes below 0x80 are not channel messages of any kind.
    for (const auto& u : s.untested())
        EXPECT_EQ (u.name.find ("ch 0"), std::string::npos) << u.name;
}

TEST (Robustness, ArbitraryByteStreamsCutIntoMessagesNeverCrashOrCorrupt)
{
    // A fixed seed makes every round reproducible.
    std::mt19937 rng (20241213u);
    for (int round = 0; round < 40; ++round)
    {
        FakeHost fake;
        fake.names = { "A", "B" };
        fake.heard.assign (2, false);
        TestSession s (fake.host());
        EventQueue q;
        double now = 1000.0;
        for (int tick = 0; tick < 20; ++tick)
        {
            for (int m = 0; m < 300; ++m)
            {
                std::uint8_t bytes[6];
                // Lengths run from 0 to 6, within the 6-byte buffer. A length of 0 exercises the
                // empty-message path.
                const std::size_t length = rng() % 7;
                for (auto& b : bytes)
                    b = std::uint8_t (rng());
                // Bias towards control changes and notes so that real controls get built.
                if (length > 0 && rng() % 2 == 0)
                    bytes[0] = std::uint8_t ((rng() % 2 == 0 ? 0xB0 : 0x90) | (rng() % 3));
                now += double (rng() % 5);
                // One stamp in three is 0 (no stamp). The rest lie up to 1.5 s in the past, so
                // some fall outside the filter's one-second window.
                const double stamp = (rng() % 3 == 0) ? 0.0 : (now - double (rng() % 1500)) / 1000.0;
                // Devices 0 … 3 are used while the host names only two, so events also arrive from
                // devices it has no name for.
                if (auto e = filterMidiMessage (std::int32_t (rng() % 4), bytes, length, stamp, now))
                    q.push (*e);
            }
            s.drain (q);
        }
        expectConsistent (s);
        if (round % 10 == 0)
        {
            // Every tenth round, resetting must leave no controls behind.
            s.resetAll();
            EXPECT_TRUE (s.controls().empty());
        }
    }
}

TEST (Robustness, ValuesOutsideTheScaleAndOddTimesAreContained)
{
    struct Case
    {
        const char* what;
        int fullScale;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        { "above a 14-bit scale", 16383, { 0, 8000, 16383, 20000, 65535, 16000, 40000 } },
        { "negative", 127, { 10, -5, 20, -1000, 30, 40, -1 } },
        { "huge", 127, { 10, std::numeric_limits<int>::max(), 20, std::numeric_limits<int>::min(), 30 } },
        { "no scale", 0, { 1, 2, 3 } },
    };
    for (const auto& c : cases)
    {
        // Feeds the test directly, bypassing the decoder, with each value set repeated 30 times at
        // 13 ms intervals.
        ControlTest t;
        double time = 0.0;
        for (int i = 0; i < 30; ++i)
            for (int v : c.values)
                t.feed (time += 13.0, v, c.fullScale);
        for (auto v : t.visits())
            EXPECT_GE (v, 0) << c.what;
        // A default-constructed key must still give a non-empty kind text.
        const auto r = makeControlRecord ({}, t, true, "D", "", 0.0);
        EXPECT_FALSE (r.kindText.empty()) << c.what;
    }

    ControlTest odd;
    for (double time : { std::nan (""), -1.0e300, 1.0e300, std::numeric_limits<double>::infinity(), 5.0, 6.0 })
        for (int v : { 10, 60, 90, 11 })
            odd.feed (time, v, 127);
    EXPECT_LE (odd.recent().size(), ControlTest::maxRecent);
    // 6 times × 4 values = 24: every feed is counted, even at NaN or infinite times.
    EXPECT_EQ (odd.count(), 24);
}
