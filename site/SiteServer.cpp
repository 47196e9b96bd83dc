/*
 * Serves the report site. An HttpFront reads each request whole, and a worker passes it through an
 * in-memory stream to an httplib server whose handlers use the SiteStore, rate limiters and report
 * pool. A pre-routing step refuses unbounded or encoded bodies, applies per-address limits and
 * answers body-less POSTs. The routes open tests, take batches, finish tests by making a report on
 * the pool, and serve lookups, reports and card images. Tallies, per-address report counts, the
 * record cache, logging and saving each have their own lock. start() builds the server, front and
 * upkeep thread; stop() takes them down.
 */
#include "site/SiteServer.h"

#include "analysis/RecordTypes.h"
#include "analysis/ReportProtocol.h"
#include "site/BatchDecoder.h"
#include "site/ReportMaker.h"
#include "site/SiteIds.h"
#include "site/SitePages.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>

namespace kw
{

/** The HTTP library's request handling, fed with requests the front has read in full. */
class SiteServer::Http final : public httplib::Server
{
public:
    // Runs the library's parsing, routing, handlers and reply writing over a stream that already
    // holds one whole request. The closed flag it reports is not needed, because each connection
    // carries one request.
    void serve (httplib::Stream& stream)
    {
        bool closed = false;
        process_request (stream, true, closed, nullptr);
    }
};

namespace
{
    /** One request as the front read it: reads come from memory, and the reply is gathered in
        memory for the front to write out at the client's own pace. */
    class RequestStream final : public httplib::Stream
    {
    public:
        explicit RequestStream (FrontRequest& r)
            : request (r)
        {
        }

        // Readable while unread bytes of the buffered request remain.
        bool is_readable() const override { return at < request.bytes.size(); }

        bool is_writable() const override { return true; }

        // Copies the next bytes of the buffered request and advances at; once every byte is used,
        // it returns 0.
        ssize_t read (char* ptr, size_t size) override
        {
            const auto n = std::min (size, request.bytes.size() - at);
            std::memcpy (ptr, request.bytes.data() + at, n);
            at += n;
            return static_cast<ssize_t> (n);
        }

        // Never reports a short write: all bytes join request.reply, so the library's writing
        // cannot fail or block here.
        ssize_t write (const char* ptr, size_t size) override
        {
            request.reply.append (ptr, size);
            return static_cast<ssize_t> (size);
        }

        void get_remote_ip_and_port (std::string& ip, int& port) const override
        {
            ip = request.address;
            port = request.port;
        }

        // This stream knows no local address, so it reports an empty one with port 0.
        void get_local_ip_and_port (std::string& ip, int& port) const override
        {
            ip.clear();
            port = 0;
        }

        // The library checks this against select()'s limit; it never selects on it here.
        socket_t socket() const override { return request.socket < FD_SETSIZE ? request.socket : -1; }

    private:
        FrontRequest& request;
        // Offset of the next unread byte in request.bytes.
        size_t at = 0;
    };

    /** The request a worker is answering, so that a long answer can notice a client that left. */
    thread_local const FrontRequest* requestInHand = nullptr;

    /** False once the client of the request in hand has closed its connection. */
    bool clientStillThere()
    {
        // With no request in hand, or no socket, nothing can be checked, so the client counts as
        // present.
        if (requestInHand == nullptr || requestInHand->socket < 0)
            return true;

        // A zero timeout makes poll return at once. POLLRDHUP reports that the peer shut down its
        // sending side.
        pollfd p{ requestInHand->socket, POLLRDHUP, 0 };
        // Only a reported hang-up, read hang-up or error gives false. No events, or a failing
        // poll, count as the client still being there.
        return ::poll (&p, 1, 0) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
    }

    // The JSON value is serialised on one line as the body.
    void replyJson (httplib::Response& res, int status, const juce::var& value)
    {
        res.status = status;
        res.set_content (juce::JSON::toString (value, true).toStdString(), "application/json");
    }

    void replyError (httplib::Response& res, int status, const std::string& text)
    {
        // The juce::var that wraps the object holds it by reference counting, and the reply
        // carries a single error member.
        auto* object = new juce::DynamicObject();
        object->setProperty (protocol::error, juce::String::fromUTF8 (text.c_str()));
        replyJson (res, status, juce::var (object));
    }

    // Every HTML reply made through here carries the site-page policy; reports set their own
    // policy instead.
    void replyPage (httplib::Response& res, int status, const std::string& html)
    {
        res.status = status;
        res.set_header ("Content-Security-Policy", SitePages::pagePolicy());
        res.set_content (html, "text/html; charset=utf-8");
    }

    /** A sentence for replies the library makes itself (unknown paths, refused bodies...). */
    std::string sentenceFor (int status)
    {
        // A status with no case of its own falls to the default: 5xx gets the try-again sentence,
        // and anything else gets a general refusal.
        switch (status)
        {
            case 400:
                return "The request could not be read.";
            case 404:
                return "There is nothing at this address.";
            case 405:
                return "This address does not take that kind of request.";
            case 408:
                return "The request took too long to arrive.";
            case 411:
                return "Send the request body with a Content-Length; chunked bodies are not accepted.";
            case 413:
                return "The request is too large for the site.";
            case 414:
                return "The address is too long.";
            case 415:
                return "Compressed request bodies are not accepted; send plain JSON.";
            case 429:
                return "Too many requests from your address. Wait a moment and try again.";
            case 431:
                return "The request's headers are too large.";
            case 503:
                return "The site is busy. Try again in a moment.";
            default:
                return status >= 500 ? "Something went wrong on the site. Try again in a moment."
                                     : "The site could not take this request.";
        }
    }

    // True for "/api" itself and for anything under "/api/"; "/apix" is not an API path.
    bool isApiPath (const std::string& path)
    {
        return path.rfind ("/api/", 0) == 0 || path == "/api";
    }

    // The current UTC time in ISO 8601 form to the second, ending in Z. gmtime_r fills a local
    // struct, so workers do not share one.
    std::string utcNow()
    {
        const auto t = std::chrono::system_clock::to_time_t (std::chrono::system_clock::now());
        std::tm parts{};
        gmtime_r (&t, &parts);
        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &parts);
        return text;
    }

    // Session paths start with this: protocol::sessionPath followed by a slash.
    const std::string sessionPrefix = std::string (protocol::sessionPath) + "/";

    /** The id in "/api/session/<id><suffix>", or empty when the path has another form. */
    std::string sessionIdIn (const std::string& path, const std::string& suffix)
    {
        // The size test requires at least one character between prefix and suffix. The slash test
        // refuses ids that span path segments, so "/api/session/a/b" followed by the suffix gives
        // empty.
        const auto& prefix = sessionPrefix;

        if (path.size() <= prefix.size() + suffix.size() || path.rfind (prefix, 0) != 0
            || path.compare (path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return {};

        auto id = path.substr (prefix.size(), path.size() - prefix.size() - suffix.size());
        return id.find ('/') == std::string::npos ? id : std::string();
    }
} // namespace

// The store is opened here, and any reason it failed is kept in storeError. Each limiter takes its
// per-minute rate and its burst from the settings.
SiteServer::SiteServer (SiteSettings s)
    : settings (std::move (s))
    , store (SiteStore::open (settings.databasePath, storeError))
    , sessionRate (settings.sessionsPerMinute, settings.sessionBurst)
    , batchRate (settings.batchesPerMinute, settings.batchBurst)
    , lookupRate (settings.lookupsPerMinute, settings.lookupBurst)
    , finishRate (settings.finishesPerMinute, settings.finishBurst)
    , cardRate (settings.cardsPerMinute, settings.cardBurst)
    , reportPool (std::make_unique<ReportPool> (settings.reportThreads))
{
    // A report that was being made when the site stopped is made again on the next request.
    if (isReady())
        store->reopenInterruptedFinishes();
}

// stop() returns at once when the server was never started.
SiteServer::~SiteServer()
{
    stop();
}

// Milliseconds since the Unix epoch, or whatever settings.clockMs returns when one is set, so the
// clock can be driven from outside.
std::int64_t SiteServer::now() const
{
    if (settings.clockMs)
        return settings.clockMs();

    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string SiteServer::pathForLog (const std::string& path)
{
    std::string shown = path;

    const auto redactAfter = [&shown] (const std::string& prefix)
    {
        if (shown.rfind (prefix, 0) != 0)
            return;

        const auto end = shown.find ('/', prefix.size());
        shown = prefix + "*" + (end == std::string::npos ? std::string() : shown.substr (end));
    };

    redactAfter (sessionPrefix);
    redactAfter ("/r/");

    if (shown.size() > 200)
        shown = shown.substr (0, 200) + "...";

    for (auto& c : shown)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f || c == ' ')
            c = '?';

    return shown;
}

void SiteServer::writeLog (const httplib::Request& req, const httplib::Response& res)
{
    writeLogLine (req.remote_addr, req.method, req.path, res.status, req.body.size());
}

// The query is cut off before logging, so a typed ?code= never reaches the log. The address,
// method and path all pass through pathForLog.
void SiteServer::writeLogLine (const std::string& address, const std::string& method, const std::string& path, int status, std::size_t bodyBytes,
                               const std::string& note)
{
    const auto query = path.find ('?');
    const auto line = utcNow() + " " + pathForLog (address) + " " + pathForLog (method) + " " + pathForLog (path.substr (0, query)) + " "
                      + std::to_string (status) + " " + std::to_string (bodyBytes) + "B" + (note.empty() ? std::string() : " " + note);

    // Serialises output so that lines from several workers do not interleave; the log callback
    // runs under this lock.
    const std::lock_guard<std::mutex> guard (logLock);

    if (settings.log)
        settings.log (line);
    else
        std::cerr << line << std::endl;
}

// Returns the refusal status for a request's body framing, or 0 to go on.
int SiteServer::refusalFor (const httplib::Request& req) const
{
    // The library limits a body only when its length is declared up front, and it inflates
    // compressed bodies without a limit: take only plain bodies of a declared, bounded length.
    if (req.has_header ("Transfer-Encoding"))
        return 411;

    if (req.has_header ("Content-Encoding") && req.get_header_value ("Content-Encoding") != "identity")
        return 415;

    if (req.has_header ("Content-Length"))
    {
        const auto& text = req.get_header_value ("Content-Length");

        // Digits only, and at most 18 of them, so std::stoull cannot overflow; an empty or signed
        // length gets 400.
        if (text.empty() || text.size() > 18 || text.find_first_not_of ("0123456789") != std::string::npos)
            return 400;

        // A declared length above maxBodyBytes gets 413 before any handler sees the body.
        if (std::stoull (text) > settings.maxBodyBytes)
            return 413;
    }

    return 0;
}

// Turns the retention settings into cut-off times in milliseconds: with abandonAfterHours at 24,
// the cut-off is nowMs minus 86,400,000. A setting of 0 skips its step. The result is the sum of
// the counts the store returns.
int SiteServer::upkeep (std::int64_t nowMs)
{
    int changed = 0;

    if (settings.abandonAfterHours > 0)
        changed += store->expireAbandoned (nowMs - static_cast<std::int64_t> (settings.abandonAfterHours) * 3600 * 1000);

    if (settings.dropReadingsAfterDays > 0)
        changed += store->dropReadingsOfFinished (nowMs - static_cast<std::int64_t> (settings.dropReadingsAfterDays) * 24 * 3600 * 1000);

    return changed;
}

// A cap of 0 or less means there is no cap and no size query; otherwise the store's stored bytes
// are compared with the cap.
bool SiteServer::isFull()
{
    if (settings.maxDatabaseBytes <= 0)
        return false;

    const auto bytes = store->storedBytes();
    return bytes >= settings.maxDatabaseBytes;
}

// Returns the seconds the client must wait, as given by the matching limiter, or 0 when it may go
// on. Addresses are keyed through HttpFront::addressKey. Only opening a test, sending a batch,
// finishing, a code lookup and card images are limited, each by its own limiter, and the first
// matching rule decides.
int SiteServer::waitFor (const httplib::Request& req)
{
    const auto key = HttpFront::addressKey (req.remote_addr);

    if (req.method == "POST" && req.path == protocol::sessionPath)
        return sessionRate.admit (key, now());

    if (req.method == "POST" && ! sessionIdIn (req.path, protocol::batchSuffix).empty())
        return batchRate.admit (key, now());

    if (req.method == "POST" && ! sessionIdIn (req.path, protocol::finishSuffix).empty())
        return finishRate.admit (key, now());

    if ((req.method == "GET" || req.method == "HEAD") && req.path == "/" && req.has_param ("code"))
        return lookupRate.admit (key, now());

    if ((req.method == "GET" || req.method == "HEAD") && req.path.rfind ("/r/", 0) == 0 && req.path.find ("/card/") != std::string::npos)
        return cardRate.admit (key, now());

    return 0;
}

// Installs the library's hooks and routes; start() calls it once for each new Http server.
void SiteServer::setUpRoutes()
{
    auto& svr = *http;

    // Every request reaches the library whole, through the front: the body's size was checked
    // there and the connection carries no second request.
    svr.set_payload_max_length (settings.maxBodyBytes);
    // One request per connection, so the library never waits for a second request on a stream that
    // holds only the first.
    svr.set_keep_alive_max_count (1);

    // Sent with every reply. no-store keeps pages and API answers out of caches, and serveCard
    // replaces it for images.
    svr.set_default_headers ({ { "X-Content-Type-Options", "nosniff" },
                               { "Referrer-Policy", "no-referrer" },
                               { "Cache-Control", "no-store" } });

    // Runs before routing, in this order: body framing, rate limits, body-less POSTs, then the
    // method. A request refused here reaches no handler, and a bare status set here gets its body
    // from the error handler.
    svr.set_pre_routing_handler ([this] (const httplib::Request& req, httplib::Response& res)
                                 {
                                     const auto refusal = refusalFor (req);

                                     if (refusal != 0)
                                     {
                                         res.status = refusal;
                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     // Retry-After carries the same whole seconds as the sentence:
                                     // 1 gives "Wait 1 second" and 5 gives "Wait 5 seconds". API
                                     // clients get JSON, and browsers get the front page with the
                                     // sentence as its notice.
                                     if (const auto wait = waitFor (req); wait > 0)
                                     {
                                         const auto sentence = "Too many requests from your address. Wait " + std::to_string (wait)
                                                               + (wait == 1 ? " second" : " seconds") + " and try again.";
                                         res.set_header ("Retry-After", std::to_string (wait));

                                         if (isApiPath (req.path))
                                             replyError (res, 429, sentence);
                                         else
                                             replyPage (res, 429, SitePages::home (sentence));

                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     // A request without Content-Length has no body. The library
                                     // would read one until the connection ends, without a limit,
                                     // so the two requests that need no body are answered here
                                     // and every other one is refused.
                                     if (req.method == "POST" && ! req.has_header ("Content-Length"))
                                     {
                                         const auto finishId = sessionIdIn (req.path, protocol::finishSuffix);

                                         // Opening a test and finishing one are the only POSTs
                                         // that work without a body; the finish then parses an
                                         // empty body.
                                         if (req.path == protocol::sessionPath)
                                             openSession (req, res);
                                         else if (! finishId.empty())
                                             finishSession (finishId, {}, req.remote_addr, res);
                                         else
                                             res.status = 411;

                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     // HEAD is let through along with GET and POST; any other
                                     // method, such as PUT or OPTIONS, gets 405.
                                     if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
                                     {
                                         res.status = 405;
                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     return httplib::Server::HandlerResponse::Unhandled; });

    // Runs for error replies. A body that a handler already set is kept. A bare status, such as
    // 411 or 405 from pre-routing or the library's own 404, gets the sentence for its status: JSON
    // on API paths, a page elsewhere.
    svr.set_error_handler (httplib::Server::HandlerWithResponse ([] (const httplib::Request& req, httplib::Response& res)
                                                                 {
                                                                     if (! res.body.empty())
                                                                         return httplib::Server::HandlerResponse::Handled;

                                                                     if (isApiPath (req.path))
                                                                         replyError (res, res.status, sentenceFor (res.status));
                                                                     else
                                                                         replyPage (res, res.status, SitePages::message ("Not here", sentenceFor (res.status)));

                                                                     return httplib::Server::HandlerResponse::Handled; }));

    svr.set_exception_handler ([] (const httplib::Request& req, httplib::Response& res, std::exception_ptr thrown)
                               {
                                   // Never echo an exception's text to the client.
                                   res.body.clear();
                                   // The library passes the exception's text in this header, so
                                   // the header is dropped before the reply is written.
                                   res.headers.erase ("EXCEPTION_WHAT");

                                   // A database that cannot be reached is a passing trouble, said at once.
                                   auto status = 500;
                                   auto sentence = sentenceFor (500);

                                   try
                                   {
                                       // Rethrowing sorts the exception by type:
                                       // SiteStore::Unavailable becomes 503 with its own sentence,
                                       // and anything else stays 500.
                                       if (thrown)
                                           std::rethrow_exception (thrown);
                                   }
                                   catch (const SiteStore::Unavailable&)
                                   {
                                       status = 503;
                                       sentence = "The site's database can't be reached just now. Try again in a moment.";
                                   }
                                   catch (...)
                                   {
                                   }

                                   if (isApiPath (req.path))
                                       replyError (res, status, sentence);
                                   else
                                       replyPage (res, status, SitePages::message ("Something went wrong", sentence)); });

    // Logs each request the library answered, with its status and the size of the received body.
    svr.set_logger ([this] (const httplib::Request& req, const httplib::Response& res)
                    { writeLog (req, res); });

    // The session id is captured from the paths of the later requests.
    const auto withId = sessionPrefix + "([^/]{1,128})";
    // The id routes capture 1 to 128 characters without a slash, and their handlers get them in
    // matches[1].
    svr.Post (protocol::sessionPath, [this] (const httplib::Request& req, httplib::Response& res)
              { openSession (req, res); });
    svr.Post (withId + protocol::batchSuffix, [this] (const httplib::Request& req, httplib::Response& res)
              { takeBatch (req.matches[1].str(), req, res); });
    svr.Post (withId + protocol::finishSuffix, [this] (const httplib::Request& req, httplib::Response& res)
              { finishSession (req.matches[1].str(), req.body, req.remote_addr, res); });
    svr.Get ("/", [this] (const httplib::Request& req, httplib::Response& res)
             { serveHome (req, res); });
    svr.Get (R"(/r/([^/]{1,128}))", [this] (const httplib::Request& req, httplib::Response& res)
             { serveReport (req, res); });
    // The card index has 1 to 5 digits, so the std::stoul in serveCard never goes past 99999.
    svr.Get (R"(/r/([^/]{1,128})/card/([0-9]{1,5}))", [this] (const httplib::Request& req, httplib::Response& res)
             { serveCard (req, res); });
}

// Returns the bound port, or -1 when the server is already started, when the store is not ready,
// or when listening fails. The routes are set up before the front exists, because the front's
// worker callback uses http.
int SiteServer::start (const std::string& host, int wantedPort)
{
    if (http != nullptr || ! isReady())
        return -1;

    http = std::make_unique<Http>();
    setUpRoutes();

    FrontLimits limits;
    limits.head.maxRequestLine = settings.maxRequestLine;
    limits.head.maxHeaderLines = settings.maxHeaderLines;
    limits.head.maxHeadBytes = settings.maxHeadBytes;
    limits.head.maxBodyBytes = settings.maxBodyBytes;
    limits.maxConnections = settings.maxConnections;
    limits.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    // Settings given in seconds become milliseconds for the front, so an ioTimeoutSeconds of 3
    // becomes 3000 ms.
    limits.requestTimeoutMs = settings.requestTimeoutSeconds * 1000;
    limits.idleTimeoutMs = settings.ioTimeoutSeconds * 1000;
    limits.workers = settings.workerThreads;

    limits.maxBufferedBytes = settings.maxBufferedBytes;
    limits.maxBufferedBytesPerAddress = settings.maxBufferedBytesPerAddress;
    limits.minBodyBytesPerSecond = settings.minBodyBytesPerSecond;
    limits.bodyGraceMs = settings.bodyGraceSeconds * 1000;
    limits.minReplyBytesPerSecond = settings.minReplyBytesPerSecond;
    limits.replyWindowMs = settings.replyWindowSeconds * 1000;

    // Three callbacks: the worker that answers a whole request; a maker of bodies for replies the
    // front sends itself, JSON on API targets and a page otherwise, with the status ignored; and a
    // log writer that records no body size.
    front = std::make_unique<HttpFront> (
        limits,
        [this] (FrontRequest& request)
        {
            RequestStream stream (request);
            // Set for the length of serve on this worker's thread, so clientStillThere can look at
            // this request's socket while a report is awaited.
            requestInHand = &request;
            http->serve (stream);
            requestInHand = nullptr;
        },
        [] (int, const std::string& sentence, const std::string& target)
        {
            if (isApiPath (target))
            {
                auto* object = new juce::DynamicObject();
                object->setProperty (protocol::error, juce::String::fromUTF8 (sentence.c_str()));
                return std::make_pair (std::string ("application/json"), juce::JSON::toString (juce::var (object), true).toStdString());
            }

            return std::make_pair (std::string ("text/html; charset=utf-8"), SitePages::message ("Not here", sentence));
        },
        [this] (const std::string& address, const std::string& method, const std::string& target, int status, const std::string& note)
        { writeLogLine (address, method, target, status, 0, note); });

    // A wantedPort of 0 lets the system choose. bound is the port actually taken, and negative on
    // failure.
    const auto bound = front->start (host, wantedPort);

    if (bound < 0)
    {
        // The half-built server is taken down, so start() may be called again.
        front.reset();
        http.reset();
        return -1;
    }

    if (settings.publicUrl.empty())
        settings.publicUrl = "http://" + (host.find (':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string (bound);

    while (! settings.publicUrl.empty() && settings.publicUrl.back() == '/')
        settings.publicUrl.pop_back();

    port = bound;

    upkeepStop = false;
    // Runs upkeep at once, then every upkeepIntervalSeconds, with 1 second at the least. The lock
    // is dropped around upkeep so stop() can set upkeepStop meanwhile, and the wait's predicate
    // ends the loop without waiting out the interval.
    upkeepThread = std::thread ([this]
                                {
                                    std::unique_lock<std::mutex> lock (upkeepLock);

                                    while (! upkeepStop)
                                    {
                                        lock.unlock();
                                        upkeep (now());
                                        lock.lock();
                                        upkeepWake.wait_for (lock, std::chrono::seconds (std::max (1, settings.upkeepIntervalSeconds)), [this]
                                                             { return upkeepStop; });
                                    } });
    return bound;
}

// Does nothing when the server was not started. The upkeep thread is stopped and joined before the
// front stops; then the front and the server are destroyed, and port is -1 again.
void SiteServer::stop()
{
    if (http == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (upkeepLock);
        upkeepStop = true;
    }

    upkeepWake.notify_all();

    if (upkeepThread.joinable())
        upkeepThread.join();

    front->stop();
    front.reset();
    http.reset();
    port = -1;
}

namespace
{
    // The 507 sentence shared by refusals of new tests and new batches.
    const char* const fullSentence = "The site's storage is full, so it cannot take new readings just now. Try again later.";
}

// Refuses with 507 while the cap is reached, and with 503 when the store gives no session;
// otherwise replies 200 with the new test's id and code.
void SiteServer::openSession (const httplib::Request&, httplib::Response& res)
{
    if (isFull())
    {
        replyError (res, 507, fullSentence);
        return;
    }

    const auto opened = store->openSession (now());

    if (! opened)
    {
        replyError (res, 503, "The site couldn't start a test just now. Try again in a moment.");
        return;
    }

    auto* object = new juce::DynamicObject();
    object->setProperty (protocol::id, juce::String (opened->id));
    object->setProperty (protocol::code, juce::String (opened->code));
    replyJson (res, 200, juce::var (object));
}

// The checks run in this order: the id's form before any store lookup, that the session is known
// and still open, the cap, that the body decodes, then the tally limits, and only then the store
// write.
void SiteServer::takeBatch (const std::string& id, const httplib::Request& req, httplib::Response& res)
{
    // A malformed id never reaches the store and gets the same 404 as an unknown one.
    const auto session = SiteIds::isWellFormedId (id) ? store->findSession (id) : std::nullopt;

    if (! session)
    {
        replyError (res, 404, "The site doesn't know this test. Start a new one.");
        return;
    }

    if (session->state != SiteStore::State::open)
    {
        replyError (res, 409, "This test has already finished. Start a new one.");
        return;
    }

    if (isFull())
    {
        replyError (res, 507, fullSentence);
        return;
    }

    DecodedBatch batch;
    const auto problem = BatchDecoder::decode (req.body, batch);

    if (! problem.ok())
    {
        replyError (res, problem.status, problem.error);
        return;
    }

    const auto count = static_cast<std::int64_t> (batch.events.size());
    SiteStore::BatchResult result;
    {
        // The tally and the stored batches must agree, so the check and the write go together.
        const std::lock_guard<std::mutex> guard (tallyLock);
        // operator[] makes an empty entry for a session not yet tallied. It is filled below from
        // every stored batch, so a tally lost to eviction or an error comes back in full.
        auto& tally = tallies[session->num];

        if (tally == nullptr)
        {
            auto rebuilt = std::make_unique<ControlTally>();
            const auto read = store->forEachBatch (session->num, [&rebuilt] (const SiteStore::Batch& stored)
                                                   { rebuilt->add (stored.events); return true; });
            // A failed read erases the entry it made, so the next batch tries the rebuild again.
            if (! read)
            {
                tallies.erase (session->num);
                replyError (res, 503, "The site couldn't store the readings just now. They will be sent again.");
                return;
            }
            tally = std::move (rebuilt);
        }

        // The new batch's events are added first, so the limits are tested against the totals the
        // test would have with this batch.
        tally->add (batch.events);

        if (tally->controls() > settings.maxControls || tally->buttons() > settings.maxButtons)
        {
            // The refused events are in the tally now: build it again from the store next time.
            tallies.erase (session->num);
            replyError (res, 413, "This test has readings of more controls or notes than the site keeps for one test (" + std::to_string (settings.maxControls) + " controls and " + std::to_string (settings.maxButtons) + " notes). Test fewer inputs or channels at a time.");
            return;
        }

        // maxSessionEvents goes with the write, so the store applies the event limit.
        result = store->addBatch (id, batch.seq, EventBlob::packNames (batch.devices), EventBlob::packEvents (batch.events),
                                  count, now(), settings.maxSessionEvents);

        // Any other outcome drops the tally, so the next batch rebuilds it from what the store
        // holds.
        if (result != SiteStore::BatchResult::stored && result != SiteStore::BatchResult::duplicate)
            tallies.erase (session->num);

        // Tests that stop sending keep their tally until it is pushed out here; it is rebuilt
        // from the store if they come back.
        constexpr std::size_t maxTallies = 4096;
        // Past 4096 tallies, the first entry in iteration order is dropped until the size is back
        // at the limit. This session's own entry is skipped, so its fresh tally stays.
        while (tallies.size() > maxTallies)
            tallies.erase (tallies.begin()->first == session->num ? std::next (tallies.begin()) : tallies.begin());
    }

    // stored and duplicate both reply 200 with the batch's seq, and the stored flag is false for a
    // duplicate.
    switch (result)
    {
        case SiteStore::BatchResult::stored:
        case SiteStore::BatchResult::duplicate:
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (protocol::seq, static_cast<juce::int64> (batch.seq));
            object->setProperty (protocol::stored, result == SiteStore::BatchResult::stored);
            replyJson (res, 200, juce::var (object));
            return;
        }
        case SiteStore::BatchResult::unknownSession:
            replyError (res, 404, "The site doesn't know this test. Start a new one.");
            return;
        case SiteStore::BatchResult::notOpen:
            replyError (res, 409, "This test has already finished. Start a new one.");
            return;
        case SiteStore::BatchResult::tooManyEvents:
            replyError (res, 413, "This test is too long for the site: it keeps at most " + std::to_string (settings.maxSessionEvents) + " readings per test.");
            return;
        case SiteStore::BatchResult::failed:
            break;
    }

    // The failed outcome reaches this 503.
    replyError (res, 503, "The site couldn't store the readings just now. They will be sent again.");
}

// Makes and saves a test's report. The steps run in order: the id's form, the finish details, the
// session, an already finished test, the cap, the per-address share, the store's beginFinish, the
// report on the pool, and the save. Every return after beginFinish succeeds either saves the
// report or calls cancelFinish, so the test can be finished again.
void SiteServer::finishSession (const std::string& id, const std::string& body, const std::string& address, httplib::Response& res)
{
    if (! SiteIds::isWellFormedId (id))
    {
        replyError (res, 404, "The site doesn't know this test. Start a new one.");
        return;
    }

    FinishDetails details;
    // body is empty for a finish sent without a Content-Length.
    const auto problem = FinishDetails::parse (body, details);

    if (! problem.ok())
    {
        replyError (res, problem.status, problem.error);
        return;
    }

    const auto session = store->findSession (id);

    if (! session)
    {
        replyError (res, 404, "The site doesn't know this test. Start a new one.");
        return;
    }

    const auto replyUrl = [&res] (const std::string& reportId)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (protocol::url, juce::String ("/r/" + reportId));
        replyJson (res, 200, juce::var (object));
    };

    // Asking again for a finished test gives the same report, so a lost reply costs nothing.
    if (session->state == SiteStore::State::finished)
    {
        // A finished test is answered with its stored report's address, and no work is done.
        replyUrl (session->reportId);
        return;
    }

    // Replies that ask the client to retry carry Retry-After: 2.
    const auto comeBack = [&res] (int status, const std::string& sentence)
    {
        res.set_header ("Retry-After", "2");
        replyError (res, status, sentence);
    };

    const std::string storageFull = "The site's storage is full, so it cannot keep this report just now. The readings are kept: press Finish again later.";

    if (isFull())
    {
        replyError (res, 507, storageFull);
        return;
    }

    // One address's reports cannot fill the report threads: past its share it is told to come
    // back, and holds no worker meanwhile.
    const auto key = HttpFront::addressKey (address);
    {
        // The count is checked and raised under one lock, so two finishes from the same address
        // cannot both take the last place. A reportsPerAddress of 0 or less still allows 1.
        const std::lock_guard<std::mutex> guard (makingLock);
        auto& mine = makingPerAddress[key];

        if (mine >= std::max (1, settings.reportsPerAddress))
        {
            comeBack (429, "Another report from your address is being made. Press Finish again in a moment.");
            return;
        }

        ++mine;
    }

    // Lowers this address's count when finishSession returns by any path after the count was
    // raised. The entry is erased at zero, so idle addresses leave the map.
    struct Making
    {
        SiteServer& site;
        std::string key;

        ~Making()
        {
            const std::lock_guard<std::mutex> guard (site.makingLock);

            if (auto it = site.makingPerAddress.find (key); it != site.makingPerAddress.end() && --it->second <= 0)
                site.makingPerAddress.erase (it);
        }
    } making{ *this, key };

    // The store decides who makes the report: the session may be finishing in another request or
    // site process, or have been left finishing by one that died (which the store gives back).
    // A repeated finish does not wait for the one in the making: it is told to come back.
    if (! store->beginFinish (session->num))
    {
        comeBack (503, "The report is still being made. Press Finish again in a moment.");
        return;
    }

    // The job owns what it works on: it may outlive this request when it takes too long.
    struct Work
    {
        ReportInput input;
        ReportOutput output;
        std::string why;
        bool made = false;
    };
    // Shared with the job, so a job still running after a timeout writes into memory it keeps
    // alive itself, not into this frame.
    auto work = std::make_shared<Work>();
    auto& input = work->input;
    // A fresh random id names the report. The full address goes into the report, while card
    // addresses stay relative to the site.
    input.reportId = SiteIds::newId();
    input.reportUrl = settings.publicUrl + "/r/" + input.reportId;
    input.cardUrlPrefix = "/r/" + input.reportId + "/card/";
    input.code = session->code;
    input.startedMs = session->createdMs;
    // The test ends at the moment it is finished, on the same clock as createdMs.
    input.endedMs = now();
    input.details = std::move (details);

    const auto num = session->num;
    // The replay stops at the next batch once nobody waits for the report: its time ran out or
    // its client went away.
    const auto inTime = reportPool->run ([this, work, num] (const std::atomic<bool>& cancelled)
                                         {
                                             // Each visited batch checks the cancel flag first,
                                             // and the whole read returns false once cancelled, so
                                             // a cancelled replay is reported as a failed read.
                                             work->input.readBatches = [this, num, &cancelled] (const std::function<bool (const SiteStore::Batch&)>& visit)
                                             { return store->forEachBatch (num, [&] (const SiteStore::Batch& b)
                                                                           { return ! cancelled && visit (b); }) && ! cancelled; };
                                             // made is true only when the job was not cancelled,
                                             // either before ReportMaker::make or after it
                                             // succeeded.
                                             work->made = ! cancelled && ReportMaker::make (work->input, work->output, work->why) && ! cancelled; },
                                         settings.reportTimeoutMs, clientStillThere);

    // clientStillThere runs on this worker thread inside ReportPool::run, which is why
    // requestInHand points at this request. When the report was not made in time or was given up,
    // the session is handed back with cancelFinish, and nothing the job still produces is read.
    if (! inTime)
    {
        store->cancelFinish (num);
        replyError (res, 503, "The report is taking too long to make just now. Press Finish again in a moment.");
        return;
    }

    enum class Saved
    {
        yes,
        no,
        full
    };
    // Starts at no, so a report that was not made, failed to save or threw ends as a 500.
    auto saved = Saved::no;

    try
    {
        if (work->made)
        {
            // The report counts against the cap with everything it stores, and a margin for the
            // database's own pages and indexes around it.
            const std::lock_guard<std::mutex> guard (saveLock);
            // The size check and the save happen under saveLock, so two reports cannot both fit
            // into the same remaining space. Example: 800,000 bytes of record and HTML count as
            // 800,000 + 100,000 + 65,536 = 965,536.
            const auto rawBytes = static_cast<std::int64_t> (work->output.recordJson.size() + work->output.html.size());
            const auto reportBytes = rawBytes + rawBytes / 8 + 64 * 1024;
            // The size is asked for only when there is a cap, and a negative answer counts as
            // full.
            const auto bytes = settings.maxDatabaseBytes > 0 ? store->storedBytes() : 0;

            if (settings.maxDatabaseBytes > 0 && (bytes < 0 || bytes + reportBytes > settings.maxDatabaseBytes))
                saved = Saved::full;
            else if (store->saveReport (num, input.reportId, work->output.recordJson, work->output.html, input.endedMs))
                saved = Saved::yes;
        }
    }
    catch (const std::exception&)
    {
        // Out of memory or the like: the session must not stay stuck half-finished.
        saved = Saved::no;
    }

    if (saved == Saved::yes)
    {
        {
            const std::lock_guard<std::mutex> guard (tallyLock);
            // The test is finished, so its tally is no longer needed.
            tallies.erase (num);
        }
        replyUrl (input.reportId);
        return;
    }

    // Hands the session back, so pressing Finish again retries; after a 507 the readings are still
    // kept, as its sentence says.
    store->cancelFinish (num);

    if (saved == Saved::full)
        replyError (res, 507, storageFull);
    else
        replyError (res, 500, "The report could not be made. Press Finish to try again.");
}

// Returns the parsed record of a report and keeps the four most recently used in a vector, newest
// first. A hit moves to the front: [A, B, C, D] with C found becomes [C, A, B, D]. A miss loads
// and parses outside the lock, then inserts at the front, dropping the oldest entry past four.
// Returns null when the store has no record or it does not parse.
std::shared_ptr<const TestRecord> SiteServer::recordOf (const std::string& reportId)
{
    {
        const std::lock_guard<std::mutex> guard (recordCacheLock);

        for (auto it = recordCache.begin(); it != recordCache.end(); ++it)
            if (it->first == reportId)
            {
                auto found = it->second;
                std::rotate (recordCache.begin(), it, it + 1); // most recent first
                return found;
            }
    }

    const auto json = store->reportRecordJson (reportId);

    if (! json)
        return nullptr;

    auto record = ReportMaker::recordFromJson (*json);

    if (record == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> guard (recordCacheLock);
    constexpr std::size_t kept = 4;
    recordCache.insert (recordCache.begin(), { reportId, record });

    if (recordCache.size() > kept)
        recordCache.resize (kept);

    return record;
}

void SiteServer::serveCard (const httplib::Request& req, httplib::Response& res)
{
    const auto id = req.matches[1].str();
    // The route allows at most five digits, so std::stoul cannot overflow.
    const auto index = static_cast<std::size_t> (std::stoul (req.matches[2].str()));
    // A malformed id or an unknown report gives nullptr, and so the same 404 as a card index out
    // of range.
    const auto record = SiteIds::isWellFormedId (id) ? recordOf (id) : nullptr;

    if (record == nullptr || index >= record->controls.size())
    {
        replyPage (res, 404, SitePages::message ("Not here", sentenceFor (404)));
        return;
    }

    const auto png = ReportMaker::cardPng (record->controls[index]);

    // An empty PNG is taken as a failure to draw the card.
    if (png.empty())
    {
        replyPage (res, 500, SitePages::message ("Something went wrong", sentenceFor (500)));
        return;
    }

    // A report never changes, so its cards may be kept by the browser and any cache between.
    res.status = 200;
    // The default no-store header is removed first, so only the long-lived one goes out;
    // 31,536,000 seconds is 365 days.
    res.headers.erase ("Cache-Control");
    res.set_header ("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content (png, "image/png");
}

// Without a code, this is the plain front page; with one, the typed text is normalised and looked
// up.
void SiteServer::serveHome (const httplib::Request& req, httplib::Response& res)
{
    if (! req.has_param ("code"))
    {
        replyPage (res, 200, SitePages::home());
        return;
    }

    const auto typed = req.get_param_value ("code");
    const auto code = SiteIds::normaliseCode (typed);

    if (code.empty())
    {
        // Typed text of up to 32 characters goes back into the box so it can be corrected; longer
        // text leaves the box empty.
        replyPage (res, 400, SitePages::home ("That is not a test code. A code has six letters and digits, like ABC-234.", typed.size() <= 32 ? typed : std::string()));
        return;
    }

    const auto session = store->findByCode (code);

    if (! session)
    {
        // The normalised code, not the typed text, goes back into the box and into the sentence.
        replyPage (res, 404, SitePages::home ("No test has the code " + code + ". Check it and try again.", code));
        return;
    }

    if (session->state != SiteStore::State::finished)
    {
        // A test that is still running is not an error, so this is a 200 with a notice.
        replyPage (res, 200, SitePages::home ("The test " + code + " is still running. Its report appears here when the tester presses Finish.", code));
        return;
    }

    // 303 sends the browser on to the report with a GET.
    res.status = 303;
    res.set_header ("Location", "/r/" + session->reportId);
}

void SiteServer::serveReport (const httplib::Request& req, httplib::Response& res)
{
    const auto id = req.matches[1].str();
    // A malformed id is not looked up and gets the same 404 as an unknown report.
    const auto html = SiteIds::isWellFormedId (id) ? store->reportHtml (id) : std::nullopt;

    if (! html)
    {
        replyPage (res, 404, SitePages::message ("No report here", "There is no report at this address. Check the link, or look the test up by its code."));
        return;
    }

    res.status = 200;
    // Reports get their own policy, which allows the report's images and its one hashed print
    // handler.
    res.set_header ("Content-Security-Policy", SitePages::reportPolicy());
    res.set_content (*html, "text/html; charset=utf-8");
}

} // namespace kw
