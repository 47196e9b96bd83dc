/*
 * Reads the optional finish body with the shared safe JSON parser and copies each member it knows
 * into FinishDetails, checking types and cutting texts to their byte limits. A blank body is
 * accepted as no details. A member present with the wrong type refuses the whole request with 400
 * and a sentence naming that member. labelFor and sourceNotice then read the filled details.
 */
#include "site/FinishDetails.h"

#include "analysis/ReportProtocol.h"
#include "analysis/Text.h"
#include "records/SafeJson.h"

#include <juce_core/juce_core.h>

namespace kw
{

namespace
{
    BatchProblem refused (const std::string& why)
    {
        return { 400, "The finish request could not be read: " + why };
    }

    std::string quoted (const char* member)
    {
        return "\"" + std::string (member) + "\"";
    }

    /** A text member: absent is empty; present must be a string. */
    bool textMember (const juce::var& object, const char* name, std::size_t maxBytes, std::string& out)
    {
        // getProperty returns the given void default for an absent member, which tells absent
        // apart from a present number or list.
        const auto value = object.getProperty (name, juce::var());

        if (value.isVoid())
            return true;

        if (! value.isString())
            return false;

        // Cut to maxBytes after conversion to UTF-8.
        out = cutUtf8 (value.toString().toStdString(), maxBytes);
        return true;
    }
} // namespace

BatchProblem FinishDetails::parse (const std::string& body, FinishDetails& out)
{
    out = {};

    // An empty body, or one of only spaces, tabs and line breaks, is a finish without details.
    if (body.find_first_not_of (" \t\r\n") == std::string::npos)
        return {};

    const auto json = parseJsonSafely (juce::String::fromUTF8 (body.data(), static_cast<int> (body.size())));

    if (! isJsonObject (json))
        return refused ("it is not a JSON object.");

    if (! textMember (json, protocol::makeAndModel, maxMakeAndModelBytes, out.makeAndModel))
        return refused (quoted (protocol::makeAndModel) + " must be text.");

    if (! textMember (json, protocol::notes, maxNotesBytes, out.notes))
        return refused (quoted (protocol::notes) + " must be text.");

    std::string input;

    // Input is cut to 16 bytes before the comparisons; empty or absent means a real device.
    if (! textMember (json, protocol::input, 16, input))
        return refused (quoted (protocol::input) + " must be text.");

    if (input == protocol::inputDemo)
        out.input = Input::demo;
    else if (input == protocol::inputFile)
        out.input = Input::file;
    else if (input.empty() || input == protocol::inputDevice)
        out.input = Input::device;
    else
        return refused (quoted (protocol::input) + " must be " + quoted (protocol::inputDevice) + ", " + quoted (protocol::inputDemo)
                        + " or " + quoted (protocol::inputFile) + ".");

    if (const auto layout = json.getProperty (protocol::layout, juce::var()); ! layout.isVoid())
    {
        ControlLayout read;
        // A layout that is present but cannot be read refuses the request; its name is then cut to
        // the make-and-model limit.
        if (! layoutFromJson (layout, read))
            return refused (quoted (protocol::layout) + " must be a layout: an object with \"layout\", \"controls\" and \"buttons\".");
        read.name = cutUtf8 (read.name, maxMakeAndModelBytes);
        out.layout = std::move (read);
    }

    const auto labels = json.getProperty (protocol::labels, juce::var());

    if (labels.isVoid())
        return {};

    if (! labels.isArray())
        return refused (quoted (protocol::labels) + " must be a list.");

    // Every entry is validated even after maxLabels are held, so a malformed entry late in a long
    // list still refuses the request.
    for (const auto& entry : *labels.getArray())
    {
        std::string device, control, label;

        if (! isJsonObject (entry) || ! textMember (entry, protocol::labelDevice, BatchDecoder::maxNameBytes, device)
            || ! textMember (entry, protocol::labelControl, 64, control) || ! textMember (entry, protocol::labelText, maxLabelBytes, label))
            return refused ("each label must be an object of " + quoted (protocol::labelDevice) + ", " + quoted (protocol::labelControl)
                            + " and " + quoted (protocol::labelText) + " texts.");

        // Empty labels are dropped. While room remains, a repeated (device, control) pair replaces
        // the earlier label; once maxLabels pairs are held, further entries, repeats included, are
        // ignored.
        if (out.labels.size() < maxLabels && ! label.empty())
            out.labels[{ device, control }] = label;
    }

    return {};
}

std::string FinishDetails::labelFor (const std::string& device, const std::string& control) const
{
    const auto it = labels.find ({ device, control });
    return it != labels.end() ? it->second : std::string();
}

std::string FinishDetails::sourceNotice() const
{
    // Only the demo and file inputs carry a sentence; device breaks out to the empty string.
    switch (input)
    {
        case Input::demo:
            return "These readings were simulated by Knobwright's demo controller: no real controller was tested.";
        case Input::file:
            return "These readings were played from a MIDI file, not read live from a controller.";
        case Input::device:
            break;
    }

    return {};
}

} // namespace kw
