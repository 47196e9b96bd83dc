#include "app/KnobwrightApplication.h"

#include "app/QuitSignals.h"
#include "live/LiveTest.h"

namespace kw
{

bool KnobwrightApplication::allowsSecondInstance (const juce::StringArray& arguments)
{
    // "--data FOLDER" names a data folder as well as "--data=FOLDER" does.
    for (const auto& a : arguments)
        if (a.contains ("--data=") || LaunchOptions::unquote (a) == "--data")
            return true;
    return false;
}

const juce::String KnobwrightApplication::getApplicationVersion()
{
    return LiveTest::version();
}

bool KnobwrightApplication::moreThanOneInstanceAllowed()
{
    if (allowsSecondInstance (getCommandLineParameterArray()))
        return true;
    // The framework ends this process when another instance holds the lock but does not tell
    // that instance on every platform; knock so that its window comes to the front. With no
    // instance running nobody listens and this does nothing.
    InstanceHandover::knock (InstanceHandover::defaultChannel());
    return false;
}

void KnobwrightApplication::initialise (const juce::String& commandLine)
{
    // The system gives one token per argument (on Windows split from the wide command line by the
    // system's own rule, as main() reads it): splitting the joined text again would let a quote
    // inside one argument swallow the ones after it.
    juce::ignoreUnused (commandLine);
    const auto options = LaunchOptions::parseArguments (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());
    mainWindow = std::make_unique<MainWindow> (options);
    QuitSignals::install();
    signalWatch = std::make_unique<SignalWatch> (*this);

    if (! allowsSecondInstance (getCommandLineParameterArray()))
        handover = std::make_unique<InstanceHandover> (InstanceHandover::defaultChannel(),
                                                       [this]
                                                       { anotherInstanceStarted ({}); });
}

void KnobwrightApplication::SignalWatch::timerCallback()
{
    if (QuitSignals::received() == 0)
        return;
    stopTimer();
    app.setApplicationReturnValue (QuitSignals::exitStatus());
    app.systemRequestedQuit();
}

void KnobwrightApplication::shutdown()
{
    signalWatch = nullptr;
    handover = nullptr;
    mainWindow = nullptr;
}

void KnobwrightApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

void KnobwrightApplication::systemRequestedQuit()
{
    quit();
}

} // namespace kw
