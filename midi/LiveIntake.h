#pragma once

// What happens to the queued MIDI each tick before the analysis sees it: every event goes to the
// message log; system common and real-time messages, events of switched-off inputs, and while a
// replay runs those of every input but the replay's, stop there; the rest are kept in the test's
// recording and analysed (which also hands them to a live report link). Message thread only.
//
// Usage: LiveIntake intake;   each tick: if (intake.drain (queue, devices, session)) click();
//        a new test: intake.startNewTest();   saving: intake.recordingFile (devices)

#include "analysis/EventQueue.h"
#include "analysis/EventRecording.h"
#include "analysis/TestSession.h"
#include "midi/DeviceList.h"
#include "midi/InputSwitches.h"
#include "midi/MessageLog.h"

#include <cstdint>
#include <vector>

namespace kw
{

class LiveIntake final
{
public:
    /** settings: where the switched-off inputs are remembered (the shared settings when null). */
    explicit LiveIntake (Settings* settings = nullptr, std::size_t recordingLimit = EventRecording::maxEvents);

    /** Takes every queued event through the steps above; returns whether a fault turned up. */
    bool drain (EventQueue& queue, const DeviceList& devices, TestSession& session);

    /** The same for events that did not come through a queue (sysEx: the bytes of its SysEx
        messages, if known). The batch loses its system common and real-time messages. */
    bool process (std::vector<MidiEvent>& batch, const DeviceList& devices, TestSession& session,
                  const SysExBatch* sysEx = nullptr);

    /** A new test: its recording starts empty, the log's times count from its first message and
        every input may take part again (the log's lines and the switches stay). */
    void startNewTest();

    /** Only these inputs take part in the test (a replay is a test of its own): the events of
        every other input go to the log and stop there, as a switched-off input's do. */
    void keepOnly (std::vector<std::int32_t> sources);
    /** Every input that is not switched off takes part again. */
    void keepAll()
    {
        onlySources.clear();
        limited = false;
    }
    /** Whether an input is left out because only others take part now. */
    bool isLeftOut (std::int32_t source) const;

    /** The recording as a MIDI file, its tracks named after the device list's entries. */
    std::vector<std::uint8_t> recordingFile (const DeviceList& devices) const;

    EventRecording& getRecording() noexcept { return recording; }
    const EventRecording& getRecording() const noexcept { return recording; }
    MessageLog& getLog() noexcept { return log; }
    InputSwitches& getSwitches() noexcept { return switches; }
    const InputSwitches& getSwitches() const noexcept { return switches; }

private:
    InputSwitches switches;
    EventRecording recording;
    MessageLog log;
    bool limited = false;
    std::vector<std::int32_t> onlySources; // while limited, the inputs that take part
};

} // namespace kw
