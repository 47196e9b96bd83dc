// The program itself, run unattended on a MIDI file it cannot play: it says why on standard
// error and in result.txt, exits with its own status, and leaves no picture of a test that heard
// nothing. Needs the program built.
#include "live/LiveTest.h"

#include "TempFolder.h"
#include "TiedChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kw
{
namespace
{
    TEST (UnattendedPlay, AFileThatCannotBePlayedFailsTheRunWithItsReason)
    {
        const juce::File app (KW_BINARY_DIR "/app/Knobwright");

        if (! app.existsAsFile())
            GTEST_SKIP() << "needs the program";

        const test::TempFolder temp ("kw-unattended-play");
        const auto garbage = temp.folder.getChildFile ("garbage.mid");
        ASSERT_TRUE (garbage.replaceWithText ("this is not a MIDI file at all"));
        const auto pipe = temp.folder.getChildFile ("pipe.mid");
        // mkfifo creates a named pipe with owner-only read and write and returns 0 on success.
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        struct Case
        {
            juce::File file;
            juce::String reason;
        };

        // A pipe with no writer and a device that never ends are refused before any reading.
        const Case cases[] = {
            { temp.folder.getChildFile ("missing.mid"), "Could not play missing.mid: the file was not found." },
            { garbage, "Could not play garbage.mid: not a Standard MIDI File." },
            { pipe, "Could not play pipe.mid: it is not a regular file." },
            { juce::File ("/dev/zero"), "Could not play zero: it is not a regular file." },
            { temp.folder, "Could not play " + temp.folder.getFileName() + ": it is a folder, not a file." },
        };

        // Each case gets its own numbered folder, run1 to run5, so the outputs of different cases
        // never mix.
        int n = 0;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file.getFullPathName());
            const auto run = temp.folder.getChildFile ("run" + juce::String (++n));
            const auto out = run.getChildFile ("out");
            const auto errors = run.getChildFile ("stderr.txt");
            ASSERT_TRUE (run.createDirectory().wasOk());

            // The two paths after the arguments are /dev/null and the stderr.txt that is read back
            // below for the reason.
            test::TiedChild program ({ app.getFullPathName().toStdString(), "--play=" + c.file.getFullPathName().toStdString(),
                                       "--data=" + run.getChildFile ("data").getFullPathName().toStdString(),
                                       "--export=" + out.getFullPathName().toStdString(), "--after=0" },
                                     "/dev/null", errors.getFullPathName().toStdString());
            ASSERT_TRUE (program.started());
            ASSERT_TRUE (program.waitForExit (120000)) << "the program did not finish";

            // Every case, including the folder and /dev/zero, must end with the same notPlayed
            // status.
            EXPECT_EQ (program.exitCode(), ExitStatuses::notPlayed);
            EXPECT_TRUE (errors.loadFileAsString().contains (c.reason)) << errors.loadFileAsString();

            const auto lines = juce::StringArray::fromLines (out.getChildFile ("result.txt").loadFileAsString().trimEnd());
            // The same reason must appear in result.txt as an "error: " line.
            EXPECT_TRUE (lines.contains ("error: " + c.reason)) << lines.joinIntoString ("|");
            // A run that heard nothing leaves no picture and no report; test.json is not checked
            // here.
            EXPECT_FALSE (out.getChildFile ("picture.png").exists());
            EXPECT_FALSE (out.getChildFile ("report.html").exists());
        }
    }

    TEST (UnattendedPlay, ADamagedFileIsPlayedUpToTheDamageAndTheRunSaysSo)
    {
        const juce::File app (KW_BINARY_DIR "/app/Knobwright");

        if (! app.existsAsFile())
            GTEST_SKIP() << "needs the program";

        // A file whose only track is cut short in the middle of its events.
        const test::TempFolder temp ("kw-unattended-damaged");
        juce::MemoryOutputStream bytes;
        // The 22-byte header is written as it stands.
        bytes.write ("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\x10\0", 22);
        // One hundred events of four bytes each follow, 400 bytes in all; the last byte of each is
        // the loop counter from 0 to 99.
        for (int v = 0; v < 100; ++v)
        {
            const char event[] = { 0x08, (char) 0xB0, 0x07, (char) v };
            bytes.write (event, sizeof (event));
        }
        const auto damaged = temp.folder.getChildFile ("cut.mid");
        ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getDataSize()));

        const auto out = temp.folder.getChildFile ("out");
        const auto errors = temp.folder.getChildFile ("stderr.txt");
        test::TiedChild program ({ app.getFullPathName().toStdString(), "--play=" + damaged.getFullPathName().toStdString(),
                                   "--data=" + temp.folder.getChildFile ("data").getFullPathName().toStdString(),
                                   "--export=" + out.getFullPathName().toStdString(), "--after=0" },
                                 "/dev/null", errors.getFullPathName().toStdString());
        ASSERT_TRUE (program.started());
        ASSERT_TRUE (program.waitForExit (120000)) << "the program did not finish";

        const juce::String reason = "cut.mid is damaged: playing the part that could be read.";
        // A damaged file has its own status, yet the readable part is still tested and its files
        // are exported.
        EXPECT_EQ (program.exitCode(), ExitStatuses::playDamaged);
        EXPECT_TRUE (errors.loadFileAsString().contains (reason)) << errors.loadFileAsString();
        const auto lines = juce::StringArray::fromLines (out.getChildFile ("result.txt").loadFileAsString().trimEnd());
        EXPECT_TRUE (lines.contains ("error: " + reason)) << lines.joinIntoString ("|");
        // What was played is tested and exported as usual.
        EXPECT_TRUE (out.getChildFile ("picture.png").existsAsFile());
        EXPECT_TRUE (out.getChildFile ("test.json").existsAsFile());
    }
} // namespace
} // namespace kw
