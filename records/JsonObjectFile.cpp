/*
 * Keeps one JSON object in memory: root() loads it from its file on the first call, and write()
 * writes it back whole. Loading refuses anything but a UTF-8 JSON object, moves a refused file
 * aside and posts a notice. keepOff is set when that move fails, and it then blocks every later
 * write, so a file that was never read is never replaced.
 */
#include "records/JsonObjectFile.h"

#include "records/DataFolder.h"
#include "records/SafeFile.h"
#include "records/SafeJson.h"
#include "records/UserNotices.h"

namespace kw
{

JsonObjectFile::JsonObjectFile (const juce::File& f, const juce::String& name)
    : folder (f)
    , fileName (name)
{
}

juce::File JsonObjectFile::getFile() const
{
    // An empty folder is resolved through dataFolder() on each call, so a data folder set later
    // still applies.
    return (folder == juce::File() ? dataFolder() : folder).getChildFile (fileName);
}

juce::DynamicObject& JsonObjectFile::root()
{
    if (value.getDynamicObject() == nullptr)
    {
        const auto file = getFile();
        auto read = readJsonFileChecked (file);

        // Arrays are objects to the framework too; only a real JSON object is a store.
        if (read.status == JsonFileRead::Status::read && ! isJsonObject (read.value))
        {
            read.status = JsonFileRead::Status::refused;
            read.error = "it does not hold a JSON object";
        }
        else if (read.status == JsonFileRead::Status::read && ! read.utf8)
        {
            // Read as Latin-1 it would be written back changed: every name in it would differ.
            read.status = JsonFileRead::Status::refused;
            read.error = "it is not UTF-8 text";
        }

        if (read.status == JsonFileRead::Status::refused)
        {
            juce::String why;
            const auto copy = moveAside (file, &why);
            // keepOff stays set for the rest of the run. The object still starts empty, but
            // write() returns false from then on.
            keepOff = copy == juce::File();

            UserNotices::post (keepOff ? file.getFileName() + " in " + file.getParentDirectory().getFullPathName() + " could not be read ("
                                             + read.error + ") nor moved aside (" + why + "): changes to it are not saved."
                                       : file.getFileName() + " could not be read (" + read.error + "): it is kept as "
                                             + copy.getFullPathName() + " and a new one is started.");
        }

        // A missing file starts an empty object, and so does a refused one. Only a successful read
        // keeps the file's value.
        value = read.status == JsonFileRead::Status::read ? read.value : juce::var (new juce::DynamicObject());
    }

    return *value.getDynamicObject();
}

bool JsonObjectFile::write()
{
    // Loads and checks the file first. A write that comes before any read therefore cannot replace
    // a file that was never looked at.
    root();

    if (keepOff)
        return false;

    if (folder != juce::File())
        folder.createDirectory();

    const auto file = getFile();
    juce::String why;

    if (writeFileSafely (file, value, &why))
        return true;

    UserNotices::post ("Could not save " + file.getFileName() + " in " + file.getParentDirectory().getFullPathName() + ": " + why + ".");
    return false;
}

} // namespace kw
