#pragma once

// The history: one folder per test under dataFolder() / "History", each holding its test.json
// (and the report and picture made from it). Message thread only; no locks.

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
