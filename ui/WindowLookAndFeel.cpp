/*
 * Makes JUCE's own widgets, alerts, menus, file chooser, tooltips and dialogs, follow the
 * program's Palette and Fonts. It does this by passing a LookAndFeel_V4 colour scheme built from
 * the palette to the base class. The constructor then overrides many widget colour IDs one by one.
 * The font getters route through Fonts::ui, and drawAlertBox paints its own rounded box and round
 * icon. install creates a single instance and makes it JUCE's default. styleButton sets per-button
 * colours that take precedence over these defaults, so emphasised buttons can differ.
 */
#include "ui/WindowLookAndFeel.h"

#include "paint/Fonts.h"
#include "paint/Palette.h"

namespace kw
{

namespace
{
    juce::LookAndFeel_V4::ColourScheme schemeOf (const Palette& p)
    {
        // The nine entries follow LookAndFeel_V4's order: window background, widget background,
        // menu background, outline, default text, default fill, highlighted text, highlighted
        // fill, menu text.
        return { p.background, p.card, p.panel, p.edge, p.text, p.accent, juce::Colour (0xff0b1a2e), p.accent, p.text };
    }
} // namespace

WindowLookAndFeel::WindowLookAndFeel()
    : juce::LookAndFeel_V4 (schemeOf (Palette::get()))
{
    // Per-widget IDs are set explicitly because their defaults come from the scheme slots, not
    // from the palette entries wanted here.
    const auto& p = Palette::get();
    setColour (juce::AlertWindow::backgroundColourId, p.panel);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::AlertWindow::outlineColourId, p.edge);
    setColour (juce::TextButton::buttonColourId, p.card);
    setColour (juce::TextButton::buttonOnColourId, p.accent);
    setColour (juce::TextButton::textColourOffId, p.text);
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0b1a2e));
    setColour (juce::ComboBox::outlineColourId, p.edge);
    setColour (juce::TextEditor::backgroundColourId, p.well);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextEditor::outlineColourId, p.edge);
    setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    setColour (juce::PopupMenu::backgroundColourId, p.panel);
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff0b1a2e));
    setColour (juce::DocumentWindow::textColourId, p.text);
    setColour (juce::ResizableWindow::backgroundColourId, p.background);
    setColour (juce::FileChooserDialogBox::titleTextColourId, p.text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, p.accent);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, p.text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colour (0xff0b1a2e));
    setColour (juce::ListBox::backgroundColourId, p.well);
    setColour (juce::ListBox::outlineColourId, p.edge);
    setColour (juce::Label::textColourId, p.text);
    setColour (juce::TooltipWindow::backgroundColourId, p.card);
    setColour (juce::TooltipWindow::textColourId, p.text);
    setColour (juce::TooltipWindow::outlineColourId, p.edge);
}

juce::Typeface::Ptr WindowLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Our faces for every request, so no framework widget asks the system for a face it lacks.
    if (auto face = Fonts::typefaceFor (font))
        return face;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void WindowLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                      juce::TextLayout& textLayout)
{
    // The text area is recomputed from the alert's bounds below, so the framework's one is not
    // needed.
    juce::ignoreUnused (textArea);
    const auto& p = Palette::get();
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Inset by half a pixel so the 1-pixel outline lands on whole pixels inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    // The framework leaves 80 pixels at the left for an icon; ours sits wholly inside them.
    constexpr int iconSpace = 80;
    int textLeft = 18;
    // Without an icon, text starts 18 pixels from the left.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        const auto colour = warning ? p.warn : p.accent;
        // The circle spans x 24 to 60, inside the 80-pixel icon space.
        const juce::Rectangle<float> icon (24.0f, 28.0f, 36.0f, 36.0f);
        g.setColour (colour.withAlpha (0.18f));
        g.fillEllipse (icon);
        g.setColour (colour);
        g.drawEllipse (icon.reduced (0.5f), 1.5f);
        // Warning shows "!", Info shows "i", and any other icon type shows "?".
        const char* mark = warning ? "!" : (alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?");
        g.setFont (Fonts::ui (20.0f, true));
        g.drawText (mark, icon, juce::Justification::centred, false);
        textLeft = iconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Example: a 400×200 alert with an icon gives a text area 308 wide (400 - 80 - 12) and 180
    // minus the button height tall, starting at y 30.
    const juce::Rectangle<float> area (static_cast<float> (textLeft), 30.0f, bounds.getWidth() - static_cast<float> (textLeft) - 12.0f,
                                       bounds.getHeight() - static_cast<float> (getAlertWindowButtonHeight()) - 20.0f);
    textLayout.draw (g, area);
}

juce::Font WindowLookAndFeel::getAlertWindowTitleFont()
{
    return Fonts::ui (18.0f, true);
}

juce::Font WindowLookAndFeel::getAlertWindowMessageFont()
{
    return Fonts::ui (15.0f);
}

juce::Font WindowLookAndFeel::getAlertWindowFont()
{
    return Fonts::ui (14.0f);
}

juce::Font WindowLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The size scales with the button but is capped: height 28 gives 16.8, capped to 15; height 20
    // gives 12.
    return Fonts::ui (juce::jmin (15.0f, static_cast<float> (buttonHeight) * 0.6f));
}

juce::Font WindowLookAndFeel::getPopupMenuFont()
{
    return Fonts::ui (15.0f);
}

void WindowLookAndFeel::install()
{
    // Made once and kept until the process ends, after the framework has let go of it.
    static auto* look = new WindowLookAndFeel();
    // Calling again is a no-op once this look is already the default.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != look)
        juce::LookAndFeel::setDefaultLookAndFeel (look);
}

void WindowLookAndFeel::styleButton (juce::TextButton& button, bool emphasised)
{
    const auto& palette = Palette::get();
    const juce::Colour dark (0xff0b1a2e);
    // Emphasised buttons take the accent fill with dark text; others take the card fill with
    // palette text.
    button.setColour (juce::TextButton::buttonColourId, emphasised ? palette.accent : palette.card);
    button.setColour (juce::TextButton::buttonOnColourId, palette.accent);
    button.setColour (juce::TextButton::textColourOffId, emphasised ? dark : palette.text);
    button.setColour (juce::TextButton::textColourOnId, dark);
    // LookAndFeel_V4 draws text button outlines in ComboBox::outlineColourId, so this sets the
    // button's border.
    button.setColour (juce::ComboBox::outlineColourId, palette.edge);
}

} // namespace kw
