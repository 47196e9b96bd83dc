#include "records/HistoryStore.h"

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

HistoryStore::HistoryStore (const juce::File& folder, Clock c)
    : fixedDataFolder (folder)
    , clock (std::move (c))
{
    if (! clock)
        clock = []
        { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); };
}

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
    return juce::Time (static_cast<juce::int64> (wallClockMs)).formatted ("%Y-%m-%d %H-%M-%S").toStdString();
}

bool HistoryStore::saveTest (TestRecord& record, juce::String* error) const
{
    const auto history = historyFolder();

    if (record.id.empty())
    {
        const auto t = record.started > 0 ? record.started : clock();
        const auto base = folderNameFor (t);
        auto name = base;

        for (std::int64_t n = 2; history.getChildFile (juce::String::fromUTF8 (name.c_str())).exists(); ++n)
            name = base + " (" + std::to_string (n) + ")";

        record.id = name;
    }

    // An id that came from elsewhere (a file, a caller) must not lead outside the history.
    if (! isSafeId (record.id))
    {
        if (error != nullptr)
            *error = "The test could not be saved: its name is not a folder name.";

        return false;
    }

    const auto folder = testFolder (record.id);
    juce::String why;

    if (writeFileSafely (folder.getChildFile ("test.json"), testToJson (record), &why))
        return true;

    if (error != nullptr)
        *error = "Could not save the test in " + folder.getFullPathName() + ": " + why + ".";

    return false;
}

bool HistoryStore::loadTest (const std::string& id, TestRecord& record) const
{
    if (! isSafeId (id))
        return false;

    if (! readTestFile (testFolder (id).getChildFile ("test.json"), record))
        return false;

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
