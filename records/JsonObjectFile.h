#pragma once

// One JSON object kept in memory and mirrored to a file in the data folder: read once, on
// first use, written whole on every change. A missing file gives an empty object; one that is
// there but cannot be read is kept aside as "<name>.damaged-<date>" (never written over), the
// user is told through UserNotices, and the object starts empty. A failed write is told the
// same way. The label store and the settings are made of it. Message thread only.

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

    /** Writes the whole object with writeFileSafely; false when that failed, or when a refused
        file could not be moved aside (it is then never written over). */
    bool write();

    juce::File getFile() const;

private:
    juce::File folder;
    juce::String fileName;
    juce::var value;
    bool keepOff = false; // a refused file is still in the way
};

} // namespace kw
