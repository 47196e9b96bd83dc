/*
 * Keeps each test in its own folder under History in the data folder, named from its start time,
 * holding test.json and its recording. A save writes the recording to a pending file, then
 * test.json, then commits the recording, so a save cut short can be finished or thrown away later
 * by finishInterruptedSaves. The recording's size and CRC-32 are stamped into test.json, and
 * canReplay and recordingMatches check the file against that stamp. Every path built from an id is
 * first checked by isSafeId, and the clock can be passed in.
 */
#include "records/HistoryStore.h"

#include "records/Crc32.h"
#include "records/DataFolder.h"
#include "records/SafeFile.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"
#include "records/Utf8Text.h"

#include <algorithm>

namespace kw
{

HistoryStore::HistoryStore()
    : HistoryStore (juce::File())
{
}

// With no clock given, the wall clock in milliseconds is used.
HistoryStore::HistoryStore (const juce::File& folder, Clock c)
    : fixedDataFolder (folder)
    , clock (std::move (c))
{
    if (! clock)
        clock = []
        { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); };
}

// An empty folder means the program-wide data folder; a given one is created on demand the same
// way.
juce::File HistoryStore::dataFolder() const
{
    if (fixedDataFolder == juce::File())
        return kw::dataFolder();

    fixedDataFolder.createDirectory();
    return fixedDataFolder;
}

juce::File HistoryStore::historyFolder() const
{
    auto folder = dataFolder().getChildFile ("History");
    folder.createDirectory();
    return folder;
}

juce::File HistoryStore::testFolder (const std::string& id) const
{
    return historyFolder().getChildFile (fromUtf8 (id));
}

bool HistoryStore::saveRecording (const std::string& id, const std::vector<std::uint8_t>& midiFile) const
{
    if (! isSafeId (id))
        return false;
    return writeBytesSafely (recordingFile (id), midiFile.data(), midiFile.size());
}

juce::File HistoryStore::recordingFile (const std::string& id) const
{
    if (! isSafeId (id))
        return {};
    return testFolder (id).getChildFile (recordingFileName);
}

bool HistoryStore::hasRecording (const std::string& id) const
{
    const auto file = recordingFile (id);
    return file != juce::File() && file.existsAsFile();
}

// Refuses empty ids and any with a slash, backslash, ".." or NUL, so an id cannot name a folder
// outside History.
bool HistoryStore::isSafeId (const std::string& id)
{
    return ! id.empty()
           && id.find ('/') == std::string::npos
           && id.find ('\\') == std::string::npos
           && id.find ("..") == std::string::npos
           && id.find ('\0') == std::string::npos;
}

std::string HistoryStore::folderNameFor (std::int64_t wallClockMs)
{
    // Local time as year-month-day hour-minute-second with dashes instead of colons, so the names
    // sort by time as plain text.
    return juce::Time (static_cast<juce::int64> (wallClockMs)).formatted ("%Y-%m-%d %H-%M-%S").toStdString();
}

void HistoryStore::assignId (TestRecord& record) const
{
    if (! record.id.empty())
        return;

    const auto history = historyFolder();
    // A record with a start time keeps the folder name of its start; otherwise the current clock
    // is used.
    const auto t = record.started > 0 ? record.started : clock();
    const auto base = folderNameFor (t);
    auto name = base;

    // A taken name gets " (2)", then " (3)", and so on until a free one is found.
    for (std::int64_t n = 2; history.getChildFile (juce::String::fromUTF8 (name.c_str())).exists(); ++n)
        name = base + " (" + std::to_string (n) + ")";

    record.id = name;
    // Made at once, so that a test started in the same second takes the next name even before
    // anything is written here; a folder that cannot be made is reported by the save.
    history.getChildFile (fromUtf8 (name)).createDirectory();
}

bool HistoryStore::saveTest (TestRecord& record, juce::String* error) const
{
    return saveTestWithRecording (record, nullptr, error);
}

bool HistoryStore::saveTestWithRecording (TestRecord& record, const EventRecording::Snapshot* recording, juce::String* error,
                                          const std::function<bool()>& giveUp) const
{
    assignId (record);

    // An id that came from elsewhere (a file, a caller) must not lead outside the history.
    if (! isSafeId (record.id))
    {
        if (error != nullptr)
            *error = "The test could not be saved: its name is not a folder name.";

        return false;
    }

    const auto folder = testFolder (record.id);
    const auto recordingTarget = folder.getChildFile (recordingFileName);
    juce::String recordingWhy, why;
    bool recordingPending = false;

    if (recording != nullptr)
    {
        Crc32 crc;
        std::int64_t bytes = 0;
        // The checksum and byte count are taken from the very bytes handed to the sink, so the
        // stamp describes what was written; giveUp is asked before each piece, and false stops the
        // write.
        recordingPending = writePendingFile (
            recordingTarget, [&] (const ByteSink& sink)
            { return recording->write ([&] (const void* data, std::size_t n)
                                       {
                                                                              if (giveUp && giveUp())
                                                                                  return false;
                                                                              crc.update (data, n);
                                                                              bytes += static_cast<std::int64_t> (n);
                                                                              return sink (data, n); }); },
            &recordingWhy);
        // The stamp is set before test.json is written, so test.json names the pending recording's
        // size and checksum.
        record.recording.state = recordingPending ? RecordingStamp::State::saved : RecordingStamp::State::notSaved;
        record.recording.bytes = recordingPending ? bytes : 0;
        record.recording.crc32 = recordingPending ? crc.value() : 0;
    }

    // giveUp is asked once more here, since the test.json written next is what makes the pending
    // recording count.
    if ((giveUp && giveUp()) || ! writeFileSafely (folder.getChildFile ("test.json"), testToJson (record), &why))
    {
        if (why.isEmpty())
            why = "the save was given up";

        // The old test.json names the old recording, which is still in place.
        if (recordingPending)
            pendingFileFor (recordingTarget).deleteFile();

        if (error != nullptr)
            *error = "Could not save the test in " + folder.getFullPathName() + ": " + why + ".";

        return false;
    }

    // Committed only after test.json is in place; should the rename fail, test.json is rewritten
    // with the recording marked not saved, and that second write's result is not checked.
    if (recordingPending && ! commitPendingFile (recordingTarget, &recordingWhy))
    {
        recordingPending = false;
        // test.json names a recording that is not there: say so in it, so that it is not replayed.
        record.recording = RecordingStamp{ RecordingStamp::State::notSaved };
        writeFileSafely (folder.getChildFile ("test.json"), testToJson (record));
    }

    // Returns false even though test.json was saved, so the caller hears that the recording is
    // lost.
    if (recording != nullptr && ! recordingPending)
    {
        if (error != nullptr)
            *error = "Could not save the recording of the test in " + folder.getFullPathName() + ": " + recordingWhy + ".";

        return false;
    }

    return true;
}

bool HistoryStore::canReplay (const TestRecord& record) const
{
    const auto file = recordingFile (record.id);

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    // An unknown stamp is taken on the file's existence alone; a saved one is checked only by size
    // here, and recordingMatches reads the whole file for the checksum.
    switch (record.recording.state)
    {
        case RecordingStamp::State::unknown:
            return true;
        case RecordingStamp::State::saved:
            return file.getSize() == record.recording.bytes;
        case RecordingStamp::State::notSaved:
            break;
    }

    return false;
}

namespace
{
    bool fileMatches (const juce::File& file, const RecordingStamp& stamp)
    {
        // Only a saved stamp can match; the size is compared before any byte is read.
        if (stamp.state != RecordingStamp::State::saved || ! file.existsAsFile() || file.getSize() != stamp.bytes)
            return false;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        Crc32 crc;
        std::int64_t total = 0;
        std::vector<char> buffer (1 << 16);

        for (;;)
        {
            const auto n = in.read (buffer.data(), static_cast<int> (buffer.size()));

            if (n <= 0)
                break;

            crc.update (buffer.data(), static_cast<std::size_t> (n));
            total += n;
        }

        // Both the bytes actually read and the checksum must equal the stamp, so a file that
        // shrinks while read fails.
        return total == stamp.bytes && crc.value() == stamp.crc32;
    }
} // namespace

bool HistoryStore::recordingMatches (const TestRecord& record) const
{
    if (! canReplay (record))
        return false;

    return record.recording.state == RecordingStamp::State::unknown || fileMatches (recordingFile (record.id), record.recording);
}

juce::String HistoryStore::finishInterruptedSave (const std::string& id) const
{
    if (! isSafeId (id))
        return {};

    const auto target = recordingFile (id);
    const auto pending = pendingFileFor (target);
    // A test.json that was never renamed into place is worth nothing; readers never look at it.
    pendingFileFor (testFolder (id).getChildFile ("test.json")).deleteFile();

    TestRecord record;

    if (! loadTest (id, record))
    {
        pending.deleteFile(); // no test names it
        return {};
    }

    if (pending.existsAsFile())
    {
        // A pending recording that fits the stamp in test.json was written completely before
        // test.json named it.
        if (fileMatches (pending, record.recording))
            commitPendingFile (target); // the kill came after test.json was saved: finish the save
        else
            pending.deleteFile(); // a save that was given up before its test.json: worth nothing
    }

    // No notice when test.json claims no saved recording, or when the file in place fits its
    // stamp.
    if (record.recording.state != RecordingStamp::State::saved || fileMatches (target, record.recording))
        return {};

    return "The recording saved with the test " + fromUtf8 (id) + " does not match its results: it is kept, but it cannot be replayed.";
}

std::vector<juce::String> HistoryStore::finishInterruptedSaves (int newestToCheck) const
{
    std::vector<std::string> names;

    for (const auto& entry : juce::RangedDirectoryIterator (historyFolder(), false, "*", juce::File::findDirectories))
        names.push_back (entry.getFile().getFileName().toStdString());

    // Names sort newest first, since they are start times.
    std::sort (names.begin(), names.end(), std::greater<>());
    std::vector<juce::String> notices;

    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const auto folder = testFolder (names[i]);
        const bool interrupted = pendingFileFor (folder.getChildFile (recordingFileName)).exists()
                                 || pendingFileFor (folder.getChildFile ("test.json")).exists();

        // Folders with a pending file are always finished; otherwise only the newestToCheck newest
        // are checked for a mismatched recording.
        if (interrupted || static_cast<int> (i) < newestToCheck)
        {
            const auto notice = finishInterruptedSave (names[i]);

            if (notice.isNotEmpty())
                notices.push_back (notice);
        }
    }

    return notices;
}

bool HistoryStore::loadTest (const std::string& id, TestRecord& record) const
{
    if (! isSafeId (id))
        return false;

    if (! readTestFile (testFolder (id).getChildFile ("test.json"), record))
        return false;

    // The id comes from the folder name, not from what test.json holds.
    record.id = id;
    return true;
}

std::vector<TestRecord> HistoryStore::listTests (int maxCount) const
{
    std::vector<TestRecord> tests;

    if (maxCount <= 0)
        return tests;

    std::vector<std::string> names;

    for (const auto& entry : juce::RangedDirectoryIterator (historyFolder(), false, "*", juce::File::findDirectories))
        names.push_back (entry.getFile().getFileName().toStdString());

    // std::string compares bytes as unsigned values: UTF-8 byte order.
    std::sort (names.begin(), names.end(), std::greater<>());

    for (const auto& name : names)
    {
        TestRecord record;

        // Folders that do not load are skipped and do not count toward maxCount.
        if (loadTest (name, record))
        {
            tests.push_back (std::move (record));

            if (static_cast<int> (tests.size()) >= maxCount)
                break;
        }
    }

    return tests;
}

} // namespace kw
