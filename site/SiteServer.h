#pragma once

// The report site's HTTP service: opens test sessions, takes their numbered batches of raw
// events, makes the report when a test finishes, and serves reports and the code-lookup page.
// start() and stop() are called from one controlling thread; requests are read by the front's
// thread and handled on its workers, which share only the store (itself thread-safe), the rate
// limits, the count of reports in the making per address, the cache of records whose cards are
// being drawn and the log, each under a lock of its own.

#include "analysis/ReportProtocol.h"
#include "analysis/TestSession.h"
#include "site/ControlTally.h"
#include "site/HttpFront.h"
#include "site/RateLimiter.h"
#include "site/ReportPool.h"
#include "site/SiteStore.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib
{
struct Request;
struct Response;
} // namespace httplib

namespace kw
{

struct TestRecord;

struct SiteSettings
{
    /** An SQLite file path, or a "postgresql://" URI for a database shared by several site
        processes. */
    std::string databasePath = "knobwright-site.db";
    /** The site's address as buyers reach it, written into reports (no trailing "/"). Empty:
        "http://" + the listening address. */
    std::string publicUrl;
    /** Largest request body; a full batch is well under 1 MiB. */
    std::size_t maxBodyBytes = protocol::maxBodyBytes;
    /** Most events one session may hold. */
    std::int64_t maxSessionEvents = protocol::maxSessionEvents;
    /** Most controls and note buttons one test may create (the analysis keeps no more); the
        batch that would go past either is refused. */
    std::size_t maxControls = TestSession::maxControls;
    std::size_t maxButtons = TestSession::maxButtons;
    int workerThreads = FrontLimits::defaultWorkers;
    /** Threads that make reports, and how long a finish waits for its report before it gives
        up (the test then stays open and may be finished again). */
    int reportThreads = ReportPool::defaultThreads;
    int reportTimeoutMs = 20000;
    /** A request that sends nothing for this long is cut off. */
    int ioTimeoutSeconds = 3;
    /** The whole request, head and body, must arrive within this. */
    int requestTimeoutSeconds = 30;
    /** Open connections in all and from one client address (an IPv6 client: its /64). */
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    /** Request bodies held in memory, in all and from one client address, counted as their
        bytes arrive; a body must arrive at least this fast on average once the grace time has
        passed. */
    std::size_t maxBufferedBytes = 64 * 1024 * 1024;
    std::size_t maxBufferedBytesPerAddress = 16 * 1024 * 1024;
    std::size_t minBodyBytesPerSecond = 4096;
    int bodyGraceSeconds = 5;
    /** A reply is written for as long as its client reads at least this fast over each window,
        however long that takes; a slower one is cut off and logged as cut short. */
    std::size_t minReplyBytesPerSecond = 16 * 1024;
    int replyWindowSeconds = 30;
    /** Limits of a request's head, checked before anything else reads it. */
    std::size_t maxRequestLine = protocol::maxRequestLineBytes;
    std::size_t maxHeaderLines = protocol::maxHeaderLines;
    std::size_t maxHeadBytes = protocol::maxHeadBytes;
    /** Requests per client address (0 turns a limit off); each allows a burst of the given size
        and then the steady rate. */
    double sessionsPerMinute = 6.0;
    double sessionBurst = 20.0;
    double batchesPerMinute = 1200.0;
    double batchBurst = 120.0;
    double lookupsPerMinute = 30.0;
    double lookupBurst = 10.0;
    double finishesPerMinute = 12.0;
    double finishBurst = 6.0;
    /** Card images are drawn when asked for: a page asks for all of its cards at once. */
    double cardsPerMinute = 1200.0;
    double cardBurst = 1100.0;
    /** Reports one client address may have in the making at once; a further finish from it is
        told to come back. */
    int reportsPerAddress = 1;
    /** Unfinished tests that got no batch (or, with none, were opened) this long ago are
        deleted with their readings. */
    int abandonAfterHours = 24;
    /** Finished tests keep their report; their raw readings are deleted this long after the
        finish. 0: kept for ever. */
    int dropReadingsAfterDays = 0;
    /** New tests and batches are refused with 507 once the stored data reaches this size.
        0: no cap. */
    std::int64_t maxDatabaseBytes = 8LL * 1024 * 1024 * 1024;
    /** How often the clean-up above runs while the site serves. */
    int upkeepIntervalSeconds = 300;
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

    /** Stops accepting, lets requests in flight finish and joins the front's threads. */
    void stop();

    int boundPort() const noexcept { return port.load(); }

    /** Only while isReady(). */
    SiteStore& getStore() noexcept { return *store; }

    /** Deletes abandoned tests and the readings of old finished tests, as of nowMs. Runs on its
        own timer while the site serves; callable from any thread (tests pass their own time).
        Returns how many tests were deleted or lost their readings. */
    int upkeep (std::int64_t nowMs);

    /** The request path as it may be logged: session and report ids are replaced by "*", control
        characters by "?", and the text is cut to a sane length. */
    static std::string pathForLog (const std::string& path);

private:
    SiteSettings settings;
    std::string storeError;
    std::unique_ptr<SiteStore> store;
    class Http;
    std::unique_ptr<Http> http;
    std::unique_ptr<HttpFront> front;
    std::atomic<int> port{ -1 };
    std::mutex logLock;
    RateLimiter sessionRate, batchRate, lookupRate, finishRate, cardRate;

    std::thread upkeepThread;
    std::mutex upkeepLock;
    std::condition_variable upkeepWake;
    bool upkeepStop = false;

    /** Controls and buttons of the tests taking batches, by session number. Built from the stored
        batches when missing (after a restart), dropped when a test finishes or a batch is refused;
        held, with the store's write of the batch, under tallyLock. */
    std::mutex tallyLock;
    std::map<std::int64_t, std::unique_ptr<ControlTally>> tallies;

    /** Reports in the making in this process, per client address; and a lock that keeps the
        size check and the saving of one report together, so two finishes cannot both pass it. */
    std::mutex makingLock;
    std::map<std::string, int> makingPerAddress;
    std::mutex saveLock;

    /** Parsed records of recently viewed reports, for drawing their cards one request at a time. */
    std::mutex recordCacheLock;
    std::vector<std::pair<std::string, std::shared_ptr<const TestRecord>>> recordCache;

    /** Last, so that it is gone (its running jobs done) before the store they read. */
    std::unique_ptr<ReportPool> reportPool;

    /** True when the stored data has reached its cap. */
    bool isFull();
    std::shared_ptr<const TestRecord> recordOf (const std::string& reportId);

    void setUpRoutes();
    std::int64_t now() const;
    void writeLog (const httplib::Request& req, const httplib::Response& res);
    void writeLogLine (const std::string& address, const std::string& method, const std::string& path, int status, std::size_t bodyBytes,
                       const std::string& note = {});
    /** 0 when the client may make this request now, else the seconds it must wait. */
    int waitFor (const httplib::Request& req);

    void openSession (const httplib::Request& req, httplib::Response& res);
    void takeBatch (const std::string& id, const httplib::Request& req, httplib::Response& res);
    void finishSession (const std::string& id, const std::string& body, const std::string& address, httplib::Response& res);
    void serveCard (const httplib::Request& req, httplib::Response& res);
    void serveHome (const httplib::Request& req, httplib::Response& res);
    void serveReport (const httplib::Request& req, httplib::Response& res);
    /** 0 when the request may be read, else the refusal status (its body is filled in later). */
    int refusalFor (const httplib::Request& req) const;
};

} // namespace kw
