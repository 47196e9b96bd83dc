/*
 * Turns a command line into a LaunchOptions value. tokenise splits the text on blanks outside
 * double quotes; parseArguments matches each token against the option table, takes the value after
 * "=" or from the next argument, and runs that option's apply lambda. The lenient number readers
 * take the longest numeric prefix and never fail, so a bad number becomes 0, while numberCheckFor
 * separately flags such values. Unknown options and unreadable numbers become errors when --export
 * or --snapshot is set and mere problems otherwise; helpText renders the same table followed by
 * the exit statuses.
 */
#include "live/LaunchOptions.h"

#include "live/ExitStatuses.h"

#include <cmath>
#include <limits>

#ifndef KW_SITE_BASE_URL
// Used only when the build does not define KW_SITE_BASE_URL: a loopback address on the local
// machine.
#define KW_SITE_BASE_URL "http://127.0.0.1:8787"
#endif

namespace kw
{

namespace
{
    bool isBlank (juce::juce_wchar c)
    {
        // Only these four characters split tokens; other white space stays inside a token.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    bool isQuote (juce::juce_wchar c)
    {
        // Both quote kinds count for unquote, though tokenise groups words only inside double
        // quotes.
        return c == '"' || c == '\'';
    }
    bool isDigit (juce::juce_wchar c)
    {
        return c >= '0' && c <= '9';
    }

    // Index of the first character after leading white space and an optional sign.
    int skipSpaceAndSign (const juce::String& s, int i, bool& negative)
    {
        negative = false;
        // Uses JUCE's wider white-space test, and takes at most one sign: "--5" sets negative,
        // then stops at the second '-' with no digits, reading as 0.
        while (i < s.length() && juce::CharacterFunctions::isWhitespace (s[i]))
            ++i;
        if (i < s.length() && (s[i] == '+' || s[i] == '-'))
            negative = (s[i++] == '-');
        return i;
    }

    // An empty value names no file: "--data=" alone must not turn the working directory into
    // the data folder.
    juce::File pathOf (const juce::String& value, const juce::File& workingDirectory)
    {
        if (value.isEmpty())
            return {};
        // A relative value is resolved against workingDirectory.
        return workingDirectory.getChildFile (value);
    }
} // namespace

juce::String LaunchOptions::defaultServerUrl()
{
    return juce::String::fromUTF8 (KW_SITE_BASE_URL);
}

juce::StringArray LaunchOptions::tokenise (const juce::String& commandLine)
{
    juce::StringArray tokens;
    juce::String current;
    bool inToken = false, inQuotes = false;

    for (auto p = commandLine.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! inQuotes && isBlank (c))
        {
            if (inToken)
                tokens.add (current);
            // Runs of blanks add no empty tokens because inToken is already false.
            current.clear();
            inToken = false;
            continue;
        }
        // The quote characters stay in the token for unquote to strip later. Example: --notes="a
        // b" stays one token, while 'a b' splits into two.
        if (c == '"')
            inQuotes = ! inQuotes;
        current += juce::String::charToString (c);
        inToken = true;
    }
    // An unclosed double quote keeps the rest of the line in the last token.
    if (inToken)
        tokens.add (current);
    return tokens;
}

juce::String LaunchOptions::unquote (const juce::String& text)
{
    // Strips one leading quote and, when there is one, one trailing quote of either kind; a lone
    // quote becomes empty.
    if (text.isEmpty() || ! isQuote (text[0]))
        return text;
    auto rest = text.substring (1);
    if (rest.isNotEmpty() && isQuote (rest.getLastCharacter()))
        rest = rest.dropLastCharacters (1);
    return rest;
}

int LaunchOptions::readLenientInt (const juce::String& text)
{
    bool negative = false;
    int i = skipSpaceAndSign (text, 0, negative);
    std::int64_t value = 0;
    // The limit is one larger for negatives so the int minimum is reachable.
    const std::int64_t limit = negative ? -(std::int64_t) std::numeric_limits<int>::min()
                                        : (std::int64_t) std::numeric_limits<int>::max();
    // Accumulates in 64 bits and clamps at every digit, so it cannot overflow: "99999999999" gives
    // 2147483647 and "-99999999999" gives -2147483648. Reading stops at the first non-digit, so
    // "12abc" gives 12 and "" gives 0.
    for (; i < text.length() && isDigit (text[i]); ++i)
        value = std::min (limit, value * 10 + (text[i] - '0'));
    return (int) (negative ? -value : value);
}

double LaunchOptions::readLenientDouble (const juce::String& text)
{
    bool negative = false;
    const int start = skipSpaceAndSign (text, 0, negative);
    int i = start;
    juce::String number;
    bool anyDigit = false;

    for (; i < text.length() && isDigit (text[i]); ++i, anyDigit = true)
        number += juce::String::charToString (text[i]);

    // The point and its fraction are taken only when a digit lies on either side: "5." and ".5"
    // read, a bare "." reads as 0.
    if (i < text.length() && text[i] == '.')
    {
        int j = i + 1;
        juce::String fraction;
        for (; j < text.length() && isDigit (text[j]); ++j)
            fraction += juce::String::charToString (text[j]);
        if (anyDigit || fraction.isNotEmpty())
        {
            number << "." << fraction;
            anyDigit = true;
            i = j;
        }
    }

    if (! anyDigit)
        return 0.0;

    // An exponent counts only when digits follow it ("3e" reads as 3).
    if (i < text.length() && (text[i] == 'e' || text[i] == 'E'))
    {
        int j = i + 1;
        juce::String exponent = "e";
        if (j < text.length() && (text[j] == '+' || text[j] == '-'))
            exponent += juce::String::charToString (text[j++]);
        if (j < text.length() && isDigit (text[j]))
        {
            for (; j < text.length() && isDigit (text[j]); ++j)
                exponent += juce::String::charToString (text[j]);
            number << exponent;
        }
    }

    // number holds only digits, '.', 'e' and an exponent sign, so getDoubleValue reads all of it;
    // the leading sign is applied afterwards. Example: "-2.5e1x" gives -25.
    const double value = number.getDoubleValue();
    return negative ? -value : value;
}

LaunchOptions LaunchOptions::parse (const juce::String& commandLine, const juce::File& workingDirectory)
{
    return parseArguments (tokenise (commandLine), workingDirectory);
}

namespace
{
    bool readsAsNumber (const juce::String& text)
    {
        auto t = text.trimStart();
        if (t.startsWithChar ('+') || t.startsWithChar ('-'))
            t = t.substring (1);
        // After an optional sign the text must start with a digit, or with '.' and a digit: ".5"
        // passes, "." and "abc" fail.
        return isDigit (t[0]) || (t[0] == '.' && isDigit (t[1]));
    }

    bool readsAsSize (const juce::String& text)
    {
        const int x = text.indexOfChar ('x');
        // Splits at the first 'x' and both halves must read: "800x600" and "800" pass, "800x"
        // fails.
        return x < 0 ? readsAsNumber (text) : readsAsNumber (text.substring (0, x)) && readsAsNumber (text.substring (x + 1));
    }

    // The options whose values are numbers; a value that does not read as one is named.
    bool (*numberCheckFor (const juce::String& name)) (const juce::String&)
    {
        // Only --after and --size are checked; every other option accepts any text.
        if (name == "--after")
            return readsAsNumber;
        if (name == "--size")
            return readsAsSize;
        return nullptr;
    }

    using File = juce::File;
    using String = juce::String;
} // namespace

const std::vector<LaunchOptions::Option>& LaunchOptions::table()
{
    // Its order is the order of the help text, and parseArguments matches names against it.
    static const std::vector<Option> options{
        { "--demo", nullptr, nullptr, "run the simulated demo controller instead of the MIDI inputs",
          [] (LaunchOptions& o, const String&, const File&) { o.demoMode = true; } },
        { "--play", nullptr, "FILE", "play a Standard MIDI File in real time as the only input",
          [] (LaunchOptions& o, const String& v, const File& cwd) { o.playFile = pathOf (v, cwd); } },
        { "--controller", nullptr, "TEXT", "the make and model of the controller",
          [] (LaunchOptions& o, const String& v, const File&) { o.controllerText = v; } },
        { "--notes", nullptr, "TEXT", "notes for the test; each | starts a new line",
          [] (LaunchOptions& o, const String& v, const File&) { o.notesText = v.replaceCharacter ('|', '\n'); } },
        { "--label", nullptr, "ID=NAME", "with --demo: name a control, e.g. ch1|cc|7=Volume (repeatable)",
          [] (LaunchOptions& o, const String& v, const File&) { o.demoLabels.add (v); } },
        { "--size", nullptr, "WxH", "initial window size (each at least 720 x 520, else 1360 x 880)",
          [] (LaunchOptions& o, const String& v, const File&)
          {
              const int x = v.indexOfChar ('x');
              o.windowWidth = readLenientInt (x < 0 ? v : v.substring (0, x));
              // A size without 'x' sets the height to 0. Example: "1024x768" gives 1024 and 768;
              // "1024" gives 1024 and 0.
              o.windowHeight = x < 0 ? 0 : readLenientInt (v.substring (x + 1));
          } },
        { "--show", nullptr, "PANEL", "open a panel at start: history, or messages (the message log)",
          [] (LaunchOptions& o, const String& v, const File&) { o.showPanel = v; } },
        { "--compare", nullptr, "FILE", "compare with an earlier test file (test.json)",
          [] (LaunchOptions& o, const String& v, const File& cwd) { o.compareFile = pathOf (v, cwd); } },
        { "--open", nullptr, "FILE", "a MIDI file (.mid) is played as --play does, any other file compared with as --compare does",
          [] (LaunchOptions& o, const String& v, const File& cwd)
          {
              const auto file = pathOf (v, cwd);
              // Any other extension, or none, makes the file a comparison.
              if (file.hasFileExtension (".mid;.midi;.smf;.kar"))
                  o.playFile = file;
              else
                  o.compareFile = file;
          } },
        { "--layout", nullptr, "FILE|NAME", "hold the test against a layout: a layout file, a test.json, or a make and model",
          [] (LaunchOptions& o, const String& v, const File& cwd)
          {
              // Keeps both the raw text and the path it names, so the value can be taken as a file
              // or as a make and model.
              o.layoutName = v;
              o.layoutPath = pathOf (v, cwd);
          } },
        { "--data", nullptr, "FOLDER", "data folder (history, labels, settings) instead of the per-user one; allows a second instance",
          [] (LaunchOptions& o, const String& v, const File& cwd) { o.dataPath = pathOf (v, cwd); } },
        { "--link", nullptr, nullptr, "start a report-link test at once",
          [] (LaunchOptions& o, const String&, const File&) { o.startLink = true; } },
        { "--server", nullptr, "URL", "report site for report-link tests",
          [] (LaunchOptions& o, const String& v, const File&) { o.serverUrl = v; } },
        { "--export", nullptr, "FOLDER", "after the set time write picture.png, report.html, test.json and result.txt, then quit",
          [] (LaunchOptions& o, const String& v, const File& cwd) { o.exportFolder = pathOf (v, cwd); } },
        { "--snapshot", nullptr, "FILE", "after the set time (and after an export) write a PNG of the window, then quit",
          [] (LaunchOptions& o, const String& v, const File& cwd) { o.snapshotFile = pathOf (v, cwd); } },
        { "--after", nullptr, "SECONDS", "time before --export or --snapshot acts (default 8)",
          [] (LaunchOptions& o, const String& v, const File&) { o.afterSeconds = readLenientDouble (v); } },
        { "--copy", nullptr, nullptr, "with --export: also copy the picture to the clipboard",
          [] (LaunchOptions& o, const String&, const File&) { o.copyToClipboard = true; } },
        { "--help", "-h", nullptr, "print this help and exit",
          [] (LaunchOptions& o, const String&, const File&) { o.showHelp = true; } },
        { "--version", nullptr, nullptr, "print the version and exit",
          [] (LaunchOptions& o, const String&, const File&) { o.showVersion = true; } },
    };
    return options;
}

juce::String LaunchOptions::helpText()
{
    juce::String text;
    text << "Usage: Knobwright [options]\n"
         << "Tests a MIDI controller: every knob, fader, encoder, button, pad and key.\n\n";

    for (const auto& option : table())
    {
        juce::String form;
        if (option.shortName != nullptr)
            form << option.shortName << ", ";
        form << option.name;
        if (option.valueName != nullptr)
            form << "=" << option.valueName;
        // Names are padded to a 20-character column; a form of 20 or more characters puts its help
        // on the next line, indented 22 so the columns still line up.
        text << "  " << form.paddedRight (' ', 20) << (form.length() >= 20 ? "\n" + juce::String::repeatedString (" ", 22) : "  ")
             << option.help << "\n";
    }

    text << "\nAn option's value may also be the next argument: --export FOLDER.\n"
         << "Without a display only --demo or --play=FILE with --export=FOLDER can run.\n\nExit status:\n";
    // Taken from the same table the program's exit codes come from.
    for (const auto& entry : ExitStatuses::table())
        text << "  " << entry.status << "  " << entry.meaning << "\n";
    return text;
}

LaunchOptions LaunchOptions::parseArguments (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    LaunchOptions o;
    juce::StringArray unknown, unreadable;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& token = arguments[i];
        // The whole token is unquoted first, so "--export=my dir" written in quotes reads as an
        // option.
        const auto arg = unquote (token);
        // Only the first '=' splits: --label=ch1|cc|7=Volume gives name --label and value
        // ch1|cc|7=Volume.
        const int eq = arg.indexOfChar ('=');
        const auto name = eq < 0 ? arg : arg.substring (0, eq);

        const Option* option = nullptr;
        for (const auto& candidate : table())
            if (name == candidate.name || (candidate.shortName != nullptr && name == candidate.shortName))
                option = &candidate;

        // An option that takes no value written with one ("--demo=1") is not that option.
        if (option == nullptr || (option->valueName == nullptr && eq >= 0))
        {
            // An empty argument is dropped without a message.
            if (token.isNotEmpty())
                unknown.add (token);
            continue;
        }

        juce::String value, shown = token;
        if (option->valueName != nullptr)
        {
            // The value is unquoted again: --export="a b" gives a b.
            if (eq >= 0)
                value = unquote (arg.substring (eq + 1));
            // Without "=" the value is the next argument, unless that is an option itself.
            else if (i + 1 < arguments.size() && ! unquote (arguments[i + 1]).startsWith ("--"))
            {
                value = unquote (arguments[++i]);
                // shown joins both arguments, so a message quotes what was typed.
                shown = token + " " + arguments[i];
            }

            // Example: "--export=" or "--export --demo" adds this error and skips the option; it
            // is an error whether or not the run is unattended.
            if (value.isEmpty())
            {
                o.errors.add (juce::String (option->name) + " needs a value: " + option->name + "=" + option->valueName
                              + " or " + option->name + " " + option->valueName);
                continue;
            }
            // An unreadable value is still applied, reading as its numeric prefix or 0:
            // --after=soon sets afterSeconds to 0 and lists "--after=soon".
            if (auto* check = numberCheckFor (option->name); check != nullptr && ! check (value))
                unreadable.add (shown);
        }
        // Options without a value get an empty value.
        option->apply (o, value, workingDirectory);
    }

    // A script's typo must not run for minutes and then report success: an unattended run stops at
    // what it does not understand; a window only names it.
    if (o.exportFolder != juce::File() || o.snapshotFile != juce::File())
    {
        for (const auto& token : unknown)
            o.errors.add ("Unknown option: " + token + " (a run with --export or --snapshot does not start with an option it does not know)");
        for (const auto& shown : unreadable)
            o.errors.add ("Not a number: " + shown);
    }
    else
    {
        // Without --export or --snapshot these only become problems, and the parsed options are
        // used as they are.
        for (const auto& token : unknown)
            o.problems.add ("Unknown option ignored: " + token);
        for (const auto& shown : unreadable)
            o.problems.add ("Not a number, read as 0: " + shown);
    }
    return o;
}

} // namespace kw
