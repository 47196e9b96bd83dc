#pragma once

// The look of the framework's own windows in this program: alert and question boxes, menus, the
// file chooser's frame and dialog windows take the window's palette and faces instead of the
// framework's stock colours, and the alert icon sits inside its box. Installed as the default
// look by the first main component, for the rest of the run. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kw
{

class WindowLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    WindowLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;

    /** Makes the program's one look the framework's default. It stays for the rest of the run:
        putting the framework's own back while a window is being taken down would repaint that
        window half destroyed. */
    static void install();

    /** Colours a text button of ours: card-coloured with light text, or the accent with dark
        text when it is the one to press. */
    static void styleButton (juce::TextButton& button, bool emphasised);

private:
    JUCE_DECLARE_NON_COPYABLE (WindowLookAndFeel)
};

} // namespace kw
