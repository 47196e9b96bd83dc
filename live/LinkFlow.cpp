/*
 * Runs the report-link test for its owner: the ask hook carries the start and reset questions,
 * startLinkTest makes a fresh ReportLink client and routes its four callbacks back to this flow,
 * and those callbacks move the state through starting, live, finishing, finished and none. Each
 * step that alters what the toolbar or banner shows ends in changed(), which calls the owner's
 * layoutChanged hook. A client that is cancelled, fails or delivers its report is retired: the
 * flow stops listening at once and the client itself is destroyed later from a posted message.
 * Everything outside the flow is reached through the hooks, so an unset hook mostly means that
 * step has no effect.
 */
#include "live/LinkFlow.h"

#include "paint/LinkBanner.h"
#include "paint/Palette.h"

namespace kw
{

LinkFlow::LinkFlow (const juce::String& url, Hooks h)
    : serverUrl (url)
    , hooks (std::move (h))
{
}

LinkFlow::~LinkFlow()
{
    // The client's destructor stops its thread and silences whatever it already posted.
    link.reset();
}

void LinkFlow::setDevices (const juce::StringArray& names)
{
    // Names given before any client exists are dropped; startLinkTest hands a new client the
    // current list through the deviceNames hook instead.
    if (link != nullptr)
        link->setDevices (names);
}

//==============================================================================
juce::String LinkFlow::siteName()
{
    return juce::String::fromUTF8 (KW_SITE_NAME);
}

juce::String LinkFlow::toolbarTooltip() const
{
    return "Test on " + siteName() + " and get a report link buyers can check";
}

LinkFlow::Question LinkFlow::startQuestion()
{
    return { "Make a report link",
             "This runs the test on " + siteName()
                 + ". The readings are sent there as you test, and the site works out the results itself, so buyers can trust the link.\n\n"
                   "It starts a fresh test (the one on screen is kept in History). You'll get a test code to photograph with your controller. Needs an internet connection.",
             "Start the test", "Cancel" };
}

LinkFlow::Question LinkFlow::resetQuestion()
{
    return { "Stop the report-link test?",
             "Resetting stops the test on " + siteName() + " without making a report.",
             "Stop and reset", "Keep testing" };
}

void LinkFlow::ask (const Question& q, std::function<void (bool)> then)
{
    // Without an ask hook every question is answered no at once, so askToStartLink and
    // askBeforeReset then do nothing.
    if (hooks.ask)
        hooks.ask (q, std::move (then));
    else
        then (false);
}

//==============================================================================
void LinkFlow::askToStartLink()
{
    // The weak reference covers the flow being destroyed while the question is open; resetTest may
    // also destroy it, so the reference is checked again before starting.
    ask (startQuestion(), [weak = juce::WeakReference<LinkFlow> (this)] (bool yes)
         {
             if (! yes || weak == nullptr)
                 return;

             if (weak->hooks.resetTest)
                 weak->hooks.resetTest (true);

             if (weak != nullptr)
                 weak->startLinkTest(); });
}

void LinkFlow::startLinkTest()
{
    // A new test starts with no status message and no report URL, so the banner and the Open and
    // Copy buttons show nothing from the previous run.
    linkMessage.clear();
    reportUrlShown.clear();

    // The old client is destroyed before the new one exists, so two clients never run at once.
    link.reset(); // the previous client, if any: its thread stops here
    link = std::make_unique<ReportLink> (serverUrl);
    link->setDevices (hooks.deviceNames ? hooks.deviceNames() : juce::StringArray());

    // Each client gets its own number, captured as mine. Example: the first client is 1; after a
    // cancel and a restart the flow holds 2, so a late callback from client 1 finds generation 2
    // and is ignored.
    const auto mine = ++generation;
    attached = true;
    juce::WeakReference<LinkFlow> weak (this);

    // Callbacks of a client the flow has let go of (cancelled, replaced) are ignored.
    auto current = [weak, mine]() -> LinkFlow*
    {
        auto* flow = weak.get();
        // A callback counts only while the flow exists, has not retired the client (attached) and
        // still holds the same generation.
        return flow != nullptr && flow->attached && flow->generation == mine ? flow : nullptr;
    };

    link->onCode = [current] (const juce::String& code)
    {
        if (auto* flow = current())
            flow->onCode (code);
    };
    link->onStatus = [current] (const juce::String& message, bool fatal)
    {
        if (auto* flow = current())
            flow->onStatus (message, fatal);
    };
    link->onSent = [current]
    {
        if (auto* flow = current())
            flow->onSent();
    };
    link->onReady = [current] (const juce::String& url)
    {
        if (auto* flow = current())
            flow->onReady (url);
    };

    // While starting, toolbarEnabled is false; onCode moves the state on to live.
    state = LinkState::starting;

    // The startClient hook lets the owner start the client itself; without it the client's own
    // thread is started.
    if (hooks.startClient)
        hooks.startClient (*link);
    else
        link->startThread();

    changed();
}

// Same as the yes answer in askToStartLink, without the question; resetTest may destroy the flow,
// hence the check.
void LinkFlow::startAtLaunch()
{
    juce::WeakReference<LinkFlow> weak (this);

    if (hooks.resetTest)
        hooks.resetTest (true);

    if (weak != nullptr)
        startLinkTest();
}

void LinkFlow::finishLink()
{
    // Only a live test can be finished: in starting or finishing, or with no client, a press does
    // nothing, so a finish is never requested twice.
    if (link == nullptr || state != LinkState::live)
        return;

    // Finishing disables the toolbar; onReady then moves to finished, and a non-fatal onStatus
    // moves back to live so the finish can be tried again.
    state = LinkState::finishing;
    linkMessage.clear();
    // The site's report is titled and annotated with what the tester typed, as of now.
    if (hooks.testDetails)
        link->setTestDetails (hooks.testDetails());
    link->requestFinish();
    changed();
}

void LinkFlow::cancelLink()
{
    state = LinkState::none;
    linkMessage.clear();

    // The code is taken off the current record as well, so the saved test does not carry the code
    // of a test that was abandoned.
    if (hooks.setTestCode)
        hooks.setTestCode ({});

    retireClient();
    changed();
}

void LinkFlow::askBeforeReset()
{
    // The link test is cancelled first, then the screen is saved and reset; cancelLink calls the
    // owner's hooks, so the flow is checked again in between.
    ask (resetQuestion(), [weak = juce::WeakReference<LinkFlow> (this)] (bool yes)
         {
             if (! yes || weak == nullptr)
                 return;

             weak->cancelLink();

             if (weak != nullptr && weak->hooks.resetTest)
                 weak->hooks.resetTest (true); });
}

void LinkFlow::resetPressed()
{
    // Outside a running link test the reset goes ahead without a question.
    if (inProgress())
        askBeforeReset();
    else if (hooks.resetTest)
        hooks.resetTest (true);
}

void LinkFlow::toolbarPressed()
{
    // While finishing the button is disabled, and finishLink ignores every state but live.
    if (inProgress())
        finishLink();
    else
        askToStartLink();
}

void LinkFlow::openReport()
{
    // Nothing to open until onReady has stored a URL; closeFinished keeps it, startLinkTest clears
    // it.
    if (reportUrlShown.isEmpty())
        return;

    if (hooks.openUrl)
        hooks.openUrl (reportUrlShown);
    else
        juce::URL (reportUrlShown).launchInDefaultBrowser();
}

void LinkFlow::copyLink()
{
    if (hooks.copyText)
        hooks.copyText (reportUrlShown);

    if (hooks.showNotice)
        hooks.showNotice ("Link copied: paste it into your listing.", true);
}

void LinkFlow::closeFinished()
{
    // Only hides the banner: the report URL stays, and so does the one stored on the record.
    state = LinkState::none;
    changed();
}

//==============================================================================
void LinkFlow::onCode (const juce::String& code)
{
    // The first code means the site accepted the test: from here getLiveClient returns the client
    // and readings are sent to it.
    state = LinkState::live;

    if (hooks.setTestCode)
        hooks.setTestCode (code);

    changed();
}

void LinkFlow::onSent()
{
    // Clears a message left by an earlier status once readings get through again; only the banner
    // is repainted, not the whole layout.
    if (linkMessage.isNotEmpty())
    {
        linkMessage.clear();

        if (hooks.repaintBanner)
            hooks.repaintBanner();
    }
}

void LinkFlow::onStatus (const juce::String& message, bool fatal)
{
    // The message is kept in every case. A fatal status ends the link test and retires the client;
    // a non-fatal one during finishing returns to live so Finish works again.
    linkMessage = message;

    if (fatal)
    {
        state = LinkState::none;

        if (hooks.setTestCode)
            hooks.setTestCode ({});

        if (hooks.showNotice)
            hooks.showNotice (message, false);

        retireClient();
    }
    else if (state == LinkState::finishing)
    {
        state = LinkState::live;
    }

    changed();
}

void LinkFlow::onReady (const juce::String& url)
{
    // The URL is stored on the record and saved at once, so the saved test holds the link; the
    // client has given its last word and is retired.
    state = LinkState::finished;
    reportUrlShown = url;

    if (hooks.setReportUrl)
        hooks.setReportUrl (url);

    if (hooks.autosaveNow)
        hooks.autosaveNow();

    if (hooks.showNotice)
        hooks.showNotice ("Your report link is ready.", true);

    retireClient();
    changed();
}

//==============================================================================
void LinkFlow::retireClient()
{
    // Cleared first so any callback this client has already posted is ignored, even before the
    // client is destroyed.
    attached = false;

    if (link == nullptr)
        return;

    // The client is destroyed from the message loop, never from inside its own callback; if a new
    // client was started meanwhile, the generation no longer matches and the new client is left
    // alone.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<LinkFlow> (this), mine = generation]
                                     {
                                         // Only the client this was posted for: a newer one may have replaced it.
                                         if (weak != nullptr && weak->generation == mine && ! weak->attached)
                                             weak->link.reset(); });
}

void LinkFlow::changed()
{
    if (hooks.layoutChanged)
        hooks.layoutChanged();
}

juce::String LinkFlow::codeShown() const
{
    // While a client exists its own code is shown; after the retired client is destroyed the
    // record's code, set by onCode, takes over.
    if (link != nullptr)
        return link->getCode();

    return hooks.getTestCode ? hooks.getTestCode() : juce::String();
}

void LinkFlow::paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> banner, int buttonsLeft) const
{
    LinkBannerInfo info;
    info.state = state;
    info.code = codeShown();
    info.serverUrl = serverUrl;
    info.reportUrl = reportUrlShown;
    info.message = linkMessage;
    info.buttonsLeft = buttonsLeft;
    kw::paintLinkBanner (g, banner, info, Palette::get());
}

} // namespace kw
