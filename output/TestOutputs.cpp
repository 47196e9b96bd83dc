/*
 * Chooses the earlier test a saved test is shown against, and wraps the report and the picture as
 * jobs. comparedWith pairs the record with an optional earlier test and marks each control with
 * how it did before; forWindow and forReport decide which earlier test that is, by different
 * rules. reportJob and pictureJob check the id and prepare the test's folder, then give an
 * OutputJob a completion that opens the written file. writeReport and openPictureOf run those jobs
 * to their end in one call.
 */
#include "output/TestOutputs.h"

#include "output/OpenExternally.h"
#include "records/Comparison.h"

namespace kw
{
namespace
{
    ComparedTest comparedWith (const TestRecord& record, const TestRecord* before)
    {
        ComparedTest result{ record, std::nullopt };
        if (before != nullptr)
        {
            result.before = *before;
            markBeforeAll (result.record.controls, *before);
        }
        return result;
    }
} // namespace

ComparedTest TestOutputs::forWindow (const TestRecord& record, const TestRecord* comparingWith)
{
    // The window's earlier test is used only when the record's beforeId names it, so a window
    // comparing with some other test gives no comparison at all rather than a wrong one.
    const bool matches = comparingWith != nullptr && record.beforeId == comparingWith->id;
    return comparedWith (record, matches ? comparingWith : nullptr);
}

ComparedTest TestOutputs::forReport (const TestRecord& record, const HistoryStore& history, const TestRecord* comparingWith,
                                     const std::string& currentId)
{
    // All three must hold: the window is comparing, the test names that earlier test, and the test
    // is the window's own. The window's copy is used then, and the history is not read.
    if (comparingWith != nullptr && record.beforeId == comparingWith->id && record.id == currentId)
        return comparedWith (record, comparingWith);
    TestRecord loaded;
    // An empty beforeId or a failed load both fall through to no comparison.
    if (! record.beforeId.empty() && history.loadTest (record.beforeId, loaded))
        return comparedWith (record, &loaded);
    return comparedWith (record, nullptr);
}

Notice TestOutputs::writeReport (const TestRecord& record, const HistoryStore& history, const juce::Image& logo,
                                 const TestRecord* comparingWith, const std::string& currentId)
{
    return reportJob (record, history, logo, comparingWith, currentId)->run();
}

std::unique_ptr<OutputJob> TestOutputs::reportJob (const TestRecord& record, const HistoryStore& history,
                                                   const juce::Image& logo, const TestRecord* comparingWith,
                                                   const std::string& currentId)
{
    const Notice failed{ "Couldn't write the report.", Severity::fault, false };
    // An empty or unsafe id is refused before testFolder builds a path from it; the job then ends
    // at once with the failure notice.
    if (record.id.empty() || ! HistoryStore::isSafeId (record.id))
        return OutputJob::refused (failed);

    auto compared = forReport (record, history, comparingWith, currentId);
    const auto folder = history.testFolder (record.id);
    // A folder that already exists counts as made; only a failure to create it refuses the job.
    if (! folder.createDirectory())
        return OutputJob::refused (failed);
    const auto file = folder.getChildFile ("report.html");
    return OutputJob::report (std::move (compared), logo, file, [file, failed] (bool written)
                              {
        if (! written)
            return failed;
        openExternally (file);
        return Notice{ "Report opened in your browser: print it, or save it as a PDF, from there.", Severity::good, true }; });
}

Notice TestOutputs::openPictureOf (const TestRecord& record, const HistoryStore& history, const juce::Image& logo)
{
    return pictureJob (record, history, logo)->run();
}

std::unique_ptr<OutputJob> TestOutputs::pictureJob (const TestRecord& record, const HistoryStore& history,
                                                    const juce::Image& logo)
{
    const Notice failed{ "Couldn't make the picture.", Severity::fault, false };
    if (record.id.empty() || ! HistoryStore::isSafeId (record.id))
        return OutputJob::refused (failed);

    TestRecord loaded;
    // Unlike forReport, the picture never uses the window's copy: it reads the named test from the
    // history each time.
    const bool hasBefore = ! record.beforeId.empty() && history.loadTest (record.beforeId, loaded);
    auto compared = comparedWith (record, hasBefore ? &loaded : nullptr);

    const auto folder = history.testFolder (record.id);
    folder.createDirectory();
    const auto file = folder.getChildFile ("picture.png");
    return OutputJob::picture (std::move (compared), logo, file, [file, failed] (bool written)
                               {
        if (! written)
            return failed;
        openExternally (file);
        // Success returns an empty Notice, so nothing is shown.
        return Notice{}; });
}

} // namespace kw
