/*
 * Reduces a device name to a lower-case key: the name is cut to a bound, lowered, passed through a
 * fixed list of regular-expression replacements in order, and trimmed of blanks.
 */
#include "records/DeviceKey.h"

#include "analysis/Text.h"

#include <juce_core/juce_core.h>

#include <locale>
#include <regex>

namespace kw
{

namespace
{
    struct Step
    {
        std::regex pattern;
        const char* replacement;
    };

    // The classic locale makes \d, \s and \b mean the same whatever the user's locale.
    std::regex classicRegex (const char* pattern)
    {
        std::regex r;
        r.imbue (std::locale::classic());
        r.assign (pattern, std::regex::ECMAScript);
        return r;
    }

    const std::vector<Step>& steps()
    {
        // Order matters: the first step pulls "mixer x" out of "midiin2 (mixer x)" before the
        // later ones drop a leading "2- ", "port 2", a trailing "midi 1", and finally turn every
        // run of other bytes, non-ASCII ones included, into a space.
        static const std::vector<Step> all{
            { classicRegex (R"(^midi(in|out)\d*\s*\((.*)\)\s*$)"), "$2" },
            { classicRegex (R"(^\d+\s*-\s*)"), "" },
            { classicRegex (R"(\bport\s*\d+\b)"), "" },
            { classicRegex (R"(\bmidi\s*\d*\s*$)"), "" },
            { classicRegex (R"([^a-z0-9]+)"), " " },
        };
        return all;
    }
} // namespace

std::string deviceKey (const std::string& name)
{
    // Cut on a UTF-8 boundary before lowering, so the regular expressions never see more than a
    // bounded text.
    auto lower = juce::String::fromUTF8 (name.data(), static_cast<int> (cutUtf8 (name, maxDeviceNameBytes).size()))
                     .toLowerCase()
                     .toStdString();

    // Lower-casing can lengthen a name; keep the bound for the expressions.
    auto key = cutUtf8 (lower, maxDeviceNameBytes * 2);

    for (const auto& step : steps())
    {
        try
        {
            // A step that throws leaves key as the previous step made it.
            key = std::regex_replace (key, step.pattern, step.replacement);
        }
        catch (const std::regex_error&)
        {
            // The steps are fixed and the text bounded; should one still fail, it is skipped.
        }
    }

    const auto first = key.find_first_not_of (" \t\n\v\f\r");

    if (first == std::string::npos)
        return {};

    const auto last = key.find_last_not_of (" \t\n\v\f\r");
    return key.substr (first, last - first + 1);
}

std::string deviceFileKey (const std::string& name)
{
    auto key = deviceKey (name);
    // JSON member names need a non-empty text, so all names whose key is empty share "_".
    return key.empty() ? std::string ("_") : key;
}

} // namespace kw
