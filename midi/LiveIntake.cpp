/*
 * Runs each drained batch through the message log, the input switches, the replay limit and the
 * recording, then hands it to the test session for analysis. The log sees every event. After that,
 * system messages above F0 are dropped and switched-off sources are removed. Events of sources
 * left out by keepOnly, or of simulated inputs that are no longer present, are removed too. A
 * limit set by keepOnly lasts until keepAll or startNewTest.
 */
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
    // Lifts any replay limit, so every input that is not switched off takes part in the new test.
    keepAll();
}

bool LiveIntake::drain (EventQueue& queue, const DeviceList& devices, TestSession& session)
{
    auto& batch = queue.takeAll();
    // The log gets the batch before anything is erased, because the SysEx bytes are looked up by
    // each event's position in the untouched batch.
    const bool fault = process (batch, devices, session, &queue.takenSysEx());
    // takeAll hands out a reference, so the batch is emptied here once it has been used.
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
    // A batch that held only system messages reaches neither the recording nor the session.
    if (batch.empty())
        return false;
    // refresh must come first so the flags line up with the current source indices.
    switches.refresh (devices);
    switches.removeSwitchedOff (batch);

    // A simulated input that is no longer present (a replay that ended) may still have readings
    // queued; they belong to no test.
    const auto& entries = devices.getEntries();
    const auto retired = [&entries] (std::int32_t source)
    {
        return source >= 0 && (std::size_t) source < entries.size() && entries[(std::size_t) source].simulated
               && ! entries[(std::size_t) source].present;
    };
    // The common case, with no limit and no retired input, skips this second scan.
    const bool anyRetired = std::any_of (entries.begin(), entries.end(), [] (const InputSource& e)
                                         { return e.simulated && ! e.present; });
    if (limited || anyRetired)
        batch.erase (std::remove_if (batch.begin(), batch.end(), [&] (const MidiEvent& e)
                                     { return isLeftOut (e.source) || retired (e.source); }),
                     batch.end());
    // Only what the session analyses is recorded, so a saved recording holds the test's own
    // events.
    recording.add (batch.data(), batch.size());
    return session.process (batch);
}

void LiveIntake::keepOnly (std::vector<std::int32_t> sources)
{
    onlySources = std::move (sources);
    limited = true;
}

bool LiveIntake::isLeftOut (std::int32_t source) const
{
    // A linear search; while limited, an empty onlySources leaves every input out.
    return limited && std::find (onlySources.begin(), onlySources.end(), source) == onlySources.end();
}

std::vector<std::uint8_t> LiveIntake::recordingFile (const DeviceList& devices) const
{
    return recording.toMidiFile ([&devices] (std::int32_t source)
                                 { return devices.deviceName (source); });
}

} // namespace kw
