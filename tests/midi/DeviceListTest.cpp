/*
 * Tests DeviceList, which keeps one entry per MIDI input identifier it has seen. It opens and
 * starts present inputs through a MidiBackend and puts their messages on an EventQueue, tagged
 * with the entry's index. Most tests use a fake backend whose inputs can be added, removed,
 * blocked and made to deliver messages. Its notifyChanged triggers the rescan a system notice
 * would, which reaches the list because SetUp calls watchDeviceChanges. StatusLine::deviceStatus
 * turns the list into the text and severity checked here. The last tests run the JUCE backend with
 * a supplied input list or the system's.
 */
#include "midi/DeviceList.h"
#include "midi/FakeMidiBackend.h"
#include "midi/JuceMidiBackend.h"
#include "midi/StatusLine.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{

    // Member order matters: queue and backend are constructed before devices, which is built from
    // them, and are destroyed after it.
    struct DeviceListFixture : ::testing::Test
    {
        EventQueue queue;
        FakeMidiBackend backend;
        DeviceList devices{ queue, &backend };

        void SetUp() override { devices.watchDeviceChanges(); }

        StatusLine::Shown status() const { return StatusLine::deviceStatus (devices); }

        // takeAll returns the queue's batch by reference; copying it into a vector lets the test
        // index events freely.
        std::vector<MidiEvent> taken()
        {
            auto& batch = queue.takeAll();
            return { batch.begin(), batch.end() };
        }
    };

    // A scan opens and starts both inputs and indexes them in the order the backend lists them.
    TEST_F (DeviceListFixture, TwoControllersAreOpenedStartedAndNamedInOrder)
    {
        backend.addInput ("usb-1", "Mixer X");
        backend.addInput ("usb-2", "Pad Y");
        devices.rescanInputs();

        ASSERT_EQ (devices.size(), 2);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (devices[i].present);
            EXPECT_FALSE (devices[i].inUse);
            EXPECT_FALSE (devices[i].simulated);
            EXPECT_NE (devices[i].input, nullptr);
        }
        EXPECT_TRUE (backend.isStarted ("usb-1"));
        EXPECT_TRUE (backend.isStarted ("usb-2"));

        EXPECT_EQ (status().text, "Listening to Mixer X, Pad Y");
        EXPECT_EQ (status().severity, Severity::good);

        // Each input's events carry its own index.
        ASSERT_TRUE (backend.deliver ("usb-2", juce::MidiMessage::controllerEvent (1, 7, 64)));
        // Each event is tagged with the index of the input that delivered it, not its MIDI
        // channel. The CC from usb-2 carries source 1 and the channel-10 note from usb-1 carries
        // source 0, in delivery order.
        ASSERT_TRUE (backend.deliver ("usb-1", juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100)));
        const auto events = taken();
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].source, 1);
        EXPECT_EQ (events[0].status, 0xB0);
        EXPECT_EQ (events[0].data1, 7);
        EXPECT_EQ (events[0].data2, 64);
        EXPECT_EQ (events[1].source, 0);
        EXPECT_EQ (events[1].status, 0x99);
    }

    TEST_F (DeviceListFixture, UnpluggedInputKeepsItsIndexAndANewIdentifierIsAppended)
    {
        backend.addInput ("usb-1", "Mixer X");
        devices.rescanInputs();
        // The listener pointer is kept to show that a returning input reuses its entry's listener.
        const auto* listener = devices[0].listener.get();
        ASSERT_NE (listener, nullptr);

        // Unplug the only controller: the entry stays, closed and absent.
        backend.removeInput ("usb-1");
        backend.notifyChanged();
        ASSERT_EQ (devices.size(), 1);
        EXPECT_FALSE (devices[0].present);
        EXPECT_EQ (devices[0].input, nullptr);
        EXPECT_FALSE (backend.isOpen ("usb-1"));
        EXPECT_EQ (status().text, "No MIDI controller found. Plug one in.");
        EXPECT_EQ (status().severity, Severity::minor);

        // Back with the same identifier (and a new name from the system): same index, same listener.
        backend.addInput ("usb-1", "Mixer X MkII");
        backend.notifyChanged();
        ASSERT_EQ (devices.size(), 1);
        EXPECT_TRUE (devices[0].present);
        EXPECT_EQ (devices[0].name, "Mixer X MkII");
        EXPECT_EQ (devices[0].listener.get(), listener);
        EXPECT_TRUE (backend.isStarted ("usb-1"));
        // Two opens: one at the first scan and one when the input returned.
        EXPECT_EQ (backend.openCount ("usb-1"), 2);

        // Back under another identifier: a new entry at the end, the old one stays absent.
        backend.removeInput ("usb-1");
        backend.addInput ("usb-7", "Mixer X MkII");
        backend.notifyChanged();
        // Entries are keyed by identifier and never removed, so the absent usb-1 keeps index 0 and
        // usb-7 becomes index 1.
        ASSERT_EQ (devices.size(), 2);
        EXPECT_FALSE (devices[0].present);
        EXPECT_TRUE (devices[1].present);
        EXPECT_EQ (devices[1].identifier, "usb-7");
        ASSERT_TRUE (backend.deliver ("usb-7", juce::MidiMessage::controllerEvent (1, 7, 1)));
        const auto events = taken();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].source, 1);
    }

    // Two more change notices leave one open attempt per input: usb-1, already open, is not
    // reopened, and usb-2 is opened once.
    TEST_F (DeviceListFixture, OpenInputsStayOpenAcrossScans)
    {
        backend.addInput ("usb-1", "Mixer X");
        devices.rescanInputs();
        backend.addInput ("usb-2", "Pad Y");
        backend.notifyChanged();
        backend.notifyChanged();
        EXPECT_EQ (backend.attemptCount ("usb-1"), 1);
        EXPECT_EQ (backend.attemptCount ("usb-2"), 1);
        EXPECT_TRUE (backend.isStarted ("usb-1"));
    }

    // A blocked input is marked inUse with no input pointer, and the status becomes a fault.
    // retryBlocked tries only such entries, so usb-1 reaches two attempts while usb-2 stays at
    // one.
    TEST_F (DeviceListFixture, BlockedInputIsRetriedAndConnectsOnceReleased)
    {
        backend.addInput ("usb-1", "Mixer X");
        backend.addInput ("usb-2", "Pad Y");
        backend.setBlocked ("usb-1", true);
        devices.rescanInputs();

        EXPECT_TRUE (devices[0].inUse);
        EXPECT_EQ (devices[0].input, nullptr);
        EXPECT_EQ (status().text, "Mixer X is in use by another program. Close it (DAW, editor) and it will connect.");
        EXPECT_EQ (status().severity, Severity::fault);

        devices.retryBlocked();
        EXPECT_EQ (backend.attemptCount ("usb-1"), 2);
        EXPECT_EQ (backend.attemptCount ("usb-2"), 1); // open inputs are not touched
        EXPECT_TRUE (devices[0].inUse);

        backend.setBlocked ("usb-1", false);
        devices.retryBlocked();
        EXPECT_FALSE (devices[0].inUse);
        EXPECT_TRUE (backend.isStarted ("usb-1"));
        EXPECT_EQ (status().text, "Listening to Mixer X, Pad Y");
        EXPECT_EQ (devices[0].listener.get() != nullptr, true);
    }

    // Unplugging a blocked input clears inUse, so retryBlocked leaves its attempt count at 1 and
    // the status falls back to no controller.
    TEST_F (DeviceListFixture, UnpluggedBlockedInputIsNoLongerInUseNorRetried)
    {
        backend.addInput ("usb-1", "Mixer X");
        backend.setBlocked ("usb-1", true);
        devices.rescanInputs();
        ASSERT_TRUE (devices[0].inUse);

        backend.removeInput ("usb-1");
        backend.notifyChanged();
        EXPECT_FALSE (devices[0].inUse);
        devices.retryBlocked();
        EXPECT_EQ (backend.attemptCount ("usb-1"), 1);
        EXPECT_EQ (status().text, "No MIDI controller found. Plug one in.");
    }

    // Entries a and c are blocked, so the message names both and takes "are". The open b shares
    // a's name but adds nothing.
    TEST_F (DeviceListFixture, TwoBlockedInputsAreNamedWithAre)
    {
        backend.addInput ("a", "Mixer X");
        backend.addInput ("b", "Mixer X");
        backend.addInput ("c", "Pad Y");
        backend.setBlocked ("a", true);
        backend.setBlocked ("c", true);
        devices.rescanInputs();
        EXPECT_EQ (status().text, "Mixer X, Pad Y are in use by another program. Close it (DAW, editor) and it will connect.");
        EXPECT_EQ (status().severity, Severity::fault);
    }

    // deviceName keeps an absent entry's name (index 1 after usb-2 is unplugged). It returns "MIDI
    // input" for any index outside the list, negative or too large.
    TEST_F (DeviceListFixture, DeviceNameOutsideTheListIsMidiInput)
    {
        backend.addInput ("usb-1", "Mixer X");
        backend.addInput ("usb-2", "Pad Y");
        devices.rescanInputs();
        backend.removeInput ("usb-2");
        backend.notifyChanged();

        const std::vector<std::pair<int, std::string>> cases{
            { 0, "Mixer X" },
            { 1, "Pad Y" },
            { -1, "MIDI input" },
            { 2, "MIDI input" },
            { 1000, "MIDI input" },
        };
        for (const auto& [source, name] : cases)
            EXPECT_EQ (devices.deviceName (source), name) << source;
    }

    // With nothing heard, connectedNames lists the open entries, leaving out blocked d and naming
    // the shared "Mixer X" once. Once any entry is heard, only heard entries are named, in list
    // order, each name once. Heard entries count even after unplugging. clearHeard goes back to
    // the open ones, and the result is empty when none is open.
    TEST_F (DeviceListFixture, ConnectedNamesPreferHeardInputsAndNameEachOnce)
    {
        backend.addInput ("a", "Mixer X");
        backend.addInput ("b", "Pad Y");
        backend.addInput ("c", "Mixer X");
        backend.addInput ("d", "Keys Z");
        backend.setBlocked ("d", true);
        devices.rescanInputs();

        EXPECT_EQ (devices.connectedNames(), "Mixer X, Pad Y"); // none heard: the open ones

        devices.markHeard (2);
        devices.markHeard (1);
        devices.markHeard (-1); // out of range: ignored
        devices.markHeard (99);
        EXPECT_EQ (devices.connectedNames(), "Pad Y, Mixer X"); // list order

        devices.markHeard (0);
        EXPECT_EQ (devices.connectedNames(), "Mixer X, Pad Y");

        // A heard input still counts after it is unplugged; a new test forgets it.
        backend.removeInput ("a");
        backend.removeInput ("c");
        backend.notifyChanged();
        EXPECT_EQ (devices.connectedNames(), "Mixer X, Pad Y");
        devices.clearHeard();
        EXPECT_EQ (devices.connectedNames(), "Pad Y");

        backend.removeInput ("b");
        backend.notifyChanged();
        EXPECT_EQ (devices.connectedNames(), "");
    }

    // onScanned fires on every scan, including the one a change notice causes. It lists every
    // entry's name, so the unplugged Mixer X is still in the second report.
    TEST_F (DeviceListFixture, EveryScanReportsAllNamesPresentOrNot)
    {
        std::vector<std::vector<std::string>> reports;
        devices.onScanned = [&] (const std::vector<std::string>& names)
        { reports.push_back (names); };
        backend.addInput ("a", "Mixer X");
        backend.addInput ("b", "Pad Y");
        devices.rescanInputs();
        backend.removeInput ("a");
        backend.notifyChanged();

        ASSERT_EQ (reports.size(), 2u);
        EXPECT_EQ (reports[1], (std::vector<std::string>{ "Mixer X", "Pad Y" }));
    }

    // After closeAll, delivering to a fails, b is closed, and nothing reaches the queue.
    TEST_F (DeviceListFixture, CloseAllEndsEveryCallback)
    {
        backend.addInput ("a", "Mixer X");
        backend.addInput ("b", "Pad Y");
        devices.rescanInputs();
        devices.closeAll();
        EXPECT_FALSE (backend.deliver ("a", juce::MidiMessage::controllerEvent (1, 7, 1)));
        EXPECT_FALSE (backend.isOpen ("b"));
        EXPECT_TRUE (taken().empty());
    }

    // The demo entry is added with no backend. Rescanning and retrying leave it at index 0,
    // present, simulated and not in use, and it is named in the list, in connectedNames and in a
    // good status.
    TEST (DeviceListSimulated, DemoEntryIsListenedToAndSurvivesScans)
    {
        EventQueue queue;
        DeviceList devices{ queue, nullptr };
        const int index = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
        EXPECT_EQ (index, 0);
        devices.rescanInputs();
        devices.retryBlocked();

        ASSERT_EQ (devices.size(), 1);
        EXPECT_TRUE (devices[0].present);
        EXPECT_TRUE (devices[0].simulated);
        EXPECT_FALSE (devices[0].inUse);
        EXPECT_EQ (devices[0].identifier, "demo");
        EXPECT_EQ (devices.deviceName (0), "Demo controller (simulated)");
        EXPECT_EQ (devices.connectedNames(), "Demo controller (simulated)");
        const auto shown = StatusLine::deviceStatus (devices);
        EXPECT_EQ (shown.text, "Listening to Demo controller (simulated)");
        EXPECT_EQ (shown.severity, Severity::good);
    }

    // Leaving the scope destroys the list, which closes input a. The later notice must not open it
    // again.
    TEST (DeviceListDestruction, DestroyingTheListClosesItsInputsAndUnsubscribes)
    {
        EventQueue queue;
        FakeMidiBackend backend;
        backend.addInput ("a", "Mixer X");
        {
            DeviceList devices{ queue, &backend };
            devices.watchDeviceChanges();
            devices.rescanInputs();
            ASSERT_TRUE (backend.isOpen ("a"));
        }
        EXPECT_FALSE (backend.isOpen ("a"));
        backend.notifyChanged(); // must not reach the destroyed list
        EXPECT_FALSE (backend.isOpen ("a"));
    }

    // The JUCE backend's own change detection, with the system's list replaced.
    TEST (JuceMidiBackendPoll, NotifiesOnlyWhenIdentifiersOrNamesChange)
    {
        // The backend reads its inputs through this lambda, which returns the captured vector, so
        // assigning to system changes what poll() reads.
        std::vector<MidiBackend::InputInfo> system{ { "id-1", "Mixer X" } };
        JuceMidiBackend backend ([&]
                                 { return system; });
        int notifications = 0;
        backend.onDevicesChanged = [&]
        { ++notifications; };

        struct Step
        {
            const char* what;
            std::vector<MidiBackend::InputInfo> list;
            bool notifies;
        };
        // poll reports a change whenever identifiers or names differ from the last reading: a
        // rename, a new identifier with an old name, or an empty list. The first reading only sets
        // the baseline.
        const std::vector<Step> steps{
            { "first reading is the baseline", { { "id-1", "Mixer X" } }, false },
            { "unchanged", { { "id-1", "Mixer X" } }, false },
            { "plugged in", { { "id-1", "Mixer X" }, { "id-2", "Pad Y" } }, true },
            { "unchanged again", { { "id-1", "Mixer X" }, { "id-2", "Pad Y" } }, false },
            { "renamed", { { "id-1", "Mixer X" }, { "id-2", "Pad Y 2" } }, true },
            { "same name, new identifier", { { "id-1", "Mixer X" }, { "id-3", "Pad Y 2" } }, true },
            { "unplugged", { { "id-1", "Mixer X" } }, true },
            { "none left", {}, true },
            { "still none", {}, false },
        };
        int expected = 0;
        for (const auto& s : steps)
        {
            system = s.list;
            EXPECT_EQ (backend.poll(), s.notifies) << s.what;
            // The callback count must rise exactly when poll returns true.
            expected += s.notifies ? 1 : 0;
            EXPECT_EQ (notifications, expected) << s.what;
        }

        // A scan reads the list too; the poller must not report that change a second time.
        system.push_back ({ "id-9", "Keys Z" });
        // system was empty after the last step, so one input is listed. That scan also moves the
        // baseline poll compares against, so the following poll sees no change.
        EXPECT_EQ (backend.listInputs().size(), 1u);
        EXPECT_FALSE (backend.poll());
    }

    TEST (JuceMidiBackendSystem, AnInputThatWillNotOpenIsReportedInUse)
    {
        // The system cannot open an identifier it does not have: the same path as a held input.
        EventQueue queue;
        // The system has no input with this identifier, so opening it fails and the entry is
        // marked in use, like a blocked fake input.
        JuceMidiBackend backend ([]
                                 { return std::vector<MidiBackend::InputInfo>{ { "no-such-input-42", "Ghost" } }; });
        DeviceList devices{ queue, &backend };
        devices.rescanInputs();
        ASSERT_EQ (devices.size(), 1);
        EXPECT_TRUE (devices[0].inUse);
        EXPECT_EQ (StatusLine::deviceStatus (devices).text,
                   "Ghost is in use by another program. Close it (DAW, editor) and it will connect.");
    }

    TEST (JuceMidiBackendSystem, ListingTheSystemWorksWithoutASequencer)
    {
        // Built without a list, the backend reads the system's inputs. Each identifier must be
        // non-empty, and a poll right after listing must report no change.
        JuceMidiBackend backend;
        const auto inputs = backend.listInputs();
        for (const auto& i : inputs)
            EXPECT_FALSE (i.identifier.empty());
        EXPECT_FALSE (backend.poll());
    }
} // namespace
} // namespace kw
