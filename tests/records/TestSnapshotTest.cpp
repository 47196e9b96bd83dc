/*
 * Checks how makeTestRecord builds a TestRecord from a TestSession fed with MIDI events and from
 * SnapshotInputs that stand in for the window. The record takes details carried over from the
 * current record, device names, buttons, and the controls that have cards. Devices plays the
 * session host: it has a fixed wall clock, named devices, and heard flags that the session sets
 * through markHeard. list() copies those flags into the inputs, so inputs hold the flags as they
 * were when inputsFor was called. recordDeviceNames and changeFingerprint are also checked on
 * their own.
 */
#include "RecordsTestSupport.h"

#include "analysis/ButtonList.h"
#include "analysis/TestSession.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"

using namespace kw;
using namespace kw::testing;

namespace
{
// Every wall-clock reading returns this, so a session with events starts at exactly this value.
constexpr std::int64_t sessionClock = 1741780800000;

struct Devices
{
    std::vector<std::string> names{ "Mixer X", "Pads, Port 2" };
    // heard must stay declared after names, since its initialiser reads names.size().
    std::vector<bool> heard = std::vector<bool> (names.size(), false);

    // The lambdas capture this, so the Devices object must outlive the session and must not move.
    SessionHost host()
    {
        SessionHost h;
        h.wallClockMs = []
        { return sessionClock; };
        h.deviceCount = [this]
        { return static_cast<std::int32_t> (names.size()); };
        h.deviceName = [this] (std::int32_t i)
        { return names[static_cast<size_t> (i)]; };
        h.markHeard = [this] (std::int32_t i)
        { heard[static_cast<size_t> (i)] = true; };
        h.clearHeard = [this]
        { std::fill (heard.begin(), heard.end(), false); };
        return h;
    }

    // Copies the names with their current heard flags. Later calls to markHeard do not change a
    // list already taken.
    std::vector<SnapshotDevice> list() const
    {
        std::vector<SnapshotDevice> out;
        for (size_t i = 0; i < names.size(); ++i)
            out.push_back ({ names[i], heard[i] });
        return out;
    }
};

MidiEvent cc (int device, int channel, int controller, int value, double time)
{
    // channel is 1-based: channel 1 gives status 0xB0 and channel 2 gives 0xB1.
    return { device, time, static_cast<std::uint8_t> (0xB0 + channel - 1), static_cast<std::uint8_t> (controller), static_cast<std::uint8_t> (value) };
}

// Knob sweeps on two devices, a note, and a program change (heard but not tested).
std::vector<MidiEvent> someEvents()
{
    std::vector<MidiEvent> events;
    double t = 1000.0;

    // CC 7 on device 0 sweeps from 0 to 127 and back down, one step every 10 ms from 1000 ms
    // onwards.
    for (int v = 0; v <= 127; ++v, t += 10.0)
        events.push_back (cc (0, 1, 7, v, t));
    for (int v = 127; v >= 0; --v, t += 10.0)
        events.push_back (cc (0, 1, 7, v, t));
    // CC 21 on the second device covers only 20 to 60, and CC 8 afterwards covers only 0 to 30.
    for (int v = 20; v <= 60; ++v, t += 10.0)
        events.push_back (cc (1, 2, 21, v, t));
    for (int v = 0; v <= 30; ++v, t += 10.0)
        events.push_back (cc (0, 1, 8, v, t));

    // Note 36 on and off on channel 10 (statuses 0x99 and 0x89), then a program change on channel
    // 1.
    events.push_back ({ 1, t, 0x99, 36, 100 });
    events.push_back ({ 1, t + 100.0, 0x89, 36, 0 });
    events.push_back ({ 0, t + 200.0, 0xC0, 5, 0 });
    return events;
}

SnapshotInputs inputsFor (const Devices& devices)
{
    SnapshotInputs in;
    // current stands for the record already open. Its id, notes, report link and test code should
    // carry over, while its five stale controls and its started time are replaced.
    in.current.id = "2025-03-12 12-00-00";
    in.current.notes = "cleaned";
    in.current.reportUrl = "https://r.example/r/1";
    in.current.testCode = "ABC-123";
    in.current.controls.resize (5); // stale: replaced by the snapshot
    in.current.started = 5;
    // The surrounding spaces and tab are trimmed to make the controller name.
    in.makeAndModel = "  Vornick Mixer X \t";
    in.devices = devices.list();
    // A comma sits inside a device name here. It is only split when no device was heard.
    in.connectedNames = "Mixer X, Pads, Port 2";
    in.demo = true;
    in.beforeId = "2025-03-01 10-00-00";
    // One minute after the session clock; this becomes the record's end time.
    in.nowMs = sessionClock + 60000;
    // Only id "ch1|cc|7" on "Mixer X" gets a label; every other control gets an empty one.
    in.labelFor = [] (const std::string& device, const std::string& id)
    { return device == "Mixer X" && id == "ch1|cc|7" ? std::string ("Volume") : std::string(); };
    return in;
}
} // namespace

TEST (TestSnapshot, MakesTheRecordFromTheSessionAndTheWindowsInputs)
{
    Devices devices;
    TestSession session (devices.host());
    session.process (someEvents());

    auto in = inputsFor (devices);
    // The buttons come from the note events, and the record copies them in order.
    in.buttonList = buildButtonList (session);
    ASSERT_FALSE (in.buttonList.empty());

    // The window has cards for CC 7 and CC 21 only.
    const ControlKey cc8{ 0, 1, ControlKind::cc, 8 };
    // hasCard answers false for CC 8 on device 0, channel 1, so only CC 7 and CC 21 enter the
    // record.
    in.hasCard = [&] (const ControlKey& k)
    { return ! (k == cc8); };

    const auto r = makeTestRecord (session, in);

    EXPECT_EQ (r.id, in.current.id);
    EXPECT_EQ (r.notes, "cleaned");
    EXPECT_EQ (r.reportUrl, in.current.reportUrl);
    EXPECT_EQ (r.testCode, "ABC-123");
    EXPECT_EQ (r.controller, "Vornick Mixer X");
    // started comes from the session's clock, not from current.started.
    EXPECT_EQ (r.started, sessionClock);
    EXPECT_EQ (r.ended, sessionClock + 60000);
    EXPECT_TRUE (r.demo);
    EXPECT_EQ (r.beforeId, "2025-03-01 10-00-00");
    // Both devices were heard, so their names are taken as they are, comma included.
    EXPECT_EQ (r.devices, (std::vector<std::string>{ "Mixer X", "Pads, Port 2" })) << "heard names, whole";
    EXPECT_EQ (r.untested, session.untestedNames());
    EXPECT_FALSE (r.untested.empty());

    ASSERT_EQ (r.buttons.size(), in.buttonList.size());
    EXPECT_EQ (r.buttons[0].number, in.buttonList[0].number);

    ASSERT_EQ (r.controls.size(), 2u);
    // Keys join the device name and the control id with "|", and the label comes from labelFor.
    EXPECT_EQ (r.controls[0].key, "Mixer X|ch1|cc|7");
    EXPECT_EQ (r.controls[0].label, "Volume");
    EXPECT_EQ (r.controls[0].device, "Mixer X");
    EXPECT_EQ (r.controls[0].span, 20000.0f);
    EXPECT_EQ (r.controls[0].verdict, Verdict::smooth) << r.controls[0].finding;
    EXPECT_FALSE (r.controls[0].trace.empty());
    // Trace times are relative and end at or before 0.
    EXPECT_LE (r.controls[0].trace.back().time, 0.0f);
    EXPECT_EQ (r.controls[1].key, "Pads, Port 2|ch2|cc|21");
    EXPECT_EQ (r.controls[1].label, "");

    // Without a card predicate, the controls the session shows are taken.
    in.hasCard = nullptr;
    // With a null hasCard, every control the session shows is taken, CC 8 included.
    EXPECT_EQ (makeTestRecord (session, in).controls.size(), 3u);

    // The snapshot goes through the file and back.
    const auto back = testFromJson (testToJson (r));
    EXPECT_EQ (back.controls.size(), 2u);
    EXPECT_EQ (back.controls[0].label, "Volume");
}

TEST (TestSnapshot, AnEmptySessionStartsNowAndNamesConnectedDevices)
{
    Devices devices;
    TestSession session (devices.host());
    auto in = inputsFor (devices);
    // With no current record, the id and the other carried details come back empty.
    in.current = {};
    // A blank make and model gives an empty controller.
    in.makeAndModel = "   ";

    const auto r = makeTestRecord (session, in);
    // With no events, the start falls back to nowMs.
    EXPECT_EQ (r.started, in.nowMs);
    EXPECT_EQ (r.ended, in.nowMs);
    EXPECT_TRUE (r.controller.empty());
    EXPECT_TRUE (r.controls.empty());
    EXPECT_TRUE (r.id.empty());
    // Nothing heard: the connected names are split at every comma.
    EXPECT_EQ (r.devices, (std::vector<std::string>{ "Mixer X", "Pads", "Port 2" }));
}

TEST (TestSnapshot, DeviceNamesOfARecord)
{
    struct Case
    {
        const char* what;
        std::vector<SnapshotDevice> devices;
        std::string connected;
        std::vector<std::string> expected;
    };

    // Heard names keep list order, and duplicates are dropped. The duplicate check is exact, so "
    // B " and "B" are both kept and both trimmed to "B". Connected names are used only when
    // nothing was heard: they are split at commas and blank pieces are dropped. A heard name that
    // is blank is dropped but still keeps the connected names out.
    const Case cases[] = {
        { "heard in list order, each once", { { "B", true }, { "A", false }, { "C", true }, { "B", true } }, "A", { "B", "C" } },
        { "exact comparison, then trimmed", { { "B", true }, { " B ", true } }, "", { "B", "B" } },
        { "heard names are not split", { { "Pads, Port 2", true } }, "X", { "Pads, Port 2" } },
        { "none heard: connected names split", { { "A", false } }, "A, B,,  C ", { "A", "B", "C" } },
        { "nothing at all", {}, "", {} },
        { "only blanks", { { "  ", true } }, "x", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (recordDeviceNames (c.devices, c.connected), c.expected) << c.what;
}

TEST (TestSnapshot, FingerprintCountsEveryControlOfTheSession)
{
    Devices devices;
    TestSession session (devices.host());
    const auto in = inputsFor (devices);
    // The fingerprint of a session with no controls yet.
    const auto empty = changeFingerprint (session, in);

    session.process (std::vector<MidiEvent>{ cc (0, 1, 9, 10, 100.0) });
    const auto oneValue = changeFingerprint (session, in);
    EXPECT_NE (oneValue, empty) << "a control without a card still counts";

    // A new value on the same control changes the fingerprint too.
    session.process (std::vector<MidiEvent>{ cc (0, 1, 9, 11, 110.0) });
    EXPECT_NE (changeFingerprint (session, in), oneValue);
    // The same state gives the same fingerprint, so two calls with no change in between must
    // agree.
    EXPECT_EQ (changeFingerprint (session, in), changeFingerprint (session, in));
}
