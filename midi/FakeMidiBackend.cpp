/*
 * Simulates a MIDI driver in memory. open() refuses inputs that are not listed, are blocked or
 * already have a live opening, and records each opening as a Slot keyed by identifier. The
 * returned Handle flips its slot's started flag and erases its own slot when destroyed, and
 * deliver() passes a message only to a started slot's callback. Every member that touches the maps
 * takes the recursive lock, so a delivery and a handle's destruction never overlap.
 */
#include "midi/FakeMidiBackend.h"

#include <algorithm>

namespace kw
{

class FakeMidiBackend::Handle final : public MidiBackend::OpenedInput
{
public:
    // owner is public so the backend's destructor can null it; a handle that outlives the backend
    // then does nothing on start, stop or destruction.
    Handle (FakeMidiBackend& o, std::string id)
        : owner (&o)
        , identifier (std::move (id))
    {
    }

    ~Handle() override
    {
        if (owner == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> g (owner->lock);
        auto it = owner->live.find (identifier);
        // Erasing the slot frees the identifier, so the next open() of this input can succeed.
        if (it != owner->live.end() && it->second.handle == this)
            owner->live.erase (it);
    }

    void start() override { setStarted (true); }
    void stop() override { setStarted (false); }

    FakeMidiBackend* owner;
    std::string identifier;

private:
    void setStarted (bool s)
    {
        if (owner == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> g (owner->lock);
        auto it = owner->live.find (identifier);
        if (it != owner->live.end() && it->second.handle == this)
            it->second.started = s;
    }
};

FakeMidiBackend::FakeMidiBackend() = default;

FakeMidiBackend::~FakeMidiBackend()
{
    std::lock_guard<std::recursive_mutex> g (lock);
    // The caller owns the handles and may keep them past this point; detaching them keeps their
    // later calls away from the destroyed maps.
    for (auto& [id, slot] : live)
        if (slot.handle != nullptr)
            slot.handle->owner = nullptr;
}

std::vector<MidiBackend::InputInfo> FakeMidiBackend::listInputs()
{
    std::lock_guard<std::recursive_mutex> g (lock);
    return inputs;
}

std::unique_ptr<MidiBackend::OpenedInput> FakeMidiBackend::open (const std::string& identifier,
                                                                 juce::MidiInputCallback& callback)
{
    std::lock_guard<std::recursive_mutex> g (lock);
    // Counted before any refusal, so attemptCount includes failed opens, while opens counts only
    // successes.
    ++attempts[identifier];
    const bool listed = std::any_of (inputs.begin(), inputs.end(), [&] (const InputInfo& i)
                                     { return i.identifier == identifier; });
    // Like a real driver: one opening at a time, and nothing for an input that is gone.
    if (! listed || blocked[identifier] || live.count (identifier) > 0)
        return nullptr;

    ++opens[identifier];
    auto handle = std::make_unique<Handle> (*this, identifier);
    // A new opening starts stopped: deliver() refuses it until the handle's start().
    live[identifier] = { &callback, false, handle.get() };
    return handle;
}

void FakeMidiBackend::addInput (const std::string& identifier, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> g (lock);
    // Renaming in place keeps the input's position, so listInputs returns inputs in the order they
    // were first added.
    for (auto& i : inputs)
        if (i.identifier == identifier)
        {
            i.name = name;
            return;
        }
    inputs.push_back ({ identifier, name });
}

void FakeMidiBackend::removeInput (const std::string& identifier)
{
    std::lock_guard<std::recursive_mutex> g (lock);
    // Only the listing goes: a live opening keeps its slot, so deliver() still reaches it until
    // its handle is destroyed, while a new open() is refused.
    inputs.erase (std::remove_if (inputs.begin(), inputs.end(), [&] (const InputInfo& i)
                                  { return i.identifier == identifier; }),
                  inputs.end());
}

void FakeMidiBackend::setBlocked (const std::string& identifier, bool b)
{
    std::lock_guard<std::recursive_mutex> g (lock);
    // operator[] creates the entry for an unknown identifier, so blocking an input before addInput
    // still applies once it is added.
    blocked[identifier] = b;
}

void FakeMidiBackend::notifyChanged()
{
    // Runs on the caller's thread without the lock held.
    if (onDevicesChanged)
        onDevicesChanged();
}

bool FakeMidiBackend::deliver (const std::string& identifier, const juce::MidiMessage& message)
{
    std::lock_guard<std::recursive_mutex> g (lock);
    auto it = live.find (identifier);
    if (it == live.end() || ! it->second.started || it->second.callback == nullptr)
        return false;
    // The lock stays held while the callback runs, so a handle being destroyed on another thread
    // waits for the delivery to finish; because the lock is recursive, the callback may call back
    // into the backend.
    it->second.callback->handleIncomingMidiMessage (nullptr, message);
    return true;
}

int FakeMidiBackend::openCount (const std::string& identifier) const
{
    std::lock_guard<std::recursive_mutex> g (lock);
    auto it = opens.find (identifier);
    return it == opens.end() ? 0 : it->second;
}

int FakeMidiBackend::attemptCount (const std::string& identifier) const
{
    std::lock_guard<std::recursive_mutex> g (lock);
    auto it = attempts.find (identifier);
    return it == attempts.end() ? 0 : it->second;
}

bool FakeMidiBackend::isOpen (const std::string& identifier) const
{
    std::lock_guard<std::recursive_mutex> g (lock);
    return live.count (identifier) > 0;
}

bool FakeMidiBackend::isStarted (const std::string& identifier) const
{
    std::lock_guard<std::recursive_mutex> g (lock);
    auto it = live.find (identifier);
    return it != live.end() && it->second.started;
}

} // namespace kw
