/*
 * Builds the window around the main component, and its close button only asks the application to
 * quit.
 */
#include "app/MainWindow.h"

#include "paint/Logo.h"
#include "paint/Palette.h"
#include "ui/MainComponent.h"

namespace kw
{

MainWindow::MainWindow (const LaunchOptions& options)
    : juce::DocumentWindow ("Knobwright", Palette::get().background,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (options), true);
    setResizable (true, true);
    setResizeLimits (720, 520, 10000, 10000);
    // Content was added with resize-to-fit, so this size is the main component's own; centring
    // only moves the window.
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    // The window manager shows it in the task bar and the window switcher.
    setIcon (Logo::icon());
    if (auto* peer = getPeer())
        peer->setIcon (Logo::icon());
}

void MainWindow::closeButtonPressed()
{
    // Nothing is asked when no application object exists.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

} // namespace kw
