/*
 * Converts between test records, controller layouts and the layout file's JSON, and holds a
 * finished test against a layout. layoutFromTest and layoutFromJson both keep only controls whose
 * identifier passes isControlId, keep each control or button once by its device key, and stop at
 * maxLayoutControls and maxLayoutButtons. readLayoutFile sends a JSON object with a "layout"
 * member to layoutFromJson and reads any other object with a controls array as a saved test for
 * layoutFromTest. applyLayout marks test controls missing from the layout and appends untouched
 * placeholders for layout entries the test lacks. Device names are compared through a per-call
 * DeviceKeys cache of deviceKey results.
 */
#include "records/ControlLayout.h"

#include "analysis/Verdicts.h"
#include "records/DeviceKey.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"
#include "records/Utf8Text.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace kw
{

namespace
{
    // The JSON member names shared by the writer and both readers, so a name changed here changes
    // the file form for all of them.
    struct Names
    {
        const juce::Identifier app{ "app" }, layout{ "layout" }, name{ "name" }, controls{ "controls" },
            buttons{ "buttons" }, device{ "device" }, control{ "control" }, title{ "title" },
            kindText{ "kindText" }, label{ "label" }, channel{ "channel" }, encoder{ "encoder" },
            number{ "number" }, note{ "note" };
    };

    // Built once on first use; every later call returns the same object.
    const Names& names()
    {
        static const Names n;
        return n;
    }

    // Numbers, null and missing members all read as empty, so a mistyped field is dropped rather
    // than converted to text.
    std::string textOf (const juce::var& v)
    {
        return v.isString() ? v.toString().toStdString() : std::string();
    }

    // Doubles are refused, so a channel or layout version written as 1.0 does not count as an
    // integer.
    bool isInteger (const juce::var& v)
    {
        return v.isInt() || v.isInt64();
    }

    // Cuts ASCII blanks from both ends; "  Mixer X \n" gives "Mixer X", and an all-blank text
    // gives empty.
    std::string trimmed (const std::string& s)
    {
        const char* blanks = " \t\r\n\f\v";
        const auto first = s.find_first_not_of (blanks);
        if (first == std::string::npos)
            return {};
        return s.substr (first, s.find_last_not_of (blanks) - first + 1);
    }

    // "ch" + 1..16 + "|" + a kind + "|" + a number: the only identifiers a live control can have.
    bool isControlId (const std::string& id, std::int32_t& channel)
    {
        const auto text = juce::String::fromUTF8 (id.c_str(), (int) id.size());
        juce::StringArray parts;
        parts.addTokens (text, "|", {});
        // The channel part must be "ch" and one or two digits (length 3 or 4), so "ch017" fails
        // here and "ch0" fails the range check below.
        if (parts.size() != 3 || ! parts[0].startsWith ("ch") || ! parts[0].substring (2).containsOnly ("0123456789")
            || parts[0].length() < 3 || parts[0].length() > 4)
            return false;
        // channel is written before the kind and number are checked, so a caller may use it only
        // when the result is true.
        channel = parts[0].substring (2).getIntValue();
        const bool kindOk = parts[1] == "cc" || parts[1] == "cc14" || parts[1] == "nrpn" || parts[1] == "bend";
        // The number is one to five digits with no range check on its value, so "ch1|nrpn|99999"
        // is accepted.
        return channel >= 1 && channel <= 16 && kindOk && parts[2].isNotEmpty() && parts[2].length() <= 5
               && parts[2].containsOnly ("0123456789");
    }

    // Device keys take a handful of regular expressions each: one per name for a whole record.
    class DeviceKeys
    {
    public:
        // A name's key is computed once for the cache's lifetime; the returned reference stays
        // valid because std::map never moves its nodes on insertion.
        const std::string& of (const std::string& device)
        {
            auto found = keys.find (device);
            if (found == keys.end())
                found = keys.emplace (device, deviceKey (device)).first;
            return found->second;
        }

    private:
        std::map<std::string, std::string> keys;
    };

    using ControlMatch = std::pair<std::string, std::string>; // device key, control id
    using ButtonMatch = std::tuple<std::string, std::int32_t, std::int32_t, bool>;
} // namespace

// With device "Mixer X" and key "Mixer X|ch1|cc|7", the key's start matches and the identifier is
// "ch1|cc|7".
std::string controlIdOfRecord (const ControlRecord& record)
{
    if (! record.device.empty() && record.key.size() > record.device.size()
        && record.key.compare (0, record.device.size(), record.device) == 0 && record.key[record.device.size()] == '|')
        return record.key.substr (record.device.size() + 1);

    // A device name that is not the key's start: the identifier is the last three parts.
    auto cut = record.key.size();
    // Walks back three bars: for "Old Name|ch1|cc|7" they are the ones before 7, cc and ch1,
    // giving "ch1|cc|7"; a key with fewer bars comes back whole.
    for (int bars = 0; bars < 3 && cut != std::string::npos && cut > 0; ++bars)
        cut = record.key.rfind ('|', cut - 1);
    return cut == std::string::npos ? record.key : record.key.substr (cut + 1);
}

ControlLayout layoutFromTest (const TestRecord& record, const std::string& name)
{
    // The name is trimmed, so " Mixer X " and "Mixer X" name the same layout.
    ControlLayout layout;
    layout.name = trimmed (name);
    DeviceKeys keys;
    std::set<ControlMatch> seenControls;
    std::set<ButtonMatch> seenButtons;

    for (const auto& c : record.controls)
    {
        // The bound is checked before each addition, so later records, valid or not, are ignored
        // once 1024 are kept.
        if (layout.controls.size() >= maxLayoutControls)
            break;
        LayoutControl lc;
        lc.device = c.device;
        lc.controlId = controlIdOfRecord (c);
        // isControlId runs first, so an invalid identifier never takes a place in seenControls; a
        // duplicate is judged by device key, so "MIDIIN2 (Mixer X)" and "Mixer X MIDI 1" with the
        // same identifier count once and the first record's device name is kept.
        if (! isControlId (lc.controlId, lc.channel) || ! seenControls.insert ({ keys.of (c.device), lc.controlId }).second)
            continue;
        lc.title = c.title;
        lc.kindText = c.kindText;
        lc.label = c.label;
        lc.encoder = c.encoder;
        layout.controls.push_back (std::move (lc));
    }

    for (const auto& b : record.buttons)
    {
        if (layout.buttons.size() >= maxLayoutButtons)
            break;
        // Buttons are taken without a channel or number range check, unlike in layoutFromJson.
        if (! seenButtons.insert ({ keys.of (b.device), b.channel, b.number, b.note }).second)
            continue;
        layout.buttons.push_back ({ b.device, b.channel, b.number, b.note });
    }
    return layout;
}

juce::var layoutToJson (const ControlLayout& layout)
{
    const auto& n = names();
    // The var takes the object at once, and its reference counting frees it and the arrays'
    // objects when the last var goes.
    auto* root = new juce::DynamicObject();
    juce::var result (root);
    root->setProperty (n.app, "Knobwright");
    // readLayoutFile tells a layout from a saved test by this member, and layoutFromJson refuses
    // the file unless it is an integer.
    root->setProperty (n.layout, 1);
    root->setProperty (n.name, fromUtf8 (layout.name));

    juce::Array<juce::var> controls, buttons;
    for (const auto& c : layout.controls)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (n.device, fromUtf8 (c.device));
        o->setProperty (n.control, fromUtf8 (c.controlId));
        o->setProperty (n.title, fromUtf8 (c.title));
        o->setProperty (n.kindText, fromUtf8 (c.kindText));
        o->setProperty (n.label, fromUtf8 (c.label));
        // Written as a JSON bool, the only form layoutFromJson reads back as true.
        o->setProperty (n.encoder, c.encoder);
        controls.add (juce::var (o));
    }
    for (const auto& b : layout.buttons)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (n.device, fromUtf8 (b.device));
        o->setProperty (n.channel, b.channel);
        o->setProperty (n.number, b.number);
        o->setProperty (n.note, b.note);
        buttons.add (juce::var (o));
    }
    root->setProperty (n.controls, controls);
    root->setProperty (n.buttons, buttons);
    return result;
}

bool layoutFromJson (const juce::var& value, ControlLayout& layout, juce::String* why)
{
    const auto& n = names();
    // Sets why only when the caller passed one and always returns false, so each failure is a
    // single return.
    const auto fail = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };

    if (! isJsonObject (value))
        return fail ("it does not hold a JSON object");
    // Only the types are checked; the value of the layout member is not.
    if (! isInteger (value[n.layout]) || ! value[n.controls].isArray() || ! value[n.buttons].isArray())
        return fail ("it is not a layout file");

    // The result is built here and moved into layout only at the end, so on failure the caller's
    // layout is unchanged.
    ControlLayout read;
    read.name = trimmed (textOf (value[n.name]));
    std::set<std::string> seenControls;
    std::set<std::tuple<std::string, std::int32_t, std::int32_t, bool>> seenButtons;
    DeviceKeys keys;

    for (const auto& item : *value[n.controls].getArray())
    {
        if (read.controls.size() >= maxLayoutControls)
            break;
        LayoutControl c;
        c.device = textOf (item[n.device]);
        c.controlId = textOf (item[n.control]);
        // The duplicate key joins device key and identifier with a newline, which a valid
        // identifier cannot hold, so two different pairs never give the same key.
        if (! isControlId (c.controlId, c.channel) || ! seenControls.insert (keys.of (c.device) + "\n" + c.controlId).second)
            continue;
        c.title = textOf (item[n.title]);
        // A control without a title shows its identifier, e.g. "ch1|cc|7".
        if (c.title.empty())
            c.title = c.controlId;
        c.kindText = textOf (item[n.kindText]);
        c.label = trimmed (textOf (item[n.label]));
        // Only JSON true counts; 1 or "true" read as false.
        c.encoder = item[n.encoder].isBool() && static_cast<bool> (item[n.encoder]);
        read.controls.push_back (std::move (c));
    }

    for (const auto& item : *value[n.buttons].getArray())
    {
        if (read.buttons.size() >= maxLayoutButtons)
            break;
        if (! isInteger (item[n.channel]) || ! isInteger (item[n.number]))
            continue;
        const auto channel = static_cast<juce::int64> (item[n.channel]);
        const auto number = static_cast<juce::int64> (item[n.number]);
        // The range is checked on the 64-bit values before narrowing, so a huge number cannot wrap
        // into a valid channel.
        if (channel < 1 || channel > 16 || number < 0 || number > 127)
            continue;
        LayoutButton b{ textOf (item[n.device]), (std::int32_t) channel, (std::int32_t) number,
                        item[n.note].isBool() && static_cast<bool> (item[n.note]) };
        if (! seenButtons.insert ({ keys.of (b.device), b.channel, b.number, b.note }).second)
            continue;
        read.buttons.push_back (std::move (b));
    }

    layout = std::move (read);
    return true;
}

bool readLayoutFile (const juce::File& file, ControlLayout& layout, juce::String* why)
{
    // A missing file gets its own message; any other failure passes on the reader's error text.
    const auto read = readJsonFileChecked (file);
    if (read.status != JsonFileRead::Status::read)
    {
        if (why != nullptr)
            *why = read.status == JsonFileRead::Status::missing ? juce::String ("there is no such file") : read.error;
        return false;
    }
    if (! isJsonObject (read.value))
    {
        if (why != nullptr)
            *why = "it does not hold a JSON object";
        return false;
    }

    // A saved test carries no "layout" member: its controls and buttons are the layout.
    if (read.value.getDynamicObject()->hasProperty (names().layout))
        return layoutFromJson (read.value, layout, why);
    // Neither a layout member nor a controls array: the object is not a file this can read.
    if (! read.value[names().controls].isArray())
    {
        if (why != nullptr)
            *why = "it is neither a layout nor a saved test";
        return false;
    }
    const auto test = testFromJson (read.value);
    // A test without a make and model is named by the file, so "mixer-x.json" gives the layout
    // "mixer-x".
    const auto name = trimmed (test.controller);
    layout = layoutFromTest (test, name.empty() ? file.getFileNameWithoutExtension().toStdString() : name);
    return true;
}

// Each kept ASCII letter or digit is lowered and any run of other bytes becomes one "-" before the
// next kept one, so "  Mixer X, MkII!" gives "mixer-x-mkii" with no dash at either end.
std::string layoutFileNameOf (const std::string& makeAndModel)
{
    constexpr std::size_t most = 60;
    std::string out;
    bool gap = false;
    bool anyText = false;
    for (const auto ch : makeAndModel)
    {
        const auto c = static_cast<unsigned char> (ch);
        // Any byte above space counts as text, including punctuation and each byte of a non-ASCII
        // letter, so only empty or all-blank input stays empty below.
        if (c > ' ')
            anyText = true;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (! keep)
        {
            gap = true;
            continue;
        }
        // No dash before the first kept character, so leading punctuation leaves none.
        if (gap && ! out.empty())
            out += '-';
        gap = false;
        // Checked after the dash is added, so at most 60 characters are kept and the loop can end
        // on a dash.
        if (out.size() >= most)
            break;
        out += static_cast<char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // Dashes are only written before a kept character, so the only trailing dash is one left by
    // the limit break.
    while (! out.empty() && out.back() == '-')
        out.pop_back();

    if (out.empty() && anyText)
    {
        // Only non-ASCII letters or punctuation: a name made from the text's hash.
        std::uint64_t hash = 1469598103934665603ull;
        // An XOR-then-multiply hash over the trimmed text's bytes, so surrounding blanks do not
        // change the name and the same text always gives the same name.
        for (const auto ch : trimmed (makeAndModel))
            hash = (hash ^ static_cast<unsigned char> (ch)) * 1099511628211ull;
        out = "layout-" + juce::String::toHexString ((juce::int64) hash).toStdString();
    }
    return out;
}

void applyLayout (TestRecord& record,
                  const ControlLayout& layout,
                  const std::function<std::string (const std::string&, const std::string&)>& labelFor)
{
    DeviceKeys keys;
    std::set<ControlMatch> inLayout, inTest;
    // Layout and test sides are keyed by device key and identifier, so a port renumbered by the
    // system still matches.
    for (const auto& c : layout.controls)
        inLayout.insert ({ keys.of (c.device), c.controlId });
    std::set<ButtonMatch> buttonsInLayout, buttonsInTest;
    for (const auto& b : layout.buttons)
        buttonsInLayout.insert ({ keys.of (b.device), b.channel, b.number, b.note });

    std::vector<ControlRecord> untouched;
    for (auto& c : record.controls)
    {
        // Placeholders from an earlier call do not count as tested; they are removed below.
        if (c.untouched)
            continue; // already held against a layout
        const ControlMatch match{ keys.of (c.device), controlIdOfRecord (c) };
        inTest.insert (match);
        // Set for every tested control on each call, so applying another layout recomputes the
        // mark.
        c.outsideLayout = inLayout.count (match) == 0;
    }
    for (const auto& b : record.buttons)
        if (! b.untouched)
            buttonsInTest.insert ({ keys.of (b.device), b.channel, b.number, b.note });

    // A record already held against a layout loses its old stand-ins: this layout decides.
    record.controls.erase (std::remove_if (record.controls.begin(), record.controls.end(), [] (const ControlRecord& c)
                                           { return c.untouched; }),
                           record.controls.end());
    record.buttons.erase (std::remove_if (record.buttons.begin(), record.buttons.end(), [] (const ButtonRecord& b)
                                          { return b.untouched; }),
                          record.buttons.end());

    // Placeholders follow the test's own records in layout order, one for each layout control the
    // test does not hold.
    for (const auto& c : layout.controls)
    {
        if (inTest.count ({ keys.of (c.device), c.controlId }) > 0)
            continue;
        // labelFor may be an empty function; an empty label from it falls back to the one kept in
        // the layout.
        auto label = labelFor ? labelFor (c.device, c.controlId) : std::string();
        if (label.empty())
            label = c.label;
        record.controls.push_back (untouchedControlRecord (c.device, c.controlId, c.title, c.kindText, label, c.channel, c.encoder));
    }

    for (const auto& b : layout.buttons)
    {
        if (buttonsInTest.count ({ keys.of (b.device), b.channel, b.number, b.note }) > 0)
            continue;
        ButtonRecord r;
        r.device = b.device;
        r.channel = b.channel;
        r.number = b.number;
        r.note = b.note;
        r.untouched = true;
        record.buttons.push_back (r);
    }
    // The record names the layout it was last held against.
    record.layout = layout.name;
}

} // namespace kw
