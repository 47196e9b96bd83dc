#pragma once

// Shared helpers for the report site's tests: a site on a free loopback port with its own
// temporary database and captured log, the client's request bodies, and a raw socket for
// requests a well-behaved client would never send.

#include "site/SiteServer.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kw::test
{

/** A fresh directory under the system's temporary folder, removed with everything in it. */
class TempDir final
{
public:
    TempDir()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kw-site-XXXXXX").string();
        path = mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
    }

    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    std::string file (const std::string& name) const { return (std::filesystem::path (path) / name).string(); }

    std::string path;
};

/** One raw event as the client writes it: [source, time, status, data1, data2]. */
struct WireEvent
{
    int source = 0;
    double time = 0.0;
    int status = 0xB0;
    int data1 = 7;
    int data2 = 0;
};

/** The batch body exactly as the app's client writes it: one line, keys in order. */
inline std::string batchBody (long long seq, const std::vector<std::string>& devices, const std::vector<WireEvent>& events)
{
    juce::Array<juce::var> deviceList;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        auto* d = new juce::DynamicObject();
        d->setProperty ("i", static_cast<int> (i));
        d->setProperty ("name", juce::String::fromUTF8 (devices[i].c_str()));
        d->setProperty ("manufacturer", juce::String());
        deviceList.add (juce::var (d));
    }

    juce::Array<juce::var> eventList;
    eventList.ensureStorageAllocated (static_cast<int> (events.size()));

    for (const auto& e : events)
        eventList.add (juce::var (juce::Array<juce::var>{ e.source, e.time, e.status, e.data1, e.data2 }));

    auto* batch = new juce::DynamicObject();
    batch->setProperty ("seq", static_cast<juce::int64> (seq));
    batch->setProperty ("devices", deviceList);
    batch->setProperty ("events", eventList);
    return juce::JSON::toString (juce::var (batch), true, 15).toStdString();
}

/** A slow sweep of one CC from 0 to 127 and back, one value every 10 ms from startMs. */
inline std::vector<WireEvent> sweep (int source, int channel, int cc, double startMs, int repeats = 1)
{
    std::vector<WireEvent> events;
    double t = startMs;

    for (int r = 0; r < repeats; ++r)
    {
        for (int v = 0; v <= 127; ++v, t += 10.0)
            events.push_back ({ source, t, 0xB0 + channel - 1, cc, v });
        for (int v = 126; v >= 0; --v, t += 10.0)
            events.push_back ({ source, t, 0xB0 + channel - 1, cc, v });
    }

    return events;
}

inline juce::var parseReply (const httplib::Result& result)
{
    return result ? juce::JSON::parse (juce::String::fromUTF8 (result->body.c_str())) : juce::var();
}

inline std::string replyText (const juce::var& reply, const char* member)
{
    return reply.getProperty (member, juce::var()).toString().toStdString();
}

/** Sends bytes on a fresh loopback connection (ignoring a refused write, as a real client whose
    body was turned down would) and returns everything the server answered until it closed. */
inline std::string rawExchange (int port, const std::string& bytes, int timeoutMs = 5000)
{
    const int fd = socket (AF_INET, SOCK_STREAM, 0);

    if (fd < 0)
        return {};

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        close (fd);
        return {};
    }

    timeval tv{ timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
    setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));

    size_t sent = 0;

    while (sent < bytes.size())
    {
        const auto n = send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

        if (n <= 0)
            break;

        sent += static_cast<size_t> (n);
    }

    std::string answer;
    char buffer[8192];

    for (;;)
    {
        const auto n = recv (fd, buffer, sizeof (buffer), 0);

        if (n <= 0)
            break;

        answer.append (buffer, static_cast<size_t> (n));
    }

    close (fd);
    return answer;
}

/** The status code of a raw HTTP answer, or 0. */
inline int rawStatus (const std::string& answer)
{
    if (answer.rfind ("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;

    return std::atoi (answer.substr (9, 3).c_str());
}

inline std::string rawBody (const std::string& answer)
{
    const auto split = answer.find ("\r\n\r\n");
    return split == std::string::npos ? std::string() : answer.substr (split + 4);
}

/** A site serving on a free loopback port with a database of its own. */
class RunningSite final
{
public:
    explicit RunningSite (SiteSettings settings = {}, const std::string& databasePath = {})
    {
        settings.databasePath = databasePath.empty() ? dir.file ("site.db") : databasePath;
        settings.log = [this] (const std::string& line)
        {
            const std::lock_guard<std::mutex> guard (logLock);
            logLines.push_back (line);
        };

        server = std::make_unique<SiteServer> (settings);
        port = server->start ("127.0.0.1", 0);
    }

    ~RunningSite() { server->stop(); }

    RunningSite (const RunningSite&) = delete;
    RunningSite& operator= (const RunningSite&) = delete;

    httplib::Client client() const
    {
        httplib::Client cli ("127.0.0.1", port);
        cli.set_connection_timeout (5, 0);
        cli.set_read_timeout (30, 0);
        cli.set_write_timeout (10, 0);
        return cli;
    }

    /** Opens a session; returns {id, code} (empty on failure). */
    std::pair<std::string, std::string> open() const
    {
        auto cli = client();
        const auto reply = parseReply (cli.Post ("/api/session", "", "application/json"));
        return { replyText (reply, "id"), replyText (reply, "code") };
    }

    httplib::Result postBatch (const std::string& id, const std::string& body) const
    {
        auto cli = client();
        return cli.Post (("/api/session/" + id + "/batch").c_str(), body, "application/json");
    }

    httplib::Result finish (const std::string& id) const
    {
        auto cli = client();
        return cli.Post (("/api/session/" + id + "/finish").c_str(), "", "application/json");
    }

    /** The log once it has at least n lines: a line is written just after its reply is sent,
        so it may trail the reply a little. */
    std::vector<std::string> logOf (size_t n) const
    {
        for (int i = 0; i < 500 && log().size() < n; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return log();
    }

    std::vector<std::string> log() const
    {
        const std::lock_guard<std::mutex> guard (logLock);
        return logLines;
    }

    TempDir dir;
    std::unique_ptr<SiteServer> server;
    int port = -1;

private:
    mutable std::mutex logLock;
    std::vector<std::string> logLines;
};

} // namespace kw::test
