#include "site/HttpFront.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kw
{

namespace
{
    std::int64_t steadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void setNonBlocking (int fd)
    {
        const auto flags = fcntl (fd, F_GETFL, 0);
        fcntl (fd, F_SETFL, flags | O_NONBLOCK);
    }

    std::string reasonOf (int status)
    {
        switch (status)
        {
            case 400:
                return "Bad Request";
            case 408:
                return "Request Timeout";
            case 411:
                return "Length Required";
            case 413:
                return "Payload Too Large";
            case 414:
                return "URI Too Long";
            case 429:
                return "Too Many Requests";
            case 431:
                return "Request Header Fields Too Large";
            case 503:
                return "Service Unavailable";
            default:
                return "Error";
        }
    }

    void peerOf (const sockaddr_storage& peer, std::string& address, int& port)
    {
        char text[INET6_ADDRSTRLEN] = {};

        if (peer.ss_family == AF_INET)
        {
            const auto& in = reinterpret_cast<const sockaddr_in&> (peer);
            inet_ntop (AF_INET, &in.sin_addr, text, sizeof (text));
            port = ntohs (in.sin_port);
        }
        else if (peer.ss_family == AF_INET6)
        {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&> (peer);
            inet_ntop (AF_INET6, &in6.sin6_addr, text, sizeof (text));
            port = ntohs (in6.sin6_port);
        }

        address = text;

        if (address.rfind ("::ffff:", 0) == 0 && address.find ('.') != std::string::npos)
            address = address.substr (7);
    }

    constexpr int lingerMs = 2000;
    constexpr std::size_t readChunk = 64 * 1024;
} // namespace

struct HttpFront::Connection
{
    enum class Stage
    {
        head,
        body,
        replying,
        draining
    };

    int fd = -1;
    std::string address, key;
    int port = 0;
    Stage stage = Stage::head;
    std::string buffer;
    HeadCheck check;
    std::size_t reserved = 0; // body bytes counted in bufferedBytes
    std::int64_t startMs = 0, lastByteMs = 0, drainUntilMs = 0, bodyStartMs = 0;

    // The reply being written, and how much of it went out since the current window began.
    std::string reply, method, target;
    std::size_t sent = 0, sentAtWindowStart = 0; // the latter: bytes the client had then
    std::int64_t windowStartMs = 0;
};

HttpFront::HttpFront (FrontLimits l, Handler h, Refusal r, Logger g)
    : limits (std::move (l))
    , handler (std::move (h))
    , refusal (std::move (r))
    , logger (std::move (g))
{
}

HttpFront::~HttpFront()
{
    stop();
}

std::string HttpFront::addressKey (const std::string& address)
{
    in6_addr v6{};

    if (address.find (':') == std::string::npos || inet_pton (AF_INET6, address.c_str(), &v6) != 1)
        return address;

    std::memset (v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop (AF_INET6, &v6, text, sizeof (text));
    return std::string (text) + "/64";
}

int HttpFront::openConnections() const
{
    const std::lock_guard<std::mutex> guard (countLock);
    return total;
}

int HttpFront::start (const std::string& host, int port)
{
    if (listenSocket >= 0)
        return -1;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;

    if (getaddrinfo (host.c_str(), std::to_string (port).c_str(), &hints, &found) != 0)
        return -1;

    for (auto* a = found; a != nullptr && listenSocket < 0; a = a->ai_next)
    {
        const int fd = ::socket (a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);

        if (fd < 0)
            continue;

        const int yes = 1;
        setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        if (::bind (fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen (fd, 128) == 0)
            listenSocket = fd;
        else
            ::close (fd);
    }

    freeaddrinfo (found);

    if (listenSocket < 0)
        return -1;

    sockaddr_storage bound{};
    socklen_t length = sizeof (bound);
    getsockname (listenSocket, reinterpret_cast<sockaddr*> (&bound), &length);
    std::string ignored;
    int boundPort = -1;
    peerOf (bound, ignored, boundPort);

    int pipeEnds[2];

    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return -1;
    }

    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];
    setNonBlocking (listenSocket);
    stopping = false;
    pool = std::make_unique<httplib::ThreadPool> (static_cast<size_t> (std::max (1, limits.workers)));
    poller = std::thread ([this]
                          { run(); });
    return boundPort;
}

void HttpFront::stop()
{
    if (listenSocket < 0)
        return;

    stopping = true;
    [[maybe_unused]] const auto w = ::write (wakeWrite, "x", 1);

    if (poller.joinable())
        poller.join();

    // Requests already handed over are answered before the workers go.
    pool->shutdown();
    pool.reset();

    for (auto& a : returned)
    {
        flushBeforeClosing (a.fd, a.reply, 0);
        ::close (a.fd);
    }

    returned.clear();
    perAddress.clear();
    bufferedPerAddress.clear();
    bufferedBytes = 0;
    total = 0;
    ::close (wakeRead);
    ::close (wakeWrite);
    ::close (listenSocket);
    listenSocket = wakeRead = wakeWrite = -1;
}

void HttpFront::flushBeforeClosing (int fd, const std::string& bytes, std::size_t from)
{
    const auto until = steadyMs() + 1000;

    while (from < bytes.size() && steadyMs() < until)
    {
        const auto n = ::send (fd, bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL);

        if (n > 0)
        {
            from += static_cast<std::size_t> (n);
            continue;
        }

        pollfd p{ fd, POLLOUT, 0 };

        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || ::poll (&p, 1, 100) < 0)
            break;
    }
}

// The front's thread: its open connections and what it does with them each round. One object for
// the thread's whole life; it reaches the front's limits, counts and callbacks through front.
struct HttpFront::Loop
{
    explicit Loop (HttpFront& f)
        : front (f)
        , scratch (readChunk)
    {
    }

    HttpFront& front;
    std::vector<Connection> open;
    std::vector<pollfd> polled; // the wake pipe, the listening socket, then open's as they were
    std::vector<char> scratch;

    //==============================================================================
    // One round

    void poll()
    {
        polled.clear();
        polled.push_back ({ front.wakeRead, POLLIN, 0 });
        polled.push_back ({ front.listenSocket, POLLIN, 0 });

        for (const auto& c : open)
        {
            short events = POLLIN;

            if (c.stage == Connection::Stage::replying)
                events = c.sent < c.reply.size() ? POLLOUT : 0; // then only its end, or an error
            else if (c.stage == Connection::Stage::body && bodyRoom (c) == 0)
                events = 0; // over its budget: left unread until room is made (errors still show)

            polled.push_back ({ c.fd, events, 0 });
        }

        ::poll (polled.data(), polled.size(), 250);
    }

    bool woken() const { return (polled[0].revents & POLLIN) != 0; }
    bool connectionsWaiting() const { return (polled[1].revents & POLLIN) != 0; }

    // Requests the workers answered come back as connections with a reply to write.
    void takeAnswers (std::int64_t now)
    {
        while (::read (front.wakeRead, scratch.data(), scratch.size()) > 0)
        {
        }

        std::vector<Answered> back;
        {
            const std::lock_guard<std::mutex> guard (front.returnLock);
            back.swap (front.returned);
        }

        for (auto& a : back)
        {
            unreserve (a.key, a.reserved);

            Connection c;
            c.fd = a.fd;
            c.key = std::move (a.key);
            c.address = std::move (a.address);
            c.method = std::move (a.method);
            c.target = std::move (a.target);
            c.reply = std::move (a.reply);
            c.stage = Connection::Stage::replying;
            c.windowStartMs = now;
            writeReply (c);
            open.push_back (std::move (c));
        }
    }

    void serveConnections (std::int64_t now)
    {
        // Connections added just now were not polled this round: their revents are unknown.
        const auto polledCount = polled.size() - 2;

        for (std::size_t i = 0; i < open.size() && i < polledCount; ++i)
        {
            auto& c = open[i];

            if (c.fd < 0)
                continue;

            const auto revents = polled[i + 2].revents;

            if (c.stage == Connection::Stage::replying)
            {
                if ((revents & (POLLERR | POLLHUP)) != 0 && ! replyReceived (c))
                    cutShort (c, "the client left");
                else if ((revents & POLLOUT) != 0)
                    writeReply (c);
            }
            else if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            else if (c.stage == Connection::Stage::draining)
                drain (c);
            else
                readRequest (c, revents, now);
        }
    }

    // Deadlines, and the connections that are done.
    void checkDeadlines (std::int64_t now)
    {
        for (auto& c : open)
        {
            if (c.fd < 0 || c.stage == Connection::Stage::draining)
                continue;

            if (c.stage == Connection::Stage::replying)
                checkReplyPace (c, now);
            else if (now - c.startMs > front.limits.requestTimeoutMs || now - c.lastByteMs > front.limits.idleTimeoutMs || tooSlowBody (c, now))
                refuse (c, 408, "The request took too long to arrive.", 0, now);
        }
    }

    void closeFinished (std::int64_t now)
    {
        open.erase (std::remove_if (open.begin(), open.end(),
                                    [&] (Connection& c)
                                    {
                                        if (c.fd < 0)
                                            return true; // handed to a worker, still counted

                                        if (c.stage != Connection::Stage::draining || now < c.drainUntilMs)
                                            return false;

                                        ::close (c.fd);
                                        release (c.key);
                                        return true;
                                    }),
                    open.end());
    }

    void accept (std::int64_t now)
    {
        for (int n = 0; n < 64; ++n)
        {
            sockaddr_storage peer{};
            socklen_t length = sizeof (peer);
            const int fd = ::accept4 (front.listenSocket, reinterpret_cast<sockaddr*> (&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);

            if (fd < 0)
                return;

            Connection c;
            c.fd = fd;
            peerOf (peer, c.address, c.port);
            c.key = addressKey (c.address);
            c.startMs = c.lastByteMs = now;
            const int yes = 1;
            setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));

            if (const int status = admit (c.key); status != 0)
            {
                // Nothing is kept for a connection over a cap: answer and close at once.
                sendAll (fd, refusalBytes (status, status == 429 ? "Too many connections from your address. Wait a moment and try again." : "The site is busy. Try again in a moment.", "", 1));
                front.logger (c.address, "-", "-", status, {});
                ::close (fd);
                continue;
            }

            open.push_back (std::move (c));
        }
    }

    // When the front stops: what can still be written is, and every connection is closed.
    void closeAll()
    {
        for (auto& c : open)
            if (c.fd >= 0)
            {
                if (c.stage == Connection::Stage::replying)
                    flushBeforeClosing (c.fd, c.reply, c.sent);

                ::close (c.fd);
                release (c.key);
                unreserve (c.key, c.reserved);
            }

        open.clear();
    }

    //==============================================================================
    // Reading a request

    void drain (Connection& c)
    {
        for (std::size_t taken = 0; taken < 16 * readChunk;)
        {
            const auto n = ::recv (c.fd, scratch.data(), scratch.size(), 0);

            if (n <= 0)
            {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    c.drainUntilMs = 0; // finished: close below
                break;
            }

            taken += static_cast<std::size_t> (n);
        }
    }

    void readRequest (Connection& c, short revents, std::int64_t now)
    {
        // Head: read no more than its limit allows; body: no more than was declared and than the
        // budget has room for.
        const auto& head = front.limits.head;
        const auto room = c.stage == Connection::Stage::head
                              ? head.maxHeadBytes + 1 - std::min (c.buffer.size(), head.maxHeadBytes)
                              : bodyRoom (c);

        if (room == 0)
        {
            if ((revents & (POLLHUP | POLLERR)) != 0)
            {
                c.stage = Connection::Stage::draining;
                c.drainUntilMs = 0;
            }

            return;
        }

        const auto n = ::recv (c.fd, scratch.data(), std::min (room, scratch.size()), 0);

        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        {
            c.stage = Connection::Stage::draining;
            c.drainUntilMs = 0;
            return;
        }

        if (n < 0)
            return;

        c.lastByteMs = now;
        c.buffer.append (scratch.data(), static_cast<std::size_t> (n));

        if (c.stage == Connection::Stage::head)
        {
            c.check = HeadCheck::of (c.buffer, head);

            if (c.check.result == HeadCheck::Result::refused)
                refuse (c, c.check.status, c.check.sentence, 0, now);
            else if (c.check.result == HeadCheck::Result::complete)
                headDone (c, now);
        }
        else
        {
            const auto taken = static_cast<std::size_t> (n);
            c.reserved += taken;
            front.bufferedBytes += taken;
            front.bufferedPerAddress[c.key] += taken;

            if (c.buffer.size() >= c.check.bodyBytes)
                handOver (c);
        }
    }

    // After the head: wait for the body, or hand over a request that has none.
    void headDone (Connection& c, std::int64_t now)
    {
        c.buffer.erase (0, c.check.headBytes);

        // Bytes of the body that came with the head are counted like any others; past the budget
        // the request is turned away rather than held.
        const auto early = std::min (c.buffer.size(), c.check.bodyBytes);

        if (early > budgetLeft (c.key))
        {
            refuse (c, 503, "The site is busy. Try again in a moment.", 1, now);
            return;
        }

        c.reserved = early;
        front.bufferedBytes += early;

        if (early > 0)
            front.bufferedPerAddress[c.key] += early;

        if (c.check.bodyBytes > 0 && c.check.expectContinue && c.buffer.size() < c.check.bodyBytes)
            sendAll (c.fd, "HTTP/1.1 100 Continue\r\n\r\n");

        c.stage = Connection::Stage::body;
        c.bodyStartMs = now;

        if (c.buffer.size() >= c.check.bodyBytes)
            handOver (c);
    }

    bool tooSlowBody (const Connection& c, std::int64_t now) const
    {
        const auto& limits = front.limits;

        if (c.stage != Connection::Stage::body || now - c.bodyStartMs <= limits.bodyGraceMs)
            return false;

        const auto due = limits.minBodyBytesPerSecond * static_cast<std::size_t> (now - c.bodyStartMs - limits.bodyGraceMs) / 1000;
        return c.buffer.size() < std::min (due, c.check.bodyBytes);
    }

    void handOver (Connection& c)
    {
        FrontRequest request;
        request.socket = c.fd;
        request.address = c.address;
        request.port = c.port;
        request.bytes = std::move (c.check.head);
        request.bytes.append (c.buffer, 0, c.check.bodyBytes);
        std::string().swap (c.buffer);

        Answered answer;
        answer.fd = c.fd;
        answer.key = c.key;
        answer.address = c.address;
        answer.method = c.check.method;
        answer.target = c.check.target;
        answer.reserved = c.reserved;
        c.fd = -1; // owned by the worker now; its body bytes stay counted until it is answered
        c.reserved = 0;

        auto& f = front;
        front.pool->enqueue ([&f, request = std::move (request), answer = std::move (answer)]() mutable
                             {
                                 try
                                 {
                                     f.handler (request);
                                 }
                                 catch (...)
                                 {
                                     request.reply.clear(); // out of memory or the like: the connection is just closed
                                 }
                                 std::string().swap (request.bytes);
                                 answer.reply = std::move (request.reply);
                                 {
                                     const std::lock_guard<std::mutex> guard (f.returnLock);
                                     f.returned.push_back (std::move (answer));
                                 }
                                 [[maybe_unused]] const auto w = ::write (f.wakeWrite, "x", 1); });
    }

    //==============================================================================
    // Writing a reply

    // Writes what the socket takes of a reply; once all of it is written the end is sent too,
    // and the connection stays until the client has it all, so that it is never closed under a
    // slow reader.
    void writeReply (Connection& c)
    {
        for (std::size_t round = 0; c.sent < c.reply.size() && round < 16 * readChunk;)
        {
            const auto n = ::send (c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);

            if (n <= 0)
            {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    cutShort (c, "the client left");
                return;
            }

            c.sent += static_cast<std::size_t> (n);
            round += static_cast<std::size_t> (n);
        }

        if (c.sent >= c.reply.size())
            ::shutdown (c.fd, SHUT_WR);
    }

    // A reply the client has whole ends; one it reads too slowly is cut short, judged over whole
    // windows, so a reader that pauses now and then is not cut.
    void checkReplyPace (Connection& c, std::int64_t now)
    {
        if (replyReceived (c))
        {
            startDraining (c, now);
            return;
        }

        if (now - c.windowStartMs < front.limits.replyWindowMs)
            return;

        const auto wanted = front.limits.minReplyBytesPerSecond * static_cast<std::size_t> (front.limits.replyWindowMs) / 1000;
        const auto got = delivered (c);

        if (got - std::min (got, c.sentAtWindowStart) < wanted)
            cutShort (c, "the client read too slowly");
        else
        {
            c.windowStartMs = now;
            c.sentAtWindowStart = got;
        }
    }

    // Bytes of the reply the client has acknowledged: those sent less those the kernel still
    // holds. A reply the kernel took in whole has not reached a slow reader yet.
    static std::size_t delivered (const Connection& c)
    {
        int unacked = 0;

        if (ioctl (c.fd, SIOCOUTQ, &unacked) != 0 || unacked < 0)
            unacked = 0;

        return c.sent - std::min (c.sent, static_cast<std::size_t> (unacked));
    }

    static bool replyReceived (const Connection& c)
    {
        return c.sent >= c.reply.size() && delivered (c) >= c.reply.size();
    }

    // A reply the client stopped reading (or left): said in the log, since its first line
    // already said the request was answered.
    void cutShort (Connection& c, const char* why)
    {
        front.logger (c.address, c.method.empty() ? "-" : c.method, c.target.empty() ? "-" : c.target, statusOf (c.reply),
                      std::string ("cut short (") + why + ") after " + std::to_string (delivered (c)) + " of " + std::to_string (c.reply.size()) + " bytes");
        std::string().swap (c.reply);
        c.stage = Connection::Stage::draining;
        c.drainUntilMs = 0; // closed below

        // Reset rather than closed: what the kernel still holds is dropped, and the client sees
        // an error instead of an orderly end after a part of the reply.
        const linger abort{ 1, 0 };
        setsockopt (c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
    }

    static int statusOf (const std::string& reply)
    {
        return reply.size() > 12 && reply.rfind ("HTTP/1.", 0) == 0 ? std::atoi (reply.c_str() + 9) : 0;
    }

    //==============================================================================
    // Refusals

    // Answers with a refusal and then reads and drops what the client still sends for a moment,
    // so that closing with unread data does not reset the connection before the answer is read.
    void refuse (Connection& c, int status, const std::string& sentence, int retryAfter, std::int64_t now)
    {
        sendAll (c.fd, refusalBytes (status, sentence, c.check.target, retryAfter));
        front.logger (c.address, c.check.method.empty() ? "-" : c.check.method, c.check.target.empty() ? "-" : c.check.target, status, {});
        startDraining (c, now);
    }

    std::string refusalBytes (int status, const std::string& sentence, const std::string& target, int retryAfter) const
    {
        const auto [type, body] = front.refusal (status, sentence, target);
        std::string reply = "HTTP/1.1 " + std::to_string (status) + " " + reasonOf (status) + "\r\n";
        reply += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n";
        reply += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";

        if (retryAfter > 0)
            reply += "Retry-After: " + std::to_string (retryAfter) + "\r\n";

        return reply + "\r\n" + body;
    }

    static void sendAll (int fd, const std::string& bytes)
    {
        // Refusals are small and go into an empty socket buffer; whatever does not fit is lost.
        [[maybe_unused]] const auto n = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void startDraining (Connection& c, std::int64_t now)
    {
        ::shutdown (c.fd, SHUT_WR);
        c.stage = Connection::Stage::draining;
        c.drainUntilMs = now + lingerMs;
        std::string().swap (c.buffer);
        std::string().swap (c.reply);
        unreserve (c.key, c.reserved);
        c.reserved = 0;
    }

    //==============================================================================
    // Counts: connections per address and in all, and body bytes held

    // 0 when a new connection from this address key is counted in, else the status that refuses
    // it.
    int admit (const std::string& key)
    {
        int status = 0;
        const std::lock_guard<std::mutex> guard (front.countLock);
        auto& mine = front.perAddress[key];

        if (front.total >= front.limits.maxConnections)
            status = 503;
        else if (mine >= front.limits.maxConnectionsPerAddress)
            status = 429;
        else
        {
            ++mine;
            ++front.total;
        }

        if (mine == 0)
            front.perAddress.erase (key);

        return status;
    }

    void release (const std::string& key)
    {
        const std::lock_guard<std::mutex> guard (front.countLock);
        --front.total;

        if (auto it = front.perAddress.find (key); it != front.perAddress.end() && --it->second <= 0)
            front.perAddress.erase (it);
    }

    void unreserve (const std::string& key, std::size_t bytes)
    {
        if (bytes == 0)
            return;

        front.bufferedBytes -= std::min (front.bufferedBytes, bytes);

        if (auto it = front.bufferedPerAddress.find (key); it != front.bufferedPerAddress.end())
        {
            it->second -= std::min (it->second, bytes);

            if (it->second == 0)
                front.bufferedPerAddress.erase (it);
        }
    }

    // Body bytes an address may still take in: what is left of the budget in all and of its
    // share.
    std::size_t budgetLeft (const std::string& key) const
    {
        const auto& limits = front.limits;
        const auto all = limits.maxBufferedBytes - std::min (limits.maxBufferedBytes, front.bufferedBytes);
        const auto it = front.bufferedPerAddress.find (key);
        const auto mine = it == front.bufferedPerAddress.end() ? std::size_t (0) : it->second;
        return std::min (all, limits.maxBufferedBytesPerAddress - std::min (limits.maxBufferedBytesPerAddress, mine));
    }

    // Body bytes this connection may read now: no more than is left of its declared body and
    // than the budget has room for.
    std::size_t bodyRoom (const Connection& c) const
    {
        return std::min (c.check.bodyBytes - std::min (c.check.bodyBytes, c.buffer.size()), budgetLeft (c.key));
    }
};

void HttpFront::run()
{
    Loop loop (*this);

    while (! stopping)
    {
        loop.poll();
        const auto now = steadyMs();

        if (stopping)
            break;

        if (loop.woken())
            loop.takeAnswers (now);

        loop.serveConnections (now);
        loop.checkDeadlines (now);
        loop.closeFinished (now);

        if (loop.connectionsWaiting())
            loop.accept (now);
    }

    loop.closeAll();
}

} // namespace kw
