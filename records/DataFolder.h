#pragma once

// Where the program keeps its history, labels and settings. Start-up sets the folder named by
// "--data=" before anything is saved; every reader asks dataFolder(). Thread-safe.

#include <juce_core/juce_core.h>

namespace kw
{

/** The per-user folder: the application-data folder / "Vornick" / "Knobwright". On Linux the
    application-data folder is $XDG_CONFIG_HOME when that is set to an absolute path, else the
    framework's (~/.config). */
juce::File defaultDataFolder();

/** Makes dataFolder() return this folder from now on; an empty File goes back to the default. */
void setDataFolderOverride (const juce::File& folder);

/** The folder in use (the override, or the default), created with any missing parents each
    time it is asked for. A failure to create it is not reported. */
juce::File dataFolder();

} // namespace kw
