/*
 * Stacks two optional bands from the top: the report link's band, 72 high, while the link flow
 * shows a banner, and below it the comparison's band, 44 high, while comparing. Every button
 * forwards to the live test's link or comparison and then runs afterCommand. layOut reads the
 * flows' current state to set the bands, bounds and visibility, and paint hands each stored band
 * to its flow to draw, so paint matches the state from the last layOut.
 */
#include "ui/Banners.h"

#include "live/LiveTest.h"
#include "ui/WindowLookAndFeel.h"

#include <utility>

namespace kw
{

Banners::Banners (LiveTest& liveTest, std::function<void()> afterCommand)
    : live (liveTest)
{
    const std::pair<juce::TextButton*, std::function<void()>> commands[] = {
        { &finishButton, [this]
          { live.link().finishLink(); } },
        { &cancelButton, [this]
          { live.link().cancelLink(); } },
        { &openButton, [this]
          { live.link().openReport(); } },
        { &copyLinkButton, [this]
          { live.link().copyLink(); } },
        { &closeButton, [this]
          { live.link().closeFinished(); } },
        { &stopComparingButton, [this]
          { live.comparison().stopComparing(); } },
    };
    // A click runs the flow's command first, then afterCommand if one was given, so the window
    // reacts to the flow's new state.
    for (const auto& [button, action] : commands)
        button->onClick = [action = action, afterCommand]
        {
            action();
            if (afterCommand)
                afterCommand();
        };

    WindowLookAndFeel::styleButton (finishButton, true);
    for (auto* b : { &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        WindowLookAndFeel::styleButton (*b, false);
    // addChildComponent leaves every button hidden until layOut makes it visible.
    for (auto* b : { &finishButton, &cancelButton, &openButton, &copyLinkButton, &closeButton, &stopComparingButton })
        addChildComponent (*b);
}

int Banners::wantedHeight() const
{
    return (live.link().showsBanner() ? linkHeight : 0) + (live.comparison().isComparing() ? compareHeight : 0);
}

void Banners::layOut()
{
    const int w = getWidth();
    int y = 0;

    const auto& flow = live.link();
    const bool running = flow.showsProgressButtons();
    const bool finished = flow.showsFinishedButtons();
    if (flow.showsBanner())
    {
        linkBanner = { 0, y, w, linkHeight };
        y += linkHeight;
    }
    else
        linkBanner = {};

    // This centres the 34-high buttons on the link band. Both groups end 28 from the right with 8
    // between buttons: at width 1000, Cancel is at 888 and Finish at 684, while Close is at 896,
    // Copy link at 792 and Open at 708.
    const int c = linkBanner.getY() + linkBanner.getHeight() / 2 - 17;
    cancelButton.setBounds (w - 112, c, 84, 34);
    finishButton.setBounds (cancelButton.getX() - 204, c, 196, 34);
    closeButton.setBounds (w - 104, c, 76, 34);
    copyLinkButton.setBounds (closeButton.getX() - 104, c, 96, 34);
    openButton.setBounds (copyLinkButton.getX() - 84, c, 76, 34);
    cancelButton.setVisible (running);
    finishButton.setVisible (running);
    finishButton.setEnabled (flow.finishButtonEnabled());
    for (auto* b : { &closeButton, &copyLinkButton, &openButton })
        b->setVisible (finished);

    const bool comparing = live.comparison().isComparing();
    if (comparing)
    {
        compareBanner = { 0, y, w, compareHeight };
        stopComparingButton.setBounds (w - 168, compareBanner.getY() + compareBanner.getHeight() / 2 - 14, 140, 28);
    }
    else
        compareBanner = {};
    stopComparingButton.setVisible (comparing);
}

void Banners::paint (juce::Graphics& g)
{
    if (! linkBanner.isEmpty())
    {
        // Passes the x of the leftmost visible button, Finish or else Open, or -1 when neither is
        // visible.
        const int left = finishButton.isVisible() ? finishButton.getX() : openButton.isVisible() ? openButton.getX()
                                                                                                 : -1;
        live.link().paintLinkBanner (g, linkBanner, left);
    }
    if (! compareBanner.isEmpty())
        live.comparison().paintBanner (g, compareBanner, stopComparingButton.getX());
}

} // namespace kw
