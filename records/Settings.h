#pragma once

// Program settings ("settings.json"): named JSON values; the program keeps whether the fault
// click sounds ("sound"). Loaded once, on first use; written whole on every change. Message
// thread only (the shared store's creation is thread-safe).

#include "records/JsonObjectFile.h"

namespace kw
{

class Settings final
{
public:
    /** The settings in dataFolder() (so "--data=" applies, if set before the first use). */
    Settings();
    /** The settings in the given folder. */
    explicit Settings (const juce::File& folder);

    /** The stored value of name, or defaultValue when it has none. */
    juce::var getSetting (const juce::String& name, const juce::var& defaultValue);

    /** Stores the value and writes the file; a failed write is told through UserNotices and
        returns false. */
    bool setSetting (const juce::String& name, const juce::var& value);

    /** The program's one settings store, created on first use and kept for the run. */
    static Settings& shared();

private:
    JsonObjectFile file;
};

/** getSetting and setSetting of the shared store. */
juce::var getSetting (const juce::String& name, const juce::var& defaultValue);
void setSetting (const juce::String& name, const juce::var& value);

} // namespace kw
