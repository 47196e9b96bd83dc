/*
 * Tests how device names reduce to keys, how LabelStore files labels under those keys in
 * labels.json, how damaged labels.json and settings.json files are set aside with one user notice
 * each, and how the shared stores follow the data-folder override and XDG_CONFIG_HOME. UserNotices
 * is a queue shared by all tests and drained by take(), so each test that counts notices calls
 * take() first to start from an empty queue. Every test works in its own TempFolder.
 */
#include "RecordsTestSupport.h"

#include "records/DataFolder.h"
#include "records/DeviceKey.h"
#include "records/LabelStore.h"
#include "records/SafeJson.h"
#include "records/Settings.h"
#include "records/UserNotices.h"

#include <cstdlib>

using namespace kw;
using namespace kw::testing;

// The cases show the reduction rules. It drops a leading "MIDIIN2 (...)" or "MIDIOUT (...)"
// wrapper, a leading "12 - " style number, and trailing "MIDI n" or "Port n" words. Case is
// folded, and each run of separators becomes one space.
TEST (DeviceKey, ReducesNamesToTheirPlainForm)
{
    struct Case
    {
        std::string name, key;
    };

    // Bytes outside ASCII act as separators, so "Caf\xc3\xa9 Port 3 MIDI 2" loses its accented
    // letter and then both trailing suffixes, leaving "caf". "MIDI" alone reduces to nothing,
    // while "Midimix" and "Xmidi" keep "midi" because it is part of a longer word.
    const Case cases[] = {
        { "MIDIIN2 (Mixer X)", "mixer x" },
        { "MIDIOUT (Mixer X)", "mixer x" },
        { "midiin (Mixer X)  ", "mixer x" },
        { "2- Mixer X", "mixer x" },
        { "12 - Mixer X", "mixer x" },
        { "Mixer X MIDI 1", "mixer x" },
        { "Mixer X MIDI", "mixer x" },
        { "Mixer X Port 2", "mixer x" },
        { "Mixer X port2", "mixer x" },
        { "Mixer-X  MkII", "mixer x mkii" },
        { "MIDI", "" },
        { "", "" },
        { "  ", "" },
        { "Demo controller (simulated)", "demo controller simulated" },
        { "Supportive Mixer", "supportive mixer" },
        { "Midimix", "midimix" },
        { "Xmidi", "xmidi" },
        { "Mixer X: Mixer X MIDI 1 20:0", "mixer x mixer x midi 1 20 0" },
        { "F\xc3\xbcr", "f r" },
        { "F r", "f r" },
        { "\xc3\x9c"
          "ber Pad",
          "ber pad" },
        { "\xe6\xb7\xb7\xe9\x9f\xb3\xe5\x99\xa8 2", "2" },
        { "Caf\xc3\xa9 Port 3 MIDI 2", "caf" },
        { "Mixer_X", "mixer x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (deviceKey (c.name), c.key) << c.name;

    // An empty key is filed as "_", so a port named only "MIDI" still gets a name. Other names
    // file under their plain key, with the port suffix gone.
    EXPECT_EQ (deviceFileKey ("MIDI"), "_");
    EXPECT_EQ (deviceFileKey ("Mixer X Port 1"), "mixer x");
}

TEST (DeviceKey, VeryLongNamesAreCutNotOverflowed)
{
    // Long enough to overflow the expression engine's stack if it saw the whole name.
    const std::string longNames[] = {
        "MIDIIN2 (" + std::string (200000, 'a') + ")",
        std::string (200000, ' ') + "x",
        "Mixer " + std::string (100000, '-') + " MIDI 1",
        std::string (60000, '\xc3') + std::string (60000, '\xbc'),
        []
        { std::string s; for (int i = 0; i < 50000; ++i) s += "\xe2\x82\xac"; return s; }(),
    };

    // Each long name must give a key no longer than maxDeviceNameBytes, and the same key each time
    // it is reduced.
    for (const auto& name : longNames)
    {
        const auto key = deviceKey (name);
        EXPECT_LE (key.size(), maxDeviceNameBytes) << name.substr (0, 20);
        EXPECT_EQ (key, deviceKey (name)) << "stable";
    }

    // 100000 capital letters give exactly maxDeviceNameBytes lower-case ones, so case folding
    // still applies to the part kept after the cut.
    EXPECT_EQ (deviceKey (std::string (100000, 'A')), std::string (maxDeviceNameBytes, 'a'));
    // The cut never splits a character: the name's first bytes decide the key.
    EXPECT_EQ (deviceKey (std::string (255, 'b') + "\xc3\xbc" + std::string (1000, 'c')), std::string (255, 'b'));
}

// A label set through one spelling of a device must be found through every spelling that reduces
// to the same key.
TEST (LabelStore, LabelsAreFiledByDeviceKeyTrimmedAndRemovedWhenEmpty)
{
    TempFolder tmp;
    LabelStore labels (tmp.folder);

    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|7"), "");
    // The padded " RV2 " is stored trimmed. The lookup before it returned "" because nothing was
    // stored yet.
    ASSERT_TRUE (labels.setLabel ("MIDIIN2 (Mixer X)", "ch1|cc|7", " RV2 "));

    struct Case
    {
        const char* device;
        const char* control;
        const char* label;
    };
    // Only the exact control string under the same device key matches. Another channel, another
    // device or an empty control gives "".
    const Case cases[] = {
        { "Mixer X", "ch1|cc|7", "RV2" },
        { "mixer-x MIDI 2", "ch1|cc|7", "RV2" },
        { "MIXER X Port 3", "ch1|cc|7", "RV2" },
        { "Mixer X", "ch2|cc|7", "" },
        { "Mixer Y", "ch1|cc|7", "" },
        { "Mixer X", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (labels.labelFor (c.device, c.control), c.label) << c.device << " " << c.control;

    // A device whose key is empty files under "_".
    ASSERT_TRUE (labels.setLabel ("MIDI", "ch1|note|36", "Kick"));
    // "MIDI 2" also reduces to an empty key, so it reads from the same "_" object that "MIDI"
    // wrote to.
    EXPECT_EQ (labels.labelFor ("MIDI 2", "ch1|note|36"), "Kick");

    // Emptying a label removes it; the device's object stays.
    ASSERT_TRUE (labels.setLabel ("Mixer X", "ch1|cc|7", "   "));
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|7"), "");

    const auto file = tmp.folder.getChildFile ("labels.json");
    const auto stored = readJsonFileSafely (file);
    ASSERT_TRUE (isJsonObject (stored));
    // The emptied device keeps an empty object. Members come out in the order they were first
    // added: "mixer x" before "_".
    EXPECT_EQ (juce::JSON::toString (stored, true), R"({"mixer x": {}, "_": {"ch1|note|36": "Kick"}})");
    // The file is written with CRLF line endings.
    EXPECT_NE (readText (file).find ("\r\n"), std::string::npos);

    // Another store reading the same folder finds what was written.
    LabelStore again (tmp.folder);
    EXPECT_EQ (again.labelFor ("MIDI", "ch1|note|36"), "Kick");
}

// The file is read once, when the store is built. Outside edits made after that are neither seen
// nor kept.
TEST (LabelStore, IsLoadedOnceAndOverwritesOutsideChangesAtTheNextWrite)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("labels.json");
    writeText (file, R"({"mixer x": {"ch1|cc|1": "A"}, "pads": "not an object"})");

    LabelStore labels (tmp.folder);
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "A");
    // "pads" holds a string rather than an object, so a lookup under it gives "".
    EXPECT_EQ (labels.labelFor ("Pads", "ch1|cc|1"), "");

    writeText (file, R"({"mixer x": {"ch1|cc|1": "changed outside"}})");
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "A");

    // This write saves the whole in-memory state. It replaces the non-object "pads" with a real
    // object and puts back "A" over the outside change.
    ASSERT_TRUE (labels.setLabel ("Pads", "ch10|note|36", "Pad 1"));
    const auto stored = readJsonFileSafely (file);
    EXPECT_EQ (stored["mixer x"]["ch1|cc|1"].toString(), "A");
    EXPECT_EQ (stored["pads"]["ch10|note|36"].toString(), "Pad 1");
}

TEST (LabelsAndSettings, DamagedFilesAreKeptAsideWithANoticeAndGiveEmptyStores)
{
    // Each text is refused: truncated, binary, wrong top-level type, too deep, number too long,
    // trailing comma, empty key, NUL in a string, or not UTF-8.
    const std::string damaged[] = {
        "{\"mixer x\": {\"ch1|cc|1\": \"A\"",
        std::string ("\x00\xff\x13\x37garbage", 11),
        "[{\"sound\": true}]",
        "true",
        std::string (100000, '['),
        "{\"sound\": " + std::string (2000, '1') + "}",
        // Refused by the safe reader although the framework would read them.
        "{\"mixer x\": {\"ch1|cc|1\": \"A\",}}",
        "{\"mixer x\": {\"ch1|cc|1\": 12345678901234567890}}",
        "{\"\": {\"ch1|cc|1\": \"A\"}}",
        "{\"mixer x\": {\"ch1|cc|1\": \"A\\u0000B\"}}",
        std::string (257, '[') + std::string (257, ']'),
        // Well-formed JSON in Latin-1: read as text it would be written back with other names.
        "{\"mixer x\": {\"ch1|cc|1\": \"Caf\xe9\"}, \"sound\": \"caf\xe9\"}",
    };

    // Every case gets a fresh folder and an empty notice queue, so copies and notices are counted
    // for that text alone.
    for (const auto& text : damaged)
    {
        SCOPED_TRACE (text.substr (0, 20));
        TempFolder tmp;
        UserNotices::take();
        const auto labelsFile = tmp.folder.getChildFile ("labels.json");
        const auto settingsFile = tmp.folder.getChildFile ("settings.json");
        writeText (labelsFile, text);
        writeText (settingsFile, text);

        LabelStore labels (tmp.folder);
        Settings settings (tmp.folder);
        EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "");
        EXPECT_FALSE (static_cast<bool> (settings.getSetting ("sound", false)));

        // Each damaged file is kept, byte for byte, under a name of its own, and the user is
        // told once about each.
        for (const auto& name : { juce::String ("labels.json"), juce::String ("settings.json") })
        {
            // The damaged file is found under "<name>.damaged-" followed by a suffix, and its
            // bytes are compared with what was written.
            const auto copies = tmp.folder.findChildFiles (juce::File::findFiles, false, name + ".damaged-*");
            ASSERT_EQ (copies.size(), 1) << name;
            EXPECT_EQ (readText (copies[0]), text);
        }

        // The notices arrive in the order the stores were built: labels first, then settings.
        auto notices = UserNotices::take();
        ASSERT_EQ (notices.size(), 2u);
        EXPECT_TRUE (notices[0].startsWith ("labels.json could not be read (")) << notices[0];
        EXPECT_TRUE (notices[0].contains ("it is kept as " + tmp.folder.getFullPathName())) << notices[0];
        EXPECT_TRUE (notices[1].startsWith ("settings.json could not be read (")) << notices[1];
        // The original has been moved aside rather than copied, so labels.json no longer exists
        // until the first write.
        EXPECT_FALSE (labelsFile.exists());

        // The first change writes a well-formed file; nobody is told again.
        ASSERT_TRUE (labels.setLabel ("Mixer X", "ch1|cc|1", "B"));
        ASSERT_TRUE (settings.setSetting ("sound", true));
        EXPECT_EQ (juce::JSON::toString (readJsonFileSafely (labelsFile), true), R"({"mixer x": {"ch1|cc|1": "B"}})");
        EXPECT_EQ (juce::JSON::toString (readJsonFileSafely (settingsFile), true), R"({"sound": true})");
        EXPECT_TRUE (UserNotices::take().empty());
    }
}

// An empty file is read as an empty store. It is not a damaged one.
TEST (LabelsAndSettings, EmptyFilesAreEmptyStoresWithoutACopyOrANotice)
{
    TempFolder tmp;
    UserNotices::take();
    ASSERT_TRUE (tmp.folder.getChildFile ("labels.json").create().wasOk());

    LabelStore labels (tmp.folder);
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "");
    EXPECT_TRUE (UserNotices::take().empty());
    // Only labels.json itself is in the folder: no ".damaged" copy was made.
    EXPECT_EQ (tmp.folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    ASSERT_TRUE (labels.setLabel ("Mixer X", "ch1|cc|1", "B"));
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "B");
}

TEST (LabelsAndSettings, ARefusedFileThatCannotBeMovedIsNeverWrittenOver)
{
    TempFolder tmp;
    UserNotices::take();
    const auto file = tmp.folder.getChildFile ("labels.json");
    writeText (file, "{\"mixer x\": {\"ch1|cc|1\": \"A\",}}");

    // Every name a copy could take is held by a folder with something in it.
    const auto base = "labels.json.damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");

    // Fills every name from base to base-999 with a folder that is not empty. Moving the file
    // aside then has nowhere to go.
    for (int n = 1; n < 1000; ++n)
    {
        const auto taken = tmp.folder.getChildFile (n == 1 ? base : base + "-" + juce::String (n));
        ASSERT_TRUE (taken.getChildFile ("x").create().wasOk());
    }

    LabelStore labels (tmp.folder);
    EXPECT_EQ (labels.labelFor ("Mixer X", "ch1|cc|1"), "");
    // With the refused file still in place, setLabel returns false instead of writing over it. The
    // next line checks that its bytes are unchanged.
    EXPECT_FALSE (labels.setLabel ("Mixer X", "ch1|cc|1", "B"));
    EXPECT_EQ (readText (file), "{\"mixer x\": {\"ch1|cc|1\": \"A\",}}");

    const auto notices = UserNotices::take();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_TRUE (notices[0].contains ("changes to it are not saved")) << notices[0];
}

TEST (Settings, StoredValuesDefaultsAndRewrites)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("settings.json");

    struct Case
    {
        const char* file;
        bool sound;
    };
    // A top-level array gives the default, as a missing member does.
    const Case cases[] = {
        { R"({"sound": true})", true },
        { R"({"sound": false})", false },
        { R"({"other": 1})", false },
        { "[true]", false },
    };

    for (const auto& c : cases)
    {
        writeText (file, c.file);
        Settings settings (tmp.folder);
        EXPECT_EQ (static_cast<bool> (settings.getSetting ("sound", false)), c.sound) << c.file;
    }

    writeText (file, R"({"other": [1, 2], "sound": false})");
    Settings settings (tmp.folder);
    ASSERT_TRUE (settings.setSetting ("sound", true));
    // Rewriting keeps the other members and their order. The output uses two-space indents and
    // CRLF line endings.
    EXPECT_EQ (readText (file), "{\r\n  \"other\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"sound\": true\r\n}");
    // A key that was never stored returns the given default.
    EXPECT_EQ (settings.getSetting ("missing", 7), juce::var (7));
}

TEST (LabelsAndSettings, SharedStoresFollowTheDataFolderOverride)
{
    TempFolder tmp;
    // Setting the override also creates the folder, as the next two checks show.
    setDataFolderOverride (tmp.folder.getChildFile ("data"));
    EXPECT_EQ (dataFolder(), tmp.folder.getChildFile ("data"));
    EXPECT_TRUE (tmp.folder.getChildFile ("data").isDirectory());

    // The free functions work on shared stores kept in the overridden folder. The files checked
    // below are in that folder.
    setLabel ("Demo controller (simulated)", "ch1|cc|7", "Volume");
    setSetting ("sound", true);
    EXPECT_EQ (labelFor ("Demo controller (simulated)", "ch1|cc|7"), "Volume");
    EXPECT_TRUE (static_cast<bool> (getSetting ("sound", false)));

    const auto labels = readJsonFileSafely (tmp.folder.getChildFile ("data/labels.json"));
    EXPECT_EQ (labels["demo controller simulated"]["ch1|cc|7"].toString(), "Volume");
    EXPECT_TRUE (tmp.folder.getChildFile ("data/settings.json").existsAsFile());

    // An empty File clears the override. The default folder is then the Vornick/Knobwright pair.
    setDataFolderOverride (juce::File());
    EXPECT_EQ (defaultDataFolder().getFileName(), "Knobwright");
    EXPECT_EQ (defaultDataFolder().getParentDirectory().getFileName(), "Vornick");
}

#if JUCE_LINUX
TEST (LabelsAndSettings, TheDefaultDataFolderFollowsXdgConfigHome)
{
    // Put back whatever the test was started with, set or not.
    const auto* before = std::getenv ("XDG_CONFIG_HOME");
    // The variable's text is copied because setenv may overwrite the storage that getenv returned.
    const std::string saved = before != nullptr ? before : "";
    const auto framework = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    struct Case
    {
        const char* value; // nullptr: unset
        juce::File expected;
    };
    // Only an absolute value is used. A relative, empty or unset value falls back to the
    // framework's user application data folder.
    const Case cases[] = {
        { "/tmp/kw-xdg-config", juce::File ("/tmp/kw-xdg-config/Vornick/Knobwright") },
        { "relative/config", framework.getChildFile ("Vornick/Knobwright") },
        { "", framework.getChildFile ("Vornick/Knobwright") },
        { nullptr, framework.getChildFile ("Vornick/Knobwright") },
    };
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv ("XDG_CONFIG_HOME", c.value, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (defaultDataFolder().getFullPathName(), c.expected.getFullPathName()) << (c.value ? c.value : "unset");
    }

    // Puts back the variable as it was before the test, or removes it if it was not set.
    if (before != nullptr)
        setenv ("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
}
#endif
