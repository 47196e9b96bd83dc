/*
 * Tests the include check against a small made-up README and hand-written include texts, then runs
 * it over the real source tree. readLayoutTable turns the README's "## Layout" section into a
 * LayerTable. readLibraryLinks must then fill that same table before checkIncludes can report an
 * include of a library that is not linked. Findings come back one per line and are compared as
 * newline-joined text, so a mismatch prints whole. The last test reads the README and the build's
 * library list from the paths the build passes in, and turns each finding into its own failure.
 */
#include "layers/LayerCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kw::test
{
namespace
{
    // The first table sits under another heading and must place nothing. Only the section headed
    // exactly "## Layout" counts, and the next "##" heading ends it. The second row names two
    // folders to show that the folders of one row form one layer.
    const char* const smallReadme = R"(# Something

## A controller's layout

| folder | what |
|---|---|
| `app/` | not this table |

## Layout

Lowest layer first.

| folder | library | what |
|---|---|---|
| `core/` | `core` | the bottom |
| `paint/`, `output/` | `render` | one layer of two folders |
| `ui/` | `gui` | the window |
| `site/` | `site` | beside the window |

## Command line
)";

    // Puts a newline after each line, so an empty list gives "" and a failed comparison prints
    // every finding on a line of its own.
    std::string joined (const std::vector<std::string>& lines)
    {
        std::string text;

        for (const auto& l : lines)
            text += l + "\n";

        return text;
    }

    // Binary mode keeps the bytes as they are. If the file cannot be opened, nothing is read and
    // the result is empty, which the caller's row-count assertion then reports.
    std::string readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
} // namespace

TEST (LayerTable, readsTheRowsOfTheLayoutSectionInOrder)
{
    const auto table = readLayoutTable (smallReadme);

    // Four rows: core, paint with output, ui and site. The table under the other heading adds
    // none.
    ASSERT_EQ (table.rows.size(), 4u);
    EXPECT_EQ (table.rows[1], (std::vector<std::string>{ "paint", "output" }));
    EXPECT_EQ (table.rowOf.at ("output"), 1u);
    EXPECT_EQ (table.rowOf.at ("site"), 3u);
    // The other section's table places nothing.
    EXPECT_EQ (table.rowOf.count ("app"), 0u);
    // Rows are counted from zero but layers from one, so row index 1 is described as layer 2.
    EXPECT_EQ (table.describe ("paint"), "layer 2 (paint/, output/)");
}

TEST (LayerCheck, findsEachIncludeOfALayerAbove)
{
    const auto table = readLayoutTable (smallReadme);

    struct Case
    {
        const char* path;
        const char* text;
        std::vector<std::string> findings;
    };

    const Case cases[] = {
        { "output/Picture.cpp", "#include \"output/Picture.h\"\n#include \"paint/Palette.h\"\n#include \"core/Event.h\"\n", {} },
        { "paint/Card.cpp", "#include \"output/Picture.h\"\n", {} }, // one layer, both ways
        { "core/Event.h", "#pragma once\n\n  #  include \"ui/Window.h\"\n", { "core/Event.h:3: core/, layer 1 (core/), includes \"ui/Window.h\" of ui/, layer 3 (ui/): a layer above it" } },
        { "ui/sub/Part.cpp", "#include \"site/Page.h\"\n", // a sub-folder belongs to its folder's layer
          { "ui/sub/Part.cpp:1: ui/, layer 3 (ui/), includes \"site/Page.h\" of site/, layer 4 (site/): a layer above it" } },
        { "paint/Card.cpp", "#include \"../ui/Window.h\"\n#include \"Card.h\"\n#include \"KwFontData.h\"\n", { "paint/Card.cpp:1: paint/, layer 2 (paint/, output/), includes \"../ui/Window.h\" of ui/, layer 3 (ui/): a layer above it" } },
        { "core/A.cpp", "// #include \"ui/Window.h\"\n#include <ui/Window.h>\n", {} }, // a comment; not ours
        { "core/A.cpp", "#include \"../../elsewhere/B.h\"\n", { "core/A.cpp:1: includes \"../../elsewhere/B.h\", outside the source tree" } },
        { "core/A.cpp", "#include \"tools/B.h\"\n", { "core/A.cpp:1: core/, layer 1 (core/), includes \"tools/B.h\", from tools/, which the README's layout table does not place" } },
        { "tools/Script.cpp", "#include \"ui/Window.h\"\n", {} }, // not a layer: not checked
    };

    // "tools" is passed as an unplaced folder: an include of it from a layer is named, while files
    // inside tools/ are not checked at all.
    for (const auto& c : cases)
        EXPECT_EQ (joined (checkIncludes (table, c.path, c.text, { "tools" })), joined (c.findings)) << c.path << ": " << c.text;
}

TEST (LayerCheck, findsAnIncludeOfALibraryNotLinked)
{
    // "folder" lines fill libraryOf and "links" lines fill reaches. reaches also follows links
    // through other libraries.
    auto table = readLayoutTable (smallReadme);
    // The site and the window both stand on the painters; neither links the other.
    readLibraryLinks (table, "folder core core\nfolder paint render\nfolder output render\nfolder ui gui\nfolder site site\n"
                             "links core\nlinks render core\nlinks gui render\nlinks site render\n");

    // gui links only render directly, yet it reaches core through render, and it reaches itself.
    EXPECT_EQ (table.reaches.at ("gui"), (std::set<std::string>{ "gui", "render", "core" }));
    // site links render, which reaches core, so both includes pass.
    EXPECT_EQ (joined (checkIncludes (table, "site/Page.cpp", "#include \"core/Event.h\"\n#include \"output/Picture.h\"\n")), "");
    EXPECT_EQ (joined (checkIncludes (table, "site/Page.cpp", "#include \"paint/Card.h\"\n#include \"ui/Window.h\"\n")),
               "site/Page.cpp:2: site/, layer 4 (site/), includes \"ui/Window.h\" of ui/, compiled into gui, which site does not link\n");
}

// Every source file of this tree against the README's table and this build's libraries. A finding
// names the file and line, the including layer and the layer above (or library beside) it reached.
TEST (Layers, everySourceFileIncludesOnlyItsOwnLayerAndThoseBelow)
{
    // KW_SOURCE_DIR is a string literal from the build, joined to "/README.md" at compile time.
    auto table = readLayoutTable (readFile (KW_SOURCE_DIR "/README.md"));
    // With no rows, checkSourceTree would check no folder and pass, so a README that fails to
    // parse stops the test here.
    ASSERT_GE (table.rows.size(), 2u) << "README.md has no layout table under \"## Layout\"";
    // analysis/ is a folder the table and the build's list must both know; checking it catches a
    // table that parses but lost rows.
    ASSERT_EQ (table.rowOf.count ("analysis"), 1u) << "the layout table does not place analysis/";
    readLibraryLinks (table, readFile (KW_LAYER_LINKS));
    // KW_LAYER_LINKS is a literal too, so it can be spliced into the message.
    ASSERT_EQ (table.libraryOf.count ("analysis"), 1u) << "the build's list " KW_LAYER_LINKS " names no library for analysis/";

    // ADD_FAILURE instead of an assertion, so every finding of the tree is reported in one run.
    for (const auto& finding : checkSourceTree (table, KW_SOURCE_DIR))
        ADD_FAILURE() << finding;
}

} // namespace kw::test
