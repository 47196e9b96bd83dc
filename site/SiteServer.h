#pragma once

// The report site's HTTP service: opens test sessions, takes their numbered batches of raw
// events, makes the report when a test finishes, and serves reports and the code-lookup page.
// start() and stop() are called from one controlling thread; requests are handled on the HTTP
// library's worker threads, which share only the store (itself thread-safe) and the log.

#include "site/SiteStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kw
{

struct SiteSettings
{
    /** An SQLite file path, or a "postgresql://" URI for a database shared by several site
        processes. */
    std::string databasePath = "knobwright-site.db";
    /** The site's address as buyers reach it, written into reports (no trailing "/"). Empty:
        "http://" + the listening address. */
    std::string publicUrl;
    /** Largest request body; a full batch of 20000 events is well under 1 MiB. */
    std::size_t maxBodyBytes = 2 * 1024 * 1024;
    /** Most events one session may hold (about three hours at the full rate of a MIDI cable). */
    std::int64_t maxSessionEvents = 10'000'000;
    int workerThreads = 8;
    /** Per-read and per-write time-out: short, so slow clients cannot hold the workers long. */
    int ioTimeoutSeconds = 3;
    /** Receives one line per request. Empty: standard error. Called from worker threads, one
        line at a time. */
    std::function<void (const std::string&)> log;
    /** Wall-clock milliseconds since the epoch. Empty: the system clock. */
    std::function<std::int64_t()> clockMs;
};

class SiteServer final
{
public:
    explicit SiteServer (SiteSettings settings);
    ~SiteServer();

    SiteServer (const SiteServer&) = delete;
    SiteServer& operator= (const SiteServer&) = delete;

    /** False when the database could not be opened; see openError(). */
    bool isReady() const noexcept { return store != nullptr && store->isOpen(); }
    const std::string& openError() const noexcept { return store != nullptr ? store->openError() : storeError; }

    /** Binds to host:port (port 0 picks a free one) and serves on a thread of its own. Returns
        the bound port, or -1 when binding failed or the server already runs. */
    int start (const std::string& host, int port);

    /** Stops accepting, lets requests in flight finish and joins the serving thread. */
    void stop();

    int boundPort() const noexcept { return port.load(); }

    /** Only while isReady(). */
    SiteStore& getStore() noexcept { return *store; }

    /** The request path as it may be logged: session and report ids are replaced by "*", control
        characters by "?", and the text is cut to a sane length. */
    static std::string pathForLog (const std::string& path);

private:
    SiteSettings settings;
    std::string storeError;
    std::unique_ptr<SiteStore> store;
    std::unique_ptr<httplib::Server> http;
    std::thread serving;
    std::atomic<int> port{ -1 };
    std::atomic<bool> servingEnded{ false };
    std::mutex logLock;

    void setUpRoutes();
    std::int64_t now() const;
    void writeLog (const httplib::Request& req, const httplib::Response& res);

    void openSession (const httplib::Request& req, httplib::Response& res);
    void takeBatch (const std::string& id, const httplib::Request& req, httplib::Response& res);
    void finishSession (const std::string& id, httplib::Response& res);
    void serveHome (const httplib::Request& req, httplib::Response& res);
    void serveReport (const httplib::Request& req, httplib::Response& res);
    /** 0 when the request may be read, else the refusal status (its body is filled in later). */
    int refusalFor (const httplib::Request& req) const;
};

} // namespace kw
