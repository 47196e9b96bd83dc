/*
 * Keeps the set of switched-off device keys, read from and written to the settings, beside a
 * per-source vector of flags built from the device list's names, so batches can be filtered by
 * source index. setOff rewrites the whole stored array and recomputes the flags. refresh
 * recomputes only when the names changed, so it costs little when called every tick. isSourceOff,
 * countOff and removeSwitchedOff use the flags from the last refresh or setOff, so refresh must
 * come before filtering.
 */
#include "midi/InputSwitches.h"

#include "records/DeviceKey.h"
#include "records/Settings.h"
#include "records/Utf8Text.h"

#include <algorithm>

namespace kw
{

InputSwitches::InputSwitches (Settings* s)
    : settings (s != nullptr ? s : &Settings::shared())
{
    // A missing setting, or one that is not an array, leaves every input on, and entries that are
    // not strings are skipped.
    const auto stored = settings->getSetting (settingName, juce::var());
    if (const auto* list = stored.getArray())
        for (const auto& key : *list)
            if (key.isString())
                offKeys.insert (key.toString().toStdString());
}

bool InputSwitches::isOff (const std::string& deviceName) const
{
    // Names are compared through deviceFileKey, so two inputs whose names give the same key are
    // switched together.
    return offKeys.count (deviceFileKey (deviceName)) != 0;
}

void InputSwitches::setOff (const std::string& deviceName, bool off)
{
    const auto key = deviceFileKey (deviceName);
    // An unchanged choice stores nothing and recomputes nothing.
    if (off == (offKeys.count (key) != 0))
        return;
    if (off)
        offKeys.insert (key);
    else
        offKeys.erase (key);

    juce::Array<juce::var> list;
    for (const auto& k : offKeys)
        list.add (fromUtf8 (k));
    settings->setSetting (settingName, list);
    recompute();
}

void InputSwitches::refresh (const DeviceList& devices)
{
    const auto& entries = devices.getEntries();
    // Only names and their positions are compared, because the flags are indexed by position and
    // looked up by name.
    bool same = entries.size() == names.size();
    for (size_t i = 0; same && i < entries.size(); ++i)
        same = entries[i].name == names[i];
    if (same)
        return;

    names.clear();
    for (const auto& e : entries)
        names.push_back (e.name);
    recompute();
}

void InputSwitches::recompute()
{
    bySource.assign (names.size(), false);
    anyOff = false;
    for (size_t i = 0; i < names.size(); ++i)
    {
        bySource[i] = isOff (names[i]);
        anyOff = anyOff || bySource[i];
    }
}

bool InputSwitches::isSourceOff (std::int32_t source) const
{
    // A negative or out-of-range source counts as on.
    return source >= 0 && (size_t) source < bySource.size() && bySource[(size_t) source];
}

int InputSwitches::countOff (const DeviceList& devices) const
{
    int n = 0;
    // An entry that is switched off but absent from the last scan is not counted.
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].present && isSourceOff (i))
            ++n;
    return n;
}

void InputSwitches::removeSwitchedOff (std::vector<MidiEvent>& batch) const
{
    // When no source is off, the batch is not scanned.
    if (! anyOff)
        return;
    batch.erase (std::remove_if (batch.begin(), batch.end(), [this] (const MidiEvent& e)
                                 { return isSourceOff (e.source); }),
                 batch.end());
}

} // namespace kw
