#pragma once

// The snapshot of the live test: makeTestRecord turns the window's state, passed in as plain
// inputs, into a TestRecord. The window only gathers the inputs. Message thread.

#include "analysis/ControlKey.h"
#include "analysis/RecordTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kw
{

class TestSession;

/** One entry of the window's device list, as far as a record needs it. */
struct SnapshotDevice
{
    std::string name;
    bool heard = false;
};

/** Everything makeTestRecord reads. */
struct SnapshotInputs
{
    /** The window's `current` record: id, notes, report address and test code. */
    TestRecord current;
    /** The window's list of buttons, pads and keys (buildButtonList). */
    std::vector<ButtonRecord> buttonList;
    /** The make-and-model editor's text, untrimmed. */
    std::string makeAndModel;
    /** The device list in list order, and its connectedNames text. */
    std::vector<SnapshotDevice> devices;
    std::string connectedNames;
    /** The simulated controller feeds the test. */
    bool demo = false;
    /** The id of the "before" test while the window compares, else empty. */
    std::string beforeId;
    /** Wall-clock milliseconds since the epoch, now. */
    std::int64_t nowMs = 0;
    /** Whether a control has a card; controls without one are left out. Empty: every control
        the session shows (TestSession::isShown). */
    std::function<bool (const ControlKey&)> hasCard;
    /** The user's label of a control (device name, identifier within the device). Empty: the
        program's label store (labelFor). */
    std::function<std::string (const std::string&, const std::string&)> labelFor;
};

/** The record of the live test. Cannot fail. */
TestRecord makeTestRecord (const TestSession& session, const SnapshotInputs& inputs);

/** The autosave fingerprint of the live test (AutosaveRule::changeFingerprint): the
    make-and-model text, the current record, every control of the session in key order (with
    a card or not) and the button list of the inputs. */
std::int64_t changeFingerprint (const TestSession& session, const SnapshotInputs& inputs);

/** The `devices` of a record: the heard names in list order, each once; with none heard, the
    connectedNames text split at its commas; trimmed, without empty entries. */
std::vector<std::string> recordDeviceNames (const std::vector<SnapshotDevice>& devices, const std::string& connectedNames);

} // namespace kw
