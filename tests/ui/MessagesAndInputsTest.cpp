// The message log panel on a real display, and the window's inputs that can be switched out of a
// test, its recording and its Replay, driven tick by tick.
#include "ui/HistoryPanel.h"
#include "ui/MainComponent.h"
#include "ui/MessageLogPanel.h"

#include "BenchTestSupport.h"

#include "analysis/EventRecording.h"
#include "midi/FilePlayer.h"
#include "midi/SmfReader.h"
#include "paint/CardPainter.h"
#include "paint/Palette.h"
#include "records/SafeFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace juce
{
// Declared here so pump() can run posted messages one at a time without entering a message loop;
// with true it returns false instead of waiting when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kw
{
namespace
{
    // Runs what a click posted.
    void pump()
    {
        // At most 50 messages are run, so a message that keeps posting itself cannot hang a test;
        // the loop stops as soon as the queue reports nothing pending.
        for (int i = 0; i < 50; ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }

    // Builds 300 events whose text is known in advance. Even i comes from input 0 and odd i from
    // input 1. Times run 1000 + 10·i ms. Every fifth event is 0x99 (note on, channel 10) and the
    // rest are 0xB0 (control change, channel 1). data1 is i % 128 and data2 is 64. Example: i =
    // 299 gives input 1, time 3990, status 0xB0 (299 % 5 = 4) and data1 43.
    std::vector<MidiEvent> knownStream()
    {
        std::vector<MidiEvent> s;
        for (int i = 0; i < 300; ++i)
            s.push_back ({ i % 2, 1000.0 + i * 10.0, (std::uint8_t) (i % 5 == 0 ? 0x99 : 0xB0), (std::uint8_t) (i % 128), 64 });
        return s;
    }

    // The names vector is captured by copy, so the lambda still works after the argument is gone.
    // The title is "CC n" for a control change on any channel, since the channel nibble is masked
    // off, and empty for everything else; that is why the note line has no title.
    MessageLogPanel::Source sourceFor (std::vector<std::string> names)
    {
        MessageLogPanel::Source source;
        source.inputNames = [names]
        { return names; };
        source.titleFor = [] (const MidiEvent& e)
        { return (e.status & 0xF0) == 0xB0 ? "CC " + std::to_string (e.data1) : std::string(); };
        return source;
    }

    // The stream is larger than the panel, so only a window of it can be shown.
    TEST (MessageLogPanel, ShowsTheNewestLinesAndPaintsOnlyThoseInView)
    {
        MessageLog log;
        log.add (knownStream());
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (900, 400);

        // Bounding rows between 5 and 300 makes sure the log overflows the view; otherwise the
        // scroll checks below would prove nothing.
        const int rows = panel.visibleRows();
        ASSERT_GT (rows, 5);
        ASSERT_LT (rows, 300);
        EXPECT_EQ (panel.firstShownLine(), 300 - rows); // newest last, in view

        // Taking a snapshot makes the panel paint. The painted-row count then shows that rows out
        // of view are skipped.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_EQ (panel.rowsPaintedLastTime(), rows);
        EXPECT_GT (test::countPixelsNotNear (image, { 12, 100, 800, 200 }, Palette::get().background), 500);

        const auto last = panel.lineText (299);
        EXPECT_EQ (last.input, "Pads Y");
        EXPECT_EQ (last.type, "Control change");
        EXPECT_EQ (last.channel, "1");
        EXPECT_EQ (last.value, "CC " + std::to_string (299 % 128) + " = 64");
        // 0x40 is the value 64.
        EXPECT_EQ (last.bytes, "B0 2B 40"); // 299 % 128 = 43
        EXPECT_EQ (last.title, "CC " + std::to_string (299 % 128));
        // Times are shown from the first message: 3990 − 1000 = 2990 ms.
        EXPECT_EQ (last.time, "0:02.990");
        const auto pad = panel.lineText (0);
        EXPECT_EQ (pad.type, "Note on");
        EXPECT_EQ (pad.channel, "10");
        EXPECT_EQ (pad.title, "");
    }

    // Pausing, filtering by input and type, and clearing, all driven through the panel's own
    // controls.
    TEST (MessageLogPanel, PauseClearAndFilters)
    {
        MessageLog log;
        log.add (knownStream());
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (900, 400);

        // triggerClick posts the click, so pump() has to run before the result can be checked.
        panel.pauseButton.triggerClick();
        pump();
        EXPECT_TRUE (log.isPaused());
        EXPECT_EQ (panel.pauseButton.getButtonText(), "Resume");
        // While paused, an added event is dropped: the size stays 300.
        log.add ({ { 0, 99999.0, 0xB0, 1, 1 } });
        EXPECT_EQ (log.size(), 300u);
        panel.pauseButton.triggerClick();
        pump();
        EXPECT_FALSE (log.isPaused());

        // Item 1 means every input (filter −1) and item n means input n − 2. So id 3 is input 1,
        // which sent the 150 odd-numbered events.
        panel.inputBox.setSelectedId (3, juce::sendNotificationSync); // "Pads Y"
        EXPECT_EQ (log.inputFilter(), 1);
        EXPECT_EQ (log.size(), 150u);
        // Hiding note on removes the odd i divisible by 5 (5, 15, …). Every remaining line must
        // then be a control change from Pads Y.
        panel.toggleType (MessageLog::Type::noteOn);
        for (std::size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (panel.lineText (i).input, "Pads Y");
        for (std::size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (panel.lineText (i).type, "Control change");
        panel.inputBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (log.inputFilter(), -1);

        // After a clear, the next paint draws no rows at all.
        panel.clearButton.triggerClick();
        pump();
        EXPECT_EQ (log.size(), 0u);
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_EQ (panel.rowsPaintedLastTime(), 0);
    }

    // Builds a key press with no text character, which is enough for keyPressed to act on the key
    // code.
    juce::KeyPress key (int code, juce::ModifierKeys mods = {})
    {
        return juce::KeyPress (code, mods, 0);
    }

    TEST (MessageLogPanel, KeyboardSelectionCopiesTheSelectedRowsAsText)
    {
        MessageLog log;
        log.add (knownStream());
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (900, 400);
        const int rows = panel.visibleRows();

        // Nothing selected: Copy says how to select rather than copying nothing.
        EXPECT_TRUE (panel.selectedLines().empty());

        // Up selects the newest line, Shift+Up widens, Home goes to the first, Shift+End takes all.
        ASSERT_TRUE (panel.keyPressed (key (juce::KeyPress::upKey)));
        // With nothing selected, Up selects the newest line. Each Shift+Up then widens the
        // selection by one line upward.
        EXPECT_EQ (panel.selectedLines(), (std::vector<std::size_t>{ 299 }));
        panel.keyPressed (key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier));
        panel.keyPressed (key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (panel.selectedLines(), (std::vector<std::size_t>{ 297, 298, 299 }));

        const auto text = panel.selectedText();
        const auto first = text.substr (0, text.find ("\r\n"));
        EXPECT_EQ (first, "0:02.970\tPads Y\t1\tControl change\tCC 41 = 64\tCC 41\tB0 29 40");
        // Three rows give three CRLFs, so the last row is terminated too.
        int lineEnds = 0;
        for (std::size_t at = text.find ("\r\n"); at != std::string::npos; at = text.find ("\r\n", at + 2))
            ++lineEnds;
        EXPECT_EQ (lineEnds, 3);

        panel.keyPressed (key (juce::KeyPress::homeKey));
        EXPECT_EQ (panel.selectedLines(), (std::vector<std::size_t>{ 0 }));
        EXPECT_EQ (panel.firstShownLine(), 0); // the caret is kept in view
        panel.keyPressed (key (juce::KeyPress::pageDownKey));
        EXPECT_EQ (panel.selectedLines(), (std::vector<std::size_t>{ (std::size_t) rows - 1 }));
        // Shift+End widens from rows − 1 to 299, which is 300 − (rows − 1) lines, and scrolls the
        // view to the bottom.
        panel.keyPressed (key (juce::KeyPress::endKey, juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (panel.selectedLines().size(), (std::size_t) (300 - (rows - 1)));
        EXPECT_EQ (panel.firstShownLine(), 300 - rows);

        // The selection stays with its messages while older ones leave and a filter comes and goes.
        panel.keyPressed (key (juce::KeyPress::endKey));
        // The event itself is kept, not its index. After older messages leave, the index changes
        // but the selected message must not.
        const auto chosen = log.event (299);
        std::vector<MidiEvent> more;
        for (int i = 0; i < 9800; ++i)
            more.push_back ({ 0, 5000.0 + i, 0xB0, 1, 1 });
        log.add (more);
        // refresh() lets the panel catch up with the log's change before the selection is read.
        panel.refresh();
        ASSERT_EQ (panel.selectedLines().size(), 1u);
        EXPECT_EQ (log.event (panel.selectedLines()[0]), chosen);

        // Ctrl+A selects everything listed.
        panel.keyPressed (key ('a', juce::ModifierKeys::commandModifier));
        EXPECT_EQ (panel.selectedLines().size(), log.size());
    }

    TEST (MessageLogPanel, TheSignShowsWhileAFilterIsOnAndShowAllEndsIt)
    {
        MessageLog log;
        log.add (knownStream());
        // Two clocks (0xF8) and one active sensing (0xFE) are not listed by default. They are only
        // counted in the hidden text.
        log.add ({ { 0, 9000.0, 0xF8, 0, 0 }, { 0, 9001.0, 0xF8, 0, 0 }, { 0, 9002.0, 0xFE, 0, 0 } });
        MessageLogPanel panel (log, sourceFor ({ "Mixer X", "Pads Y" }));
        panel.setSize (1200, 400);

        EXPECT_EQ (panel.filterSignText(), "");
        EXPECT_FALSE (panel.showAllButton.isVisible());
        EXPECT_EQ (panel.hiddenText(), "Not listed: 2 clock, 1 active sensing.");

        // Three events carry CC 21: i = 21, 149 and 277. Each is odd (input 1) and not divisible
        // by 5, so each is a control change. "of 300" leaves out the three unlisted real-time
        // messages.
        panel.filterToControl ({ 1, 1, ControlKind::cc, 21 }, "Cutoff");
        EXPECT_EQ (panel.filterSignText(), "Filter on: Cutoff. 3 of 300 messages listed.");
        EXPECT_TRUE (panel.showAllButton.isVisible());
        // Adding the input and type filters changes the sign's wording but not the count, because
        // all three messages already pass them.
        panel.inputBox.setSelectedId (3, juce::sendNotificationSync);
        panel.toggleType (MessageLog::Type::noteOn);
        EXPECT_EQ (panel.filterSignText(), "Filter on: Pads Y, Cutoff, 1 type hidden. 3 of 300 messages listed.");
        // pump() runs what the text change posted, so the log's search can be read after it. "=
        // 64" matches the value text "CC 21 = 64".
        panel.searchBox.setText ("= 64", true);
        pump();
        EXPECT_EQ (log.search(), "= 64");
        EXPECT_EQ (panel.filterSignText(), "Filter on: Pads Y, Cutoff, 1 type hidden, \"= 64\". 3 of 300 messages listed.");

        // The sign is painted where it can be seen, in the warning colour.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        // The sign is drawn to the right of the search box. It is looked for in a 200×30 area
        // starting 12 px past the box's right edge.
        const auto signArea = juce::Rectangle<int> (panel.searchBox.getRight() + 12, 64, 200, 30);
        EXPECT_GT (test::countPixelsNear (image, signArea, Palette::get().warn), 20);

        // Show all resets every filter at once: the control, the input (back to item 1), the
        // hidden type and the search text.
        panel.showAllButton.triggerClick();
        pump();
        EXPECT_FALSE (log.isFiltered());
        EXPECT_EQ (panel.filterSignText(), "");
        EXPECT_EQ (panel.searchBox.getText(), "");
        EXPECT_EQ (panel.inputBox.getSelectedId(), 1);
        EXPECT_EQ (log.size(), 300u);

        // Listing real-time messages from now on.
        panel.realTimeButton.triggerClick();
        pump();
        EXPECT_TRUE (log.isTypeShown (MessageLog::Type::realTime));
        log.add ({ { 0, 9100.0, 0xF8, 0, 0 } });
        panel.refresh();
        EXPECT_EQ (panel.lineText (log.size() - 1).type, "Clock");
        EXPECT_EQ (panel.filterSignText(), "");
    }

    // A recording of two inputs to play in the window.
    juce::File writeTwoInputFile (const juce::File& folder)
    {
        // Ten rounds of input 0 sending CC 7 with values 0–9 at 10 + i ms, and input 1 sending
        // note 60 at 10.5 + i ms. Their names are written into the file by the lambda below.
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
        // The --data option is quoted as a whole so a path with spaces stays one argument. The
        // extra options are appended as given.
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
            // The index of "Pads Y" in the device list is both the switch's index and the queue
            // source used below.
            for (int i = 0; i < live.devices().size(); ++i)
                if (live.devices()[i].name == "Pads Y")
                    pads = i;
            ASSERT_GE (pads, 0);
            live.setInputSwitchedOff (pads, true);

            const double now = juce::Time::getMillisecondCounterHiRes();
            for (int v = 0; v < 40; ++v)
            {
                // Forty messages each from the input listed before Pads Y and from Pads Y itself.
                // The log must show Pads Y even while it is switched off.
                live.queue().push ({ pads - 1, now + v, 0xB0, 21, (std::uint8_t) (v * 3) });
                live.queue().push ({ pads, now + v, 0xB0, 22, (std::uint8_t) (v * 3) });
            }
            // A tick a little past the last pushed time moves the queued messages into the test
            // and the log.
            m.tick (now + 100.0);
            // The window shows the live test's status line, which counts the input that is off
            // (unless the file's own notice is showing).
            EXPECT_EQ (m.getHeader().getStatusText(), live.statusText());
            // The expected wording is built straight from the switches, because the header itself
            // may show the file's notice instead.
            StatusExtras extras;
            extras.switchedOff = live.intake().getSwitches().switchedOffSources();
            const auto status = StatusLine::deviceStatus (live.devices(), extras).text;
            EXPECT_NE (status.find ("1 input switched off"), std::string::npos) << status;

            // Messages: the panel opens from its button and lists what arrives, both inputs; History
            // takes its place and Messages takes History's.
            m.getToolbar().button (WindowCommand::messages).triggerClick();
            pump();
            auto* panel = dynamic_cast<MessageLogPanel*> (m.getOverlay());
            ASSERT_NE (panel, nullptr);
            EXPECT_TRUE (m.getToolbar().button (WindowCommand::messages).getToggleState());
            EXPECT_GE (live.intake().getLog().size(), 80u);
            bool padsListed = false;
            for (std::size_t i = 0; i < live.intake().getLog().size(); ++i)
                padsListed = padsListed || panel->lineText (i).input == "Pads Y";
            EXPECT_TRUE (padsListed);

            // History and Messages share one overlay slot. Opening one replaces the other, and the
            // Messages toggle follows which one is shown.
            m.showHistory (true);
            EXPECT_NE (dynamic_cast<HistoryPanel*> (m.getOverlay()), nullptr);
            EXPECT_FALSE (m.getToolbar().button (WindowCommand::messages).getToggleState());
            m.getToolbar().button (WindowCommand::messages).triggerClick();
            pump();
            EXPECT_NE (dynamic_cast<MessageLogPanel*> (m.getOverlay()), nullptr);
            EXPECT_FALSE (live.isHistoryOpen());

            m.getToolbar().button (WindowCommand::messages).triggerClick();
            pump();
            EXPECT_EQ (m.getOverlay(), nullptr);
        }
        // The window is destroyed at the end of the block above. The switched-off input must then
        // be in settings.json, stored in lower case.
        EXPECT_TRUE (data.getChildFile ("settings.json").loadFileAsString().contains ("pads y"));

        // The choice comes back in a new window.
        MainComponent again (optionsFor (data, "\"--play=" + file.getFullPathName() + "\""));
        EXPECT_TRUE (again.getLiveTest().intake().getSwitches().isOff ("Pads Y"));
        EXPECT_FALSE (again.getLiveTest().intake().getSwitches().isOff ("Mixer X"));

        // The settings are read once per process: later tests start with every input on.
        for (int i = 0; i < again.getLiveTest().devices().size(); ++i)
            again.getLiveTest().setInputSwitchedOff (i, false);
    }

    TEST (WindowInputs, TheStatusLineShowsThatItOpensTheInputsMenu)
    {
        test::TempFolder temp;
        MainComponent m (optionsFor (temp.get().getChildFile ("data"), "--demo"));
        m.setSize (1200, 800);
        m.tick (juce::Time::getMillisecondCounterHiRes());
        ASSERT_TRUE (m.getHeader().getStatusText().startsWith ("Listening to")) << m.getHeader().getStatusText();

        auto& header = m.getHeader();
        // The header sits at the window's origin, so one point serves both the header's mouseMove
        // and the window snapshot.
        ASSERT_EQ (header.getPosition(), juce::Point<int>()) << "the header's points are the window's";
        // Builds a move with no buttons and sends it straight to the header, so no real pointer is
        // needed.
        const auto pointAt = [&header] (juce::Point<int> p)
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &header, &header, now, p.toFloat(), now, 0, false);
            header.mouseMove (e);
        };
        const juce::Rectangle<int> statusRow (14, 46, 600, 22);
        const auto before = m.createComponentSnapshot (statusRow);

        // Pointed at, it shows a hand, a tip, and a cue drawn in the status colour.
        pointAt ({ 40, 57 });
        EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        EXPECT_EQ (header.getTooltip(), "Click to choose which inputs take part in the test");
        const auto hovered = m.createComponentSnapshot (statusRow);
        // The hover cue is detected by counting pixels that differ between the two snapshots of
        // the status row.
        int changed = 0;
        for (int y = 0; y < statusRow.getHeight(); ++y)
            for (int x = 0; x < statusRow.getWidth(); ++x)
                changed += before.getPixelAt (x, y) != hovered.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (changed, 20);

        // Elsewhere in the header, none of it.
        pointAt ({ 700, 90 });
        EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
        EXPECT_TRUE (header.getTooltip().isEmpty());
    }

    TEST (WindowInputs, AnInputSwitchedOffTakesItsCardsButtonsAndResultOffTheWindow)
    {
        test::TempFolder temp;
        MainComponent m (optionsFor (temp.get().getChildFile ("data"), "--demo"));
        m.setSize (1200, 800);
        auto& live = m.getLiveTest();
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Values 0, 3, …, 126 (43 messages) on CC 7, 7 ms apart. The last one falls at 882 ms,
        // before the tick at 1000 ms.
        for (int v = 0; v <= 127; v += 3)
            live.queue().push ({ 0, now + v * 7.0, 0xB0, 7, (std::uint8_t) v });
        live.queue().push ({ 0, now, 0xB0, 64, 127 }); // a pedal, held
        live.queue().push ({ 0, now + 100.0, 0xB0, 64, 0 });
        live.queue().push ({ 0, now + 200.0, 0xB0, 64, 127 });
        // The cards, the button records and the overall result have to exist first, so their
        // removal below means something.
        m.tick (now + 1000.0);
        ASSERT_GE (m.getCards().getNumCards(), 1);
        ASSERT_FALSE (m.getCards().getButtonsView().getRecords().empty());
        ASSERT_TRUE (m.getHeader().getOverallText().isNotEmpty());

        // The tick after switching the input off is what removes its cards, button records and
        // counts from the window.
        live.setInputSwitchedOff (0, true);
        m.tick (juce::Time::getMillisecondCounterHiRes());
        EXPECT_EQ (m.getCards().getNumCards(), 0);
        EXPECT_TRUE (m.getCards().getButtonsView().getRecords().empty());
        EXPECT_TRUE (m.getHeader().getCountsText().isEmpty()) << m.getHeader().getCountsText();

        // The settings are read once per process: later tests start with every input on.
        live.setInputSwitchedOff (0, false);
    }

    juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        // A left-button click at the given point, counted as one click, with the component as both
        // its target and its origin.
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &c,
                 &c,
                 now,
                 at,
                 now,
                 1,
                 false };
    }

    TEST (WindowMessages, ACardsTitleListsItsMessagesAndTheLogShowsSysExAndBend)
    {
        test::TempFolder temp;
        MainComponent m (optionsFor (temp.get().getChildFile ("data"), "--size=1360x880"));
        auto& live = m.getLiveTest();
        auto& log = live.intake().getLog();

        // A knob, a fader, a pitch wheel and a few keys; a SysEx identity reply; a clock.
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Thirty-six bytes, three rows of twelve, pushed twice: once at the start and once at 900
        // ms.
        const std::uint8_t identity[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x6B, 0x02, 0x00, 0x04, 0x02,
                                          0x1C, 0x01, 0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                          0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0xF7 };
        live.queue().pushSysEx ({ 0, now, 0xF0, 0, 0 }, identity, sizeof identity);
        // Each round pushes CC 7, CC 10, a pitch bend on channel 2 (0xE1) and a clock. Rounds 0,
        // 8, 16, 24, 32 and 40 also push a note, 6 notes in all. The last event falls at 858 ms.
        for (int v = 0; v < 43; ++v)
        {
            const double t = now + 10.0 + v * 20.0;
            live.queue().push ({ 0, t, 0xB0, 7, (std::uint8_t) (v * 3) });
            live.queue().push ({ 0, t + 2.0, 0xB0, 10, (std::uint8_t) (127 - v * 3) });
            // The bend is split into a 7-bit LSB and MSB. v = 42 gives 16380, inside the limit; v
            // = 0 gives 0, shown later as −8192.
            const int bend = juce::jlimit (0, 16383, v * 390);
            live.queue().push ({ 0, t + 4.0, 0xE1, (std::uint8_t) (bend & 0x7F), (std::uint8_t) (bend >> 7) });
            live.queue().push ({ 0, t + 6.0, 0xF8, 0, 0 });
            if (v % 8 == 0)
                live.queue().push ({ 0, t + 8.0, 0x90, (std::uint8_t) (48 + v / 8), 100 });
        }
        live.queue().pushSysEx ({ 0, now + 900.0, 0xF0, 0, 0 }, identity, sizeof identity);
        m.tick (now + 1000.0);

        // Clicking the knob's title opens the log with only its messages, and says so.
        const ControlKey knob{ 0, 1, ControlKind::cc, 7 };
        auto* card = m.getCards().findCard (knob);
        ASSERT_NE (card, nullptr);
        // The click lands 30 px in from the card header's left edge, at its vertical centre.
        const auto header = cardPartArea (CardPart::header, card->getWidth(), card->getHeight());
        card->mouseUp (clickAt (*card, { (float) header.getX() + 30.0f, (float) header.getCentreY() }));
        auto* panel = dynamic_cast<MessageLogPanel*> (m.getOverlay());
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (log.controlFilter().has_value());
        EXPECT_EQ (*log.controlFilter(), knob);
        EXPECT_EQ (log.size(), 43u);
        for (std::size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ (panel->lineText (i).title, "CC 7");
        EXPECT_TRUE (panel->filterSignText().startsWith ("Filter on: CC 7.")) << panel->filterSignText();

        // Every message, then everything but the control changes: the SysEx with its bytes, the
        // bend as a signed value, the clock only counted.
        panel->showAllButton.triggerClick();
        pump();
        // 2 SysEx + 43 × 3 (CC 7, CC 10, bend) + 6 notes = 137 listed. The 43 clocks are only
        // counted.
        EXPECT_EQ (log.size(), 2u + 43u * 3u + 6u);
        EXPECT_EQ (log.hiddenCount (0xF8), 43u);
        panel->toggleType (MessageLog::Type::controlChange);
        ASSERT_EQ (log.size(), 2u + 43u + 6u);
        const auto sysEx = panel->lineText (0);
        EXPECT_EQ (sysEx.type, "SysEx");
        EXPECT_EQ (sysEx.value, "36 bytes");
        EXPECT_EQ (sysEx.bytes.substr (0, 14), "F0 7E 00 06 02");
        // The bytes column is cut short and ends with a space and an ellipsis.
        EXPECT_EQ (sysEx.bytes.substr (sysEx.bytes.size() - 4), " \xe2\x80\xa6");
        const auto bend = panel->lineText (1);
        EXPECT_EQ (bend.type, "Pitch bend");
        EXPECT_EQ (bend.value, "-8192");
        EXPECT_EQ (bend.title, "Pitch bend");
        EXPECT_TRUE (panel->filterSignText().contains ("1 type hidden"));

        // The full text has two hex digits per byte and single spaces between them: 36 × 2 + 35 =
        // 107 = 36 × 3 − 1.
        EXPECT_EQ (sysEx.allBytes.size(), sizeof identity * 3 - 1); // what its tooltip shows

        // Save writes what is listed; the files read back.
        const auto textFile = temp.get().getChildFile ("messages.txt");
        const auto midiFile = temp.get().getChildFile ("messages.mid");
        // Both files hold only the listed lines, so the 51 after the type filter.
        ASSERT_TRUE (panel->saveText (textFile));
        ASSERT_TRUE (panel->saveMidiFile (midiFile));
        const auto text = textFile.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("Time\tInput\tCh\tMessage\tValue\tControl\tBytes\r\n"));
        // Counting '\n' counts lines: one header line plus one per listed message, here 52.
        EXPECT_EQ (text.length() - text.removeCharacters ("\n").length(), (int) log.size() + 1);
        // The double tab is the empty title column of the SysEx line.
        EXPECT_TRUE (text.contains ("\tSysEx\t36 bytes\t\tF0 7E 00 06 02 00 20 6B"));
        EXPECT_TRUE (text.contains ("\tPitch bend\t-8192\tPitch bend\tE1 00 00\r\n"));
        juce::MemoryBlock midiBytes;
        ASSERT_TRUE (midiFile.loadFileAsData (midiBytes));
        const auto read = SmfReader::parse (static_cast<const std::uint8_t*> (midiBytes.getData()), midiBytes.getSize(), 0, true);
        ASSERT_TRUE (read.ok);
        // Events match the log one for one and in order, the SysEx lines included. The SysEx bytes
        // also come back separately, whole and not cut short like the text.
        ASSERT_EQ (read.events.size(), log.size());
        for (std::size_t i = 0; i < log.size(); ++i)
            EXPECT_EQ (read.events[i].status, log.event (i).status) << i;
        ASSERT_EQ (read.sysEx.size(), 2u);
        EXPECT_EQ (read.sysEx[1], std::vector<std::uint8_t> (identity, identity + sizeof identity));

        const auto image = m.createComponentSnapshot (m.getLocalBounds());
        EXPECT_GT (panel->rowsPaintedLastTime(), 20);
        EXPECT_GT (test::countPixelsNotNear (image, { 20, 250, 1000, 300 }, Palette::get().background), 2000);

        // Esc closes the log, as it closes History.
        EXPECT_TRUE (m.getToolbar().handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (m.getOverlay(), nullptr);
        m.showMessages (true);
        panel = dynamic_cast<MessageLogPanel*> (m.getOverlay());
        ASSERT_NE (panel, nullptr);
        // Reopening keeps the log's filters: the line count is still 51.
        EXPECT_EQ (log.size(), 2u + 43u + 6u); // the filters stay as they were

        // KW_SNAPSHOT_DIR keeps a picture of the window to look at.
        if (const auto* folder = std::getenv ("KW_SNAPSHOT_DIR"))
        {
            // Selecting the first line shows the selection in the picture.
            panel->selectLines (0, 0);
            const auto picture = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
            juce::PNGImageFormat png;
            juce::FileOutputStream out (juce::File (folder).getChildFile ("message-log.png"));
            if (out.openedOk())
            {
                // A FileOutputStream on an existing file writes at its end. Rewinding and
                // truncating replaces the old picture instead of appending to it.
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (picture, out);
            }
        }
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
        // The test is saved with its recording and waited for, so History can offer to replay it.
        live.autosave (true);
        ASSERT_TRUE (live.waitForSaves());
        const auto id = live.current().id;
        ASSERT_FALSE (id.empty());
        ASSERT_TRUE (live.history().hasRecording (id));

        m.showHistory (true);
        // The saved tests are read off the message thread; the panel lists them when they are there.
        auto* panel = dynamic_cast<HistoryPanel*> (m.getOverlay());
        ASSERT_NE (panel, nullptr);
        // Reading is polled for up to 2000 × 5 ms = 10 s. pump() delivers what the reading thread
        // posts back.
        for (int i = 0; i < 2000 && panel->isReading(); ++i)
        {
            pump();
            juce::Thread::sleep (5);
        }
        ASSERT_GE (panel->getNumRows(), 1);
        auto* row = panel->getRow (0);
        ASSERT_TRUE (row->canReplay());
        // Replay closes the overlay, mentions the replayed test's id in the new test's notes, and
        // plays the recording through a file player with a length.
        row->replayButton.triggerClick();
        pump();

        EXPECT_EQ (m.getOverlay(), nullptr);
        EXPECT_TRUE (live.current().notes.find (id) != std::string::npos) << live.current().notes;
        ASSERT_NE (live.filePlayer(), nullptr);
        EXPECT_GT (live.filePlayer()->lengthMs(), 0.0);
        // The window's status line says what is going on, not which inputs it listens to.
        m.tick (juce::Time::getMillisecondCounterHiRes());
        EXPECT_TRUE (m.getHeader().getStatusText().startsWith ("Replaying the test of ")) << m.getHeader().getStatusText();
    }

} // namespace
} // namespace kw
