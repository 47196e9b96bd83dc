#pragma once

// One entry of the device list: a system MIDI input (or the simulated controller, or a played
// file) and what is known about it. Its position in the list is the source index of its events.
// Owned by DeviceList; read on the message thread.

#include "midi/InputListener.h"
#include "midi/MidiBackend.h"

#include <memory>
#include <string>

namespace kw
{

struct InputSource
{
    std::string identifier;
    std::string name;
    std::unique_ptr<InputListener> listener; // made at the first opening, kept for the entry's life
    std::unique_ptr<MidiBackend::OpenedInput> input; // null while closed
    bool present = false; // in the last scan (always true when simulated)
    bool inUse = false; // the last attempt to open it failed
    bool simulated = false; // demo controller or played file: no system input behind it
    bool heard = false; // a channel message arrived since the test began
};

} // namespace kw
