#pragma once

// The site's front door on the network. One thread accepts connections and reads every
// request's head and body itself, within caps (connections per client address and in all,
// head limits, buffered bytes in all and per address) and deadlines, so a slow or oversized
// request never occupies a worker; a request that arrived whole is handed to a small pool of
// workers, which make its reply in memory and give the connection back. The same thread then
// writes the reply out as fast as the client reads it, so a slow reader never occupies a worker
// either. start() and stop() are called from one controlling thread; the handler runs on the
// workers.

#include "site/HeadCheck.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace httplib
{
class ThreadPool;
}

namespace kw
{

struct FrontLimits
{
    HeadLimits head;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    /** The whole request, head and body, must arrive within this. */
    int requestTimeoutMs = 30000;
    /** A request that sends nothing for this long is cut off. */
    int idleTimeoutMs = 5000;
    /** Request bodies held in memory at once, over all connections and from one client
        address. A body takes its share as its bytes arrive, not when its length is declared. */
    std::size_t maxBufferedBytes = 64 * 1024 * 1024;
    std::size_t maxBufferedBytesPerAddress = 16 * 1024 * 1024;
    /** A body must keep arriving at this rate on average once the grace time has passed since
        its head, or it is cut off (408). */
    std::size_t minBodyBytesPerSecond = 4096;
    int bodyGraceMs = 5000;
    /** A reply is written for as long as the client reads at least this many bytes per window;
        a client that reads less is cut off, and the reply logged as cut short. */
    std::size_t minReplyBytesPerSecond = 16 * 1024;
    int replyWindowMs = 30000;
    /** Threads that make replies. */
    static constexpr int defaultWorkers = 8;
    int workers = defaultWorkers;
};

/** One request that arrived whole. */
struct FrontRequest
{
    int socket = -1; // non-blocking; the handler may watch it (for a client that left) but must not write to or close it
    std::string bytes; // the checked head followed by exactly the declared body
    std::string address; // the client's address as text
    int port = 0;
    std::string reply; // the whole reply, head and body, as the handler made it; the front writes it
};

class HttpFront final
{
public:
    using Handler = std::function<void (FrontRequest&)>;
    /** The content type and body of a refusal the front makes itself, for the request target
        ("" when the request line was never read). */
    using Refusal = std::function<std::pair<std::string, std::string> (int status, const std::string& sentence, const std::string& target)>;
    /** One line of log for a refusal or a reply cut short: address, method, target, status and
        a note ("" for a refusal; what was sent for a reply cut short). */
    using Logger = std::function<void (const std::string&, const std::string&, const std::string&, int, const std::string&)>;

    HttpFront (FrontLimits limits, Handler handler, Refusal refusal, Logger logger);
    ~HttpFront();

    HttpFront (const HttpFront&) = delete;
    HttpFront& operator= (const HttpFront&) = delete;

    /** Binds host:port (0 picks a free port) and starts serving; the bound port or -1. */
    int start (const std::string& host, int port);
    void stop();

    /** The text by which connections are counted per client: the IPv4 address, or the /64
        network of an IPv6 address (one subscriber usually has a whole /64). */
    static std::string addressKey (const std::string& address);

    /** How many connections are open now (tests and the log). */
    int openConnections() const;

private:
    struct Connection;
    struct Loop;

    FrontLimits limits;
    Handler handler;
    Refusal refusal;
    Logger logger;

    int listenSocket = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stopping{ false };
    std::thread poller;
    std::unique_ptr<httplib::ThreadPool> pool;

    mutable std::mutex countLock;
    std::unordered_map<std::string, int> perAddress;
    int total = 0;

    // Body bytes held, in all and per address key; the front's thread alone counts them.
    std::size_t bufferedBytes = 0;
    std::unordered_map<std::string, std::size_t> bufferedPerAddress;

    /** A connection whose request a worker has answered, with its reply to be written. */
    struct Answered
    {
        int fd = -1;
        std::string key, address, method, target, reply;
        std::size_t reserved = 0;
    };

    std::mutex returnLock;
    std::vector<Answered> returned;

    void run();
    /** Writes what it can of a reply before the front stops (best effort, a short wait). */
    static void flushBeforeClosing (int fd, const std::string& bytes, std::size_t from);
};

} // namespace kw
