#include "midi/LiveIntake.h"

#include <algorithm>

namespace kw
{

LiveIntake::LiveIntake (Settings* settings, std::size_t recordingLimit)
    : switches (settings)
    , recording (recordingLimit)
{
}

void LiveIntake::startNewTest()
{
    recording.clear();
    log.restartClock();
}

bool LiveIntake::drain (EventQueue& queue, const DeviceList& devices, TestSession& session)
{
    auto& batch = queue.takeAll();
    const bool fault = process (batch, devices, session, &queue.takenSysEx());
    batch.clear();
    return fault;
}

bool LiveIntake::process (std::vector<MidiEvent>& batch, const DeviceList& devices, TestSession& session,
                          const SysExBatch* sysEx)
{
    if (batch.empty())
        return false;
    log.add (batch.data(), batch.size(), sysEx);
    // Clock, active sensing and the other system messages stop at the log.
    batch.erase (std::remove_if (batch.begin(), batch.end(), [] (const MidiEvent& e)
                                 { return e.status > 0xF0; }),
                 batch.end());
    if (batch.empty())
        return false;
    switches.refresh (devices);
    switches.removeSwitchedOff (batch);
    recording.add (batch.data(), batch.size());
    return session.process (batch);
}

std::vector<std::uint8_t> LiveIntake::recordingFile (const DeviceList& devices) const
{
    return recording.toMidiFile ([&devices] (std::int32_t source)
                                 { return devices.deviceName (source); });
}

} // namespace kw
