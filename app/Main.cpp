// The program's entry point. "--help" and "--version" answer at once; without a display a run
// that needs no window goes headless and any other run says so and ends, before the framework
// touches the display. Everything else starts the application object.
#include "app/DisplayProbe.h"
#include "app/HeadlessRun.h"
#include "app/KnobwrightApplication.h"
#include "live/LiveTest.h"

#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kw::KnobwrightApplication();
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    const auto options = kw::LaunchOptions::parseArguments (arguments, juce::File::getCurrentWorkingDirectory());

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

    if (! kw::DisplayProbe::canOpenDisplay())
    {
        if (kw::HeadlessRun::canRunWithoutWindow (options))
            return kw::HeadlessRun::run (options);

        std::cerr << "Knobwright needs a display: start it in a desktop session, or under a virtual one "
                     "with xvfb-run -a Knobwright ...; only --demo or --play=FILE with --export=DIR run without one."
                  << std::endl;
        return kw::LiveTest::exitNoDisplay;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
