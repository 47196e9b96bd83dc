#pragma once

// The list of MIDI inputs the program listens to, kept in step with the system: scan, open,
// retry inputs held by another program, close inputs that went away, and name every source
// index. Entries are only ever appended, so an input that is unplugged and comes back with the
// same identifier keeps its index (and its controls keep their identity). Message thread only;
// the listeners of open inputs run on the MIDI thread and only push to the queue.
//
// Usage (main component):
//   DeviceList devices { queue, backend.get() };          // backend null in demo / play mode
//   devices.watchDeviceChanges(); devices.rescanInputs();  // real inputs
//   int demoIndex = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
//   SessionHost host; devices.connectTo (host);   (drain marks heard inputs, resetAll clears them)
//   every 60th tick: devices.retryBlocked();     teardown: devices.closeAll() before the queue goes.
// StatusLine turns the list into the header's status text.

#include "analysis/SessionHost.h"
#include "analysis/EventQueue.h"
#include "midi/InputSource.h"
#include "midi/MidiBackend.h"

#include <functional>
#include <string>
#include <vector>

namespace kw
{

class DeviceList final
{
public:
    static constexpr const char* demoIdentifier = "demo";
    static constexpr const char* demoName = "Demo controller (simulated)";
    static constexpr const char* unknownDeviceName = "MIDI input";

    /** backend may be null: then only simulated entries exist and scans find nothing. Both must
        outlive the list. */
    DeviceList (EventQueue& queue, MidiBackend* backend);
    ~DeviceList();

    /** Appends an entry that no system input stands behind (demo controller, played file):
        present, not in use, simulated. Returns its index, the source index of its events. */
    int addSimulated (const std::string& identifier, const std::string& name);

    /** Makes the backend's change notification call rescanInputs. */
    void watchDeviceChanges();

    /** Brings the list in step with the system's inputs and opens the new ones. */
    void rescanInputs();

    /** Opens (or retries) one entry; on failure the entry is marked in use. */
    void openInput (int index);

    /** Retries every present entry that was in use (the timer does this about every 2 s). */
    void retryBlocked();

    /** Stops and deletes every open input; no listener runs after this. */
    void closeAll();

    /** The entry's name, or "MIDI input" outside the list. */
    std::string deviceName (int source) const;

    /** The heard entries' names, or else the names of those present and not in use; each name
        once, in list order, joined with ", ". */
    std::string connectedNames() const;

    /** Every entry's name, present or not, in list order (the report link names sources so). */
    std::vector<std::string> allNames() const;

    /** A channel message arrived from this source; out-of-range indices are ignored. */
    void markHeard (int source);
    /** A new test begins. */
    void clearHeard();
    /** One input left the test. */
    void clearHeard (int source);

    /** A simulated entry whose file has stopped playing for good: no longer present (a scan never
        brings it back). Other entries are left alone. */
    void retireSimulated (int index);

    /** Fills the live test's device callbacks (count, names, heard marks) with this list. */
    void connectTo (SessionHost& host);

    int size() const { return (int) entries.size(); }
    const InputSource& operator[] (int index) const { return entries[(size_t) index]; }
    const std::vector<InputSource>& getEntries() const { return entries; }

    /** Called after every scan with allNames() (hands the names to a running report link). */
    std::function<void (const std::vector<std::string>&)> onScanned;

private:
    EventQueue& queue;
    MidiBackend* backend;
    std::vector<InputSource> entries;

    JUCE_DECLARE_NON_COPYABLE (DeviceList)
};

} // namespace kw
