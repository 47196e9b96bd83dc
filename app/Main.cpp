// The program's entry point. "--help" and "--version" answer at once and a command line that
// cannot be used ends the run before anything starts; without a display a run that needs no
// window goes headless and any other run says so and ends, before the framework touches the
// display. Everything else starts the application object.
#include "app/DisplayProbe.h"
#include "app/HeadlessRun.h"
#include "app/KnobwrightApplication.h"
#include "live/ExitStatuses.h"
#include "live/LiveTest.h"

#include <iostream>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

namespace
{
/** Windows opens no console for a window program: the answers to "--help" and "--version" and the
    warnings go to the console of the command prompt that started it, unless they are redirected. */
void writeToStartingConsole()
{
    if (GetFileType (GetStdHandle (STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN)
        return;
    if (AttachConsole (ATTACH_PARENT_PROCESS) == 0)
        return;
    auto* out = std::freopen ("CONOUT$", "w", stdout);
    auto* err = std::freopen ("CONOUT$", "w", stderr);
    juce::ignoreUnused (out, err);
}
} // namespace
#endif

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kw::KnobwrightApplication();
}

int main (int argc, char* argv[])
{
#if JUCE_WINDOWS
    // The C runtime's argv is in the ANSI code page and loses characters outside it; the wide
    // command line, split by the system's own rule, keeps every path as typed.
    juce::ignoreUnused (argc, argv);
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
#endif
    const auto options = kw::LaunchOptions::parseArguments (arguments, juce::File::getCurrentWorkingDirectory());
#if JUCE_WINDOWS
    if (options.showHelp || options.showVersion || ! options.problems.isEmpty() || ! options.errors.isEmpty())
        writeToStartingConsole();
#endif

    if (options.showHelp)
    {
        std::cout << kw::LaunchOptions::helpText() << std::flush;
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "Knobwright " << kw::LiveTest::version() << std::endl;
        return 0;
    }
    for (const auto& problem : options.problems)
        std::cerr << "Knobwright: " << problem << std::endl;
    if (! options.errors.isEmpty())
    {
        for (const auto& error : options.errors)
            std::cerr << "Knobwright: " << error << std::endl;
        std::cerr << "Knobwright: nothing was run; Knobwright --help lists the options." << std::endl;
        return kw::ExitStatuses::badCommandLine;
    }

    if (! kw::DisplayProbe::canOpenDisplay())
    {
        if (kw::HeadlessRun::canRunWithoutWindow (options))
            return kw::HeadlessRun::run (options);

        std::cerr << "Knobwright needs a display: start it in a desktop session, or under a virtual one "
                     "with xvfb-run -a Knobwright ...; only --demo or --play=FILE with --export=DIR run without one."
                  << std::endl;
        return kw::ExitStatuses::noDisplay;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
#if JUCE_WINDOWS
    // The framework reads the wide command line itself there.
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
}
