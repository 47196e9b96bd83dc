#pragma once

// The files an unattended run leaves in its export folder: picture.png, report.html, test.json,
// recording.mid (the raw readings, when the test has them) and result.txt (id, link, code, link
// message, summary, when asked the clipboard result, the run's error when there was one, and last
// the test's outcome word).
// The window decides when; this writes, all at once (runExport) or as a Job that draws a slice at
// a time while workers encode and write, so that the window goes on meanwhile. Message thread.

#include "analysis/EventRecording.h"
#include "analysis/RecordTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kw
{

struct ExportOutcome
{
    bool pictureWritten = false;
    bool reportWritten = false;
    bool testWritten = false;
    bool resultWritten = false;
    bool recordingWritten = false;
    bool copied = false;
    juce::String resultText;

    bool allWritten() const { return pictureWritten && reportWritten && testWritten && resultWritten; }
};

class UnattendedExport final
{
public:
    struct Request
    {
        TestRecord record; // the saved test (its id given by the history)
        const TestRecord* comparingWith = nullptr; // the window's earlier test while comparing
        juce::Image logo;
        juce::String linkMessage; // the report link's last message, or empty
        juce::File folder;
        std::vector<std::uint8_t> recording; // the test's MIDI file; none is written when empty
        std::optional<EventRecording::Snapshot> recordingSnapshot; // or the file as a snapshot, written when not empty
        bool copyToClipboard = false;
        void* nativeWindowHandle = nullptr;
        juce::String error; // what went wrong in the run, or empty
        bool testRan = true; // false: nothing could be tested, so only result.txt is written
    };

    /** Creates the folder and writes the four files, replacing any there (only result.txt when
        the test did not run: a picture of a test that heard nothing would say all is well).
        Never throws; what was written is in the outcome. */
    static ExportOutcome runExport (const Request& request);

    /** The text of result.txt for a record ("\r\n" line ends). copied is ignored without
        withClipboardLine; the "error: " line is there only when error is not empty. */
    static juce::String resultText (const TestRecord& record, const juce::String& linkMessage, bool withClipboardLine,
                                    bool copied, const juce::String& error = {});

    /** runExport without holding up the thread that draws: the same files with the same bytes
        and the same outcome. The picture and the report are drawn by step() a slice at a time
        (text can only be drawn on the message thread), everything else runs on workers;
        result.txt is written last, once every other file is in place. */
    class Job final
    {
    public:
        explicit Job (Request request);
        /** Waits for a file being written; work not begun is dropped (call finish() to keep it). */
        ~Job();

        Job (const Job&) = delete;
        Job& operator= (const Job&) = delete;

        /** Draws for about budgetMs and moves the files on; never waits for the workers. True
            once every file is written (or has failed) and the outcome is complete. */
        bool step (double budgetMs);
        /** Does the rest now, waiting for the workers; returns the outcome. */
        const ExportOutcome& finish();
        bool hasEnded() const;
        const ExportOutcome& outcome() const;

    private:
        struct State;
        std::unique_ptr<State> state;
    };

private:
    UnattendedExport() = delete;
};

} // namespace kw
