#pragma once

// Client of the report site: a worker thread that opens a session, streams the raw MIDI channel
// messages of a test in numbered batches and, when asked, flushes the rest and asks for the
// report's address. The message thread calls setDevices, queueEvent, requestFinish and getCode and
// destroys the object; the worker owns the requests. Results come back only through the four
// callbacks, posted to the message thread and dropped once the object is gone.

#include "analysis/ReportProtocol.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kw
{

class ReportLink final : public juce::Thread
{
public:
    /** Waits and time-outs of the worker. The defaults are the program's; tests shorten them. */
    struct Timing
    {
        int wakeWaitMs = 250; // longest sleep between two looks at the queue
        double sendSpacingMs = 2000.0; // least time between two batches while testing
        int finishRetryMs = 1000; // pause after a failed batch while finishing
        int connectionTimeoutMs = 20000; // per request
        int stopTimeoutMs = 25000; // how long destruction waits for the worker
    };

    static constexpr int maxBatchEvents = (int) protocol::maxBatchEvents;
    static constexpr int maxSources = (int) protocol::maxDevices;
    /** Replies longer than this are not read as JSON (ours are a few hundred bytes). */
    static constexpr int maxReplyBytes = 1 << 20;

    explicit ReportLink (const juce::String& serverUrl);
    ReportLink (const juce::String& serverUrl, Timing timing);
    ~ReportLink() override;

    /** The names of the inputs, in the order of the window's device list. Before start. */
    void setDevices (const juce::StringArray& names);

    /** One incoming MIDI event, with the high-resolution millisecond time it arrived at.
        Kept only while the session is open and not finishing, for channel messages of the
        first 64 inputs that arrived after the session opened. */
    void queueEvent (int source, double timeMs, int status, int data1, int data2);

    /** What the tester typed about the test, sent with the finish request so that the site's
        report carries it. */
    struct TestDetails
    {
        struct Label
        {
            juce::String device; // the input's name
            juce::String control; // the control's identifier within the device ("ch1|cc|7")
            juce::String label;
        };

        enum class Input
        {
            device, // real MIDI inputs
            demo, // the simulated demo controller
            file // a MIDI file played as an input
        };

        juce::String makeAndModel;
        juce::String notes;
        std::vector<Label> labels;
        Input input = Input::device;
        /** The controller's layout the test is held against (its file form), void when none:
            the site's page then lists the controls never touched as not tested. */
        juce::var layout;
    };

    /** The details the finish request carries; any time before the finish is sent (the last
        call wins). Without a call the finish request has an empty body. */
    void setTestDetails (const TestDetails& details);

    /** Sends what is left, then asks for the report. */
    void requestFinish();

    /** The test code the site gave the session (empty until then). */
    juce::String getCode() const;

    bool isStarted() const noexcept { return started.load(); }
    bool isFinishing() const noexcept { return finishing.load(); }
    const juce::String& getBaseUrl() const noexcept { return baseUrl; }

    // All four run on the message thread. Set them before the thread is started.
    std::function<void (const juce::String& code)> onCode;
    std::function<void (const juce::String& message, bool fatal)> onStatus;
    std::function<void()> onSent;
    std::function<void (const juce::String& reportUrl)> onReady;

    /** The outcome of one request: the HTTP status (0 when no reply came) and the reply parsed
        as JSON (void when it is not JSON, too deep or too long). */
    struct Reply
    {
        int status = 0;
        juce::var json;
    };

    /** One POST of a JSON body to the base URL + path. Worker thread (or a test's). */
    Reply post (const juce::String& path, const juce::String& body);

    //==============================================================================
    /** The base URL with its trailing "/" characters removed. */
    static juce::String trimBaseUrl (const juce::String& url);
    /** Everything up to and including the first "://" removed. */
    static juce::String withoutScheme (const juce::String& url);
    /** What the user reads when the site cannot be reached. */
    static juce::String unreachableMessage (const juce::String& baseUrl);
    /** Milliseconds rounded to one decimal, halves away from zero. */
    static double roundToTenth (double ms);
    /** True for a path on the site itself: one leading "/", not "//", printable ASCII without
        spaces or backslashes. A reply that names anything else is never opened. */
    static bool isSitePath (const juce::String& url);

    /** One queued event: source index, ms since the session opened, status, data1, data2. */
    struct Event
    {
        int source = 0;
        double time = 0.0;
        int status = 0;
        int data1 = 0;
        int data2 = 0;
    };

    /** The finish request's body on one line: "makeAndModel", "notes", "labels" (objects of
        "device", "control", "label") and "input" ("device", "demo" or "file"). */
    static juce::String makeFinishJson (const TestDetails& details);

    /** The batch object on one line: "seq", "devices" (at most 64), "events". */
    static juce::String makeBatchJson (int seq, const juce::StringArray& devices, const std::vector<Event>& events);

private:
    void run() override;
    void runSession();
    // The steps of a session, on the worker. Each returns early when the thread is to exit.
    /** Opens the session; its request path, or empty when it could not be opened (said). */
    juce::String openSession();
    /** The next batch made from the queue (which it leaves), or none when the queue is empty. */
    std::optional<juce::String> takeBatch();
    /** Asks for the report; true when the session is over (the report is ready, or the thread is
        to exit), false when the user is to press Finish again. */
    bool finishSession (const juce::String& sessionPath);
    /** Sends the pending batch, emptied once the site has it; false when the session is over (the
        site turned the readings down, or the thread is to exit). failures counts failed sends
        while finishing. */
    bool sendBatch (const juce::String& sessionPath, std::optional<juce::String>& pending, bool isFinishing, int& failures);

    /** Waits up to ms for wake (or the exit request). */
    void pause (int ms);

    void postCode (const juce::String& code);
    void postStatus (const juce::String& message, bool fatal);
    void postSent();
    void postReady (const juce::String& url);
    void postToMessageThread (std::function<void()> action);

    const juce::String baseUrl;
    const Timing timing;

    mutable std::mutex lock; // queue, devices, sessionId, code, finishBody
    std::vector<Event> queue;
    juce::StringArray devices;
    juce::String sessionId, code;
    juce::String finishBody; // empty until setTestDetails

    double startMs = 0.0; // written by the worker before started is set; read after it is seen
    int seq = 0; // worker only
    std::atomic<bool> started{ false }, finishing{ false };
    juce::WaitableEvent wake;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // The request in flight, so that destruction can cut it short instead of waiting for its
    // time-out. Guarded by its own small lock, never held together with the one above.
    std::mutex requestLock;
    juce::WebInputStream* inFlight = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportLink)
};

} // namespace kw
