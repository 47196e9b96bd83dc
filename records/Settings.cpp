/*
 * Keeps named JSON values in the root object of a JsonObjectFile named settings.json. A read looks
 * the name up there, and a change sets it and then writes the file. shared() builds one store on
 * first use for the free functions.
 */
#include "records/Settings.h"

namespace kw
{

Settings::Settings()
    : file (juce::File(), "settings.json")
{
}

Settings::Settings (const juce::File& folder)
    : file (folder, "settings.json")
{
}

juce::var Settings::getSetting (const juce::String& name, const juce::var& defaultValue)
{
    auto& root = file.root();

    // An empty name is turned away before an Identifier is made from it: a read gets the default,
    // and a write returns false.
    if (name.isEmpty())
        return defaultValue;

    const auto& value = root.getProperty (juce::Identifier (name));
    return value.isVoid() ? defaultValue : value;
}

bool Settings::setSetting (const juce::String& name, const juce::var& value)
{
    auto& root = file.root();

    if (name.isEmpty())
        return false;

    root.setProperty (juce::Identifier (name), value);
    return file.write();
}

Settings& Settings::shared()
{
    static Settings settings;
    return settings;
}

juce::var getSetting (const juce::String& name, const juce::var& defaultValue)
{
    return Settings::shared().getSetting (name, defaultValue);
}

void setSetting (const juce::String& name, const juce::var& value)
{
    Settings::shared().setSetting (name, value);
}

} // namespace kw
