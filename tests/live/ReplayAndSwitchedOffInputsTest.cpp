// A test of its own, through the live test without a window: a saved test replayed from the
// history while the demo controller keeps sending, and an input switched off in the middle of a
// test, with its held pedal and its double-triggering pad.
#include "live/LiveTest.h"

#include "LiveTestSupport.h"
#include "TempFolder.h"

#include "midi/FakeMidiBackend.h"
#include "midi/FilePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace kw
{
namespace
{
    using TempFolder = test::TempFolder;
    using test::now;
    using test::optionsFor;
    using test::sweep;
    using test::tickUntil;

    int indexOf (const DeviceList& devices, const std::string& name)
    {
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i].name == name)
                return i;
        return -1;
    }

    std::set<std::string> controlKeysOf (const TestRecord& r)
    {
        std::set<std::string> keys;
        for (const auto& c : r.controls)
            keys.insert (c.key);
        return keys;
    }

    std::set<std::tuple<std::string, int, int, bool>> buttonsOf (const TestRecord& r)
    {
        std::set<std::tuple<std::string, int, int, bool>> keys;
        for (const auto& b : r.buttons)
            keys.insert ({ b.device, b.channel, b.number, b.note });
        return keys;
    }

    std::set<std::int32_t> controlSources (const TestSession& s)
    {
        std::set<std::int32_t> sources;
        for (const auto& [key, entry] : s.controls())
            sources.insert (key.device);
        return sources;
    }

    bool onlyFrom (const std::set<std::int32_t>& sources, const std::vector<std::int32_t>& allowed)
    {
        return std::all_of (sources.begin(), sources.end(), [&] (std::int32_t s)
                            { return std::find (allowed.begin(), allowed.end(), s) != allowed.end(); });
    }
} // namespace

TEST (LiveTestReplay, AReplayWhileTheDemoRunsIsATestOfItsOwnAndSaysWhenItIsDone)
{
    TempFolder tmp;
    auto live = std::make_unique<LiveTest> (optionsFor (tmp.folder, "--demo"));
    const int demo = indexOf (live->devices(), DeviceList::demoName);
    ASSERT_EQ (demo, 0);

    // About a second and a half of the demo, plus a sweep of CC 7, saved as the test to replay.
    sweep (*live, 7, now() + 500.0, demo);
    ASSERT_TRUE (tickUntil (
        *live, [&]
        { return live->shownControls().size() >= 3 && ! live->buttons().empty(); },
        5000.0));
    live->tick (now());
    const auto original = live->saveLiveRecord();
    ASSERT_FALSE (original.id.empty());
    ASSERT_TRUE (live->history().hasRecording (original.id));
    ASSERT_TRUE (original.demo);

    // The save just handed over is written first, while the window goes on.
    ASSERT_TRUE (live->replay (original));
    ASSERT_TRUE (tickUntil (
        *live, [&]
        { return live->isReplaying(); },
        10000.0));

    // The demo keeps sending all through the replay; none of it reaches the replayed test.
    bool sawReplaying = false, sawPaused = false;
    const bool finished = tickUntil (
        *live, [&]
        {
            const auto text = live->statusText();
            sawReplaying = sawReplaying || text.startsWith ("Replaying the test of ");
            sawPaused = sawPaused || text.contains ("live inputs paused");
            return text.startsWith ("Finished replaying the test of "); },
        15000.0);
    ASSERT_TRUE (finished) << live->statusText();
    EXPECT_TRUE (sawReplaying);
    EXPECT_TRUE (sawPaused);
    EXPECT_TRUE (live->statusText().contains ("live inputs paused until Reset all")) << live->statusText();
    // Not a notice: it stays while the replayed test is on screen.
    live->tick (now() + 7000.0);
    EXPECT_TRUE (live->statusText().startsWith ("Finished replaying the test of ")) << live->statusText();

    // Only the replay's own input is in the test, its recording and its saved record, and the
    // replay gives back what was saved: no second "CC 21", no second pad.
    const auto session = controlSources (live->session());
    ASSERT_FALSE (session.empty());
    EXPECT_EQ (session.count (demo), 0u);
    for (const auto& [key, b] : live->session().buttons())
        EXPECT_NE (key.device, demo);
    const auto recorded = live->intake().getRecording().sources();
    EXPECT_FALSE (recorded.empty());
    EXPECT_EQ (std::count (recorded.begin(), recorded.end(), demo), 0);
    const auto replayed = live->saveLiveRecord();
    EXPECT_EQ (controlKeysOf (replayed), controlKeysOf (original));
    EXPECT_EQ (buttonsOf (replayed), buttonsOf (original));
    EXPECT_EQ (replayed.controls.size(), original.controls.size());
    EXPECT_TRUE (replayed.demo);

    // A new test takes the live input again, and the played input is gone from the status.
    live->resetTest (true);
    EXPECT_FALSE (live->isReplaying());
    ASSERT_TRUE (tickUntil (
        *live, [&]
        { return controlSources (live->session()).count (demo) > 0; },
        5000.0));
    EXPECT_EQ (live->statusText(), "Listening to Demo controller (simulated)");
    EXPECT_TRUE (onlyFrom (controlSources (live->session()), { demo }));
}

TEST (LiveTestReplay, AReplayOfARealControllerIsNotMarkedSimulatedBecauseTheDemoRunsBeside)
{
    TempFolder tmp;
    // Saved from a controller, then replayed in a window that runs the demo.
    TestRecord saved;
    {
        auto backend = std::make_unique<FakeMidiBackend>();
        backend->addInput ("mx-1", "Mixer X");
        LiveTest first (optionsFor (tmp.folder), std::move (backend));
        first.tick (now());
        sweep (first, 7, now());
        first.tick (now() + 100.0);
        saved = first.saveLiveRecord();
        ASSERT_FALSE (saved.demo);
    }
    LiveTest live (optionsFor (tmp.folder, "--demo"));
    live.tick (now());
    ASSERT_TRUE (live.replay (saved));
    ASSERT_TRUE (tickUntil (
        live, [&]
        { return live.statusText().startsWith ("Finished replaying"); },
        10000.0))
        << live.statusText();
    const auto replayed = live.makeRecord();
    EXPECT_FALSE (replayed.demo);
    EXPECT_EQ (controlKeysOf (replayed), controlKeysOf (saved));
}

TEST (LiveTestInputs, AnInputSwitchedOffLeavesTheTestOnScreenWithItsHeldPedalAndItsFaults)
{
    TempFolder tmp;
    auto backend = std::make_unique<FakeMidiBackend>();
    backend->addInput ("mx-1", "Mixer X");
    backend->addInput ("kb-1", "Keys K");
    LiveTest live (optionsFor (tmp.folder), std::move (backend));
    live.tick (now());
    const int mixer = indexOf (live.devices(), "Mixer X");
    const int keys = indexOf (live.devices(), "Keys K");
    ASSERT_GE (mixer, 0);
    ASSERT_GE (keys, 0);

    const double t = now();
    sweep (live, 21, t, mixer);
    sweep (live, 22, t, keys);
    auto& q = live.queue();
    // On the keyboard: the sustain pedal pressed, let go and held down, a pad struck twice
    // without letting go (a double trigger) and a program change (heard, not tested).
    q.push ({ keys, t + 10.0, 0xB0, 64, 127 });
    q.push ({ keys, t + 200.0, 0xB0, 64, 0 });
    q.push ({ keys, t + 400.0, 0xB0, 64, 127 });
    q.push ({ keys, t + 20.0, 0x90, 36, 100 });
    q.push ({ keys, t + 25.0, 0x90, 36, 100 });
    q.push ({ keys, t + 130.0, 0x80, 36, 0 });
    q.push ({ keys, t + 30.0, 0xC0, 5, 0 });
    live.tick (t + 500.0);

    ASSERT_EQ (live.shownControls().size(), 2u);
    ASSERT_EQ (live.buttons().size(), 2u);
    ASSERT_EQ (live.overallOutcome(), std::optional<Outcome> (Outcome::fault));
    ASSERT_EQ (live.session().untested().size(), 1u);
    ASSERT_TRUE (live.countsText().contains ("1 double-triggering")) << live.countsText();

    // Switched off: at once, before any tick, the keyboard is out of everything the test shows,
    // counts and saves; the pedal is no longer "still held" and the double trigger is gone.
    live.setInputSwitchedOff (keys, true);
    for (const auto& key : live.shownControls())
        EXPECT_EQ (key.device, mixer);
    EXPECT_EQ (live.shownControls().size(), 1u);
    EXPECT_TRUE (live.buttons().empty());
    EXPECT_TRUE (live.session().untested().empty());
    EXPECT_EQ (controlSources (live.session()), (std::set<std::int32_t>{ mixer }));
    EXPECT_NE (live.overallOutcome(), std::optional<Outcome> (Outcome::fault));
    EXPECT_EQ (live.countsText().toStdString().find ("button"), std::string::npos) << live.countsText();
    EXPECT_TRUE (live.countsText().startsWith ("1 control")) << live.countsText();
    EXPECT_TRUE (live.statusText().contains ("1 input switched off")) << live.statusText();
    EXPECT_EQ (live.intake().getRecording().sources(), (std::vector<std::int32_t>{ mixer }));

    const auto record = live.saveLiveRecord();
    ASSERT_EQ (record.controls.size(), 1u);
    EXPECT_EQ (record.controls[0].device, "Mixer X");
    EXPECT_TRUE (record.buttons.empty());
    EXPECT_TRUE (record.untested.empty());
    EXPECT_EQ (record.devices, std::vector<std::string>{ "Mixer X" });
    // The saved recording plays back without it.
    ASSERT_TRUE (live.waitForSaves());
    auto saved = SmfReader::load (live.history().recordingFile (record.id));
    ASSERT_TRUE (saved.ok) << saved.notice;
    EXPECT_EQ (saved.inputs, std::vector<std::string>{ "Mixer X" });

    // While off, what it sends stays out; the next tick keeps it that way.
    q.push ({ keys, now(), 0x90, 40, 100 });
    live.tick (now() + 100.0);
    EXPECT_TRUE (live.buttons().empty());

    // Switched back on, it starts afresh: the pedal held before is not held now.
    live.setInputSwitchedOff (keys, false);
    q.push ({ keys, now(), 0x90, 41, 90 });
    q.push ({ keys, now() + 50.0, 0x80, 41, 0 });
    live.tick (now() + 100.0);
    ASSERT_EQ (live.buttons().size(), 1u);
    EXPECT_EQ (live.buttons()[0].number, 41);
    EXPECT_EQ (live.buttons()[0].status, ButtonStatus::ok);
}

} // namespace kw
