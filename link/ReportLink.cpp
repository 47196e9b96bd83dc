/*
 * Runs a background thread that opens a session on a report site, sends queued MIDI channel events
 * to it in JSON batches, and finally posts the test details to get a report address. Other threads
 * feed it through setDevices, queueEvent, setTestDetails and requestFinish, which share the queue
 * and strings under `lock` and the started and finishing flags. The worker thread follows
 * openSession, then a takeBatch and sendBatch loop, then finishSession. Results reach the message
 * thread through postToMessageThread, whose callbacks run only while the alive flag holds. post
 * records its stream under requestLock so that the destructor can cancel a request that is
 * blocking.
 */
#include "link/ReportLink.h"

#include "records/SafeJson.h"

#include <cmath>
#include <optional>

namespace kw
{

namespace
{
    // A high-resolution millisecond counter used for send spacing, pause deadlines and startMs,
    // which queueEvent subtracts from event times.
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** A member of a reply that must be a string; anything else reads as empty. */
    juce::String stringMember (const juce::var& json, const char* name)
    {
        // A reply whose JSON failed to parse or isn't an object gives an empty string, so callers
        // treat a missing or wrongly typed member as absent.
        if (auto* object = json.getDynamicObject())
        {
            const auto& value = object->getProperty (name);

            if (value.isString())
                return value.toString();
        }

        return {};
    }

    /** Control characters would break the one-line fields the code is written into. */
    juce::String withoutControlCharacters (const juce::String& text)
    {
        juce::String result;

        // Keeps code points from 0x20 upward except DEL, so "AB\nC" becomes "ABC".
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p >= 0x20 && *p != 0x7f)
                result += *p;

        return result;
    }

    bool isRefusal (int status)
    {
        // These statuses end the session with a fatal message in sendBatch; any other failure is
        // treated as passing.
        return status == 404 || status == 409 || status == 410 || status == 413;
    }

    juce::String statusSuffix (int status)
    {
        return " (" + juce::String (status) + ")";
    }
} // namespace

ReportLink::ReportLink (const juce::String& serverUrl)
    : ReportLink (serverUrl, Timing())
{
}

ReportLink::ReportLink (const juce::String& serverUrl, Timing t)
    : juce::Thread ("Report link")
    , baseUrl (trimBaseUrl (serverUrl))
    , timing (t)
{
}

// The alive flag is cleared first so that callbacks already queued do nothing, and the in-flight
// stream is cancelled under requestLock so that a blocking connect or read returns before
// stopThread waits.
ReportLink::~ReportLink()
{
    alive->store (false);
    signalThreadShouldExit();

    {
        const std::lock_guard<std::mutex> guard (requestLock);

        if (inFlight != nullptr)
            inFlight->cancel();
    }

    wake.signal();
    stopThread (timing.stopTimeoutMs);
}

void ReportLink::setDevices (const juce::StringArray& names)
{
    const std::lock_guard<std::mutex> guard (lock);
    devices = names;
}

void ReportLink::queueEvent (int source, double timeMs, int status, int data1, int data2)
{
    // Events that arrive before a session opens, or while finishing, are dropped.
    if (! started.load() || finishing.load())
        return;

    // Only channel voice statuses 0x80–0xEF from a known source pass; times are kept relative to
    // startMs, so timeMs = startMs + 12.34 is stored as 12.3.
    if (status < 0x80 || status > 0xef || source < 0 || source >= maxSources || timeMs < startMs)
        return;

    // Data bytes are masked to seven bits, so 0x85 becomes 0x05.
    const Event event{ source, roundToTenth (timeMs - startMs), status, data1 & 0x7f, data2 & 0x7f };

    const std::lock_guard<std::mutex> guard (lock);
    queue.push_back (event);
}

void ReportLink::setTestDetails (const TestDetails& details)
{
    // The JSON is built before the lock is taken, so the lock is held only for the assignment.
    auto body = makeFinishJson (details);
    const std::lock_guard<std::mutex> guard (lock);
    finishBody = std::move (body);
}

void ReportLink::requestFinish()
{
    // The worker reads this on each wake, and while it is set the send spacing is skipped.
    finishing.store (true);
    wake.signal();
}

juce::String ReportLink::getCode() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return code;
}

//==============================================================================
ReportLink::Reply ReportLink::post (const juce::String& path, const juce::String& body)
{
    // The framework hands an empty request body to curl through a null pointer, so an empty
    // body goes as a POST without body data and an explicit zero length instead.
    const bool hasBody = body.isNotEmpty();
    const juce::URL url (baseUrl + path);
    juce::WebInputStream stream (hasBody ? url.withPOSTData (body) : url, hasBody);
    stream.withExtraHeaders (hasBody ? "Content-Type: application/json" : "Content-Type: application/json\r\nContent-Length: 0")
        .withCustomRequestCommand ("POST")
        .withConnectionTimeout (timing.connectionTimeoutMs)
        .withNumRedirectsToFollow (0);

    {
        const std::lock_guard<std::mutex> guard (requestLock);

        // Checked under the lock the destructor cancels under: either the destructor sees this
        // stream and cancels it, or the request returns here before connecting.
        if (threadShouldExit())
            return {};

        inFlight = &stream;
    }

    Reply reply;

    // On a failed connection the reply keeps its defaults, which callers read as status 0 meaning
    // no answer.
    if (stream.connect (nullptr) && ! stream.isError())
    {
        reply.status = stream.getStatusCode();

        juce::MemoryOutputStream text;
        char buffer[8192];
        bool tooLong = false;

        for (;;)
        {
            const auto n = stream.read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            // A reply over maxReplyBytes keeps its status but leaves the JSON unparsed.
            if (text.getDataSize() + (size_t) n > (size_t) maxReplyBytes)
            {
                tooLong = true;
                break;
            }

            text.write (buffer, (size_t) n);
        }

        if (! tooLong)
            // Parsed only after a nesting check: a deep reply would overflow this thread's stack.
            reply.json = parseJsonBytesSafely (static_cast<const char*> (text.getData()), text.getDataSize());
    }

    {
        const std::lock_guard<std::mutex> guard (requestLock);
        // Cleared before the stream leaves scope, so the destructor never cancels a stream that is
        // gone.
        inFlight = nullptr;
    }

    return reply;
}

//==============================================================================
void ReportLink::run()
{
    runSession();
}

void ReportLink::runSession()
{
    const auto sessionPath = openSession();

    // An empty path means opening failed or exit was requested, and the thread ends.
    if (sessionPath.isEmpty())
        return;

    // A batch is made once and sent again as it is until the site has it, so its "seq" repeats.
    std::optional<juce::String> pending;
    auto lastSend = nowMs();
    int failures = 0;

    for (;;)
    {
        if (threadShouldExit())
            return;

        // The wait times out after wakeWaitMs, so the loop polls; requestFinish and the destructor
        // signal it to wake early.
        wake.wait ((double) timing.wakeWaitMs);

        if (threadShouldExit())
            return;

        const bool isFinishing = finishing.load();

        // Outside finishing, a send happens at most once every sendSpacingMs.
        if (! isFinishing && nowMs() - lastSend < timing.sendSpacingMs)
            continue;

        // A new batch is taken only once the previous one has been acknowledged, so batches reach
        // the site in seq order.
        if (! pending.has_value())
            pending = takeBatch();

        if (! pending.has_value())
        {
            // Finishing happens only with the queue drained and nothing pending; a failed finish
            // clears finishing, so the loop idles until Finish is pressed again.
            if (isFinishing && finishSession (sessionPath))
                return;

            continue;
        }

        lastSend = nowMs();

        // Returns false only on exit or on a refusal.
        if (! sendBatch (sessionPath, pending, isFinishing, failures))
            return;
    }
}

juce::String ReportLink::openSession()
{
    const auto opened = post (protocol::sessionPath, {});
    const auto id = stringMember (opened.json, protocol::id);

    // Checked after the request because a cancelled request during destruction must not be
    // reported as a failure.
    if (threadShouldExit())
        return {};

    if (opened.status != 200 || id.isEmpty())
    {
        const auto unreachable = unreachableMessage (baseUrl);
        auto message = stringMember (opened.json, protocol::error);

        // The site's own error wins; otherwise the unreachable text, with a status such as 503
        // adding " (503)".
        if (message.isEmpty())
            message = opened.status != 0 ? unreachable + statusSuffix (opened.status) : unreachable;

        postStatus (message, true);
        return {};
    }

    const auto newCode = withoutControlCharacters (stringMember (opened.json, protocol::code));

    {
        const std::lock_guard<std::mutex> guard (lock);
        sessionId = id;
        code = newCode;
    }

    // startMs is set before started, so queueEvent never times events against the earlier value.
    startMs = nowMs();
    started.store (true);
    postCode (newCode);

    // The id goes into request paths: escape it so that a strange reply cannot change them.
    return juce::String (protocol::sessionPath) + "/" + juce::URL::addEscapeChars (id, true);
}

std::optional<juce::String> ReportLink::takeBatch()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (queue.empty())
        return std::nullopt;

    // At most maxBatchEvents go per batch, and the rest wait for later batches.
    const auto count = std::min (queue.size(), (size_t) maxBatchEvents);
    std::vector<Event> events (queue.begin(), queue.begin() + (std::ptrdiff_t) count);
    queue.erase (queue.begin(), queue.begin() + (std::ptrdiff_t) count);
    // seq rises once per batch made, not per send, so a resent batch keeps its number.
    return makeBatchJson (seq++, devices, events);
}

bool ReportLink::finishSession (const juce::String& sessionPath)
{
    juce::String body;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Empty if setTestDetails was never called, in which case post sends the finish with no
        // body.
        body = finishBody;
    }

    const auto reply = post (sessionPath + protocol::finishSuffix, body);
    const auto url = stringMember (reply.json, protocol::url);

    if (threadShouldExit())
        return true;

    // The address is used only when it is a plain path on the site, and it is joined to baseUrl.
    if (reply.status == 200 && url.isNotEmpty() && isSitePath (url))
    {
        postReady (baseUrl + url);
        return true;
    }

    // Clearing finishing lets the user press Finish again, and it makes queueEvent accept events
    // again.
    finishing.store (false);
    auto message = stringMember (reply.json, protocol::error);

    // A 200 reply with an address that is off the site gets its own message, not the site's error.
    if (reply.status == 200 && url.isNotEmpty())
        message = "The site answered with a report address that is not on the site, so it was not used. Press Finish to try again.";
    else if (message.isEmpty())
        message = "The report could not be made. Press Finish to try again."
                  + (reply.status != 0 ? statusSuffix (reply.status) : juce::String());

    postStatus (message, false);
    return false;
}

bool ReportLink::sendBatch (const juce::String& sessionPath, std::optional<juce::String>& pending, bool isFinishing, int& failures)
{
    const auto reply = post (sessionPath + protocol::batchSuffix, *pending);

    if (threadShouldExit())
        return false;

    if (reply.status == 200)
    {
        // The acknowledged batch is dropped, and the next loop takes a fresh one.
        pending.reset();
        failures = 0;
        postSent();
        return true;
    }

    if (isRefusal (reply.status))
    {
        auto message = stringMember (reply.json, protocol::error);

        if (message.isEmpty())
            message = "The site turned the readings down." + statusSuffix (reply.status);

        postStatus (message, true);
        return false;
    }

    if (isFinishing)
    {
        // While finishing, three failures in a row cancel finishing; the pending batch is kept for
        // the next attempt.
        if (++failures >= 3)
        {
            finishing.store (false);
            failures = 0;
            postStatus ("Couldn't send the readings. Check your connection and press Finish again.", false);
        }

        // Wakes from the signal only recompute the remaining time, so the pause ends early only on
        // exit.
        pause (timing.finishRetryMs);
    }
    else
    {
        // The pending batch is kept and sent again after the next spacing interval.
        postStatus ("Connection lost. Keep going: the readings will be sent when it comes back.", false);
    }

    return true;
}

void ReportLink::pause (int ms)
{
    const auto end = nowMs() + ms;

    while (! threadShouldExit())
    {
        const auto left = end - nowMs();

        if (left <= 0)
            break;

        wake.wait (left);
    }
}

//==============================================================================
void ReportLink::postToMessageThread (std::function<void()> action)
{
    // The flag is read on the message thread, so callbacks queued before destruction run nothing.
    juce::MessageManager::callAsync ([flag = alive, action = std::move (action)]
                                     {
                                         if (flag->load())
                                             action(); });
}

void ReportLink::postCode (const juce::String& newCode)
{
    // Each post helper calls its handler only if one is set when the message thread runs it.
    postToMessageThread ([this, newCode]
                         {
                             if (onCode)
                                 onCode (newCode); });
}

void ReportLink::postStatus (const juce::String& message, bool fatal)
{
    postToMessageThread ([this, message, fatal]
                         {
                             if (onStatus)
                                 onStatus (message, fatal); });
}

void ReportLink::postSent()
{
    postToMessageThread ([this]
                         {
                             if (onSent)
                                 onSent(); });
}

void ReportLink::postReady (const juce::String& url)
{
    postToMessageThread ([this, url]
                         {
                             if (onReady)
                                 onReady (url); });
}

//==============================================================================
juce::String ReportLink::trimBaseUrl (const juce::String& url)
{
    auto result = url;

    while (result.endsWithChar ('/'))
        result = result.dropLastCharacters (1);

    return result;
}

juce::String ReportLink::withoutScheme (const juce::String& url)
{
    const auto at = url.indexOf ("://");
    return at < 0 ? url : url.substring (at + 3);
}

juce::String ReportLink::unreachableMessage (const juce::String& base)
{
    return "Couldn't reach " + withoutScheme (base) + ". Check your internet connection and try again.";
}

double ReportLink::roundToTenth (double ms)
{
    // 12.345 becomes 123.45, which rounds to 123, giving 12.3.
    return std::round (ms * 10.0) / 10.0;
}

bool ReportLink::isSitePath (const juce::String& url)
{
    // Requires one leading slash, which rejects "//other", and then rejects spaces, control and
    // non-ASCII characters and backslashes; "/r/abc" passes.
    if (! url.startsWithChar ('/') || url.startsWith ("//"))
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f || *p == '\\')
            return false;

    return true;
}

juce::String ReportLink::makeFinishJson (const TestDetails& details)
{
    juce::Array<juce::var> labels;

    for (const auto& l : details.labels)
    {
        auto* label = new juce::DynamicObject();
        label->setProperty (protocol::labelDevice, l.device);
        label->setProperty (protocol::labelControl, l.control);
        label->setProperty (protocol::labelText, l.label);
        labels.add (juce::var (label));
    }

    auto* finish = new juce::DynamicObject();
    finish->setProperty (protocol::makeAndModel, details.makeAndModel);
    finish->setProperty (protocol::notes, details.notes);
    finish->setProperty (protocol::labels, labels);
    // The layout is sent only when one was given.
    if (! details.layout.isVoid())
        finish->setProperty (protocol::layout, details.layout);
    // Any input kind other than demo or file is sent as a device.
    finish->setProperty (protocol::input, details.input == TestDetails::Input::demo   ? protocol::inputDemo
                                          : details.input == TestDetails::Input::file ? protocol::inputFile
                                                                                      : protocol::inputDevice);
    return juce::JSON::toString (juce::var (finish), true);
}

juce::String ReportLink::makeBatchJson (int batchSeq, const juce::StringArray& deviceNames, const std::vector<Event>& events)
{
    juce::Array<juce::var> deviceList;

    // At most maxSources devices are listed, numbered from 0, each with an empty manufacturer.
    for (int i = 0; i < juce::jmin (deviceNames.size(), maxSources); ++i)
    {
        auto* device = new juce::DynamicObject();
        device->setProperty (protocol::deviceIndex, i);
        device->setProperty (protocol::deviceName, deviceNames[i]);
        device->setProperty (protocol::deviceManufacturer, juce::String());
        deviceList.add (juce::var (device));
    }

    juce::Array<juce::var> eventList;
    eventList.ensureStorageAllocated ((int) events.size());

    for (const auto& e : events)
        eventList.add (juce::Array<juce::var>{ e.source, e.time, e.status, e.data1, e.data2 });

    auto* batch = new juce::DynamicObject();
    batch->setProperty (protocol::seq, batchSeq);
    batch->setProperty (protocol::devices, deviceList);
    batch->setProperty (protocol::events, eventList);

    // Written on one line with up to 15 decimal places, so the tenth-rounded times keep their
    // value.
    return juce::JSON::toString (juce::var (batch), true, 15);
}

} // namespace kw
