#pragma once

// The look of the framework's own windows in this program: alert and question boxes, menus, the
// file chooser's frame and dialog windows take the window's palette and faces instead of the
// framework's stock colours, and the alert icon sits inside its box. Installed as the default
// look while a main component exists. Message thread only.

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

    /** Makes this the framework's default look for as long as the returned holder lives; the
        last holder to go puts the framework's own look back. */
    struct Installed final
    {
        Installed();
        ~Installed();

    private:
        juce::SharedResourcePointer<WindowLookAndFeel> look;
        JUCE_DECLARE_NON_COPYABLE (Installed)
    };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLookAndFeel)
};

} // namespace kw
