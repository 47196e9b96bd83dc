// The message log panel on a real display, and the window's inputs that can be switched out of a
// test, its recording and its Replay, driven tick by tick.
#include "ui/HistoryPanel.h"
#include "ui/MainComponent.h"
#include "ui/MessageLogPanel.h"

#include "BenchTestSupport.h"

#include "analysis/EventRecording.h"
#include "midi/FilePlayer.h"
#include "paint/Palette.h"
#include "records/SafeFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kw
{
namespace
{
    // Runs what a click posted.
    void pump()
    {
        for (int i = 0; i < 50; ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }

    std::vector<MidiEvent> knownStream()
    {
        std::vector<MidiEvent> s;
        for (int i = 0; i < 300; ++i)
            s.push_back ({ i % 2, 1000.0 + i * 10.0, (std::uint8_t) (i % 5 == 0 ? 0x99 : 0xB0), (std::uint8_t) (i % 128), 64 });
        return s;
    }

    MessageLogPanel::Source sourceFor (std::vector<std::string> names)
    {
        MessageLogPanel::Source source;
        source.inputNames = [names]
        { return names; };
        source.titleFor = [] (const MidiEvent& e)
        { return (e.status & 0xF0) == 0xB0 ? "CC " + std::to_string (e.data1) : std::string(); };
        return source;
    }

    TEST (MessageLogPanel, ShowsTheNewestLinesAndPaintsOnlyThoseInView)
    {
        MessageLog log;
        log.add (knownStream());
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (900, 400);

        const int rows = panel.visibleRows();
        ASSERT_GT (rows, 5);
        ASSERT_LT (rows, 300);
        EXPECT_EQ (panel.firstShownLine(), 300 - rows); // newest last, in view

        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_EQ (panel.rowsPaintedLastTime(), rows);
        EXPECT_GT (test::countPixelsNotNear (image, { 12, 100, 800, 200 }, Palette::get().background), 500);

        const auto last = panel.lineText (299);
        EXPECT_EQ (last.input, "Pads Y");
        EXPECT_EQ (last.type, "Control change");
        EXPECT_EQ (last.channel, "1");
        EXPECT_EQ (last.data, std::to_string (299 % 128) + " 64");
        EXPECT_EQ (last.title, "CC " + std::to_string (299 % 128));
        EXPECT_EQ (last.time, "0:02.990");
        const auto pad = panel.lineText (0);
        EXPECT_EQ (pad.type, "Note on");
        EXPECT_EQ (pad.channel, "10");
        EXPECT_EQ (pad.title, "");
    }

    TEST (MessageLogPanel, PauseClearAndFilters)
    {
        MessageLog log;
        log.add (knownStream());
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (900, 400);

        panel.pauseButton.triggerClick();
        pump();
        EXPECT_TRUE (log.isPaused());
        EXPECT_EQ (panel.pauseButton.getButtonText(), "Resume");
        log.add ({ { 0, 99999.0, 0xB0, 1, 1 } });
        EXPECT_EQ (log.size(), 300u);
        panel.pauseButton.triggerClick();
        pump();
        EXPECT_FALSE (log.isPaused());

        panel.inputBox.setSelectedId (3, juce::sendNotificationSync); // "Pads Y"
        EXPECT_EQ (log.inputFilter(), 1);
        EXPECT_EQ (log.size(), 150u);
        panel.toggleType (MessageLog::Type::noteOn);
        for (std::size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (panel.lineText (i).input, "Pads Y");
        for (std::size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (panel.lineText (i).type, "Control change");
        panel.inputBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (log.inputFilter(), -1);

        panel.clearButton.triggerClick();
        pump();
        EXPECT_EQ (log.size(), 0u);
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_EQ (panel.rowsPaintedLastTime(), 0);
    }

    // A recording of two inputs to play in the window.
    juce::File writeTwoInputFile (const juce::File& folder)
    {
        EventRecording made;
        for (int i = 0; i < 10; ++i)
        {
            made.add ({ 0, 10.0 + i, 0xB0, 7, (std::uint8_t) i });
            made.add ({ 1, 10.5 + i, 0x90, 60, 100 });
        }
        const auto bytes = made.toMidiFile ([] (std::int32_t s)
                                            { return s == 0 ? "Mixer X" : "Pads Y"; });
        const auto file = folder.getChildFile ("two.mid");
        writeBytesSafely (file, bytes.data(), bytes.size());
        return file;
    }

    LaunchOptions optionsFor (const juce::File& data, const juce::String& extra)
    {
        return LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
    }

    TEST (WindowInputs, TheStatusLineSaysWhatIsOffAndTheMessagesButtonOpensTheLog)
    {
        test::TempFolder temp;
        const auto file = writeTwoInputFile (temp.get());
        const auto data = temp.get().getChildFile ("data");
        {
            MainComponent m (optionsFor (data, "\"--play=" + file.getFullPathName() + "\""));
            m.setSize (1200, 800);
            auto& live = m.getLiveTest();
            int pads = -1;
            for (int i = 0; i < live.devices().size(); ++i)
                if (live.devices()[i].name == "Pads Y")
                    pads = i;
            ASSERT_GE (pads, 0);
            live.setInputSwitchedOff (pads, true);

            const double now = juce::Time::getMillisecondCounterHiRes();
            for (int v = 0; v < 40; ++v)
            {
                live.queue().push ({ pads - 1, now + v, 0xB0, 21, (std::uint8_t) (v * 3) });
                live.queue().push ({ pads, now + v, 0xB0, 22, (std::uint8_t) (v * 3) });
            }
            m.tick (now + 100.0);
            // The window shows the live test's status line, which counts the input that is off
            // (unless the file's own notice is showing).
            EXPECT_EQ (m.getStatusText(), live.statusText());
            StatusExtras extras;
            extras.switchedOff = live.intake().getSwitches().switchedOffSources();
            const auto status = StatusLine::deviceStatus (live.devices(), {}, extras).text;
            EXPECT_NE (status.find ("1 input switched off"), std::string::npos) << status;

            // Messages: the panel opens from its button and lists what arrives, both inputs; History
            // takes its place and Messages takes History's.
            m.getMessagesButton().triggerClick();
            pump();
            auto* panel = dynamic_cast<MessageLogPanel*> (m.getOverlay());
            ASSERT_NE (panel, nullptr);
            EXPECT_TRUE (m.getMessagesButton().getToggleState());
            EXPECT_GE (live.intake().getLog().size(), 80u);
            bool padsListed = false;
            for (std::size_t i = 0; i < live.intake().getLog().size(); ++i)
                padsListed = padsListed || panel->lineText (i).input == "Pads Y";
            EXPECT_TRUE (padsListed);

            m.showHistory (true);
            EXPECT_NE (dynamic_cast<HistoryPanel*> (m.getOverlay()), nullptr);
            EXPECT_FALSE (m.getMessagesButton().getToggleState());
            m.getMessagesButton().triggerClick();
            pump();
            EXPECT_NE (dynamic_cast<MessageLogPanel*> (m.getOverlay()), nullptr);
            EXPECT_FALSE (live.isHistoryOpen());

            m.getMessagesButton().triggerClick();
            pump();
            EXPECT_EQ (m.getOverlay(), nullptr);
        }
        EXPECT_TRUE (data.getChildFile ("settings.json").loadFileAsString().contains ("pads y"));

        // The choice comes back in a new window.
        MainComponent again (optionsFor (data, "\"--play=" + file.getFullPathName() + "\""));
        EXPECT_TRUE (again.getLiveTest().intake().getSwitches().isOff ("Pads Y"));
        EXPECT_FALSE (again.getLiveTest().intake().getSwitches().isOff ("Mixer X"));

        // The settings are read once per process: later tests start with every input on.
        for (int i = 0; i < again.getLiveTest().devices().size(); ++i)
            again.getLiveTest().setInputSwitchedOff (i, false);
    }

    TEST (WindowInputs, HistoryRowsOfRecordedTestsReplayThem)
    {
        test::TempFolder temp;
        const auto data = temp.get().getChildFile ("data");
        MainComponent m (optionsFor (data, "--demo"));
        auto& live = m.getLiveTest();
        const double now = juce::Time::getMillisecondCounterHiRes();
        for (int v = 0; v <= 127; v += 3)
            live.queue().push ({ 0, now + v * 7.0, 0xB0, 7, (std::uint8_t) v });
        m.tick (now + 1000.0);
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());
        const auto id = live.current().id;
        ASSERT_FALSE (id.empty());
        ASSERT_TRUE (live.history().hasRecording (id));

        m.showHistory (true);
        auto* panel = dynamic_cast<HistoryPanel*> (m.getOverlay());
        ASSERT_NE (panel, nullptr);
        ASSERT_GE (panel->getNumRows(), 1);
        auto* row = panel->getRow (0);
        ASSERT_TRUE (row->canReplay());
        row->replayButton.triggerClick();
        pump();

        EXPECT_EQ (m.getOverlay(), nullptr);
        EXPECT_TRUE (live.current().notes.find (id) != std::string::npos) << live.current().notes;
        ASSERT_NE (live.filePlayer(), nullptr);
        EXPECT_GT (live.filePlayer()->lengthMs(), 0.0);
    }

} // namespace
} // namespace kw
