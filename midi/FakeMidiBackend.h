#pragma once

// A stand-in for the system's MIDI inputs, for tests and runs without hardware: inputs are added,
// removed, renamed and blocked by hand, and messages are delivered to opened inputs on demand.
// Message thread only (deliver() may be called from any thread, like a MIDI driver).
//
// Usage: FakeMidiBackend fake; fake.addInput ("id-1", "Mixer X"); DeviceList list (queue, &fake);
// list.rescanInputs(); fake.deliver ("id-1", juce::MidiMessage::controllerEvent (1, 7, 64));

#include "midi/MidiBackend.h"

#include <map>
#include <mutex>

namespace kw
{

class FakeMidiBackend final : public MidiBackend
{
public:
    FakeMidiBackend();
    ~FakeMidiBackend() override;

    std::vector<InputInfo> listInputs() override;
    std::unique_ptr<OpenedInput> open (const std::string& identifier, juce::MidiInputCallback& callback) override;

    /** Appends an input (or renames one with this identifier). Does not notify. */
    void addInput (const std::string& identifier, const std::string& name);
    void removeInput (const std::string& identifier);
    /** A blocked input cannot be opened, as if another program held it. */
    void setBlocked (const std::string& identifier, bool blocked);
    /** Calls onDevicesChanged, as the system would after a change. */
    void notifyChanged();

    /** Hands a message to the callback of the started opening of this input; false when none. */
    bool deliver (const std::string& identifier, const juce::MidiMessage& message);

    int openCount (const std::string& identifier) const; // successful openings so far
    int attemptCount (const std::string& identifier) const; // all open() calls so far
    bool isOpen (const std::string& identifier) const; // an opening is alive
    bool isStarted (const std::string& identifier) const;

private:
    class Handle;
    struct Slot
    {
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
        Handle* handle = nullptr;
    };

    std::vector<InputInfo> inputs;
    std::map<std::string, bool> blocked;
    std::map<std::string, int> opens, attempts;
    std::map<std::string, Slot> live;
    mutable std::recursive_mutex lock;

    JUCE_DECLARE_NON_COPYABLE (FakeMidiBackend)
};

} // namespace kw
