/*
 * Paints the report-link banner as a rounded card inset 12 pixels at the sides and 6 at top and
 * bottom. The card is outlined in the good colour once the report is finished and in the accent
 * colour otherwise. One of three layouts is then chosen by the link state. Starting shows one bold
 * line naming the server. Finished shows a label over the report's address. Any other state shows
 * the test code at the left, with the hint or the client's message to its right. Addresses are
 * shown without their scheme.
 */
#include "paint/LinkBanner.h"

#include "paint/Fonts.h"

namespace kw
{

namespace
{
    juce::String withoutScheme (const juce::String& url)
    {
        const auto at = url.indexOf ("://");
        return at < 0 ? url : url.substring (at + 3);
    }
} // namespace

void paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> banner, const LinkBannerInfo& info, const Palette& palette)
{
    if (banner.isEmpty())
        return;

    const int x = banner.getX(), y = banner.getY();
    // jmax keeps the panel from taking a negative size when the banner is narrower than 24 or
    // lower than 12 pixels.
    const juce::Rectangle<int> panel (x + 12, y + 6, juce::jmax (banner.getWidth() - 24, 0), juce::jmax (banner.getHeight() - 12, 0));

    g.setColour (palette.card);
    g.fillRoundedRectangle (panel.toFloat(), 8.0f);
    g.setColour (info.state == LinkState::finished ? palette.good : palette.accent);
    g.drawRoundedRectangle (panel.toFloat(), 8.0f, 1.5f);

    // Text stops 16 pixels short of the leftmost banner button, or of the panel's right edge when
    // no button shows; buttonsLeft 600 gives right 584.
    const int right = info.buttonsLeft >= 0 ? info.buttonsLeft - 16 : panel.getRight() - 16;
    const int left = x + 28;
    const int panelHeight = panel.getHeight();

    auto text = [&g] (const juce::String& s, juce::Font font, juce::Colour colour, int bx, int by, int bw, int bh)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, bx, by, juce::jmax (bw, 0), bh, juce::Justification::centredLeft, true);
    };

    if (info.state == LinkState::starting)
    {
        text ("Getting a test code from " + withoutScheme (info.serverUrl) + "...", Fonts::ui (16.0f, true), palette.text,
              left, y + 6, right - left, panelHeight);
        return;
    }

    if (info.state == LinkState::finished)
    {
        text ("REPORT READY", Fonts::ui (12.0f, true), palette.dim, left, y + 14, 300, 16);
        text (withoutScheme (info.reportUrl), Fonts::ui (20.0f, true), palette.good, left, y + 30, right - left, 26);
        return;
    }

    text ("TEST CODE", Fonts::ui (12.0f, true), palette.dim, left, y + 14, 120, 16);
    text (info.code, Fonts::mono (30.0f), palette.text, left, y + 28, 200, 32);

    const bool hasMessage = info.message.isNotEmpty();
    const auto hint = hasMessage ? info.message
                      : info.state == LinkState::finishing
                          ? juce::String ("Sending the last readings and making your report...")
                          : juce::String ("Photograph your controller with this code on screen, for your listing. Test everything, then press Finish.");

    g.setFont (Fonts::ui (14.0f));
    g.setColour (hasMessage ? palette.bad : palette.dim);
    // The hint starts 206 pixels past left, just beyond the 200-pixel code box. It wraps to at
    // most two lines and is never squeezed narrower (minimum scale 1.0).
    g.drawFittedText (hint, juce::Rectangle<int> (left + 206, y + 6, juce::jmax (right - (left + 206), 0), panelHeight),
                      juce::Justification::centredLeft, 2, 1.0f);
}

} // namespace kw
