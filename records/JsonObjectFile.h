#pragma once

// One JSON object kept in memory and mirrored to a file in the data folder: read once, on
// first use (a missing or damaged file gives an empty object), written whole on every change.
// The label store and the settings are made of it. Message thread only.

#include <juce_core/juce_core.h>

namespace kw
{

class JsonObjectFile final
{
public:
    /** The file fileName inside folder; an empty folder means dataFolder() at each use. */
    JsonObjectFile (const juce::File& folder, const juce::String& fileName);

    /** The object, loaded on the first call and kept from then on. */
    juce::DynamicObject& root();

    /** Writes the whole object with writeFileSafely; false when that failed. */
    bool write();

    juce::File getFile() const;

private:
    juce::File folder;
    juce::String fileName;
    juce::var value;
};

} // namespace kw
