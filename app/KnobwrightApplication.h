#pragma once

// The application object the framework starts: parses the command line, owns the one main
// window, keeps a single instance unless a data folder is named. Message thread only.

#include "app/InstanceHandover.h"
#include "app/MainWindow.h"
#include "live/LaunchOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kw
{

class KnobwrightApplication final : public juce::JUCEApplication
{
public:
    KnobwrightApplication() = default;

    const juce::String getApplicationName() override { return "Knobwright"; }
    const juce::String getApplicationVersion() override;

    /** Only a run with its own data folder may start beside another one. */
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** True when the process's own arguments contain "--data=" anywhere. */
    static bool allowsSecondInstance (const juce::StringArray& arguments);

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    /** Ends the run the normal way, saving the test, once a quit signal came. */
    class SignalWatch final : private juce::Timer
    {
    public:
        explicit SignalWatch (KnobwrightApplication& a)
            : app (a)
        {
            startTimer (100);
        }

        ~SignalWatch() override { stopTimer(); }

    private:
        void timerCallback() override;
        KnobwrightApplication& app;
    };

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<SignalWatch> signalWatch;
    std::unique_ptr<InstanceHandover> handover; // listens for later starts (single instance only)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobwrightApplication)
};

} // namespace kw
