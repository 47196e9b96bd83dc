#pragma once

// A small report site on loopback for the client's tests: it records every request, answers
// from scripts of replies, can stall a request until released, and can be stopped and started
// again on the same port to cut the connection.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kw::test
{

class StubSite final
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
    };

    struct Request
    {
        std::string path, body, contentType;
        std::string method, contentLength;
    };

    StubSite() { start (0); }
    // Releases any stall first, so that no handler is still held in answer() while stop() joins
    // the listening thread.
    ~StubSite()
    {
        releaseStall();
        stop();
    }

    // Still holds the last port after stop(), and start() with no argument binds that port again.
    int port() const { return portNumber; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string (portNumber); }

    /** Stops answering: connections are refused until start() runs again. */
    void stop()
    {
        // A null server means the site is already stopped, so a second stop() does nothing.
        if (server != nullptr)
        {
            server->stop();
            // Joined before the reset, because the thread runs on a raw pointer to this server.
            listener.join();
            server.reset();
        }
    }

    /** Listens again (on the same port when one was used before). */
    void start (int wanted = -1)
    {
        // A new server each time, so the routes are registered again; the scripts and the request
        // log are members and carry over.
        server = std::make_unique<httplib::Server>();
        server->Post ("/api/session", [this] (const httplib::Request& req, httplib::Response& res)
                      { answer (req, res, sessionReplies, Reply{ 200, R"({"id":"s1d","code":"AB3-7KQ"})" }); });
        server->Post (R"(/api/session/([^/]+)/batch)", [this] (const httplib::Request& req, httplib::Response& res)
                      { answer (req, res, batchReplies, Reply{ 200, R"({"ok":true})" }); });
        server->Post (R"(/api/session/([^/]+)/finish)", [this] (const httplib::Request& req, httplib::Response& res)
                      { answer (req, res, finishReplies, Reply{ 200, R"({"url":"/r/0123abcd"})" }); });

        // -1 reuses the remembered port and 0 asks for any free one. For example, the
        // constructor's start(0) records port P, and after stop() a plain start() binds P again.
        if (wanted < 0)
            wanted = portNumber;

        // Up to 200 tries 25 ms apart, about five seconds, while a port that was just freed may
        // still refuse to bind.
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            // Only the any-port branch updates portNumber, taken from the port that
            // bind_to_any_port returns.
            const bool bound = wanted == 0 ? (portNumber = server->bind_to_any_port ("127.0.0.1")) > 0
                                           : server->bind_to_port ("127.0.0.1", wanted);
            if (bound)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }

        listener = std::thread ([s = server.get()]
                                { s->listen_after_bind(); });

        // Returns only once the server is listening, so a test can connect straight away.
        while (! server->is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void scriptSession (Reply r) { push (sessionReplies, std::move (r)); }
    void scriptBatch (Reply r) { push (batchReplies, std::move (r)); }
    void scriptFinish (Reply r) { push (finishReplies, std::move (r)); }

    /** From now on every request waits until releaseStall(). */
    void stallRequests()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stalled = true;
    }

    void releaseStall()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            stalled = false;
        }

        stallEnded.notify_all();
    }

    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return received;
    }

    // Matches on path endings, so "/batch" picks every batch call whatever the session id. The
    // size check stops a suffix longer than the path from being compared.
    std::vector<Request> requestsTo (const std::string& suffix) const
    {
        std::vector<Request> result;

        for (auto& r : requests())
            if (r.path.size() >= suffix.size() && r.path.compare (r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                result.push_back (r);

        return result;
    }

    // Counts the handlers held by a stall, so a test can wait until a request has arrived.
    int stalledCount() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return waiting;
    }

private:
    void push (std::deque<Reply>& script, Reply r)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        script.push_back (std::move (r));
    }

    void answer (const httplib::Request& req, httplib::Response& res, std::deque<Reply>& script, const Reply& fallback)
    {
        std::unique_lock<std::mutex> guard (mutex);
        // Logged before the stall wait, so requests() already shows a request that is stalled.
        received.push_back ({ req.path, req.body, req.get_header_value ("Content-Type"), req.method,
                              req.get_header_value ("Content-Length") });

        ++waiting;
        stallEnded.wait (guard, [this]
                         { return ! stalled; });
        --waiting;

        // The reply is picked after the wait, so a reply scripted during a stall still applies.
        Reply reply = fallback;

        if (! script.empty())
        {
            reply = script.front();
            script.pop_front();
        }

        res.status = reply.status;
        res.set_content (reply.body, "application/json");
    }

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int portNumber = 0;

    // mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::condition_variable stallEnded;
    bool stalled = false;
    int waiting = 0;
    std::deque<Reply> sessionReplies, batchReplies, finishReplies;
    std::vector<Request> received;
};

} // namespace kw::test
