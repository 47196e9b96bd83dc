#include "site/HttpFront.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
        draining
    };

    int fd = -1;
    std::string address, key;
    int port = 0;
    Stage stage = Stage::head;
    std::string buffer;
    HeadCheck check;
    std::size_t reserved = 0; // counted in bufferedBytes
    std::int64_t startMs = 0, lastByteMs = 0, drainUntilMs = 0;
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

    for (auto& [fd, key] : returned)
        ::close (fd);

    returned.clear();
    perAddress.clear();
    total = 0;
    ::close (wakeRead);
    ::close (wakeWrite);
    ::close (listenSocket);
    listenSocket = wakeRead = wakeWrite = -1;
}

void HttpFront::run()
{
    std::vector<Connection> open;
    std::vector<pollfd> polled;
    std::vector<char> scratch (readChunk);

    const auto release = [this] (const std::string& key)
    {
        const std::lock_guard<std::mutex> guard (countLock);
        --total;

        if (auto it = perAddress.find (key); it != perAddress.end() && --it->second <= 0)
            perAddress.erase (it);
    };

    const auto sendAll = [] (int fd, const std::string& bytes)
    {
        // Refusals are small and go into an empty socket buffer; whatever does not fit is lost.
        [[maybe_unused]] const auto n = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };

    const auto refusalBytes = [this] (int status, const std::string& sentence, const std::string& target, int retryAfter)
    {
        const auto [type, body] = refusal (status, sentence, target);
        std::string reply = "HTTP/1.1 " + std::to_string (status) + " " + reasonOf (status) + "\r\n";
        reply += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n";
        reply += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";

        if (retryAfter > 0)
            reply += "Retry-After: " + std::to_string (retryAfter) + "\r\n";

        return reply + "\r\n" + body;
    };

    // Answers with a refusal and then reads and drops what the client still sends for a moment,
    // so that closing with unread data does not reset the connection before the answer is read.
    const auto refuse = [&] (Connection& c, int status, const std::string& sentence, int retryAfter, std::int64_t now)
    {
        sendAll (c.fd, refusalBytes (status, sentence, c.check.target, retryAfter));
        logger (c.address, c.check.method.empty() ? "-" : c.check.method, c.check.target.empty() ? "-" : c.check.target, status);
        ::shutdown (c.fd, SHUT_WR);
        c.stage = Connection::Stage::draining;
        c.drainUntilMs = now + lingerMs;
        std::string().swap (c.buffer);

        if (c.reserved > 0)
        {
            bufferedBytes -= c.reserved;
            c.reserved = 0;
        }
    };

    const auto handOver = [&] (Connection& c)
    {
        FrontRequest request;
        request.socket = c.fd;
        request.address = c.address;
        request.port = c.port;
        request.bytes = std::move (c.check.head);
        request.bytes.append (c.buffer, 0, c.check.bodyBytes);
        std::string().swap (c.buffer);

        const auto reserved = c.reserved;
        auto key = c.key;
        c.fd = -1; // owned by the worker now
        c.reserved = 0;

        pool->enqueue ([this, request = std::move (request), reserved, key = std::move (key)]() mutable
                       {
                           handler (request);
                           std::string().swap (request.bytes);
                           bufferedBytes -= reserved;
                           {
                               const std::lock_guard<std::mutex> guard (returnLock);
                               returned.emplace_back (request.socket, std::move (key));
                           }
                           [[maybe_unused]] const auto w = ::write (wakeWrite, "x", 1); });
    };

    // After the head: wait for the body, or hand over a request that has none.
    const auto headDone = [&] (Connection& c, std::int64_t now)
    {
        c.buffer.erase (0, c.check.headBytes);

        if (c.check.bodyBytes > 0)
        {
            if (bufferedBytes + c.check.bodyBytes > limits.maxBufferedBytes)
            {
                refuse (c, 503, "The site is busy. Try again in a moment.", 1, now);
                return;
            }

            c.reserved = c.check.bodyBytes;
            bufferedBytes += c.reserved;
            c.buffer.reserve (c.check.bodyBytes);

            if (c.check.expectContinue && c.buffer.size() < c.check.bodyBytes)
                sendAll (c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }

        c.stage = Connection::Stage::body;

        if (c.buffer.size() >= c.check.bodyBytes)
            handOver (c);
    };

    const auto accept = [&] (std::int64_t now)
    {
        for (int n = 0; n < 64; ++n)
        {
            sockaddr_storage peer{};
            socklen_t length = sizeof (peer);
            const int fd = ::accept4 (listenSocket, reinterpret_cast<sockaddr*> (&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);

            if (fd < 0)
                return;

            Connection c;
            c.fd = fd;
            peerOf (peer, c.address, c.port);
            c.key = addressKey (c.address);
            c.startMs = c.lastByteMs = now;
            const int yes = 1;
            setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));

            int status = 0;
            {
                const std::lock_guard<std::mutex> guard (countLock);
                auto& mine = perAddress[c.key];

                if (total >= limits.maxConnections)
                    status = 503;
                else if (mine >= limits.maxConnectionsPerAddress)
                    status = 429;
                else
                {
                    ++mine;
                    ++total;
                }

                if (mine == 0)
                    perAddress.erase (c.key);
            }

            if (status != 0)
            {
                // Nothing is kept for a connection over a cap: answer and close at once.
                sendAll (fd, refusalBytes (status, status == 429 ? "Too many connections from your address. Wait a moment and try again." : "The site is busy. Try again in a moment.", "", 1));
                logger (c.address, "-", "-", status);
                ::close (fd);
                continue;
            }

            open.push_back (std::move (c));
        }
    };

    while (! stopping)
    {
        polled.clear();
        polled.push_back ({ wakeRead, POLLIN, 0 });
        polled.push_back ({ listenSocket, POLLIN, 0 });

        for (const auto& c : open)
            polled.push_back ({ c.fd, POLLIN, 0 });

        ::poll (polled.data(), polled.size(), 250);
        const auto now = steadyMs();

        if (stopping)
            break;

        if ((polled[0].revents & POLLIN) != 0)
        {
            while (::read (wakeRead, scratch.data(), scratch.size()) > 0)
            {
            }

            std::vector<std::pair<int, std::string>> back;
            {
                const std::lock_guard<std::mutex> guard (returnLock);
                back.swap (returned);
            }

            for (auto& [fd, key] : back)
            {
                Connection c;
                c.fd = fd;
                c.key = std::move (key);
                c.stage = Connection::Stage::draining;
                c.drainUntilMs = now + lingerMs;
                ::shutdown (fd, SHUT_WR);
                open.push_back (std::move (c));
            }
        }

        // Connections added just now were not polled this round: their revents are unknown.
        const auto polledCount = polled.size() - 2;

        for (std::size_t i = 0; i < open.size(); ++i)
        {
            auto& c = open[i];
            const bool ready = i < polledCount && (polled[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;

            if (! ready)
                continue;

            if (c.stage == Connection::Stage::draining)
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

                continue;
            }

            // Head: read no more than its limit allows; body: no more than was declared.
            const auto room = c.stage == Connection::Stage::head
                                  ? limits.head.maxHeadBytes + 1 - std::min (c.buffer.size(), limits.head.maxHeadBytes)
                                  : c.check.bodyBytes - c.buffer.size();
            const auto n = ::recv (c.fd, scratch.data(), std::min (room, scratch.size()), 0);

            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            {
                c.stage = Connection::Stage::draining;
                c.drainUntilMs = 0;
                continue;
            }

            if (n < 0)
                continue;

            c.lastByteMs = now;
            c.buffer.append (scratch.data(), static_cast<std::size_t> (n));

            if (c.stage == Connection::Stage::head)
            {
                c.check = HeadCheck::of (c.buffer, limits.head);

                if (c.check.result == HeadCheck::Result::refused)
                    refuse (c, c.check.status, c.check.sentence, 0, now);
                else if (c.check.result == HeadCheck::Result::complete)
                    headDone (c, now);
            }
            else if (c.buffer.size() >= c.check.bodyBytes)
            {
                handOver (c);
            }
        }

        // Deadlines, and the connections that are done.
        for (auto& c : open)
        {
            if (c.fd < 0 || c.stage == Connection::Stage::draining)
                continue;

            if (now - c.startMs > limits.requestTimeoutMs || now - c.lastByteMs > limits.idleTimeoutMs)
                refuse (c, 408, "The request took too long to arrive.", 0, now);
        }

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

        if ((polled[1].revents & POLLIN) != 0)
            accept (now);
    }

    for (auto& c : open)
        if (c.fd >= 0)
        {
            ::close (c.fd);
            release (c.key);
            if (c.reserved > 0)
                bufferedBytes -= c.reserved;
        }

    open.clear();
}

} // namespace kw
