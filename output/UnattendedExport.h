#pragma once

// The files an unattended run leaves in its export folder: picture.png, report.html, test.json
// and result.txt (id, link, code, link message, summary and, when asked, the clipboard result).
// The window decides when; this writes. Message thread.

#include "analysis/RecordTypes.h"

#include <juce_graphics/juce_graphics.h>

namespace kw
{

struct ExportOutcome
{
    bool pictureWritten = false;
    bool reportWritten = false;
    bool testWritten = false;
    bool resultWritten = false;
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
        bool copyToClipboard = false;
        void* nativeWindowHandle = nullptr;
        juce::StringArray errors; // what went wrong in the run: an "error: " line each
        bool testRan = true; // false: nothing could be tested, so only result.txt is written
    };

    /** Creates the folder and writes the four files, replacing any there (only result.txt when
        the test did not run: a picture of a test that heard nothing would say all is well).
        Never throws; what was written is in the outcome. */
    static ExportOutcome runExport (const Request& request);

    /** The text of result.txt for a record ("\r\n" line ends), then an "error: " line for each
        error. copied is ignored without withClipboardLine. */
    static juce::String resultText (const TestRecord& record, const juce::String& linkMessage, bool withClipboardLine,
                                    bool copied, const juce::StringArray& errors = {});

private:
    UnattendedExport() = delete;
};

} // namespace kw
