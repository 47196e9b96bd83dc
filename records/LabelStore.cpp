/*
 * Reads and writes control labels in a two-level JSON object. The top level is keyed by a device's
 * file key, and each value is an object mapping control ids to label text. Each device name is
 * turned into a file key once and cached in fileKeys. Every setLabel writes the whole file through
 * JsonObjectFile, and the shared() instance serves the free functions.
 */
#include "records/LabelStore.h"

#include "records/DeviceKey.h"
#include "records/Utf8Text.h"

namespace kw
{

namespace
{
} // namespace

LabelStore::LabelStore()
    : file (juce::File(), "labels.json")
{
}

LabelStore::LabelStore (const juce::File& folder)
    : file (folder, "labels.json")
{
}

const std::string& LabelStore::fileKeyOf (const std::string& device)
{
    auto found = fileKeys.find (device);
    if (found == fileKeys.end())
    {
        // Device names come from the inputs the machine has: a handful per run.
        if (fileKeys.size() >= 256)
            fileKeys.clear();
        found = fileKeys.emplace (device, deviceFileKey (device)).first;
    }
    return found->second;
}

std::string LabelStore::labelFor (const std::string& device, const std::string& controlId)
{
    auto& root = file.root();

    if (controlId.empty())
        return {};

    const auto& deviceLabels = root.getProperty (juce::Identifier (fromUtf8 (fileKeyOf (device))));

    // Arrays also carry a DynamicObject in the framework, hence the separate isArray test. A
    // missing or non-object entry means no labels.
    if (deviceLabels.isArray() || deviceLabels.getDynamicObject() == nullptr)
        return {};

    const auto& label = deviceLabels.getDynamicObject()->getProperty (juce::Identifier (fromUtf8 (controlId)));

    // Numbers and booleans in a hand-edited file are shown as text. Arrays, objects and anything
    // else give no label.
    if (label.isString() || label.isInt() || label.isInt64() || label.isDouble() || label.isBool())
        return label.toString().toStdString();

    return {};
}

bool LabelStore::setLabel (const std::string& device, const std::string& controlId, const std::string& text)
{
    auto& root = file.root();

    if (controlId.empty())
        return false;

    const juce::Identifier key (fromUtf8 (fileKeyOf (device)));
    auto deviceLabels = root.getProperty (key);

    // A missing or malformed device entry is replaced by a fresh object, and whatever was stored
    // there is dropped.
    if (deviceLabels.isArray() || deviceLabels.getDynamicObject() == nullptr)
    {
        deviceLabels = new juce::DynamicObject();
        root.setProperty (key, deviceLabels);
    }

    const juce::Identifier control (fromUtf8 (controlId));
    const auto trimmed = fromUtf8 (text).trim();

    if (trimmed.isNotEmpty())
        deviceLabels.getDynamicObject()->setProperty (control, trimmed);
    else
        deviceLabels.getDynamicObject()->removeProperty (control);

    return file.write();
}

LabelStore& LabelStore::shared()
{
    static LabelStore store;
    return store;
}

std::string labelFor (const std::string& device, const std::string& controlId)
{
    return LabelStore::shared().labelFor (device, controlId);
}

void setLabel (const std::string& device, const std::string& controlId, const std::string& text)
{
    LabelStore::shared().setLabel (device, controlId, text);
}

} // namespace kw
