#pragma once

// The report-link flow of the live test: the start and reset questions, the five states, the
// client's callbacks, the toolbar and banner buttons' states and actions, and the banner's
// painting. The live test owns one and reaches the rest of the program through the hooks.
// Message thread only.

#include "analysis/LinkState.h"
#include "link/ReportLink.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace kw
{

class LinkFlow final
{
public:
    /** A yes/no question: the title, the message, the two buttons' texts. */
    struct Question
    {
        juce::String title, message, yes, no;
    };

    /** What the flow needs from its owner. Unset hooks do nothing, except the two defaults
        (browser, starting the client's thread). A question without an ask hook is answered no,
        and a link without a copyText hook is not copied. */
    struct Hooks
    {
        std::function<void (bool saveFirst)> resetTest;
        std::function<void (const juce::String& text, bool good)> showNotice;
        std::function<void()> layoutChanged; // lay the window out again and repaint it
        std::function<void()> repaintBanner;
        std::function<void (const juce::String& code)> setTestCode; // on the current record
        std::function<void (const juce::String& url)> setReportUrl; // on the current record
        std::function<juce::String()> getTestCode; // of the current record
        std::function<void()> autosaveNow; // forced autosave
        std::function<juce::StringArray()> deviceNames; // the device list, in order
        std::function<void (const Question&, std::function<void (bool yes)>)> ask;
        std::function<void (const juce::String& url)> openUrl;
        std::function<void (const juce::String& text)> copyText;
        std::function<void (ReportLink&)> startClient;
        std::function<ReportLink::TestDetails()> testDetails; // what the finish request carries
    };

    LinkFlow (const juce::String& serverUrl, Hooks hooks);
    ~LinkFlow();

    LinkState getState() const noexcept { return state; }
    const juce::String& getMessage() const noexcept { return linkMessage; }
    const juce::String& getReportUrl() const noexcept { return reportUrlShown; }
    const juce::String& getServerUrl() const noexcept { return serverUrl; }
    ReportLink* getClient() const noexcept { return link.get(); }

    /** The client while readings stream (state live), for the test session's feed; else null. */
    ReportLink* getLiveClient() const noexcept { return state == LinkState::live ? link.get() : nullptr; }

    /** The device list changed: the client learns the names of all entries, in order. */
    void setDevices (const juce::StringArray& names);

    //==============================================================================
    void askToStartLink();
    void startLinkTest();
    /** "--link": save and reset the test on screen, then start without asking. */
    void startAtLaunch();
    void finishLink();
    void cancelLink();
    void askBeforeReset();

    /** "Reset all": asks first while a report-link test runs, else resets at once. */
    void resetPressed();
    /** The toolbar's report-link button. */
    void toolbarPressed();
    /** The finished state's "Open", "Copy link" and "Close". */
    void openReport();
    void copyLink();
    void closeFinished();

    // The current client's callbacks.
    void onCode (const juce::String& code);
    void onStatus (const juce::String& message, bool fatal);
    void onSent();
    void onReady (const juce::String& url);

    //==============================================================================
    juce::String toolbarText() const { return inProgress() ? "Finish report" : "Report link"; }
    bool toolbarEmphasised() const { return inProgress(); }
    bool toolbarEnabled() const { return state != LinkState::starting && state != LinkState::finishing; }
    juce::String toolbarTooltip() const;

    /** The banner shows in every state but none. */
    bool showsBanner() const { return state != LinkState::none; }
    /** "Finish and make report" and "Cancel" are shown while the test runs; Finish works while live. */
    bool showsProgressButtons() const { return inProgress(); }
    bool finishButtonEnabled() const { return state == LinkState::live; }
    /** "Open", "Copy link" and "Close" are shown once the report is ready. */
    bool showsFinishedButtons() const { return state == LinkState::finished; }

    /** The code on the banner: the client's while one exists, else the current record's. */
    juce::String codeShown() const;

    /** Paints the banner into its rectangle; buttonsLeft is the x of the leftmost visible banner
        button, or negative when none is visible. */
    void paintLinkBanner (juce::Graphics& g, juce::Rectangle<int> banner, int buttonsLeft) const;

    static juce::String siteName();
    static Question startQuestion();
    static Question resetQuestion();

private:
    bool inProgress() const { return isLinkRunning (state); }
    void changed();
    /** Detaches the client from the flow and destroys it from a posted action, never from
        inside one of its own callbacks. */
    void retireClient();
    void ask (const Question& q, std::function<void (bool)> then);

    const juce::String serverUrl;
    Hooks hooks;

    LinkState state = LinkState::none;
    juce::String linkMessage, reportUrlShown;
    std::unique_ptr<ReportLink> link;
    int generation = 0; // which client the callbacks may come from
    bool attached = false; // false once the current client was cancelled or gave its last word

    JUCE_DECLARE_WEAK_REFERENCEABLE (LinkFlow)
    JUCE_DECLARE_NON_COPYABLE (LinkFlow)
};

} // namespace kw
