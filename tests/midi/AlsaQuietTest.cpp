/*
 * Checks that creating the MIDI backend, polling it and trying to open a missing input leaves
 * nothing on standard error on Linux. stderrOf points descriptor 2 at a temporary file while a
 * callable runs, then puts the old descriptor back and returns the file's text. The test first
 * records what a bare JUCE device listing prints with ALSA's error handler reset, and uses it only
 * in the failure message.
 */
#include "midi/JuceMidiBackend.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#include <unistd.h>

namespace kw
{
namespace
{
    // What the process writes to its standard error while fn runs.
    template <typename Fn>
    std::string stderrOf (Fn&& fn)
    {
        const auto file = juce::File::createTempFile ("stderr");
        // Flushing before the swap keeps output already buffered for the terminal out of the
        // captured text.
        fflush (stderr);
        // The original descriptor is duplicated first so that it can be restored once fn has run.
        const int saved = dup (2);
        FILE* sink = fopen (file.getFullPathName().toRawUTF8(), "w");
        dup2 (fileno (sink), 2);
        fn();
        // Flushing again before restoring makes sure everything fn wrote lands in the file and not
        // on the terminal.
        fflush (stderr);
        dup2 (saved, 2);
        close (saved);
        fclose (sink);
        const auto text = file.loadFileAsString().toStdString();
        file.deleteFile();
        return text;
    }

    TEST (AlsaQuiet, ListingInputsEverySecondPrintsNothing)
    {
        auto listAndOpen = []
        {
            JuceMidiBackend backend;
            for (int i = 0; i < 3; ++i)
                backend.poll();
            struct Nothing final : juce::MidiInputCallback
            {
                void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
            } callback;
            EXPECT_EQ (backend.open ("no-such-input", callback), nullptr);
        };

        snd_lib_error_set_handler (nullptr);
        const auto loud = stderrOf ([]
                                    { juce::MidiInput::getAvailableDevices(); });
        EXPECT_EQ (stderrOf (listAndOpen), "") << "ALSA without the quiet handler printed: " << loud;
    }
} // namespace
} // namespace kw
#endif
