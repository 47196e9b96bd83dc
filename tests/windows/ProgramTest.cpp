// Knobwright.exe itself, started as Windows starts it: version and help through redirected output,
// the demo in its window writing the export and a snapshot into a folder named in several scripts,
// every argument arriving whole, and an export that cannot be written failing with its status.
#include "TempFolder.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace
{
using TempFolder = kw::test::TempFolder;

struct Run
{
    int exitCode = -1;
    juce::String output;
};

juce::File program()
{
    // The test programs sit in tests/, the program in app/ of the same build.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("app/Knobwright.exe");
}

Run runProgram (const juce::StringArray& arguments, int streams, int timeoutMs = 120000)
{
    juce::StringArray command{ program().getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, streams))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        run.exitCode = static_cast<int> (process.getExitCode());
    else
        process.kill();
    return run;
}

juce::String dataOption (const TempFolder& tmp)
{
    return "--data=" + tmp.folder.getChildFile ("data").getFullPathName();
}

/** The PE header's magic and subsystem fields of a program file, or zeros if it has none. */
std::pair<int, int> peMagicAndSubsystem (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::FileInputStream in (file);
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, 4096) < 0x40)
        return {};
    const auto* p = static_cast<const juce::uint8*> (bytes.getData());
    const auto u16 = [p] (size_t at)
    { return static_cast<int> (p[at] | (p[at + 1] << 8)); };
    const auto pe = static_cast<size_t> (u16 (0x3c)) | (static_cast<size_t> (u16 (0x3e)) << 16);
    const auto optional = pe + 4 + 20; // signature, then the file header
    if (optional + 70 > bytes.getSize() || std::memcmp (p + pe, "PE\0\0", 4) != 0)
        return {};
    return { u16 (optional), u16 (optional + 68) };
}

juce::String versionText()
{
    return juce::File (KW_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim();
}
} // namespace

TEST (WindowsProgram, IsBuiltForTheWindowSubsystemAndAnswersHelpAndVersion)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();
    // PE32+ (0x20b) for the window subsystem (2): Windows opens no console window beside it.
    EXPECT_EQ (peMagicAndSubsystem (program()), std::make_pair (0x20b, 2));

    const auto version = runProgram ({ "--version" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output.trim(), "Knobwright " + versionText());

    const auto help = runProgram ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (help.exitCode, 0);
    for (auto* option : { "--demo", "--export=", "--snapshot=", "--after=", "--copy", "--version" })
        EXPECT_TRUE (help.output.contains (option)) << option;
}

TEST (WindowsProgram, DemoExportAndSnapshotReachAFolderNamedInSeveralScripts)
{
    TempFolder tmp;
    // German, Greek, Japanese and an emoji: none of them fits one ANSI code page.
    const auto out = tmp.folder.getChildFile (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                      "e \xce\xb4\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae "
                                                                      "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xf0\x9f\x8e\x9b"));
    const auto shot = out.getChildFile ("window.png");
    const juce::String controller (juce::CharPointer_UTF8 ("Pad\"5 \xc3\x9c"));
    const auto run = runProgram ({ dataOption (tmp), "--demo", "--controller=" + controller, "--size=1000x700",
                                   "--export=" + out.getFullPathName(), "--snapshot=" + shot.getFullPathName(),
                                   "--after=3", "--copy" },
                                 juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (auto* name : { "picture.png", "report.html", "test.json", "result.txt" })
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;

    const auto json = juce::JSON::parse (out.getChildFile ("test.json"));
    EXPECT_EQ (json["controller"].toString(), controller);
    EXPECT_TRUE (json["demo"]);
    EXPECT_GT (json["controls"].size(), 0);
    EXPECT_EQ (json["version"].toString(), versionText());

    const auto result = out.getChildFile ("result.txt").loadFileAsString();
    EXPECT_TRUE (result.contains ("\r\nclipboard: ok\r\n")) << result;
    const auto lines = juce::StringArray::fromLines (result.trimEnd());
    ASSERT_EQ (lines.size(), 7) << result;
    EXPECT_TRUE (lines[0].startsWith ("id: "));
    EXPECT_TRUE (juce::StringArray ({ "outcome: ok", "outcome: partial", "outcome: minor", "outcome: fault" }).contains (lines[6]));

    const auto picture = juce::ImageFileFormat::loadFrom (out.getChildFile ("picture.png"));
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_GT (picture.getHeight(), 400);

    const auto window = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (window.getWidth(), 1000);
    EXPECT_EQ (window.getHeight(), 700);
    // The header's panel colour at the top left.
    EXPECT_EQ (window.getPixelAt (2, 2).getARGB(), 0xff151a20u);
}

TEST (WindowsProgram, AnExportThatCannotBeWrittenFailsWithItsStatus)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("plain file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto out = file.getChildFile ("out");
    const auto run = runProgram ({ dataOption (tmp), "--demo", "--export=" + out.getFullPathName(), "--after=0" },
                                 juce::ChildProcess::wantStdErr);
    EXPECT_EQ (run.exitCode, 3) << run.output;
    EXPECT_TRUE (run.output.contains ("Could not write")) << run.output;
    EXPECT_FALSE (out.exists());
}
