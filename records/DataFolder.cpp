#include "records/DataFolder.h"

#include <mutex>

namespace kw
{

namespace
{
    std::mutex overrideLock;

    juce::File& overrideFolder()
    {
        static juce::File folder;
        return folder;
    }
} // namespace

juce::File defaultDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vornick")
        .getChildFile ("Knobwright");
}

void setDataFolderOverride (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    overrideFolder() = folder;
}

juce::File dataFolder()
{
    juce::File folder;

    {
        const std::lock_guard<std::mutex> lock (overrideLock);
        folder = overrideFolder();
    }

    if (folder == juce::File())
        folder = defaultDataFolder();

    folder.createDirectory();
    return folder;
}

} // namespace kw
