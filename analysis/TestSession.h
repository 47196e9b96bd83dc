#pragma once

// The live test: takes the queued MIDI events once per timer tick, decodes them, routes each
// reading to its control's ControlTest and each note to its ButtonTest, lists message kinds that
// are heard but not tested, forwards events to a live report link and reports whether a fault
// turned up. Everything runs on the message thread; the only hand-over with the MIDI threads is
// the EventQueue.

#include "analysis/ButtonTest.h"
#include "analysis/ControlKey.h"
#include "analysis/ControlReading.h"
#include "analysis/ControlTest.h"
#include "analysis/EventQueue.h"
#include "analysis/MidiDecoder.h"
#include "analysis/MidiEvent.h"
#include "analysis/SessionHost.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kw
{

/** One continuous control of the test. The main component keeps the control's card itself,
    keyed by the same ControlKey. */
struct ControlEntry
{
    ControlTest test;
    std::int32_t lastFaultCount = 0; // the fault count at the previous drain
};

/** A message kind that is heard but not tested, e.g. "Program change ch 3" or "SysEx". */
struct UntestedKind
{
    std::string name;
    double lastHeard = 0.0; // ms, event clock
    std::vector<std::int32_t> sources; // the inputs it was heard from

    /** A kind heard this recently has its dot lit in the header. */
    static constexpr double litMs = 800.0;
    bool isLit (double nowMs) const noexcept { return nowMs - lastHeard < litMs; }
};

class TestSession final
{
public:
    /** The most controls and note buttons one test analyses: a room of real controllers is a few
        inputs of 16 channels each, far below this. Readings of controls (and messages of notes)
        first heard beyond it are counted, not analysed, so a hostile or damaged stream cannot
        make a test that takes minutes and gigabytes to show. */
    static constexpr std::size_t maxControls = 1024;
    static constexpr std::size_t maxButtons = 1024;

    explicit TestSession (SessionHost host = {});

    TestSession (const TestSession&) = delete;
    TestSession& operator= (const TestSession&) = delete;

    void setHost (SessionHost newHost) { host = std::move (newHost); }
    const SessionHost& getHost() const noexcept { return host; }

    /** Takes every queued event and processes it. Returns whether a fault turned up (which asks
        for the fault click). With nothing queued it does nothing and returns false. */
    bool drain (EventQueue& queue);

    /** The same processing for a batch that did not come through a queue (a replay of stored
        events). */
    bool process (const MidiEvent* events, std::size_t numEvents);
    bool process (const std::vector<MidiEvent>& events) { return process (events.data(), events.size()); }

    /** Restarts the analysis of one control (its card's "Reset"); the entry stays. */
    void resetControl (const ControlKey& key);

    /** Takes an input out of the test: its controls, buttons, pads and keys go, and the kinds
        heard only from it leave the untested list (the decoder keeps what it learned). */
    void removeDevice (std::int32_t source);

    /** Empties controls, buttons and the untested list, zeroes the start time and the count of
        readings left out, and clears every device's heard mark. The decoder keeps what it
        learned (14-bit pairs, selections). */
    void resetAll();

    /** Whether a control gets (or, with hasCard, keeps) a card: it is a knob or fader or an
        encoder and its key is not consumed by the decoder; a control that has a card keeps it
        while it is waiting again after a reset. */
    bool isShown (const ControlKey& key, const ControlEntry& entry, bool hasCard = false) const;
    bool isShown (const ControlKey& key, bool hasCard = false) const;

    const std::map<ControlKey, ControlEntry>& controls() const noexcept { return controls_; }
    /** The test of a control, or nullptr when it has not been heard. */
    const ControlTest* findControl (const ControlKey& key) const;

    /** The note buttons (controller buttons are derived by buildButtonList). */
    const std::map<ButtonKey, ButtonTest>& buttons() const noexcept { return buttons_; }
    std::int32_t lastDoubleTriggerTotal() const noexcept { return lastDoubleTriggerTotal_; }

    /** In the order each kind was first heard. */
    const std::vector<UntestedKind>& untested() const noexcept { return untested_; }
    std::vector<std::string> untestedNames() const;

    /** Readings and note messages that were not analysed because their control or note was
        first heard when the test already held maxControls controls or maxButtons notes. */
    std::int64_t readingsLeftOut() const noexcept { return readingsLeftOut_; }
    /** Whether a control, or a note, had to be left out (the cue for a notice). */
    bool controlCapReached() const noexcept { return controlCapReached_; }
    bool buttonCapReached() const noexcept { return buttonCapReached_; }

    /** Wall-clock ms since the epoch when the first event arrived; 0 before that. */
    std::int64_t startedMs() const noexcept { return startedMs_; }

    const MidiDecoder& decoder() const noexcept { return decoder_; }

    /** The device's name from the host, or "MIDI input" when the index is outside the list. */
    std::string deviceName (std::int32_t source) const;

    /** The fault click's measure for one control: wrong-way ticks for an encoder, otherwise
        spikes + jumps + flickers + backsteps. */
    static std::int32_t faultCountOf (const ControlTest& test) noexcept { return test.faultCount(); }

private:
    SessionHost host;
    std::map<ControlKey, ControlEntry> controls_;
    std::map<ButtonKey, ButtonTest> buttons_;
    std::int32_t lastDoubleTriggerTotal_ = 0;
    MidiDecoder decoder_;
    std::vector<UntestedKind> untested_;
    std::int64_t startedMs_ = 0;
    std::int64_t readingsLeftOut_ = 0;
    bool controlCapReached_ = false, buttonCapReached_ = false;

    std::vector<ControlReading> readings; // reused for every batch

    // Entries recently fed, by a hash of their key: a stream mixes a few controls, and a map
    // look-up per reading costs more than the rest of routing it. Map nodes never move, and
    // entries are only removed all at once (resetAll clears this too).
    struct CachedEntry
    {
        ControlKey key;
        ControlEntry* entry = nullptr;
    };
    static constexpr std::size_t entryCacheSize = 64;
    std::array<CachedEntry, entryCacheSize> entryCache{};

    void noteButton (const MidiEvent& e);
    void noteUntested (const MidiEvent& e);
    ControlEntry& entryFor (const ControlKey& key);
};

} // namespace kw
