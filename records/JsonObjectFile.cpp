#include "records/JsonObjectFile.h"

#include "records/DataFolder.h"
#include "records/SafeFile.h"
#include "records/SafeJson.h"

namespace kw
{

JsonObjectFile::JsonObjectFile (const juce::File& f, const juce::String& name)
    : folder (f)
    , fileName (name)
{
}

juce::File JsonObjectFile::getFile() const
{
    return (folder == juce::File() ? dataFolder() : folder).getChildFile (fileName);
}

juce::DynamicObject& JsonObjectFile::root()
{
    if (value.getDynamicObject() == nullptr)
    {
        value = readJsonFileSafely (getFile());

        // Arrays are objects to the framework too; only a real JSON object is a store.
        if (value.isArray() || value.getDynamicObject() == nullptr)
            value = new juce::DynamicObject();
    }

    return *value.getDynamicObject();
}

bool JsonObjectFile::write()
{
    root();

    if (folder != juce::File())
        folder.createDirectory();

    return writeFileSafely (getFile(), value);
}

} // namespace kw
