#pragma once

// The one top-level window: a document window with the native title bar whose content is the
// main component. Message thread only.

#include "live/LaunchOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

class MainWindow final : public juce::DocumentWindow
{
public:
    /** Builds the main component from the options, sizes the window around it, centres it on
        the main display and shows it. */
    explicit MainWindow (const LaunchOptions& options);

    /** The title bar's close button asks the application to quit. */
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace kw
