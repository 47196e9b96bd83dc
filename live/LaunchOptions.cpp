#include "live/LaunchOptions.h"

#include <cmath>
#include <limits>

#ifndef KW_SITE_BASE_URL
#define KW_SITE_BASE_URL "http://127.0.0.1:8787"
#endif

namespace kw
{

namespace
{
    bool isBlank (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    bool isQuote (juce::juce_wchar c)
    {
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
            current.clear();
            inToken = false;
            continue;
        }
        if (c == '"')
            inQuotes = ! inQuotes;
        current += juce::String::charToString (c);
        inToken = true;
    }
    if (inToken)
        tokens.add (current);
    return tokens;
}

juce::String LaunchOptions::unquote (const juce::String& text)
{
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
    const std::int64_t limit = negative ? -(std::int64_t) std::numeric_limits<int>::min()
                                        : (std::int64_t) std::numeric_limits<int>::max();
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

    const double value = number.getDoubleValue();
    return negative ? -value : value;
}

LaunchOptions LaunchOptions::parse (const juce::String& commandLine, const juce::File& workingDirectory)
{
    return parseArguments (tokenise (commandLine), workingDirectory);
}

juce::String LaunchOptions::helpText()
{
    return "Usage: Knobwright [options]\n"
           "Tests a MIDI controller: every knob, fader, encoder, button, pad and key.\n\n"
           "  --demo                run the simulated demo controller instead of MIDI inputs\n"
           "  --play=FILE           play a Standard MIDI File as the only input\n"
           "  --controller=TEXT     the make and model of the controller\n"
           "  --notes=TEXT          notes for the test; | starts a new line\n"
           "  --label=ID=NAME       with --demo: name a control, e.g. ch1|cc|7=Volume (repeatable)\n"
           "  --size=WxH            initial window size (at least 720x520)\n"
           "  --show=history        open the history panel at start\n"
           "  --show=messages       open the message log at start\n"
           "  --compare=FILE        compare with an earlier test file (test.json)\n"
           "  --layout=FILE|NAME    hold the test against a layout: a layout file, a test.json, or a make and model\n"
           "  --data=FOLDER         data folder instead of the per-user one; allows a second instance\n"
           "  --link                start a report-link test at once\n"
           "  --server=URL          report site for report-link tests\n"
           "  --export=FOLDER       after the set time write picture.png, report.html, test.json, result.txt\n"
           "  --snapshot=FILE       after the set time write a PNG of the window\n"
           "  --after=SECONDS       time before --export or --snapshot acts (default 8)\n"
           "  --copy                with --export: copy the picture to the clipboard too\n"
           "  --help                print this help and exit\n"
           "  --version             print the version and exit\n\n"
           "Without a display only --demo or --play= with --export= can run.\n"
           "Exit status: 0 done, 2 no display, 3 an export or snapshot could not be written,\n"
           "4 the --play= file could not be played, 5 the test could not be saved,\n"
           "6 the --play= file is damaged (only the part before the damage was tested).\n";
}

LaunchOptions LaunchOptions::parseArguments (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    LaunchOptions o;

    // A number the option cannot read still counts as 0, but the user hears about it.
    const auto checkNumber = [&o] (const juce::String& token, const juce::String& text)
    {
        auto t = text.trimStart();
        if (t.startsWithChar ('+') || t.startsWithChar ('-'))
            t = t.substring (1);
        if (! isDigit (t[0]) && ! (t[0] == '.' && isDigit (t[1])))
            o.problems.add ("Not a number, read as 0: " + token);
    };

    for (const auto& token : arguments)
    {
        const auto arg = unquote (token);
        const int eq = arg.indexOfChar ('=');
        const auto value = eq < 0 ? juce::String() : unquote (arg.substring (eq + 1));

        if (arg == "--demo")
            o.demoMode = true;
        else if (arg == "--link")
            o.startLink = true;
        else if (arg == "--copy")
            o.copyToClipboard = true;
        else if (arg.startsWith ("--snapshot="))
            o.snapshotFile = pathOf (value, workingDirectory);
        else if (arg.startsWith ("--after="))
        {
            o.afterSeconds = readLenientDouble (value);
            checkNumber (token, value);
        }
        else if (arg.startsWith ("--data="))
            o.dataPath = pathOf (value, workingDirectory);
        else if (arg.startsWith ("--export="))
            o.exportFolder = pathOf (value, workingDirectory);
        else if (arg.startsWith ("--compare="))
            o.compareFile = pathOf (value, workingDirectory);
        else if (arg.startsWith ("--server="))
            o.serverUrl = value;
        else if (arg.startsWith ("--show="))
            o.showPanel = value;
        else if (arg.startsWith ("--controller="))
            o.controllerText = value;
        else if (arg.startsWith ("--size="))
        {
            const int x = value.indexOfChar ('x');
            o.windowWidth = readLenientInt (x < 0 ? value : value.substring (0, x));
            o.windowHeight = x < 0 ? 0 : readLenientInt (value.substring (x + 1));
            checkNumber (token, x < 0 ? value : value.substring (0, x));
            if (x >= 0)
                checkNumber (token, value.substring (x + 1));
        }
        else if (arg.startsWith ("--label="))
            o.demoLabels.add (value);
        else if (arg.startsWith ("--play="))
            o.playFile = pathOf (value, workingDirectory);
        else if (arg.startsWith ("--layout="))
        {
            o.layoutName = value;
            o.layoutPath = value.isEmpty() ? juce::File() : pathOf (value, workingDirectory);
        }
        else if (arg.startsWith ("--notes="))
            o.notesText = value.replaceCharacter ('|', '\n');
        else if (arg == "--help")
            o.showHelp = true;
        else if (arg == "--version")
            o.showVersion = true;
        else if (token.isNotEmpty())
            o.problems.add ("Unknown option ignored: " + token);
    }

    return o;
}

} // namespace kw
