#pragma once

// The commands that turn a saved test into files and hand them to the system: the printable
// report in the test's folder, the picture in the test's folder, and the choice of the earlier
// test a picture or report is compared with. Each comes as a job the window runs a slice at a
// time, or run to its end at once. Message thread.

#include "analysis/RecordTypes.h"
#include "output/ComparedTest.h"
#include "output/Notice.h"
#include "output/OutputJob.h"
#include "records/HistoryStore.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace kw
{

class TestOutputs final
{
public:
    /** The window's test as its picture and report show it: compared with the window's earlier
        test (comparingWith, null when not comparing) only when the test names it. */
    static ComparedTest forWindow (const TestRecord& record, const TestRecord* comparingWith);

    /** A saved test as its report shows it: the window's earlier test when the window is
        comparing, the test names it and it is the window's own test (currentId); otherwise the
        test it names, read from the history; otherwise none. */
    static ComparedTest forReport (const TestRecord& record, const HistoryStore& history,
                                   const TestRecord* comparingWith, const std::string& currentId);

    /** Writes report.html into the test's folder and opens it in the browser. The notice says
        how it went. A test without an id (never saved) gets no report. */
    static Notice writeReport (const TestRecord& record, const HistoryStore& history, const juce::Image& logo,
                               const TestRecord* comparingWith = nullptr, const std::string& currentId = {});

    /** writeReport as a job: the comparison is chosen and the folder made now, the rest as the
        job runs; its notice is writeReport's. */
    static std::unique_ptr<OutputJob> reportJob (const TestRecord& record, const HistoryStore& history,
                                                 const juce::Image& logo, const TestRecord* comparingWith = nullptr,
                                                 const std::string& currentId = {});

    /** Writes picture.png into a saved test's folder (compared with the test it names, when that
        can be read) and opens it in the system's viewer. Success shows no notice. */
    static Notice openPictureOf (const TestRecord& record, const HistoryStore& history, const juce::Image& logo);

    /** openPictureOf as a job, in the same way as reportJob. */
    static std::unique_ptr<OutputJob> pictureJob (const TestRecord& record, const HistoryStore& history,
                                                  const juce::Image& logo);

private:
    TestOutputs() = delete;
};

} // namespace kw
