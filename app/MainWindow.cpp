#include "app/MainWindow.h"

#include "ui/MainComponent.h"
#include "ui/paint/Palette.h"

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
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

} // namespace kw
