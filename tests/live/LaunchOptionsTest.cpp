// The command line is parsed without a window: every rule is checked on the plain text.
#include "live/ExitStatuses.h"
#include "live/LaunchOptions.h"

#include <gtest/gtest.h>

namespace
{
// A fixed working folder, so relative paths in the expectations are predictable:
// "--export=out/run" is expected as /tmp/kw-cwd/out/run, and no test depends on the folder
// existing.
const juce::File cwd ("/tmp/kw-cwd");

// Goes through the joined-line entry point, the form that has to split the text into tokens
// itself, always against the fixed folder above.
kw::LaunchOptions parse (const juce::String& line)
{
    return kw::LaunchOptions::parse (line, cwd);
}

// An empty line sets no option, so every field keeps its start value: after 8 seconds, every file
// empty, size 0 by 0, and the default server address, which is itself checked to be an http(s)
// address.
TEST (LaunchOptions, NoOptionsGiveTheStartValues)
{
    const auto o = parse ("");
    EXPECT_FALSE (o.demoMode);
    EXPECT_FALSE (o.startLink);
    EXPECT_FALSE (o.copyToClipboard);
    EXPECT_EQ (o.afterSeconds, 8.0);
    EXPECT_EQ (o.snapshotFile, juce::File());
    EXPECT_EQ (o.dataPath, juce::File());
    EXPECT_EQ (o.exportFolder, juce::File());
    EXPECT_EQ (o.compareFile, juce::File());
    EXPECT_EQ (o.serverUrl, kw::LaunchOptions::defaultServerUrl());
    EXPECT_TRUE (o.serverUrl.startsWith ("http"));
    EXPECT_EQ (o.windowWidth, 0);
    EXPECT_EQ (o.windowHeight, 0);
    EXPECT_TRUE (o.demoLabels.isEmpty());
    EXPECT_TRUE (o.notesText.isEmpty() && o.controllerText.isEmpty() && o.showPanel.isEmpty());
}

// A flag is recognised only as the whole token: "--Demo", "--demo=1", "--demox" and "-demo" set
// nothing. Quotes around a whole token are removed before matching, so "\"--copy\"" still sets the
// copy flag.
TEST (LaunchOptions, FlagsMatchExactlyAndCaseSensitively)
{
    struct Case
    {
        const char* line;
        bool demo, link, copy;
    };
    const Case cases[] = {
        { "--demo", true, false, false },
        { "--Demo", false, false, false },
        { "--demo=1", false, false, false },
        { "--demox --link", false, true, false },
        { "\"--copy\" --demo", true, false, true },
        { "'--link'", false, true, false },
        { "-demo --unknown=3 stray", false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto o = parse (c.line);
        EXPECT_EQ (o.demoMode, c.demo) << c.line;
        EXPECT_EQ (o.startLink, c.link) << c.line;
        EXPECT_EQ (o.copyToClipboard, c.copy) << c.line;
    }
}

// Width is read up to the first lowercase 'x' and height after it. An uppercase 'X' ends the width
// reading and leaves height 0, and a missing part reads 0. Leading blanks and a trailing "px" are
// tolerated. 99999999999 clamps to 2147483647, the int maximum. A later --size overrides every
// part, so "--size=900" after 800x600 leaves height 0.
TEST (LaunchOptions, SizeReadsWidthBeforeTheFirstLowercaseX)
{
    struct Case
    {
        const char* line;
        int w, h;
    };
    const Case cases[] = {
        { "--size=720x520", 720, 520 },
        { "--size=800", 800, 0 },
        { "--size=700x600", 700, 600 },
        { "--size=1280X800", 1280, 0 },
        { "\"--size= 1024x 768px\"", 1024, 768 },
        { "--size=wide", 0, 0 },
        { "--size=x500", 0, 500 },
        { "--size=-5x+7", -5, 7 },
        { "--size=99999999999x1", 2147483647, 1 },
        { "--size=800x600 --size=900", 900, 0 },
    };
    for (const auto& c : cases)
    {
        const auto o = parse (c.line);
        EXPECT_EQ (o.windowWidth, c.w) << c.line;
        EXPECT_EQ (o.windowHeight, c.h) << c.line;
    }
}

// The seconds value is read as a leading decimal: blanks, a sign and an exponent are accepted, and
// reading stops at the first character that does not fit. "2.5E-1x" gives 0.25 and "3e" gives 3.
// Text that starts with no number ("soon", "inf") reads 0, and "0x10" stops after its "0".
TEST (LaunchOptions, AfterReadsLenientDecimals)
{
    struct Case
    {
        const char* value;
        double expected;
    };
    const Case cases[] = {
        { "3", 3.0 },
        { "2.5", 2.5 },
        { "  -1.5s", -1.5 },
        { "+4", 4.0 },
        { "1e1", 10.0 },
        { "2.5E-1x", 0.25 },
        { "3e", 3.0 },
        { ".5", 0.5 },
        { "soon", 0.0 },
        { "", 8.0 }, // no value at all: an error (ArgumentForms), and the default stays
        { "0x10", 0.0 },
        { "inf", 0.0 },
    };
    // Each value is wrapped as "\"--after=VALUE\"", so the blanks in "  -1.5s" reach the number
    // reader.
    for (const auto& c : cases)
        // Quoted, so that blanks inside the value stay in the token.
        EXPECT_DOUBLE_EQ (parse (juce::String ("\"--after=") + c.value + "\"").afterSeconds, c.expected) << c.value;
}

// An absolute path is kept as written and a relative one is resolved against cwd. Quotes can wrap
// the whole token or only the value, double or single, and are removed either way. When an option
// is repeated, the last one counts.
TEST (LaunchOptions, PathsAreAbsoluteAndQuotesKeepBlanks)
{
    struct Case
    {
        const char* line;
        juce::File expected;
    };
    const Case cases[] = {
        { "--export=/tmp/out", juce::File ("/tmp/out") },
        { "--export=out/run", cwd.getChildFile ("out/run") },
        { "\"--export=/tmp/my folder\"", juce::File ("/tmp/my folder") },
        { "--export=\"/tmp/my folder\"", juce::File ("/tmp/my folder") },
        { "--export='/tmp/x'", juce::File ("/tmp/x") },
        { "--export=/a --export=/b", juce::File ("/b") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parse (c.line).exportFolder.getFullPathName(), c.expected.getFullPathName()) << c.line;

    // Tab, carriage return and newline separate tokens just as a blank does; the quoted "c d.json"
    // stays one relative path.
    const auto o = parse ("--snapshot=s.png\t--data=/d\r\n--compare=\"c d.json\" --play=take.mid");
    EXPECT_EQ (o.snapshotFile, cwd.getChildFile ("s.png"));
    EXPECT_EQ (o.dataPath, juce::File ("/d"));
    EXPECT_EQ (o.compareFile, cwd.getChildFile ("c d.json"));
    EXPECT_EQ (o.playFile, cwd.getChildFile ("take.mid"));
}

TEST (LaunchOptions, TextOptionsNotesAndLabels)
{
    // Several tokens on one line, including a quoted label that holds a blank.
    const auto o = parse ("--notes=\"Serial 123|New caps\" --controller=\"Nova X=2\" --server=http://127.0.0.1:9/ "
                          "--show=history --label=ch1|cc|7=Volume --label=ch1|cc|8 \"--label=ch2|bend|0=Pitch wheel\"");
    // In notes, each '|' becomes a line break.
    EXPECT_EQ (o.notesText, "Serial 123\nNew caps");
    // Only the first '=' separates option from value, so "Nova X=2" keeps its own '='.
    EXPECT_EQ (o.controllerText, "Nova X=2");
    EXPECT_EQ (o.serverUrl, "http://127.0.0.1:9/");
    EXPECT_EQ (o.showPanel, "history");
    // --label accumulates: each occurrence is appended in order, kept verbatim, with or without an
    // "=name" part.
    ASSERT_EQ (o.demoLabels.size(), 3);
    EXPECT_EQ (o.demoLabels[0], "ch1|cc|7=Volume");
    EXPECT_EQ (o.demoLabels[1], "ch1|cc|8");
    EXPECT_EQ (o.demoLabels[2], "ch2|bend|0=Pitch wheel");
}

TEST (LaunchOptions, TokenisingKeepsQuotedStretches)
{
    // Splitting happens only on whitespace outside quotes. Quote characters stay in the token, and
    // text right after a closing quote joins it ("\"b c\"d"); leading and trailing whitespace
    // gives no empty tokens.
    const auto t = kw::LaunchOptions::tokenise ("  a \"b c\"d\te\n\"f  g\"  ");
    ASSERT_EQ (t.size(), 4);
    EXPECT_EQ (t[0], "a");
    EXPECT_EQ (t[1], "\"b c\"d");
    EXPECT_EQ (t[2], "e");
    EXPECT_EQ (t[3], "\"f  g\"");
    // An unclosed quote runs to the end of the line.
    EXPECT_EQ (kw::LaunchOptions::tokenise ("x \"y z").size(), 2);
}
} // namespace

namespace
{
// Arguments that are already split are taken one per token, so a lone quote inside a value stays
// literal and blanks in paths and notes need no quoting.
TEST (LaunchOptions, ArgumentsFromTheSystemAreNeverSplitAgain)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    // Includes a stray quote in the controller name, blanks in notes and in a relative export
    // folder.
    const auto o = kw::LaunchOptions::parseArguments ({ "--controller=Pad\"5", "--demo", "--notes=a b|c", "--export=out dir" }, here);
    EXPECT_EQ (o.controllerText, "Pad\"5");
    EXPECT_TRUE (o.demoMode);
    EXPECT_EQ (o.notesText, "a b\nc");
    EXPECT_EQ (o.exportFolder, here.getChildFile ("out dir"));
    // None of these arguments produces a problem message.
    EXPECT_TRUE (o.problems.isEmpty());

    // The joined text of a second instance keeps the quoting rules: there the quote swallows the rest.
    const auto joined = kw::LaunchOptions::parse ("--controller=Pad\"5 --demo", here);
    // The joined line's unclosed quote runs to the end, so "--demo" becomes part of the controller
    // token and demo mode stays off.
    EXPECT_FALSE (joined.demoMode);
}

// An unknown option and an unreadable number each add a problem naming the whole argument, while
// parsing continues. Trailing text after a number, a leading ".", and a blank before the sign
// raise nothing.
TEST (LaunchOptions, WhatIsNotUnderstoodIsNamedAndStillIgnoredOrZero)
{
    struct Case
    {
        const char* argument;
        const char* problem; // empty: none
    };
    const Case cases[] = {
        { "--sizes=800x600", "Unknown option ignored: --sizes=800x600" },
        { "--exprot=/tmp/x", "Unknown option ignored: --exprot=/tmp/x" },
        { "--Demo", "Unknown option ignored: --Demo" },
        { "--after=soon", "Not a number, read as 0: --after=soon" },
        { "--size=wide", "Not a number, read as 0: --size=wide" },
        { "--size=800xtall", "Not a number, read as 0: --size=800xtall" },
        { "--after=2.5s", "" },
        { "--after=.5", "" },
        { "--after= -3", "" },
        { "--size=800", "" },
        { "--help", "" },
        { "--version", "" },
    };
    const auto here = juce::File::getCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        const auto o = kw::LaunchOptions::parseArguments ({ c.argument }, here);
        // Several problems would be joined with "; "; an empty expectation means none at all.
        EXPECT_EQ (o.problems.joinIntoString ("; "), c.problem) << c.argument;
    }
    // The unreadable value is still applied, as 0, not skipped in favour of the default 8.
    EXPECT_DOUBLE_EQ (kw::LaunchOptions::parseArguments ({ "--after=soon" }, here).afterSeconds, 0.0);
    EXPECT_TRUE (kw::LaunchOptions::parseArguments ({ "--help" }, here).showHelp);
    EXPECT_TRUE (kw::LaunchOptions::parseArguments ({ "--version" }, here).showVersion);
}
} // namespace

namespace
{
// Every field of the options as text, so that any change an option makes shows.
juce::String describe (const kw::LaunchOptions& o)
{
    // Booleans appear as a word or as empty text. Field order is fixed, so two option sets compare
    // equal exactly when every field matches.
    juce::StringArray fields{ o.demoMode ? "demo" : "", o.snapshotFile.getFullPathName(), juce::String (o.afterSeconds),
                              o.dataPath.getFullPathName(), o.exportFolder.getFullPathName(), o.compareFile.getFullPathName(),
                              o.serverUrl, o.startLink ? "link" : "", o.copyToClipboard ? "copy" : "", o.showPanel,
                              o.controllerText, o.notesText, juce::String (o.windowWidth), juce::String (o.windowHeight),
                              o.demoLabels.joinIntoString (","), o.playFile.getFullPathName(), o.layoutName,
                              o.layoutPath.getFullPathName(), o.showHelp ? "help" : "",
                              o.showVersion ? "version" : "" };
    return fields.joinIntoString ("|");
}

// A value each kind of option reads without complaint.
juce::String sampleValue (const kw::LaunchOptions::Option& option)
{
    // The value kind is chosen by the option's valueName; any kind other than SECONDS and WxH
    // takes free text, which is read without complaint.
    const juce::String kind (option.valueName);
    if (kind == "SECONDS")
        return "3";
    if (kind == "WxH")
        return "800x600";
    return "sample";
}

TEST (LaunchOptions, HelpAndParserComeFromOneTable)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto help = kw::LaunchOptions::helpText();
    // Describing an empty argument list gives the baseline that every option must differ from.
    const auto defaults = describe (kw::LaunchOptions::parseArguments ({}, here));
    juce::StringArray names;

    for (const auto& option : kw::LaunchOptions::table())
    {
        names.add (option.name);
        // An option takes a value exactly when its table entry has a valueName.
        const bool takesValue = option.valueName != nullptr;
        // The first form is "--name=value" or the bare name; the short name, when present, is
        // tried as a second form.
        juce::StringArray forms{ takesValue ? juce::String (option.name) + "=" + sampleValue (option) : juce::String (option.name) };
        if (option.shortName != nullptr)
            forms.add (option.shortName);
        for (const auto& form : forms)
        {
            const auto o = kw::LaunchOptions::parseArguments ({ form }, here);
            // Each form must parse without problems and without errors, and must change at least
            // one field.
            EXPECT_TRUE (o.problems.isEmpty() && o.errors.isEmpty()) << form << ": " << o.problems.joinIntoString ("; ") << o.errors.joinIntoString ("; ");
            EXPECT_NE (describe (o), defaults) << form << " changed nothing";
        }
        // The blank form reads the same as the "=" form.
        if (takesValue)
        {
            // "--name value" as two arguments must give the same fields as "--name=value".
            EXPECT_EQ (describe (kw::LaunchOptions::parseArguments ({ option.name, sampleValue (option) }, here)),
                       describe (kw::LaunchOptions::parseArguments ({ forms[0] }, here)))
                << option.name;
        }

        // The help must show "--name=VALUENAME" followed by a blank, plus the option's help
        // sentence, plus "short, long" when there is a short name.
        const auto shown = takesValue ? juce::String (option.name) + "=" + option.valueName : juce::String (option.name);
        EXPECT_TRUE (help.contains (shown + " ")) << shown;
        EXPECT_TRUE (help.contains (option.help)) << option.name;
        if (option.shortName != nullptr)
        {
            EXPECT_TRUE (help.contains (juce::String (option.shortName) + ", " + option.name)) << option.shortName;
        }
    }

    // And the other way: every option the help names is one the parser knows.
    for (const auto& line : juce::StringArray::fromLines (help))
    {
        // The word a help line starts with: text up to the first blank, then up to any '='.
        const auto first = line.trimStart().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("=", false, false);
        // Only lines indented by two blanks and starting with "--" or "-h" count as option lines;
        // the exit-status lines start with a digit and are skipped.
        if (line.startsWith ("  --") || line.startsWith ("  -h"))
        {
            // "-h," is allowed on its own because the list of names holds only long names.
            EXPECT_TRUE (names.contains (first.trimCharactersAtEnd (",")) || first == "-h,") << line;
        }
    }
    // The table holds 19 options; adding or removing one means updating this count.
    EXPECT_EQ (names.size(), 19);

    // Each exit status must appear in the help as two blanks, the number, two blanks and its
    // meaning.
    for (const auto& entry : kw::ExitStatuses::table())
        EXPECT_TRUE (help.contains ("  " + juce::String (entry.status) + "  " + entry.meaning)) << entry.status;
}

TEST (LaunchOptions, ArgumentForms)
{
    // The same folder as cwd, so relative paths resolve to /tmp/kw-cwd/...
    const auto here = juce::File ("/tmp/kw-cwd");
    struct Case
    {
        juce::StringArray arguments;
        const char* fields; // what describe() gives from the export folder on, as "export|snapshot|after|help|demo"
        const char* errors; // joined with "; "
        const char* problems;
    };
    // A missing value is an error and the next argument is still read as an option ("--export
    // --demo" sets demo). When --export or --snapshot asks for an unattended run, an unreadable
    // number or unknown option becomes an error instead of a problem. Without them it stays a
    // problem, and the value still reads 0.
    const Case cases[] = {
        { { "--export=/tmp/o" }, "/tmp/o||8||", "", "" },
        { { "--export", "/tmp/o" }, "/tmp/o||8||", "", "" },
        { { "--export", "out" }, "/tmp/kw-cwd/out||8||", "", "" },
        { { "\"--export\"", "\"/tmp/my folder\"" }, "/tmp/my folder||8||", "", "" },
        { { "--export" }, "||8||", "--export needs a value: --export=FOLDER or --export FOLDER", "" },
        { { "--export=" }, "||8||", "--export needs a value: --export=FOLDER or --export FOLDER", "" },
        { { "--export", "--demo" }, "||8||demo", "--export needs a value: --export=FOLDER or --export FOLDER", "" },
        { { "--after", "2.5", "--snapshot", "s.png" }, "|/tmp/kw-cwd/s.png|2.5||", "", "" },
        { { "--after" }, "||8||", "--after needs a value: --after=SECONDS or --after SECONDS", "" },
        { { "-h" }, "||8|help|", "", "" },
        { { "--help" }, "||8|help|", "", "" },
        { { "-h=1" }, "||8||", "", "Unknown option ignored: -h=1" },
        { { "--demo=1" }, "||8||", "", "Unknown option ignored: --demo=1" },
        // A window only names what it does not understand; an unattended run stops at it.
        { { "--after=abc" }, "||0||", "", "Not a number, read as 0: --after=abc" },
        { { "--after=abc", "--export=/tmp/o" }, "/tmp/o||0||", "Not a number: --after=abc", "" },
        { { "--snapshot", "/s.png", "--after", "soon" }, "|/s.png|0||", "Not a number: --after soon", "" },
        { { "--exprot=/x", "--demo" }, "||8||demo", "", "Unknown option ignored: --exprot=/x" },
        { { "--exprot=/x", "--snapshot=/s.png" },
          "|/s.png|8||",
          "Unknown option: --exprot=/x (a run with --export or --snapshot does not start with an option it does not know)",
          "" },
    };
    for (const auto& c : cases)
    {
        const auto o = kw::LaunchOptions::parseArguments (c.arguments, here);
        // Builds the same five fields that each case's fields string lists, in the same order.
        const juce::String fields = o.exportFolder.getFullPathName() + "|" + o.snapshotFile.getFullPathName() + "|"
                                    + juce::String (o.afterSeconds) + "|" + (o.showHelp ? "help" : "") + "|"
                                    + (o.demoMode ? "demo" : "");
        const auto line = c.arguments.joinIntoString (" ");
        EXPECT_EQ (fields, c.fields) << line;
        EXPECT_EQ (o.errors.joinIntoString ("; "), c.errors) << line;
        EXPECT_EQ (o.problems.joinIntoString ("; "), c.problems) << line;
    }

    // What the desktop hands over with "--open": a MIDI file is played, a test file compared with.
    const auto opened = kw::LaunchOptions::parseArguments ({ "--open", "take.MID", "--open=/t/test.json" }, here);
    // The file extension is matched without regard to case, so "take.MID" is played. Both --open
    // forms are taken, and each file goes to its own field.
    EXPECT_EQ (opened.playFile, here.getChildFile ("take.MID"));
    EXPECT_EQ (opened.compareFile, juce::File ("/t/test.json"));
}
} // namespace
