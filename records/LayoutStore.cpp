/*
 * Maps a make-and-model text to a JSON file in the layouts folder, and saves, loads and lists
 * layouts there. save writes through writeFileSafely. load reads with readLayoutFile; when that
 * fails, it moves the file aside and posts a notice, so the caller only ever sees "no layout".
 * knownNames reads every file in the folder and collects the names stored inside them, not the
 * file names.
 */
#include "records/LayoutStore.h"

#include "records/DataFolder.h"
#include "records/SafeFile.h"
#include "records/SafeJson.h"
#include "records/UserNotices.h"

namespace kw
{

LayoutStore::LayoutStore (const juce::File& f)
    : base (f)
{
}

juce::File LayoutStore::folder() const
{
    // A non-empty base is used as it is. Otherwise the folder is looked up under dataFolder() on
    // each call.
    return base != juce::File() ? base : dataFolder().getChildFile ("layouts");
}

juce::File LayoutStore::fileFor (const std::string& makeAndModel) const
{
    // The file name is made only of letters, digits and "-": the text never reaches the path.
    const auto name = layoutFileNameOf (makeAndModel);
    // An empty name means the text held nothing usable. The null File returned here is what save
    // and load test for.
    if (name.empty())
        return {};
    return folder().getChildFile (juce::String (name) + ".json");
}

bool LayoutStore::save (const ControlLayout& layout, juce::String* why) const
{
    const auto file = fileFor (layout.name);
    if (file == juce::File())
    {
        if (why != nullptr)
            *why = "Type the controller's make and model first: the layout is kept under it.";
        return false;
    }
    juce::String error;
    if (writeFileSafely (file, layoutToJson (layout), &error))
        return true;
    if (why != nullptr)
        *why = "Could not save the layout in " + file.getParentDirectory().getFullPathName() + ": " + error + ".";
    return false;
}

std::optional<ControlLayout> LayoutStore::load (const std::string& makeAndModel) const
{
    const auto file = fileFor (makeAndModel);
    if (file == juce::File() || ! file.exists())
        return std::nullopt;

    ControlLayout layout;
    juce::String why;
    if (readLayoutFile (file, layout, &why))
    {
        // A file with no name inside takes the text it was looked up by.
        if (layout.name.empty())
            layout.name = makeAndModel;
        return layout;
    }

    juce::String moveError;
    // The unreadable file is renamed rather than deleted, so the next load finds no file and a
    // later save starts a fresh one.
    const auto copy = moveAside (file, &moveError);
    UserNotices::post (copy == juce::File()
                           ? "The layout " + file.getFullPathName() + " could not be read (" + why + ") nor moved aside (" + moveError
                                 + "): the test goes on without a layout."
                           : "The layout " + file.getFileName() + " could not be read (" + why + "): it is kept as "
                                 + copy.getFullPathName() + " and the test goes on without a layout.");
    return std::nullopt;
}

juce::StringArray LayoutStore::knownNames() const
{
    juce::StringArray names;
    const auto files = folder().findChildFiles (juce::File::findFiles, false, "*.json");
    for (const auto& file : files)
    {
        // At most 200 names are collected, and the remaining files are not read. A name found in
        // two files is listed once.
        if (names.size() >= 200)
            break;
        const auto value = readJsonFileSafely (file, 8);
        ControlLayout layout;
        // A file that does not parse as a layout, or has an empty name, is skipped without a
        // notice.
        if (layoutFromJson (value, layout) && ! layout.name.empty())
            names.addIfNotAlreadyThere (juce::String::fromUTF8 (layout.name.c_str()));
    }
    names.sort (true);
    return names;
}

} // namespace kw
