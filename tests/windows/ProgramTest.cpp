// Knobwright.exe itself, started as Windows starts it: version and help through redirected output,
// the demo in its window writing the export and a snapshot into a folder named in several scripts,
// every argument arriving whole, and an export that cannot be written failing with its status; its
// icon and version resource read back through the system's own calls.
#include "TempFolder.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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
    // scripts/test-windows.sh points some of the tests at the copy its installer put in place.
    const auto installed = juce::SystemStats::getEnvironmentVariable ("KW_WINDOWS_PROGRAM", {});
    if (installed.isNotEmpty())
        return juce::File (installed);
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

/** A program file's version resource as the file's properties read it: the fixed numbers and the
    US English strings. */
struct VersionResource
{
    bool found = false;
    DWORD fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    juce::StringPairArray strings;
};

VersionResource readVersionResource (const juce::File& file)
{
    VersionResource resource;
    const auto path = file.getFullPathName();
    DWORD handle = 0;
    const auto size = GetFileVersionInfoSizeW (path.toWideCharPointer(), &handle);
    juce::HeapBlock<char> data (size);
    if (size == 0 || ! GetFileVersionInfoW (path.toWideCharPointer(), 0, size, data))
        return resource;
    void* value = nullptr;
    UINT length = 0;
    if (! VerQueryValueW (data, L"\\", &value, &length) || length < sizeof (VS_FIXEDFILEINFO))
        return resource;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*> (value);
    resource.found = fixed->dwSignature == VS_FFI_SIGNATURE;
    resource.fileVersionMS = fixed->dwFileVersionMS;
    resource.fileVersionLS = fixed->dwFileVersionLS;
    resource.productVersionMS = fixed->dwProductVersionMS;
    resource.productVersionLS = fixed->dwProductVersionLS;
    for (auto* name : { "CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "OriginalFilename",
                        "ProductName", "ProductVersion" })
    {
        const auto key = juce::String ("\\StringFileInfo\\040904B0\\") + name;
        if (VerQueryValueW (data, key.toWideCharPointer(), &value, &length) && length > 0)
            resource.strings.set (name, juce::String (static_cast<const wchar_t*> (value)));
    }
    return resource;
}

/** The side of the program's first icon as the system loads it at the given size, or 0. */
int iconSideAt (HMODULE module, int size)
{
    auto* icon = static_cast<HICON> (LoadImageW (module, MAKEINTRESOURCEW (1), IMAGE_ICON, size, size, 0));
    if (icon == nullptr)
        return 0;
    ICONINFO info{};
    BITMAP colour{};
    const bool read = GetIconInfo (icon, &info) && GetObjectW (info.hbmColor, sizeof (colour), &colour) != 0;
    DeleteObject (info.hbmColor);
    DeleteObject (info.hbmMask);
    DestroyIcon (icon);
    return read && colour.bmHeight == colour.bmWidth ? colour.bmWidth : 0;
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

TEST (WindowsProgram, CarriesItsIconAndVersionResource)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();
    const auto resource = readVersionResource (program());
    ASSERT_TRUE (resource.found);

    const auto numbers = juce::StringArray::fromTokens (versionText(), ".", {});
    ASSERT_EQ (numbers.size(), 3) << versionText();
    const auto high = static_cast<DWORD> ((numbers[0].getIntValue() << 16) | numbers[1].getIntValue());
    const auto low = static_cast<DWORD> (numbers[2].getIntValue() << 16);
    EXPECT_EQ (resource.fileVersionMS, high);
    EXPECT_EQ (resource.fileVersionLS, low);
    EXPECT_EQ (resource.productVersionMS, high);
    EXPECT_EQ (resource.productVersionLS, low);

    const std::pair<const char*, juce::String> strings[] = {
        { "CompanyName", "Vornick" },           { "FileDescription", "Knobwright" },
        { "FileVersion", versionText() },       { "LegalCopyright", "Copyright Vornick" },
        { "OriginalFilename", "Knobwright.exe" }, { "ProductName", "Knobwright" },
        { "ProductVersion", versionText() },
    };
    for (const auto& [name, value] : strings)
        EXPECT_EQ (resource.strings[name], value) << name;

    // The one icon, in the sizes of small and large icons, Explorer's lists and its largest view.
    EXPECT_EQ (ExtractIconExW (program().getFullPathName().toWideCharPointer(), -1, nullptr, nullptr, 0), 1u);
    auto* module = LoadLibraryExW (program().getFullPathName().toWideCharPointer(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE (module, nullptr);
    for (int size : { 16, 24, 32, 48, 256 })
        EXPECT_EQ (iconSideAt (module, size), size) << size;
    FreeLibrary (module);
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
