#pragma once

// The history: one folder per test under dataFolder() / "History", each holding its test.json,
// the recording.mid of its readings (and the report and picture made from it). No locks: the
// test saver's worker writes, and the message thread reads; a test is written by one at a time.

#include "analysis/EventRecording.h"
#include "analysis/RecordTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kw
{

class HistoryStore final
{
public:
    /** Wall-clock milliseconds since the epoch. */
    using Clock = std::function<std::int64_t()>;

    /** The store under dataFolder() (so "--data=" applies), with the system clock. */
    HistoryStore();

    /** A store under the given data folder, with the given clock (the system clock when empty). */
    explicit HistoryStore (const juce::File& dataFolder, Clock clock = {});

    /** The data folder, created on the way. */
    juce::File dataFolder() const;
    /** dataFolder() / "History", created on the way. */
    juce::File historyFolder() const;
    /** historyFolder() / id; not created. */
    juce::File testFolder (const std::string& id) const;

    /** Gives the record an id if it has none (its start time, or now when it has none, with
        " (2)", " (3)"... when taken), then writes its test.json. The id is set even when the
        write then fails; error (when given) then says why, naming the folder. A record whose
        id could reach outside the history is not written. */
    bool saveTest (TestRecord& record, juce::String* error = nullptr) const;

    /** Gives a record without an id its folder name (as saveTest would) and makes the folder;
        a record with an id keeps it. */
    void assignId (TestRecord& record) const;

    /** Saves a test and its recording so that no kill at any moment leaves a test.json beside a
        recording.mid it does not describe: the recording is written to recording.mid.new and
        flushed, test.json naming its size and CRC-32 then replaces the old one, and last the
        recording takes its place (finishInterruptedSave completes that step after a kill).
        With a null recording, the record's own stamp is written as it is (an unchanged
        recording is not written again). When the recording cannot be written, test.json is
        still saved, saying that its recording was not saved, and the result is false with the
        cause in error, as for a test.json that could not be written. giveUp, asked before each
        piece of the recording, abandons the save (the previous files stay) when it says true. */
    bool saveTestWithRecording (TestRecord& record, const EventRecording::Snapshot* recording,
                                juce::String* error = nullptr, const std::function<bool()>& giveUp = {}) const;

    /** Whether a saved test's recording can be played as its own: there is one, and its size is
        the one its test.json names (tests saved before recordings were named are trusted). */
    bool canReplay (const TestRecord& record) const;

    /** The full check: canReplay, and the recording's CRC-32 is the one named. */
    bool recordingMatches (const TestRecord& record) const;

    /** After a kill part-way through saveTestWithRecording: puts a flushed recording.mid.new
        that test.json names in its place, and drops one that test.json does not name. Returns a
        notice for the user when the test's recording still does not match its test.json (it is
        kept, but not offered for replay), else an empty text. */
    juce::String finishInterruptedSave (const std::string& id) const;

    /** finishInterruptedSave for every test a save was interrupted in (a ".new" file is left)
        and for the newest newestToCheck tests. The notices, newest test first. */
    std::vector<juce::String> finishInterruptedSaves (int newestToCheck) const;

    /** Reads a saved test; on failure returns false and leaves the record untouched. The
        folder name becomes the record's id, whatever the file says. */
    bool loadTest (const std::string& id, TestRecord& record) const;

    /** The raw readings of a test, a Standard MIDI File beside its test.json. */
    static constexpr const char* recordingFileName = "recording.mid";

    /** Writes a saved test's recording (the bytes of a MIDI file) through the safe write. False,
        writing nothing, for an id that could reach outside the history. */
    bool saveRecording (const std::string& id, const std::vector<std::uint8_t>& midiFile) const;

    /** The recording of a saved test; a file that does not exist when it has none (older tests). */
    juce::File recordingFile (const std::string& id) const;
    bool hasRecording (const std::string& id) const;

    /** The newest saved tests that can be read, newest first, at most maxCount of them. */
    std::vector<TestRecord> listTests (int maxCount) const;

    /** False for an id that is empty, holds a slash or a backslash, or contains "..". */
    static bool isSafeId (const std::string& id);

    /** A start time as a folder name: local time, "%Y-%m-%d %H-%M-%S". */
    static std::string folderNameFor (std::int64_t wallClockMs);

private:
    juce::File fixedDataFolder;
    Clock clock;
};

} // namespace kw
