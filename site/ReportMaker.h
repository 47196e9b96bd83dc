#pragma once

// Turns the raw events a session stored into its report: replays them in order through the same
// analysis the app runs, freezes the result into a test record and renders the same printable
// report the app writes. Any thread: each call replays into its own session, its batches read by
// a thread of its own a batch or two ahead of the analysis. Drawing is done by one thread at a
// time in the whole process (the framework's typefaces load glyphs without a lock), a card at a
// time; images are encoded outside that lock, side by side. The site's reports link their card
// images instead of embedding them, so making a report draws nothing and a card is drawn when
// it is asked for.

#include "site/FinishDetails.h"
#include "site/SiteStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kw
{

struct TestRecord;
struct ControlRecord;

struct ReportInput
{
    std::string reportId;
    std::string reportUrl; // the full address buyers open
    std::string code;
    std::int64_t startedMs = 0; // wall clock when the session opened; event times count from it
    std::int64_t endedMs = 0; // wall clock when the report was asked for
    /** Hands every stored batch, in seq order, to the visitor (one at a time); false when the
        readings could not be read. Empty: a test without readings. */
    std::function<bool (const std::function<bool (const SiteStore::Batch&)>&)> readBatches;
    FinishDetails details; // what the tester typed, sent with the finish request
    /** When set, each card's image is linked as this prefix followed by the control's index in
        the record, instead of being drawn and embedded. */
    std::string cardUrlPrefix;
};

struct ReportOutput
{
    std::string recordJson; // the record as a test.json document
    std::string html; // the printable report
};

class ReportMaker final
{
public:
    /** Replays the events as they are read and freezes the test into a record; nothing when
        the readings could not be read. */
    static std::optional<TestRecord> makeRecord (const ReportInput& input);

    /** The report page with a box saying where the readings came from, when they were
        simulated or played, placed under the summary. */
    static std::string withSourceNotice (const std::string& html, const FinishDetails& details);

    /** The report page with a style for narrow screens added after the writer's own. */
    static std::string forNarrowScreens (const std::string& html);

    /** The image of every control's card as ReportWriter::cardImage draws it, encoded as
        pngDataUri does, in the record's order. */
    static std::vector<std::string> cardUris (const TestRecord& record);

    /** One control's card as ReportWriter::cardImage draws it, as PNG bytes; empty on failure. */
    static std::string cardPng (const ControlRecord& control);

    /** A stored record (test.json text) read back; null when the text is not a record. */
    static std::shared_ptr<const TestRecord> recordFromJson (const std::string& json);

    /** The record and the report page; false with a reason when rendering failed. */
    static bool make (const ReportInput& input, ReportOutput& output, std::string& error);
};

} // namespace kw
