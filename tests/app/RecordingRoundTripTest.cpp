// The program itself, unattended: a test's recording played back with "--play=" gives the same
// test, control for control and button for button.
#include "analysis/EventRecording.h"
#include "midi/DemoGenerator.h"
#include "records/SafeFile.h"

#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    // The path is built by joining the build-folder string literal with the program's relative
    // path.
    const juce::File app (KW_BINARY_DIR "/app/Knobwright");

    bool canRun()
    {
        // Both round trips need the built program and a display; without either they are skipped.
        return app.existsAsFile() && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }

    /** Runs the program to its end; false when it did not finish in time. */
    bool run (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        juce::StringArray all{ app.getFullPathName() };
        all.addArray (args);
        // The result says only whether the program finished within 180 seconds; its exit status is
        // not checked.
        if (! process.start (all, 0))
            return false;
        const bool finished = process.waitForProcessToFinish (180000);
        if (! finished)
            process.kill();
        return finished;
    }

    juce::var readTest (const juce::File& folder)
    {
        return juce::JSON::parse (folder.getChildFile ("test.json"));
    }

    // Everything the analysis decides about a control or a button, as text to compare.
    juce::StringArray controlsOf (const juce::var& test)
    {
        juce::StringArray out;
        // A test with no "controls" array gives an empty list, which expectSameTest treats as a
        // failure.
        if (auto* controls = test["controls"].getArray())
            for (auto& c : *controls)
            {
                juce::String line;
                // Each control becomes one line of "name=value " pairs, so two tests compare line
                // by line with a readable difference.
                for (auto* member : { "key", "title", "device", "kindText", "finding", "verdict", "channel", "encoder", "moved",
                                      "spikes", "jumps", "backsteps", "flickers", "holes", "position", "up", "down", "backward",
                                      "ticks", "hasValue", "lastRaw" })
                    line << member << "=" << c[member].toString() << " ";
                // visits and dead are nested values, so they are written as one-line JSON.
                line << "visits=" << juce::JSON::toString (c["visits"], true) << " dead=" << juce::JSON::toString (c["dead"], true);
                out.add (line);
            }
        return out;
    }

    juce::StringArray buttonsOf (const juce::var& test)
    {
        juce::StringArray out;
        if (auto* buttons = test["buttons"].getArray())
            for (auto& b : *buttons)
                out.add (juce::JSON::toString (b, true));
        return out;
    }

    void expectSameTest (const juce::var& first, const juce::var& second)
    {
        const auto a = controlsOf (first), b = controlsOf (second);
        // A non-empty list is required so two empty tests cannot pass as equal.
        EXPECT_FALSE (a.isEmpty());
        // The sizes are asserted before indexing, and both lists are printed when they differ.
        ASSERT_EQ (a.size(), b.size()) << a.joinIntoString ("\n") << "\n----\n"
                                       << b.joinIntoString ("\n");
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ (a[i], b[i]);
        EXPECT_EQ (buttonsOf (first), buttonsOf (second));
        EXPECT_EQ (juce::JSON::toString (first["devices"], true), juce::JSON::toString (second["devices"], true));
        EXPECT_EQ (juce::JSON::toString (first["untested"], true), juce::JSON::toString (second["untested"], true));
    }

    TEST (RecordingRoundTrip, ADemoTestPlaysBackToTheSameTest)
    {
        if (! canRun())
            GTEST_SKIP() << "needs the program and a display (run under xvfb-run)";

        const test::TempFolder temp ("kw-roundtrip-demo");
        const auto first = temp.folder.getChildFile ("first"), second = temp.folder.getChildFile ("second");
        // The first run drives the demo, then exports the test along with its recording.
        ASSERT_TRUE (run ({ "--demo", "--data=" + temp.folder.getChildFile ("data1").getFullPathName(),
                            "--export=" + first.getFullPathName(), "--after=20" }));

        const auto recording = first.getChildFile ("recording.mid");
        ASSERT_TRUE (recording.existsAsFile());
        // The history keeps the recording beside the test (saved again as the window closed, so
        // with the readings of its last moments too).
        const auto id = readTest (first)["id"].toString();
        // The kept recording is found under the History folder, named by the test's id.
        const auto kept = temp.folder.getChildFile ("data1/History").getChildFile (id).getChildFile ("recording.mid");
        ASSERT_TRUE (kept.existsAsFile());
        // The history copy may be larger than the export because it was saved again later.
        EXPECT_GE (kept.getSize(), recording.getSize());

        // The recording is played into a fresh data folder so the second test cannot draw on the
        // first run's history.
        ASSERT_TRUE (run ({ "--play=" + recording.getFullPathName(), "--data=" + temp.folder.getChildFile ("data2").getFullPathName(),
                            "--export=" + second.getFullPathName(), "--after=1" }));
        expectSameTest (readTest (first), readTest (second));
        EXPECT_TRUE (second.getChildFile ("recording.mid").existsAsFile());
    }

    TEST (RecordingRoundTrip, AMultiInputFilePlaysBackToTheSameTest)
    {
        if (! canRun())
            GTEST_SKIP() << "needs the program and a display (run under xvfb-run)";

        // Two inputs: the demo's controls on one and, shifted to other channels, on the other.
        EventRecording made;
        auto left = DemoGenerator::simulate (0, 1000.0, 9000.0);
        auto right = DemoGenerator::simulate (1, 1000.0, 9000.0);
        for (auto& e : right)
            if (e.status < 0xF0)
                e.status = (std::uint8_t) ((e.status & 0xF0) | ((e.status + 3) & 0x0F));
        left.insert (left.end(), right.begin(), right.end());
        // The stable sort merges both streams by time while keeping the left events first when
        // times are equal.
        std::stable_sort (left.begin(), left.end(), [] (const MidiEvent& a, const MidiEvent& b)
                          { return a.time < b.time; });
        made.add (left.data(), left.size());
        // Source 0 is named "Mixer X" and every other source "Pads Y", which is the device order
        // the first test must list.
        const auto bytes = made.toMidiFile ([] (std::int32_t s)
                                            { return s == 0 ? "Mixer X" : "Pads Y"; });

        const test::TempFolder temp ("kw-roundtrip-multi");
        const auto source = temp.folder.getChildFile ("two inputs.mid");
        ASSERT_TRUE (writeBytesSafely (source, bytes.data(), bytes.size()));
        const auto first = temp.folder.getChildFile ("first"), second = temp.folder.getChildFile ("second");

        ASSERT_TRUE (run ({ "--play=" + source.getFullPathName(), "--data=" + temp.folder.getChildFile ("data1").getFullPathName(),
                            "--export=" + first.getFullPathName(), "--after=1" }));
        const auto test1 = readTest (first);
        EXPECT_EQ (juce::JSON::toString (test1["devices"], true), juce::JSON::toString (juce::JSON::parse ("[\"Mixer X\", \"Pads Y\"]"), true));

        // The second run plays the recording the first run exported, not the hand-made file, so
        // the check covers a full cycle through the program.
        ASSERT_TRUE (run ({ "--play=" + first.getChildFile ("recording.mid").getFullPathName(),
                            "--data=" + temp.folder.getChildFile ("data2").getFullPathName(), "--export=" + second.getFullPathName(),
                            "--after=1" }));
        expectSameTest (test1, readTest (second));
    }

} // namespace
} // namespace kw
