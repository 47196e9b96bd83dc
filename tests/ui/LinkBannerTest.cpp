// The report-link banner painted into images: its outline colour by state, the client's message
// in place of the hint, and the text stopping short of the banner's buttons. Set
// KW_SNAPSHOT_DIR to keep the images for a look.
#include "paint/LinkBanner.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    // Banner size used by every test; the button and hint positions below are derived from width.
    constexpr int width = 1360, height = 72;

    juce::Image paintBanner (const LinkBannerInfo& info, const char* snapshotName = nullptr)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            // The background is filled first, so pixels outside the panel are the background
            // colour rather than transparent.
            g.fillAll (Palette::get().background);
            paintLinkBanner (g, { 0, 0, width, height }, info, Palette::get());
        }

        const auto dir = juce::SystemStats::getEnvironmentVariable ("KW_SNAPSHOT_DIR", {});

        // A snapshot is written only when the test names one and KW_SNAPSHOT_DIR is set. The file
        // is deleted first because JUCE's FileOutputStream writes after the end of an existing
        // file.
        if (snapshotName != nullptr && dir.isNotEmpty())
        {
            const auto file = juce::File (dir).getChildFile (snapshotName);
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        return image;
    }

    int distance (juce::Colour a, juce::Colour b)
    {
        // Sum of absolute red, green and blue differences, alpha ignored, so it runs from 0 for
        // the same colour to 765 for black against white.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }

    /** Pixels in the area close to a colour (anti-aliased text has a solid core). */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                    ++n;

        return n;
    }

    /** Pixels in the area that differ from the panel's fill. */
    int countInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Pixels more than 6 away from the card colour. Zero means the area shows nothing but the
        // panel fill.
        return (area.getWidth() * area.getHeight()) - countNear (image, area, Palette::get().card, 6);
    }

    LinkBannerInfo info (LinkState state, const juce::String& message = {})
    {
        LinkBannerInfo i;
        i.state = state;
        i.code = "AB3-7KQ";
        i.serverUrl = "https://reports.example.org";
        i.reportUrl = "https://reports.example.org/r/0123abcd";
        i.message = message;
        // Buttons start 284 from the right when finished and 316 otherwise, standing in for the
        // layout that places them.
        i.buttonsLeft = state == LinkState::finished ? width - 284 : width - 316;
        return i;
    }

    TEST (LinkBanner, OutlineIsGreenOnlyWhenTheReportIsReady)
    {
        const auto& p = Palette::get();

        for (auto state : { LinkState::starting, LinkState::live, LinkState::finishing, LinkState::finished })
        {
            SCOPED_TRACE ((int) state);
            const auto image = paintBanner (info (state));
            // The outline runs along the panel's top edge at y = 6.
            const auto edge = image.getPixelAt (width / 2, 6);
            const auto expected = state == LinkState::finished ? p.good : p.accent;
            const auto other = state == LinkState::finished ? p.accent : p.good;
            // The check is relative: the edge only has to be nearer the expected colour than the
            // other, which allows for anti-aliasing.
            EXPECT_LT (distance (edge, expected), distance (edge, other));
            // Inside, the panel is the card colour.
            EXPECT_LE (distance (image.getPixelAt (20, 66 - 4), p.card), 6);
        }
    }

    TEST (LinkBanner, MessageReplacesTheHintInRed)
    {
        const auto& p = Palette::get();
        // The hint runs from x 234 (28 + 206) to 16 before the live buttons: 1360 − 316 − 16 − 234
        // = 794 wide, 60 high from y 6.
        const juce::Rectangle<int> hintArea (28 + 206, 6, width - 316 - 16 - (28 + 206), 60);
        const juce::String lost = "Connection lost. Keep going: the readings will be sent when it comes back.";

        struct Case
        {
            LinkState state;
            juce::String message;
            bool red;
            const char* snapshot;
        };

        const Case cases[] = {
            { LinkState::live, {}, false, "banner-live.png" },
            { LinkState::finishing, {}, false, "banner-finishing.png" },
            { LinkState::live, lost, true, "banner-lost.png" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.snapshot);
            const auto image = paintBanner (info (c.state, c.message), c.snapshot);
            // Every case draws text in the hint area; only the one with a message draws more than
            // 20 pixels in the bad colour.
            EXPECT_GT (countInk (image, hintArea), 200);
            EXPECT_EQ (countNear (image, hintArea, p.bad) > 20, c.red);
            // The code itself is drawn, large, in the text colour.
            EXPECT_GT (countNear (image, { 28, 28, 200, 32 }, p.text), 100);
        }

        // Starting and finished have no code and no hint.
        for (auto state : { LinkState::starting, LinkState::finished })
        {
            const auto image = paintBanner (info (state, lost), state == LinkState::starting ? "banner-starting.png" : "banner-ready.png");
            EXPECT_EQ (countNear (image, hintArea, p.bad), 0) << (int) state;
        }
    }

    TEST (LinkBanner, TextStopsBeforeTheButtons)
    {
        const juce::String longMessage = juce::String::repeatedString ("The site is busy. ", 40);
        const juce::String longUrl = "https://reports.example.org/r/" + juce::String::repeatedString ("0123456789", 40);

        for (auto state : { LinkState::starting, LinkState::live, LinkState::finished })
        {
            SCOPED_TRACE ((int) state);
            auto i = info (state, longMessage);
            i.serverUrl = longUrl;
            i.reportUrl = longUrl;
            const auto image = paintBanner (i);
            // The last 16 before the buttons must stay free of ink. Live gives buttonsLeft 1044
            // and limit 1028; finished gives 1076 and 1060.
            const int limit = i.buttonsLeft - 16;
            EXPECT_EQ (countInk (image, { limit, 10, i.buttonsLeft - limit, 52 }), 0);
            EXPECT_GT (countInk (image, { 28, 10, limit - 28, 52 }), 500);
        }

        // Without visible buttons the text may run to 16 pixels before the panel's edge.
        auto i = info (LinkState::live, longMessage);
        // −1 stands for no visible buttons. The panel ends at 1348, so 1332 to 1346 must be empty
        // while 1032 to 1316 carries the long text.
        i.buttonsLeft = -1;
        const auto image = paintBanner (i);
        const int panelRight = width - 12;
        EXPECT_EQ (countInk (image, { panelRight - 16, 10, 14, 52 }), 0);
        EXPECT_GT (countInk (image, { panelRight - 316, 10, 300 - 16, 52 }), 100);
    }

    TEST (LinkBanner, EmptyRectanglePaintsNothing)
    {
        // The image is created cleared, so every pixel must still read as zero ARGB after painting
        // into an empty rectangle.
        juce::Image image (juce::Image::ARGB, 50, 50, true);
        {
            juce::Graphics g (image);
            paintLinkBanner (g, {}, info (LinkState::live), Palette::get());
        }

        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0u);
    }
} // namespace
} // namespace kw
