// The font file search and its memory: a remembered answer is used only while no folder searched
// has changed, and a memory that is stale, damaged or about other folders is never believed.
#include "paint/FontFolders.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#if JUCE_LINUX

namespace
{
using kw::findFontFiles;

struct FontFoldersTest : public ::testing::Test
{
    kw::test::TempFolder tmp{ "kw-font-search" };
    juce::File fonts = tmp.folder.getChildFile ("fonts");
    juce::File nested = fonts.getChildFile ("truetype/vendor");
    juce::File memory = tmp.folder.getChildFile ("cache/font-search");
    const juce::StringArray names{ "segoeui.ttf", "consola.ttf" };

    void SetUp() override
    {
        ASSERT_TRUE (nested.createDirectory());
        ASSERT_TRUE (nested.getChildFile ("NotoSans-Regular.ttf").replaceWithText ("not a font"));
        settle (1);
    }

    // Dates every folder some hours back, as folders nobody has touched lately are.
    void settle (int hoursAgo)
    {
        const auto then = juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursAgo);
        for (const auto& folder : { nested, nested.getParentDirectory(), fonts })
            ASSERT_TRUE (folder.setLastModificationTime (then));
    }

    kw::FontFolderSearch search (const juce::Array<juce::File>& roots)
    {
        return findFontFiles (names, roots, memory);
    }
};

TEST_F (FontFoldersTest, ARememberedAnswerServesUntilAFolderChanges)
{
    const juce::Array<juce::File> roots{ fonts, tmp.folder.getChildFile ("absent") };

    auto first = search (roots);
    EXPECT_FALSE (first.remembered);
    EXPECT_TRUE (first.found.empty());
    ASSERT_TRUE (memory.existsAsFile());

    auto again = search (roots);
    EXPECT_TRUE (again.remembered);
    EXPECT_TRUE (again.found.empty());

    // A face installed deep down changes its folder: the folders are listed again. A folder changed
    // just now is not remembered, since it may change again within its clock's tick.
    ASSERT_TRUE (nested.getChildFile ("SegoeUI.TTF").replaceWithText ("face"));
    auto installed = search (roots);
    EXPECT_FALSE (installed.remembered);
    ASSERT_EQ (installed.found.count ("segoeui.ttf"), 1u);
    EXPECT_EQ (installed.found["segoeui.ttf"], nested);
    EXPECT_FALSE (search (roots).remembered);

    settle (2);
    EXPECT_FALSE (search (roots).remembered);
    auto remembered = search (roots);
    EXPECT_TRUE (remembered.remembered);
    EXPECT_EQ (remembered.found["segoeui.ttf"], nested);
    EXPECT_EQ (remembered.found.count ("consola.ttf"), 0u);

    // A face that is a link to a file elsewhere is looked for again when its target goes, though
    // its folder does not change.
    const auto elsewhere = tmp.folder.getChildFile ("elsewhere.ttf");
    ASSERT_TRUE (elsewhere.replaceWithText ("face"));
    ASSERT_TRUE (nested.getChildFile ("SegoeUI.TTF").deleteFile());
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), nested.getChildFile ("segoeui.ttf").getFullPathName().toRawUTF8()), 0);
    settle (3);
    EXPECT_FALSE (search (roots).remembered);
    EXPECT_EQ (search (roots).found["segoeui.ttf"], nested);
    ASSERT_TRUE (elsewhere.deleteFile());
    auto dangling = search (roots);
    EXPECT_FALSE (dangling.remembered);
    EXPECT_EQ (dangling.found.count ("segoeui.ttf"), 0u);

    // A root that was absent and now exists is searched.
    const auto appeared = tmp.folder.getChildFile ("absent");
    ASSERT_TRUE (appeared.createDirectory());
    ASSERT_TRUE (appeared.getChildFile ("consola.ttf").replaceWithText ("face"));
    auto withNewRoot = search (roots);
    EXPECT_FALSE (withNewRoot.remembered);
    EXPECT_EQ (withNewRoot.found["consola.ttf"], appeared);
}

TEST_F (FontFoldersTest, AMemoryOfOtherFoldersOrNamesOrADamagedOneIsNotBelieved)
{
    const juce::Array<juce::File> roots{ fonts };
    ASSERT_TRUE (nested.getChildFile ("segoeui.ttf").replaceWithText ("face"));
    settle (1);
    ASSERT_FALSE (search (roots).remembered);
    const auto written = memory.loadFileAsString();
    ASSERT_TRUE (search (roots).remembered);

    struct Case
    {
        const char* name;
        juce::String memoryText;
        juce::Array<juce::File> roots;
        juce::StringArray names;
    };
    const Case cases[] = {
        { "other roots", written, { fonts, tmp.folder }, names },
        { "other names", written, roots, { "segoeui.ttf" } },
        { "empty", "", roots, names },
        { "header only", "knobwright font search 1\n", roots, names },
        { "another version", written.replace ("search 1", "search 2"), roots, names },
        { "cut short", written.dropLastCharacters (written.length() / 2), roots, names },
        { "a folder's date changed", written.replace ("\nfolder\t", "\nfolder\t1"), roots, names },
        { "no end line", written.replace ("\nend\n", "\n"), roots, names },
        { "a line it never writes", written + "run\t/bin/sh\n", roots, names },
        { "a found file for a name not asked", written + "found\tevil.ttf\t/tmp\n", roots, names },
        { "binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe knobwright"), roots, names },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (memory.replaceWithText (c.memoryText));
        const auto result = findFontFiles (c.names, c.roots, memory);
        EXPECT_FALSE (result.remembered);
        ASSERT_EQ (result.found.count ("segoeui.ttf"), 1u);
        EXPECT_EQ (result.found.at ("segoeui.ttf"), nested);
    }
    // A pipe where the memory should be is not waited on.
    ASSERT_TRUE (memory.deleteFile());
    ASSERT_EQ (::mkfifo (memory.getFullPathName().toRawUTF8(), 0600), 0);
    const auto fromPipe = search (roots);
    EXPECT_FALSE (fromPipe.remembered);
    EXPECT_EQ (fromPipe.found.count ("segoeui.ttf"), 1u);

    // Without a memory file the folders are listed every time.
    EXPECT_FALSE (findFontFiles (names, roots).remembered);
    EXPECT_FALSE (findFontFiles (names, roots).remembered);
}
} // namespace

#endif
