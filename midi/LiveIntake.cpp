#include "midi/LiveIntake.h"

namespace kw
{

LiveIntake::LiveIntake (Settings* settings, std::size_t recordingLimit)
    : switches (settings)
    , recording (recordingLimit)
{
}

bool LiveIntake::drain (EventQueue& queue, const DeviceList& devices, TestSession& session)
{
    auto& batch = queue.takeAll();
    const bool fault = process (batch, devices, session);
    batch.clear();
    return fault;
}

bool LiveIntake::process (std::vector<MidiEvent>& batch, const DeviceList& devices, TestSession& session)
{
    if (batch.empty())
        return false;
    log.add (batch);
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
