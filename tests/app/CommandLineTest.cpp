// The program itself started with DISPLAY unset: help, version, a headless unattended export, the
// clear refusal of a run that needs a window, export failures, arguments taken one by one, and
// options it does not know named on standard error, and quit signals that save the test first.
#include "TempFolder.h"
#include "TiedChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
using TempFolder = kw::test::TempFolder;

struct Run
{
    // Stays -1 when the program could not be started or did not finish in time, so either case
    // fails the exit-status expectations.
    int exitCode = -1;
    juce::String output;
};

// Runs the program with the arguments and no display; out picks standard output or error.
Run runWithoutDisplay (const juce::StringArray& arguments, bool standardOutput, int timeoutMs = 60000)
{
    // env drops DISPLAY and WAYLAND_DISPLAY before starting the program, so no window can open
    // even when the test itself has a display.
    juce::StringArray command{ "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                               juce::String (KW_BINARY_DIR) + "/app/Knobwright" };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    // Only the chosen stream is captured, so a test can check standard output or standard error,
    // never both from one run.
    if (! process.start (command, standardOutput ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdErr))
        return run;
    // Output is read to its end first, then the wait collects the status; a run that is still
    // going at the timeout is killed and keeps exitCode -1.
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        run.exitCode = (int) process.getExitCode();
    else
        process.kill();
    return run;
}

juce::String dataOption (const TempFolder& tmp)
{
    // Each run's data goes into a "data" folder inside the temporary folder that is not created
    // beforehand, so a test can tell whether the program made it.
    return "--data=" + tmp.folder.getChildFile ("data").getFullPathName();
}

TEST (CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    const auto help = runWithoutDisplay ({ "--help" }, true);
    EXPECT_EQ (help.exitCode, 0);
    // Every option must be named in the help text; the failure message names the one that is
    // missing.
    for (auto* option : { "--demo", "--play=", "--controller=", "--notes=", "--label=", "--size=", "--show=",
                          "--compare=", "--data=", "--link", "--server=", "--export=", "--snapshot=", "--after=",
                          "--copy", "--help", "--version" })
        EXPECT_TRUE (help.output.contains (option)) << option;

    const auto version = runWithoutDisplay ({ "--version" }, true);
    EXPECT_EQ (version.exitCode, 0);
    // VERSION is trimmed on both sides, so a trailing newline in the file does not break the
    // comparison.
    const auto expected = juce::File (KW_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim();
    EXPECT_EQ (version.output.trim(), "Knobwright " + expected);
}

TEST (CommandLine, APlainStartWithoutADisplaySaysSoAndFails)
{
    TempFolder tmp;
    // With no --demo here, the misspelt option and the bad number are only warned about, and the
    // refusal comes from the missing display with status 2; with --demo the same mistakes stop the
    // run with status 7.
    const auto run = runWithoutDisplay ({ dataOption (tmp), "--exprot=/tmp/x", "--after=soon" }, false);
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("Knobwright needs a display: ")) << run.output;
    EXPECT_TRUE (run.output.contains ("xvfb-run"));
    // The misspelt option and the number it cannot read are named.
    EXPECT_TRUE (run.output.contains ("Unknown option ignored: --exprot=/tmp/x")) << run.output;
    EXPECT_TRUE (run.output.contains ("Not a number, read as 0: --after=soon")) << run.output;
}

TEST (CommandLine, DemoExportRunsHeadlessAndKeepsEachArgumentWhole)
{
    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("out folder");
    // The controller name holds a double quote and the export folder a space; each must reach the
    // program as one whole argument and come back unchanged in test.json.
    const auto run = runWithoutDisplay ({ dataOption (tmp), "--controller=Pad\"5", "--demo",
                                          "--export=" + out.getFullPathName(), "--after=3" },
                                        false);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    for (auto* name : { "picture.png", "report.html", "test.json", "result.txt" })
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;

    const auto json = juce::JSON::parse (out.getChildFile ("test.json"));
    EXPECT_EQ (json["controller"].toString(), "Pad\"5");
    EXPECT_GT (json["controls"].size(), 0);
    EXPECT_EQ (json["version"].toString(), juce::File (KW_SOURCE_DIR).getChildFile ("VERSION").loadFileAsString().trim());

    // trimEnd drops the final line ending, so fromLines yields no empty last line and exactly six
    // lines remain.
    const auto lines = juce::StringArray::fromLines (out.getChildFile ("result.txt").loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 6);
    EXPECT_TRUE (lines[0].startsWith ("id: "));
    EXPECT_TRUE (lines[4].startsWith ("summary: "));
    EXPECT_TRUE (lines[5].startsWith ("outcome: "));
    // The last line must carry one of exactly four outcome words.
    EXPECT_TRUE (juce::StringArray ({ "outcome: ok", "outcome: partial", "outcome: minor", "outcome: fault" }).contains (lines[5]));
}

TEST (CommandLine, AnExportThatCannotBeWrittenFails)
{
    TempFolder tmp;
    // A folder under /proc cannot be created, so the export fails with status 3 and the message
    // names the path.
    const auto run = runWithoutDisplay ({ dataOption (tmp), "--demo", "--export=/proc/x", "--after=0" }, false);
    EXPECT_EQ (run.exitCode, 3) << run.output;
    EXPECT_TRUE (run.output.contains ("Could not write")) << run.output;
    EXPECT_TRUE (run.output.contains ("/proc/x"));
}

TEST (CommandLine, AComparisonFileThatIsNotATestIsReported)
{
    TempFolder tmp;
    const auto compare = tmp.folder.getChildFile ("empty.json");
    // "{}" parses as JSON but is not a test, so the run still succeeds with status 0 and reports
    // the problem instead.
    ASSERT_TRUE (compare.replaceWithText ("{}"));
    const auto out = tmp.folder.getChildFile ("out");
    const auto run = runWithoutDisplay ({ dataOption (tmp), "--demo", "--compare=" + compare.getFullPathName(),
                                          "--export=" + out.getFullPathName(), "--after=0" },
                                        false);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("could not be read as a test")) << run.output;
    const auto result = out.getChildFile ("result.txt").loadFileAsString();
    // The error line follows a CRLF, so result.txt ends its lines with carriage return and line
    // feed.
    EXPECT_TRUE (result.contains ("\r\nerror: The comparison file could not be read as a test")) << result;
    // No earlier test was read, so the export names no beforeId.
    EXPECT_EQ (juce::JSON::parse (out.getChildFile ("test.json"))["beforeId"].toString(), "");
}

TEST (CommandLine, ShortHelpAndValuesAsTheNextArgument)
{
    const auto help = runWithoutDisplay ({ "-h" }, true);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("Usage: Knobwright")) << help.output;

    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("out");
    // Each option's value is given as the next argument rather than after "=".
    const auto run = runWithoutDisplay ({ "--data", tmp.folder.getChildFile ("data").getFullPathName(), "--demo", "--export",
                                          out.getFullPathName(), "--after", "0" },
                                        false);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (out.getChildFile ("result.txt").existsAsFile());
    EXPECT_TRUE (tmp.folder.getChildFile ("data").isDirectory()) << "the test went into the given data folder";
}

TEST (CommandLine, ACommandLineThatCannotBeUsedRunsNothing)
{
    struct Case
    {
        juce::StringArray arguments; // the data folder and the export folder are added
        const char* says;
    };
    // Each mistake must stop the run with status 7 before anything is written: neither the export
    // folder nor the data folder may appear.
    const Case cases[] = {
        { { "--demo", "--exprot=/tmp/x" }, "Unknown option: --exprot=/tmp/x" },
        { { "--demo", "--after=abc" }, "Not a number: --after=abc" },
        { { "--demo", "--controller" }, "--controller needs a value: --controller=TEXT or --controller TEXT" },
    };
    for (const auto& c : cases)
    {
        TempFolder tmp;
        const auto out = tmp.folder.getChildFile ("out");
        // The cases are const, so the two folder options are appended to a copy.
        auto arguments = c.arguments;
        arguments.addArray ({ dataOption (tmp), "--export=" + out.getFullPathName() });
        const auto run = runWithoutDisplay (arguments, false);
        EXPECT_EQ (run.exitCode, 7) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        EXPECT_TRUE (run.output.contains ("nothing was run")) << run.output;
        EXPECT_FALSE (out.exists()) << c.says;
        EXPECT_FALSE (tmp.folder.getChildFile ("data").exists()) << c.says;
    }

    // Without a folder after it, "--data" is an error rather than the user's own history.
    const auto run = runWithoutDisplay ({ "--demo", "--data" }, false);
    // "--data" as the last argument has no value, which is the same status-7 refusal as any other
    // option left without one.
    EXPECT_EQ (run.exitCode, 7) << run.output;
    EXPECT_TRUE (run.output.contains ("--data needs a value")) << run.output;
}
} // namespace

// A logout, Ctrl+C or a closed terminal ends the program the normal way: the test so far is saved
// into the history first, with or without a window, and the exit status names the signal.
TEST (CommandLine, AQuitSignalSavesTheTestBeforeTheProgramEnds)
{
    // The window case runs only when the test itself has a display.
    const bool display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    struct Case
    {
        int signal;
        bool window;
    };
    // Three headless signals and one windowed SIGTERM; the expected exit status is 128 plus the
    // signal, for example SIGTERM 15 gives 143 and SIGHUP 1 gives 129.
    for (const auto& c : { Case{ SIGTERM, false }, Case{ SIGINT, false }, Case{ SIGHUP, false }, Case{ SIGTERM, true } })
    {
        SCOPED_TRACE (juce::String (c.signal) + (c.window ? " with a window" : " headless"));
        if (c.window && ! display)
            continue;
        TempFolder tmp;
        const auto data = tmp.folder.getChildFile ("data");
        std::vector<std::string> args;
        if (! c.window)
            args = { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY" };
        // The windowed case asks for a snapshot and the headless one for an export; the long
        // --after keeps the run going until the signal arrives, so nothing may be exported.
        const juce::StringArray programArgs{ juce::String (KW_BINARY_DIR) + "/app/Knobwright", "--demo",
                                             "--data=" + data.getFullPathName(), "--notes=Before the logout",
                                             c.window ? "--snapshot=" + tmp.folder.getChildFile ("shot.png").getFullPathName()
                                                      : "--export=" + tmp.folder.getChildFile ("out").getFullPathName(),
                                             "--after=600" };
        for (const auto& a : programArgs)
            args.push_back (a.toStdString());
        kw::test::TiedChild program (args);
        ASSERT_TRUE (program.started());

        // Long enough for the demo to move several controls; far less than the first autosave.
        juce::Thread::sleep (4000);
        ASSERT_TRUE (program.isRunning());
        ::kill (program.id(), c.signal);
        ASSERT_TRUE (program.waitForExit (30000));
        EXPECT_EQ (program.exitCode(), 128 + c.signal);

        // test.json is searched for at any depth under History; exactly one must exist, so the
        // signal saved the test once.
        const auto saved = data.getChildFile ("History").findChildFiles (juce::File::findFiles, true, "test.json");
        ASSERT_EQ (saved.size(), 1);
        const auto json = juce::JSON::parse (saved[0]);
        EXPECT_GT (json["controls"].size(), 0);
        EXPECT_EQ (json["notes"].toString(), "Before the logout");
        EXPECT_FALSE (tmp.folder.getChildFile ("out").exists()) << "the run was cut short: nothing is exported";
    }
}
