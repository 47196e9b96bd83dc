// The report-link flow of the window without a network: the client's thread is never started
// and its callbacks are delivered by hand, so every state change and window effect is checked.
#include "live/LinkFlow.h"
#include "live/UnattendedRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce
{
// Declared here so the tests can run JUCE's message loop by hand; pumpMessages treats a false
// return as an empty queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kw
{
namespace
{
    // Dispatches posted messages for about ms milliseconds, so work the flow posts (such as
    // destroying a finished or cancelled client) runs before the next check. For example,
    // pumpMessages (50) keeps dispatching for roughly 50 ms however few messages are waiting.
    void pumpMessages (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;

        // The loop runs until the deadline even once the queue is empty, so messages posted by a
        // dispatched message also run; the 1 ms sleep keeps an empty queue from spinning the CPU.
        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** The window as the flow sees it: records every effect. */
    struct FakeWindow
    {
        // The flow writes these through setTestCode and setReportUrl, and getTestCode reads
        // testCode back, so the flow sees the code it last set.
        juce::String testCode, reportUrl;
        std::vector<std::pair<juce::String, bool>> notices;
        // Reset, autosave and client start go into one ordered log, so a test can check both which
        // ones happened and in what order.
        std::vector<std::string> log;
        std::vector<LinkFlow::Question> questions;
        // Holds only the continuation of the latest question; a test replies later by calling
        // answer (true) or answer (false), as a dialog would.
        std::function<void (bool)> answer;
        std::vector<juce::String> opened, copied;
        // Counters, so a test can tell whether a layout change or banner repaint was asked for and
        // how often.
        int layouts = 0, bannerRepaints = 0;

        // Every lambda captures this, so the FakeWindow must stay at the same address for as long
        // as a flow holds these hooks. Assigning window = {} resets the fields in place, so hooks
        // built earlier keep pointing at it.
        LinkFlow::Hooks hooks()
        {
            LinkFlow::Hooks h;
            h.resetTest = [this] (bool saveFirst)
            { log.push_back (saveFirst ? "reset(save)" : "reset"); };
            h.showNotice = [this] (const juce::String& t, bool good)
            { notices.push_back ({ t, good }); };
            h.layoutChanged = [this]
            { ++layouts; };
            h.repaintBanner = [this]
            { ++bannerRepaints; };
            h.setTestCode = [this] (const juce::String& c)
            { testCode = c; };
            h.setReportUrl = [this] (const juce::String& u)
            { reportUrl = u; };
            h.getTestCode = [this]
            { return testCode; };
            h.autosaveNow = [this]
            { log.push_back ("autosave"); };
            // The device list is fixed at one simulated controller.
            h.deviceNames = []
            { return juce::StringArray{ "Demo controller (simulated)" }; };
            // Records the question and keeps its continuation instead of answering, so the flow
            // stays in its state until the test replies.
            h.ask = [this] (const LinkFlow::Question& q, std::function<void (bool)> then)
            {
                questions.push_back (q);
                answer = std::move (then);
            };
            h.openUrl = [this] (const juce::String& u)
            { opened.push_back (u); };
            h.copyText = [this] (const juce::String& t)
            { copied.push_back (t); };
            // Only logs the start, so the client's thread never runs and each test delivers
            // onCode, onReady, onStatus and onSent itself.
            h.startClient = [this] (ReportLink&)
            { log.push_back ("client started"); };
            return h;
        }
    };

    class LinkFlowTest : public ::testing::Test
    {
    protected:
        // window is declared before flow, so it is built first and destroyed last. This keeps the
        // hooks' captured pointer valid for the whole life of the flow.
        FakeWindow window;
        LinkFlow flow{ "https://reports.example.org/", window.hooks() };

        // Skips the question by calling startLinkTest directly, then delivers a code by hand,
        // which moves the flow from starting to live.
        void goLive (const juce::String& code = "AB3-7KQ")
        {
            flow.startLinkTest();
            flow.onCode (code);
        }

        // Ends in the finished state. The client is still alive until the posted clean-up runs, so
        // callers pump messages if they need it gone.
        void goFinished (const juce::String& url = "https://reports.example.org/r/0123abcd")
        {
            goLive();
            flow.finishLink();
            flow.onReady (url);
        }

        /** The flow in one of the states 1 to 3. */
        void reach (LinkState state)
        {
            flow.startLinkTest();

            // These comparisons rely on LinkState ordering starting < live < finishing; each step
            // adds one callback or call to reach the next state.
            if (state >= LinkState::live)
                flow.onCode ("AB3-7KQ");

            if (state >= LinkState::finishing)
                flow.finishLink();

            // An ASSERT inside a helper only returns from the helper, so the calling test goes on
            // after a failure here.
            ASSERT_EQ (flow.getState(), state);
        }
    };

    //==============================================================================
    TEST_F (LinkFlowTest, ButtonsFollowTheState)
    {
        // One row of expectations per state, covering every button and toolbar query, so each
        // transition below is checked in full.
        struct Expect
        {
            LinkState state;
            const char* toolbar;
            bool emphasised, toolbarEnabled, progressButtons, finishEnabled, finishedButtons, liveClient;
        };

        auto check = [this] (const Expect& e)
        {
            // Tags any failure with the state's number, because check is called many times.
            SCOPED_TRACE ((int) e.state);
            EXPECT_EQ (flow.getState(), e.state);
            EXPECT_EQ (flow.toolbarText(), e.toolbar);
            EXPECT_EQ (flow.toolbarEmphasised(), e.emphasised);
            EXPECT_EQ (flow.toolbarEnabled(), e.toolbarEnabled);
            EXPECT_EQ (flow.showsProgressButtons(), e.progressButtons);
            EXPECT_EQ (flow.finishButtonEnabled(), e.finishEnabled);
            EXPECT_EQ (flow.showsFinishedButtons(), e.finishedButtons);
            EXPECT_EQ (flow.getLiveClient() != nullptr, e.liveClient);
        };

        check ({ LinkState::none, "Report link", false, true, false, false, false, false });
        flow.startLinkTest();
        check ({ LinkState::starting, "Finish report", true, false, true, false, false, false });
        // In starting there is no code yet, so finishLink is ignored and the row is unchanged.
        flow.finishLink(); // nothing to finish before the code
        check ({ LinkState::starting, "Finish report", true, false, true, false, false, false });
        flow.onCode ("AB3-7KQ");
        check ({ LinkState::live, "Finish report", true, true, true, true, false, true });
        // In live the toolbar button acts as Finish, so no question is asked.
        flow.toolbarPressed();
        check ({ LinkState::finishing, "Finish report", true, false, true, false, false, false });
        EXPECT_TRUE (flow.getClient()->isFinishing());
        flow.onReady ("https://reports.example.org/r/1");
        // From finishing onward getLiveClient is null even though getClient may still return the
        // client, as the finishing row and the isFinishing check show.
        check ({ LinkState::finished, "Report link", false, true, false, false, true, false });
        flow.closeFinished();
        check ({ LinkState::none, "Report link", false, true, false, false, false, false });
    }

    TEST_F (LinkFlowTest, StartDialogResetsThenStarts)
    {
        // From none the toolbar asks first; the state stays none until the continuation is called.
        flow.toolbarPressed();
        ASSERT_EQ (window.questions.size(), 1u);
        EXPECT_EQ (window.questions[0].title, "Make a report link");
        EXPECT_EQ (window.questions[0].message,
                   "This runs the test on " + LinkFlow::siteName()
                       + ". The readings are sent there as you test, and the site works out the results itself, so buyers can trust the link.\n\nIt starts a fresh test (the one on screen is kept in History). You'll get a test code to photograph with your controller. Needs an internet connection.");
        EXPECT_EQ (window.questions[0].yes, "Start the test");
        EXPECT_EQ (window.questions[0].no, "Cancel");
        EXPECT_EQ (flow.getState(), LinkState::none);

        // Cancel leaves the state at none and resets nothing.
        window.answer (false);
        EXPECT_EQ (flow.getState(), LinkState::none);
        EXPECT_TRUE (window.log.empty());

        flow.toolbarPressed();
        window.answer (true);
        // The reset saves the test on screen first, and the client is started only after that.
        EXPECT_EQ (window.log, (std::vector<std::string>{ "reset(save)", "client started" }));
        EXPECT_EQ (flow.getState(), LinkState::starting);
        ASSERT_NE (flow.getClient(), nullptr);
        EXPECT_EQ (flow.getClient()->getBaseUrl(), "https://reports.example.org");
    }

    TEST_F (LinkFlowTest, LaunchOptionResetsAndStartsWithoutAsking)
    {
        // Same effect as answering yes, with no question asked.
        flow.startAtLaunch();
        EXPECT_TRUE (window.questions.empty());
        EXPECT_EQ (window.log, (std::vector<std::string>{ "reset(save)", "client started" }));
        EXPECT_EQ (flow.getState(), LinkState::starting);
    }

    TEST_F (LinkFlowTest, CodeAndReportReachTheCurrentTest)
    {
        goLive();
        EXPECT_EQ (window.testCode, "AB3-7KQ");

        flow.finishLink();
        flow.onReady ("https://reports.example.org/r/0123abcd");
        EXPECT_EQ (flow.getReportUrl(), "https://reports.example.org/r/0123abcd");
        EXPECT_EQ (window.reportUrl, "https://reports.example.org/r/0123abcd");
        // Autosave comes after the report URL has been set, so the saved test carries the link.
        EXPECT_EQ (window.log.back(), "autosave");
        ASSERT_FALSE (window.notices.empty());
        EXPECT_EQ (window.notices.back(), (std::pair<juce::String, bool>{ "Your report link is ready.", true }));

        // The finished client is destroyed from a posted action, not inside its callback.
        EXPECT_NE (flow.getClient(), nullptr);
        // The client is still alive here because its deletion is posted rather than done inside
        // onReady; pumping runs it.
        pumpMessages (50);
        EXPECT_EQ (flow.getClient(), nullptr);
        // The code stays readable after the client is destroyed.
        EXPECT_EQ (flow.codeShown(), "AB3-7KQ");

        flow.openReport();
        flow.copyLink();
        EXPECT_EQ (window.opened, (std::vector<juce::String>{ "https://reports.example.org/r/0123abcd" }));
        EXPECT_EQ (window.copied, (std::vector<juce::String>{ "https://reports.example.org/r/0123abcd" }));
        EXPECT_EQ (window.notices.back(), (std::pair<juce::String, bool>{ "Link copied: paste it into your listing.", true }));

        // "Close" leaves the link on the test; "Reset all" then resets at once.
        flow.closeFinished();
        // After Close the state is none, so reset asks nothing. The flow does not clear the code
        // or URL itself, and the fake resetTest only logs.
        flow.resetPressed();
        EXPECT_TRUE (window.questions.empty());
        EXPECT_EQ (window.log.back(), "reset(save)");
        EXPECT_EQ (window.reportUrl, "https://reports.example.org/r/0123abcd");
        EXPECT_EQ (window.testCode, "AB3-7KQ");
    }

    TEST_F (LinkFlowTest, MessagesShowUntilABatchGoesThrough)
    {
        goLive();
        const juce::String lost = "Connection lost. Keep going: the readings will be sent when it comes back.";
        // A non-fatal status keeps the state and sets the banner message, but posts no notice.
        flow.onStatus (lost, false);
        EXPECT_EQ (flow.getState(), LinkState::live);
        EXPECT_EQ (flow.getMessage(), lost);
        EXPECT_TRUE (window.notices.empty());

        // The first batch sent clears the message and repaints the banner once; the second has
        // nothing to clear and repaints nothing.
        flow.onSent();
        EXPECT_EQ (flow.getMessage(), "");
        EXPECT_EQ (window.bannerRepaints, 1);
        flow.onSent(); // nothing to clear: no repaint
        EXPECT_EQ (window.bannerRepaints, 1);

        // A failed finish goes back to live with its message; Finish works again.
        flow.finishLink();
        // A non-fatal status while finishing moves the flow back to live, so Finish can be pressed
        // again.
        flow.onStatus ("The report could not be made. Press Finish to try again. (500)", false);
        EXPECT_EQ (flow.getState(), LinkState::live);
        EXPECT_FALSE (flow.getMessage().isEmpty());
        flow.finishLink();
        EXPECT_EQ (flow.getState(), LinkState::finishing);
        EXPECT_EQ (flow.getMessage(), ""); // finishing empties the message
    }

    TEST_F (LinkFlowTest, FatalStatusEndsTheFlowFromEveryRunningState)
    {
        // A fresh flow for each running state, so every starting point is checked on its own.
        for (auto state : { LinkState::starting, LinkState::live, LinkState::finishing })
        {
            SCOPED_TRACE ((int) state);
            window = {};
            // Built inside the loop with the same window, so its hooks point at the freshly reset
            // fields.
            LinkFlow f ("https://reports.example.org", window.hooks());
            f.startLinkTest();

            if (state >= LinkState::live)
                f.onCode ("AB3-7KQ");

            if (state >= LinkState::finishing)
                f.finishLink();

            // A fatal status from any running state ends in none: the test code is cleared, the
            // message is kept and exactly one bad notice is shown.
            f.onStatus ("The site turned the readings down. (413)", true);
            EXPECT_EQ (f.getState(), LinkState::none);
            EXPECT_EQ (window.testCode, "");
            EXPECT_EQ (f.getMessage(), "The site turned the readings down. (413)"); // kept for the result file
            ASSERT_EQ (window.notices.size(), 1u);
            EXPECT_EQ (window.notices[0], (std::pair<juce::String, bool>{ "The site turned the readings down. (413)", false }));
            pumpMessages (50);
            EXPECT_EQ (f.getClient(), nullptr);
            EXPECT_EQ (f.toolbarText(), "Report link");
        }
    }

    TEST_F (LinkFlowTest, CancelDropsTheClientAndIgnoresItsLateCallbacks)
    {
        for (auto state : { LinkState::starting, LinkState::live, LinkState::finishing })
        {
            SCOPED_TRACE ((int) state);
            window = {};
            LinkFlow f ("https://reports.example.org", window.hooks());
            f.startLinkTest();

            if (state >= LinkState::live)
                f.onCode ("AB3-7KQ");

            if (state >= LinkState::finishing)
                f.finishLink();

            // Kept as a raw pointer; the client stays alive until the posted clean-up runs, so
            // calling its callbacks below is still valid.
            auto* client = f.getClient();
            f.cancelLink();
            EXPECT_EQ (f.getState(), LinkState::none);
            EXPECT_EQ (window.testCode, "");
            EXPECT_TRUE (window.notices.empty());

            // Callbacks the client had already posted must not bring the flow back.
            client->onCode ("LATE-1");
            client->onReady ("https://reports.example.org/r/late");
            client->onStatus ("late", true);
            EXPECT_EQ (f.getState(), LinkState::none);
            EXPECT_EQ (window.testCode, "");
            EXPECT_EQ (f.getReportUrl(), "");
            EXPECT_EQ (f.getMessage(), "");

            pumpMessages (50);
            EXPECT_EQ (f.getClient(), nullptr);
        }
    }

    TEST_F (LinkFlowTest, ANewTestIsNotDestroyedByTheOldOnesCleanup)
    {
        goLive();
        flow.cancelLink();
        // A new client is created while the first one's deletion is still queued; after pumping,
        // getClient must still return the new one.
        flow.startLinkTest(); // before the posted clean-up of the first client runs
        auto* second = flow.getClient();
        pumpMessages (50);
        EXPECT_EQ (flow.getClient(), second);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (flow.getState(), LinkState::starting);

        // The new client's callback is acted on normally, which shows the flow is wired to it.
        second->onCode ("NEW-222");
        EXPECT_EQ (flow.getState(), LinkState::live);
        EXPECT_EQ (window.testCode, "NEW-222");
    }

    TEST_F (LinkFlowTest, ResetAsksOnlyWhileATestRuns)
    {
        for (auto state : { LinkState::starting, LinkState::live, LinkState::finishing })
        {
            SCOPED_TRACE ((int) state);
            window = {};
            LinkFlow f ("https://reports.example.org", window.hooks());
            f.startLinkTest();

            if (state >= LinkState::live)
                f.onCode ("AB3-7KQ");

            if (state >= LinkState::finishing)
                f.finishLink();

            // The log is cleared so that only what the reset question leads to is compared.
            window.log.clear();
            f.resetPressed();
            ASSERT_EQ (window.questions.size(), 1u);
            EXPECT_EQ (window.questions[0].title, "Stop the report-link test?");
            EXPECT_EQ (window.questions[0].message, "Resetting stops the test on " + LinkFlow::siteName() + " without making a report.");
            EXPECT_EQ (window.questions[0].yes, "Stop and reset");
            EXPECT_EQ (window.questions[0].no, "Keep testing");

            // Answering no leaves the flow in the state it was in, with no reset.
            window.answer (false);
            EXPECT_EQ (f.getState(), state);
            EXPECT_TRUE (window.log.empty());

            f.resetPressed();
            window.answer (true);
            EXPECT_EQ (f.getState(), LinkState::none);
            // Answering yes resets with a save and nothing else, so no new client is started.
            EXPECT_EQ (window.log, (std::vector<std::string>{ "reset(save)" }));
        }

        window = {};
        LinkFlow idle ("https://reports.example.org", window.hooks());
        // With no test running, reset happens at once without a question.
        idle.resetPressed();
        EXPECT_TRUE (window.questions.empty());
        EXPECT_EQ (window.log, (std::vector<std::string>{ "reset(save)" }));
    }

    TEST_F (LinkFlowTest, AfterCloseANewSeparateTestStarts)
    {
        goFinished();
        pumpMessages (50);
        flow.closeFinished();
        EXPECT_EQ (flow.toolbarText(), "Report link");

        // After Close the toolbar asks again, and yes gives a fresh client with no code, URL or
        // message carried over.
        flow.toolbarPressed();
        ASSERT_EQ (window.questions.size(), 1u);
        window.answer (true);
        EXPECT_EQ (flow.getState(), LinkState::starting);
        EXPECT_EQ (flow.getReportUrl(), "");
        EXPECT_EQ (flow.getMessage(), "");
        ASSERT_NE (flow.getClient(), nullptr);
        EXPECT_EQ (flow.getClient()->getCode(), "");
    }

    TEST (UnattendedLinkRun, WaitsForTheLinkWithinItsLimit)
    {
        struct Case
        {
            LinkState linkState;
            double elapsedMs;
            UnattendedRun::Action action;
        };

        using A = UnattendedRun::Action;
        // With afterSeconds 6.0, the 7000 ms rows are past the start delay, and the 65999 and
        // 66001 ms rows bracket the point where waiting gives way to exporting. Finished and none
        // export at once; live asks for a finish until the limit is reached.
        const Case cases[] = {
            { LinkState::none, 7000, A::exportNow }, // never started or given up
            { LinkState::starting, 7000, A::none },
            { LinkState::starting, 66001, A::exportNow },
            { LinkState::live, 7000, A::finishLink },
            { LinkState::live, 66001, A::exportNow }, // a finish that keeps failing is not asked again for ever
            { LinkState::finishing, 65999, A::none },
            { LinkState::finishing, 66001, A::exportNow },
            { LinkState::finished, 7000, A::exportNow },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << "state " << (int) c.linkState << " at " << c.elapsedMs);
            UnattendedRun::State s;
            s.hasExport = true;
            s.startLink = true;
            s.linkState = c.linkState;
            // A worker is counted as present in every state except none.
            s.linkWorkerExists = c.linkState != LinkState::none;
            s.afterSeconds = 6.0;
            s.elapsedMs = c.elapsedMs;
            EXPECT_EQ (UnattendedRun::next (s), c.action);
        }
    }
} // namespace
} // namespace kw
