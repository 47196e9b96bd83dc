#include "site/SiteServer.h"

#include "site/BatchDecoder.h"
#include "site/ReportMaker.h"
#include "site/SiteIds.h"
#include "site/SitePages.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <ctime>
#include <iostream>

namespace kw
{

namespace
{
    void replyJson (httplib::Response& res, int status, const juce::var& value)
    {
        res.status = status;
        res.set_content (juce::JSON::toString (value, true).toStdString(), "application/json");
    }

    void replyError (httplib::Response& res, int status, const std::string& text)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("error", juce::String::fromUTF8 (text.c_str()));
        replyJson (res, status, juce::var (object));
    }

    void replyPage (httplib::Response& res, int status, const std::string& html)
    {
        res.status = status;
        res.set_header ("Content-Security-Policy", SitePages::pagePolicy());
        res.set_content (html, "text/html; charset=utf-8");
    }

    /** A sentence for replies the library makes itself (unknown paths, refused bodies...). */
    std::string sentenceFor (int status)
    {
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
            case 503:
                return "The site is busy. Try again in a moment.";
            default:
                return status >= 500 ? "Something went wrong on the site. Try again in a moment."
                                     : "The site could not take this request.";
        }
    }

    bool isApiPath (const std::string& path)
    {
        return path.rfind ("/api/", 0) == 0 || path == "/api";
    }

    std::string utcNow()
    {
        const auto t = std::chrono::system_clock::to_time_t (std::chrono::system_clock::now());
        std::tm parts{};
        gmtime_r (&t, &parts);
        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &parts);
        return text;
    }

    constexpr const char* sessionPrefix = "/api/session/";

    /** The id in "/api/session/<id><suffix>", or empty when the path has another form. */
    std::string sessionIdIn (const std::string& path, const std::string& suffix)
    {
        const std::string prefix (sessionPrefix);

        if (path.size() <= prefix.size() + suffix.size() || path.rfind (prefix, 0) != 0
            || path.compare (path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return {};

        auto id = path.substr (prefix.size(), path.size() - prefix.size() - suffix.size());
        return id.find ('/') == std::string::npos ? id : std::string();
    }
} // namespace

SiteServer::SiteServer (SiteSettings s)
    : settings (std::move (s))
    , store (SiteStore::open (settings.databasePath, storeError))
{
    // A report that was being made when the site stopped is made again on the next request.
    if (isReady())
        store->reopenInterruptedFinishes();
}

SiteServer::~SiteServer()
{
    stop();
}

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
    const auto line = utcNow() + " " + req.remote_addr + " " + pathForLog (req.method) + " " + pathForLog (req.path) + " "
                      + std::to_string (res.status) + " " + std::to_string (req.body.size()) + "B";

    const std::lock_guard<std::mutex> guard (logLock);

    if (settings.log)
        settings.log (line);
    else
        std::cerr << line << std::endl;
}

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

        if (text.empty() || text.size() > 18 || text.find_first_not_of ("0123456789") != std::string::npos)
            return 400;

        if (std::stoull (text) > settings.maxBodyBytes)
            return 413;
    }

    return 0;
}

void SiteServer::setUpRoutes()
{
    auto& svr = *http;

    svr.set_payload_max_length (settings.maxBodyBytes);
    svr.set_read_timeout (settings.ioTimeoutSeconds, 0);
    svr.set_write_timeout (settings.ioTimeoutSeconds, 0);
    svr.set_keep_alive_timeout (2);
    // One request per connection: a refused request's unread body is never taken for the next
    // request, so nothing can be smuggled in behind a refusal.
    svr.set_keep_alive_max_count (1);

    const auto threads = static_cast<size_t> (std::max (1, settings.workerThreads));
    svr.new_task_queue = [threads]
    { return new httplib::ThreadPool (threads); };

    svr.set_default_headers ({ { "X-Content-Type-Options", "nosniff" },
                               { "Referrer-Policy", "no-referrer" },
                               { "Cache-Control", "no-store" } });

    // A client that asks before sending its body hears of a refusal before sending it.
    svr.set_expect_100_continue_handler ([this] (const httplib::Request& req, httplib::Response& res)
                                         {
                                             const auto refusal = refusalFor (req);

                                             if (refusal == 0)
                                                 return 100;

                                             res.status = refusal;
                                             return refusal; });

    svr.set_pre_routing_handler ([this] (const httplib::Request& req, httplib::Response& res)
                                 {
                                     const auto refusal = refusalFor (req);

                                     if (refusal != 0)
                                     {
                                         res.status = refusal;
                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     // A request without Content-Length has no body. The library
                                     // would read one until the connection ends, without a limit,
                                     // so the two requests that need no body are answered here
                                     // and every other one is refused.
                                     if (req.method == "POST" && ! req.has_header ("Content-Length"))
                                     {
                                         const auto finishId = sessionIdIn (req.path, "/finish");

                                         if (req.path == "/api/session")
                                             openSession (req, res);
                                         else if (! finishId.empty())
                                             finishSession (finishId, res);
                                         else
                                             res.status = 411;

                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
                                     {
                                         res.status = 405;
                                         return httplib::Server::HandlerResponse::Handled;
                                     }

                                     return httplib::Server::HandlerResponse::Unhandled; });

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
                                   res.headers.erase ("EXCEPTION_WHAT");

                                   // A database that cannot be reached is a passing trouble, said at once.
                                   auto status = 500;
                                   auto sentence = sentenceFor (500);

                                   try
                                   {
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

    svr.set_logger ([this] (const httplib::Request& req, const httplib::Response& res)
                    { writeLog (req, res); });

    svr.Post ("/api/session", [this] (const httplib::Request& req, httplib::Response& res)
              { openSession (req, res); });
    svr.Post (R"(/api/session/([^/]{1,128})/batch)", [this] (const httplib::Request& req, httplib::Response& res)
              { takeBatch (req.matches[1].str(), req, res); });
    svr.Post (R"(/api/session/([^/]{1,128})/finish)", [this] (const httplib::Request& req, httplib::Response& res)
              { finishSession (req.matches[1].str(), res); });
    svr.Get ("/", [this] (const httplib::Request& req, httplib::Response& res)
             { serveHome (req, res); });
    svr.Get (R"(/r/([^/]{1,128}))", [this] (const httplib::Request& req, httplib::Response& res)
             { serveReport (req, res); });
}

int SiteServer::start (const std::string& host, int wantedPort)
{
    if (http != nullptr || ! isReady())
        return -1;

    http = std::make_unique<httplib::Server>();
    setUpRoutes();

    const auto bound = wantedPort == 0 ? http->bind_to_any_port (host) : (http->bind_to_port (host, wantedPort) ? wantedPort : -1);

    if (bound < 0)
    {
        http.reset();
        return -1;
    }

    if (settings.publicUrl.empty())
        settings.publicUrl = "http://" + (host.find (':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string (bound);

    while (! settings.publicUrl.empty() && settings.publicUrl.back() == '/')
        settings.publicUrl.pop_back();

    port = bound;
    servingEnded = false;
    serving = std::thread ([this]
                           {
                               http->listen_after_bind();
                               servingEnded = true; });
    return bound;
}

void SiteServer::stop()
{
    if (http == nullptr)
        return;

    // stop() is lost if the serving thread has not entered its accept loop yet.
    for (int waited = 0; waited < 5000 && ! http->is_running() && ! servingEnded; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    http->stop();

    if (serving.joinable())
        serving.join();

    http.reset();
    port = -1;
}

void SiteServer::openSession (const httplib::Request&, httplib::Response& res)
{
    const auto opened = store->openSession (now());

    if (! opened)
    {
        replyError (res, 503, "The site couldn't start a test just now. Try again in a moment.");
        return;
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("id", juce::String (opened->id));
    object->setProperty ("code", juce::String (opened->code));
    replyJson (res, 200, juce::var (object));
}

void SiteServer::takeBatch (const std::string& id, const httplib::Request& req, httplib::Response& res)
{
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

    DecodedBatch batch;
    const auto problem = BatchDecoder::decode (req.body, batch);

    if (! problem.ok())
    {
        replyError (res, problem.status, problem.error);
        return;
    }

    const auto count = static_cast<std::int64_t> (batch.events.size());
    const auto result = store->addBatch (id, batch.seq, EventBlob::packNames (batch.devices), EventBlob::packEvents (batch.events),
                                         count, now(), settings.maxSessionEvents);

    switch (result)
    {
        case SiteStore::BatchResult::stored:
        case SiteStore::BatchResult::duplicate:
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("seq", static_cast<juce::int64> (batch.seq));
            object->setProperty ("stored", result == SiteStore::BatchResult::stored);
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

    replyError (res, 503, "The site couldn't store the readings just now. They will be sent again.");
}

void SiteServer::finishSession (const std::string& id, httplib::Response& res)
{
    if (! SiteIds::isWellFormedId (id))
    {
        replyError (res, 404, "The site doesn't know this test. Start a new one.");
        return;
    }

    const auto replyUrl = [&res] (const std::string& reportId)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("url", juce::String ("/r/" + reportId));
        replyJson (res, 200, juce::var (object));
    };

    // Another request may be making this report (a client that retried): wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    for (;;)
    {
        const auto session = store->findSession (id);

        if (! session)
        {
            replyError (res, 404, "The site doesn't know this test. Start a new one.");
            return;
        }

        // Asking again for a finished test gives the same report, so a lost reply costs nothing.
        if (session->state == SiteStore::State::finished)
        {
            replyUrl (session->reportId);
            return;
        }

        // The store decides who makes the report: the session may be finishing in another site
        // process, or have been left finishing by one that died (which the store gives back).
        if (store->beginFinish (session->num))
        {
            ReportInput input;
            input.reportId = SiteIds::newId();
            input.reportUrl = settings.publicUrl + "/r/" + input.reportId;
            input.code = session->code;
            input.startedMs = session->createdMs;
            input.endedMs = now();

            ReportOutput output;
            std::string why;
            bool made = false;

            try
            {
                made = store->loadBatches (session->num, input.batches) && ReportMaker::make (input, output, why)
                       && store->saveReport (session->num, input.reportId, output.recordJson, output.html, input.endedMs);
            }
            catch (const std::exception&)
            {
                // Out of memory or the like: the session must not stay stuck half-finished.
                made = false;
            }

            if (made)
            {
                replyUrl (input.reportId);
                return;
            }

            store->cancelFinish (session->num);
            replyError (res, 500, "The report could not be made. Press Finish to try again.");
            return;
        }

        if (std::chrono::steady_clock::now() > deadline)
        {
            replyError (res, 503, "The report is still being made. Press Finish again in a moment.");
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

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
        replyPage (res, 400, SitePages::home ("That is not a test code. A code has six letters and digits, like ABC-234.", typed.size() <= 32 ? typed : std::string()));
        return;
    }

    const auto session = store->findByCode (code);

    if (! session)
    {
        replyPage (res, 404, SitePages::home ("No test has the code " + code + ". Check it and try again.", code));
        return;
    }

    if (session->state != SiteStore::State::finished)
    {
        replyPage (res, 200, SitePages::home ("The test " + code + " is still running. Its report appears here when the tester presses Finish.", code));
        return;
    }

    res.status = 303;
    res.set_header ("Location", "/r/" + session->reportId);
}

void SiteServer::serveReport (const httplib::Request& req, httplib::Response& res)
{
    const auto id = req.matches[1].str();
    const auto html = SiteIds::isWellFormedId (id) ? store->reportHtml (id) : std::nullopt;

    if (! html)
    {
        replyPage (res, 404, SitePages::message ("No report here", "There is no report at this address. Check the link, or look the test up by its code."));
        return;
    }

    res.status = 200;
    res.set_header ("Content-Security-Policy", SitePages::reportPolicy());
    res.set_content (*html, "text/html; charset=utf-8");
}

} // namespace kw
