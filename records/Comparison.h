// Before and after: puts the result of each control in an earlier test next to the same control
// now, for the cards, the picture and the report. Pure functions of records; any thread.
#pragma once

#include "records/RecordTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace kw
{

class HistoryStore;

/** Fills the comparison fields of one record from the earlier test: the control with the same
    key, else the one control with the same channel, kind and number under another device name.
    With none, or with two or more such candidates, the record reads "not in that test". */
void markBefore (ControlRecord& record, const TestRecord& earlier);

/** markBefore on every record of the list, in order. */
void markBeforeAll (std::vector<ControlRecord>& records, const TestRecord& earlier);

/** A test ready to be drawn as a picture or a report: a copy of the record whose controls
    carry their before rows when there is an earlier test to show, and that test. */
struct ComparedTest
{
    TestRecord record;
    std::optional<TestRecord> before;

    /** The earlier test, or nullptr: what the picture and the report take. */
    const TestRecord* getBefore() const { return before ? &*before : nullptr; }
};

/** The live test's picture: compared with the window's earlier test (windowBefore, nullptr
    when the window is not comparing) when the record names that test in beforeId. */
ComparedTest comparedForPicture (const TestRecord& record, const TestRecord* windowBefore);

/** A saved test's picture: compared with the test its beforeId names, when that still loads
    from the history. */
ComparedTest comparedFromHistory (const TestRecord& record, const HistoryStore& store);

/** A report: the window's earlier test when the record is the live test (its id is currentId)
    and names that test; otherwise the saved test its beforeId names, when that loads. */
ComparedTest comparedForReport (const TestRecord& record, const TestRecord* windowBefore, const std::string& currentId,
                                const HistoryStore& store);

/** The text of the window's comparison banner for an earlier test. */
std::string compareBannerText (const TestRecord& before);

/** The notice shown when a saved test becomes the "before". */
std::string comparingNoticeText (const TestRecord& before);

} // namespace kw
