/*
 * Runs the live test on a message loop with no window. This thread becomes the message thread,
 * fonts and quit-signal handling are installed, and then a LiveTest is driven by a Ticker at about
 * 30 Hz. The loop stops when the unattended run asks to quit or a quit signal arrives. The exit
 * status comes from the signal if one came, else from the unattended run.
 */
#include "app/HeadlessRun.h"

#include "app/QuitSignals.h"
#include "live/LiveTest.h"
#include "paint/Fonts.h"

#include <juce_events/juce_events.h>

namespace kw
{

namespace
{
    class Ticker final : private juce::Timer
    {
    public:
        explicit Ticker (LiveTest& t)
            : live (t)
        {
            // 1000 / 30 is 33 ms in integer division, so about 30 ticks a second.
            startTimer (1000 / 30);
        }

        ~Ticker() override { stopTimer(); }

    private:
        void timerCallback() override
        {
            live.tick (juce::Time::getMillisecondCounterHiRes());
            // A quit signal ends the run as its own end would: the live test is saved on the way.
            if (live.unattended().isQuitRequested() || QuitSignals::received() != 0)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        LiveTest& live;
    };
} // namespace

bool HeadlessRun::canRunWithoutWindow (const LaunchOptions& options)
{
    // Needs a demo or a file to play, plus an export folder, and must not ask for a snapshot.
    return (options.demoMode || options.playFile != juce::File()) && options.exportFolder != juce::File()
           && options.snapshotFile == juce::File();
}

int HeadlessRun::run (const LaunchOptions& options)
{
    int status = ExitStatuses::done;
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        Fonts::installAsDefault();

        QuitSignals::install();
        LiveTest live (options);
        {
            // Scoped so the timer stops before LiveTest is destroyed, since it holds a reference
            // to it.
            Ticker ticker (live);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        status = QuitSignals::received() != 0 ? QuitSignals::exitStatus() : live.unattended().exitStatus();
    }
    // Framework singletons are freed only after LiveTest has gone out of scope.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return status;
}

} // namespace kw
