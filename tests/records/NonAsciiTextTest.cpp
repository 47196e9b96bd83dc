// Text beyond ASCII in a saved test and in the folders it is saved under: read back unchanged,
// and replaced in place by a second save (the atomic replace with wide file names).

#include "RecordsTestSupport.h"

#include "records/HistoryStore.h"
#include "records/SafeFile.h"

using namespace kw;
using namespace kw::testing;

namespace
{
struct TextCase
{
    const char* what;
    const char* folder; // data folder name
    const char* text; // used for the controller, a device, a label and the notes
};

const TextCase textCases[] = {
    { "German and a dash", u8"Prüfstand – Größe", u8"Vornick Mischpult Größe – Ölfeld" },
    { "Greek and symbols", u8"Δοκιμή ✓", u8"Ω-Regler ✓ 100 % → ∞" },
    { "Japanese", u8"鍵盤テスト", u8"鍵盤 コントローラー 第２号" },
    { "outside the basic plane", u8"emoji 🎛", u8"Knöpfe 🎛🎚 und Pads 🥁" },
};
} // namespace

TEST (NonAsciiText, SavedTestKeepsItsTextAndIsReplacedInPlace)
{
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.what);
        TempFolder tmp;
        const auto data = tmp.folder.getChildFile (juce::String::fromUTF8 (c.folder));
        HistoryStore store (data, []
                            { return std::int64_t{ 1700000000000 }; });

        auto record = sampleRecord();
        record.id = std::string (u8"Test ") + c.text;
        record.controller = c.text;
        record.notes = std::string (c.text) + "\n" + c.text;
        record.devices = { c.text };
        record.controls[0].label = c.text;
        record.controls[0].device = c.text;

        ASSERT_TRUE (store.saveTest (record));
        const auto file = store.testFolder (record.id).getChildFile ("test.json");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

        TestRecord back;
        ASSERT_TRUE (store.loadTest (record.id, back));
        EXPECT_EQ (back.id, record.id);
        EXPECT_EQ (back.controller, record.controller);
        EXPECT_EQ (back.notes, record.notes);
        EXPECT_EQ (back.devices, record.devices);
        EXPECT_EQ (back.controls[0].label, record.controls[0].label);
        EXPECT_EQ (back.controls[0].device, record.controls[0].device);

        // A second save replaces the file whole and leaves no ".new" file beside it.
        record.notes = c.text;
        ASSERT_TRUE (store.saveTest (record));
        EXPECT_FALSE (pendingFileFor (file).exists());
        TestRecord again;
        ASSERT_TRUE (store.loadTest (record.id, again));
        EXPECT_EQ (again.notes, c.text);
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
    }
}

TEST (NonAsciiText, SafeWriteReplacesAFileWithAWideName)
{
    TempFolder tmp;

    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = tmp.folder.getChildFile (juce::String::fromUTF8 (c.folder)).getChildFile (juce::String::fromUTF8 (c.text) + ".json");
        writeText (file, "old");
        ASSERT_TRUE (file.existsAsFile());

        ASSERT_TRUE (writeTextSafely (file, juce::String::fromUTF8 (c.text)));
        EXPECT_EQ (readText (file), c.text);
        EXPECT_FALSE (pendingFileFor (file).exists());
    }
}
