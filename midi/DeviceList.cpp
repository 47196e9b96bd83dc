/*
 * Keeps the entries that give each source index its name in step with the system's inputs.
 * rescanInputs marks every real entry absent, then matches each listed input by identifier,
 * appending the unknown ones, and opens any entry without an opening; entries left absent are
 * stopped and closed. openInput marks an entry in use when the backend gives no opening, and
 * retryBlocked retries exactly those. Simulated entries are never scanned or opened, and the heard
 * marks set through connectTo decide which names connectedNames reports.
 */
#include "midi/DeviceList.h"

#include "analysis/Text.h"

#include <algorithm>

namespace kw
{

namespace
{
    // A linear search that keeps the first occurrence, so the names stay in list order with no
    // repeats.
    void addOnce (std::vector<std::string>& names, const std::string& name)
    {
        if (std::find (names.begin(), names.end(), name) == names.end())
            names.push_back (name);
    }
} // namespace

DeviceList::DeviceList (EventQueue& q, MidiBackend* b)
    : queue (q)
    , backend (b)
{
}

DeviceList::~DeviceList()
{
    // The callback captures this, so it is cleared before the entries go and a later change
    // notification cannot rescan a destroyed list.
    if (backend != nullptr)
        backend->onDevicesChanged = nullptr;
    closeAll();
}

int DeviceList::addSimulated (const std::string& identifier, const std::string& name)
{
    InputSource entry;
    entry.identifier = identifier;
    entry.name = name;
    entry.present = true;
    entry.simulated = true;
    entries.push_back (std::move (entry));
    // The index stays valid for the list's life because entries are only appended, never removed.
    return (int) entries.size() - 1;
}

void DeviceList::watchDeviceChanges()
{
    if (backend != nullptr)
        backend->onDevicesChanged = [this]
        { rescanInputs(); };
}

void DeviceList::rescanInputs()
{
    const auto available = backend != nullptr ? backend->listInputs() : std::vector<MidiBackend::InputInfo>{};

    // Simulated entries keep their presence: no system input lists them, so only retireSimulated
    // takes it away.
    for (auto& e : entries)
        if (! e.simulated)
            e.present = false;

    for (const auto& info : available)
    {
        int index = -1;
        // Only real entries are matched, so a simulated entry with the same identifier is never
        // taken over; a returning input finds its old index here.
        for (int i = 0; i < (int) entries.size(); ++i)
            if (! entries[(size_t) i].simulated && entries[(size_t) i].identifier == info.identifier)
                index = i;

        if (index < 0)
        {
            InputSource entry;
            entry.identifier = info.identifier;
            entries.push_back (std::move (entry));
            index = (int) entries.size() - 1;
        }

        auto& e = entries[(size_t) index];
        e.present = true;
        e.name = info.name;
        // An entry that is already open keeps its opening; one whose earlier open failed is
        // retried here too.
        if (e.input == nullptr)
            openInput (index);
    }

    for (auto& e : entries)
    {
        if (e.present)
            continue;
        if (e.input != nullptr)
        {
            e.input->stop();
            e.input.reset();
        }
        // An absent entry is no longer counted as held by another program; the scan that finds it
        // again opens it.
        e.inUse = false;
    }

    if (onScanned)
        onScanned (allNames());
}

void DeviceList::openInput (int index)
{
    if (index < 0 || index >= (int) entries.size())
        return;
    auto& e = entries[(size_t) index];
    if (e.simulated)
        return;

    if (e.listener == nullptr)
        e.listener = std::make_unique<InputListener> (queue, (std::int32_t) index);

    // The old opening goes first: a driver lets one opening of an input exist at a time.
    if (e.input != nullptr)
    {
        e.input->stop();
        e.input.reset();
    }

    if (backend != nullptr)
        e.input = backend->open (e.identifier, *e.listener);

    if (e.input != nullptr)
    {
        e.input->start();
        // inUse means the backend gave no opening; a null backend also ends in the else branch.
        e.inUse = false;
    }
    else
    {
        e.inUse = true;
    }
}

void DeviceList::retryBlocked()
{
    // Absent entries are skipped, since the scan that lists them again opens them.
    for (int i = 0; i < (int) entries.size(); ++i)
        if (entries[(size_t) i].present && entries[(size_t) i].inUse)
            openInput (i);
}

void DeviceList::closeAll()
{
    for (auto& e : entries)
    {
        if (e.input != nullptr)
        {
            e.input->stop();
            e.input.reset();
        }
    }
}

std::string DeviceList::deviceName (int source) const
{
    if (source < 0 || source >= (int) entries.size())
        return unknownDeviceName;
    return entries[(size_t) source].name;
}

std::string DeviceList::connectedNames() const
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        if (e.heard)
            addOnce (names, e.name);

    // The fallback applies only before any channel message is heard: for example, entries A
    // (present), B (in use) and the demo (present) give "A, Demo controller (simulated)".
    if (names.empty())
        for (const auto& e : entries)
            if (e.present && ! e.inUse)
                addOnce (names, e.name);

    return joined (names);
}

std::vector<std::string> DeviceList::allNames() const
{
    std::vector<std::string> names;
    names.reserve (entries.size());
    for (const auto& e : entries)
        names.push_back (e.name);
    return names;
}

void DeviceList::connectTo (SessionHost& host)
{
    // Every callback captures this, so the host must not call them after the list is destroyed.
    host.deviceCount = [this]
    { return (std::int32_t) entries.size(); };
    host.deviceName = [this] (std::int32_t source)
    { return deviceName (source); };
    host.markHeard = [this] (std::int32_t source)
    { markHeard (source); };
    host.clearHeard = [this]
    { clearHeard(); };
}

void DeviceList::markHeard (int source)
{
    if (source >= 0 && source < (int) entries.size())
        entries[(size_t) source].heard = true;
}

void DeviceList::clearHeard()
{
    for (auto& e : entries)
        e.heard = false;
}

void DeviceList::clearHeard (int source)
{
    if (source >= 0 && source < (int) entries.size())
        entries[(size_t) source].heard = false;
}

void DeviceList::retireSimulated (int index)
{
    if (index >= 0 && index < (int) entries.size() && entries[(size_t) index].simulated)
        entries[(size_t) index].present = false;
}

} // namespace kw
