#pragma once

// Which inputs are switched out of the test. The choice is remembered per device key in the
// settings ("inputsOff", an array of keys), so a keyboard switched off once stays off whenever
// it is plugged in again, and it applies to the demo and to played files too. A switched-off
// input's events are taken out of each drained batch before anything records, analyses or
// sends them. Message thread only.
//
// Usage: switches.refresh (devices);  switches.removeSwitchedOff (batch);  then record and analyse.
//        menu: switches.isOff (devices[i].name), switches.setOff (devices[i].name, ! off)

#include "analysis/MidiEvent.h"
#include "midi/DeviceList.h"

#include <juce_core/juce_core.h>

#include <set>
#include <string>
#include <vector>

namespace kw
{

class Settings;

class InputSwitches final
{
public:
    static constexpr const char* settingName = "inputsOff";

    /** Reads the stored choice from settings (the shared settings when null); the settings must
        outlive this. */
    explicit InputSwitches (Settings* settings = nullptr);

    /** Whether inputs of this name are switched off. */
    bool isOff (const std::string& deviceName) const;

    /** Switches inputs of this name off or on and stores the choice. */
    void setOff (const std::string& deviceName, bool off);

    /** Brings the per-source view in step with the device list (names may change on a scan). */
    void refresh (const DeviceList& devices);

    /** By source index, after the last refresh. */
    bool isSourceOff (std::int32_t source) const;
    const std::vector<bool>& switchedOffSources() const noexcept { return bySource; }

    /** Present entries that are switched off, after the last refresh. */
    int countOff (const DeviceList& devices) const;

    /** Takes the events of switched-off sources out of the batch, keeping the order of the rest. */
    void removeSwitchedOff (std::vector<MidiEvent>& batch) const;

private:
    Settings* settings;
    std::set<std::string> offKeys; // device file keys
    std::vector<std::string> names; // the names bySource was made from
    std::vector<bool> bySource;
    bool anyOff = false;

    void recompute();
};

} // namespace kw
