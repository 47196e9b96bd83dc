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
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_LINUX || JUCE_BSD
    // The framework reads XDG_CONFIG_HOME from user-dirs.dirs only, never from the environment,
    // where the XDG rules put it; a relative value is not a valid one and is passed over.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome))
        base = juce::File (configHome);
#endif
    return base.getChildFile ("Vornick").getChildFile ("Knobwright");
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
