#pragma once

// The parsed command line: read once at start, then copied whole into the main component.
// Parsing is a pure function of the text and the working directory (message thread or tests).

#include <juce_core/juce_core.h>

#include <vector>

namespace kw
{

struct LaunchOptions
{
    bool demoMode = false;
    juce::File snapshotFile;
    double afterSeconds = 8.0;
    juce::File dataPath;
    juce::File exportFolder;
    juce::File compareFile;
    juce::String serverUrl = defaultServerUrl();
    bool startLink = false;
    bool copyToClipboard = false;
    juce::String showPanel;
    juce::String controllerText;
    juce::String notesText;
    int windowWidth = 0;
    int windowHeight = 0;
    juce::StringArray demoLabels;
    juce::File playFile; // "--play=": a Standard MIDI File played as a simulated input
    /** "--layout=": a layout file or saved test.json (layoutPath, when it names a file), else
        the make and model of a stored layout (layoutName). Empty when not given. */
    juce::String layoutName;
    juce::File layoutPath;
    bool showHelp = false; // "--help" or "-h"
    bool showVersion = false; // "--version"
    /** One line per option that was not understood but does not stop the run (ignored, or a
        number read as 0). */
    juce::StringArray problems;
    /** One line per fault that stops the run before it starts (ExitStatuses::badCommandLine): an
        option without its value, and, in an unattended run (--export or --snapshot), an unknown
        option or an --after that is not a number. */
    juce::StringArray errors;

    /** One option of the command line: the parser, "--help" and the manual page all read this table. */
    struct Option
    {
        const char* name; // "--export"
        const char* shortName; // "-h", or nullptr
        const char* valueName; // "FOLDER"; nullptr for an option that takes no value
        const char* help; // one line
        void (*apply) (LaunchOptions&, const juce::String& value, const juce::File& workingDirectory);
    };

    /** Every option, in the order "--help" lists them. */
    static const std::vector<Option>& table();

    /** The report site used when "--server=" is absent (a build-time setting). */
    static juce::String defaultServerUrl();

    /** Parses the command line (without the program's path). Relative paths are taken from
        workingDirectory. Unknown options are ignored; malformed numbers read as 0. */
    static LaunchOptions parse (const juce::String& commandLine, const juce::File& workingDirectory);

    /** Parses the arguments the system gave, one token each, never split again. An option's value
        is the text after its "=", or the next argument when it has none ("--export DIR"). */
    static LaunchOptions parseArguments (const juce::StringArray& arguments, const juce::File& workingDirectory);

    /** Every option with one line each, and the exit statuses, for "--help". */
    static juce::String helpText();

    /** Splits at blanks, tabs and line breaks; a stretch in double quotes stays in one token,
        quotes included. */
    static juce::StringArray tokenise (const juce::String& commandLine);

    /** Drops a leading double or single quote, and then a trailing one. */
    static juce::String unquote (const juce::String& text);

    /** Leading white space, an optional sign and the leading digits; 0 when there are none.
        Saturates at the int range. */
    static int readLenientInt (const juce::String& text);

    /** Like readLenientInt, plus a decimal fraction and an exponent. */
    static double readLenientDouble (const juce::String& text);
};

} // namespace kw
