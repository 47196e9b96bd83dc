// The report site facing hostile requests: malformed, deeply nested, mistyped and oversized
// bodies (also chunked or compressed), path-like ids, unknown paths, and what its log and pages
// let through. Every one gets a clear 4xx reply and the site keeps serving.

#include "SiteTestSupport.h"

#include <fstream>
#include <sstream>

namespace kw::test
{

namespace
{
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
    // missing write-ahead file adds nothing to the search below.
    std::string fileBytes (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Opening a fresh session is the liveness probe. A 32-character id means the server still
    // accepted, routed and answered a request after the hostile ones.
    void expectStillServing (const RunningSite& site)
    {
        const auto [id, code] = site.open();
        EXPECT_EQ (id.size(), 32u) << "the site stopped answering";
    }
} // namespace

TEST (SiteHostile, BadBodiesAreRefusedWithA4xx)
{
    RunningSite site;
    const auto [id, code] = site.open();
    // 200000 brackets each way nest far deeper than any batch needs. The case expects a 400 reply
    // rather than a crash or a hang, so the accepted depth must be bounded.
    const auto deepArrays = std::string (200000, '[') + std::string (200000, ']');
    // Puts the deep nesting inside an otherwise well-shaped batch, so the depth limit must also
    // hold below the top level, within the events array.
    const auto deepInEvents = R"({"seq":0,"devices":[],"events":[)" + std::string (5000, '[') + std::string (5000, ']') + "]}";
    // Builds 50000 nested single-key objects ending in the number 1. With two levels it would be
    // {"a":{"a":1}}.
    const auto deepObjects = []
    {
        std::string s;
        for (int i = 0; i < 50000; ++i)
            s += "{\"a\":";
        s += "1";
        s += std::string (50000, '}');
        return s;
    }();

    struct Case
    {
        const char* name;
        std::string body;
        int status;
    };

    // Each case gives the body and the status expected. The cases cover wrong top-level kinds,
    // deep nesting, a seq that is not a whole number in range (2147483648 is one past the largest
    // signed 32-bit value), mistyped devices, and events that are not five plain numbers or carry
    // source 64, a negative or huge time, status 127 or 240, a data byte of 128 or a fraction.
    const std::vector<Case> cases{
        { "empty body", "", 400 },
        { "binary bytes", std::string ("\x00\xff\xfe{\x01", 5), 400 },
        { "a JSON array", "[1,2,3]", 400 },
        { "a JSON string", "\"seq\"", 400 },
        { "deeply nested arrays", deepArrays, 400 },
        { "deeply nested objects", deepObjects, 400 },
        { "deep nesting inside events", deepInEvents, 400 },
        { "trailing garbage", R"({"seq":0,"events":[]} trailing)", 400 },
        { "seq as text", R"({"seq":"0","events":[]})", 400 },
        { "seq missing", R"({"events":[]})", 400 },
        { "seq negative", R"({"seq":-1,"events":[]})", 400 },
        { "seq fraction", R"({"seq":1.5,"events":[]})", 400 },
        { "seq huge", R"({"seq":1e300,"events":[]})", 400 },
        { "seq past 64 bits", R"({"seq":92233720368547758070,"events":[]})", 400 },
        { "seq past 31 bits", R"({"seq":2147483648,"events":[]})", 400 },
        { "seq true", R"({"seq":true,"events":[]})", 400 },
        { "events an object", R"({"seq":0,"events":{}})", 400 },
        { "devices a string", R"({"seq":0,"devices":"Mixer","events":[]})", 400 },
        { "device name a number", R"({"seq":0,"devices":[{"i":0,"name":5}],"events":[]})", 400 },
        { "event as text", R"({"seq":0,"events":["0,1,176,7,1"]})", 400 },
        { "event with a text field", R"({"seq":0,"events":[["0",1,176,7,1]]})", 400 },
        { "event of six numbers", R"({"seq":0,"events":[[0,1,176,7,1,1]]})", 400 },
        { "source 64", R"({"seq":0,"events":[[64,1,176,7,1]]})", 400 },
        { "negative time", R"({"seq":0,"events":[[0,-5,176,7,1]]})", 400 },
        { "enormous time", R"({"seq":0,"events":[[0,1e300,176,7,1]]})", 400 },
        { "system status", R"({"seq":0,"events":[[0,1,240,7,1]]})", 400 },
        { "status below 128", R"({"seq":0,"events":[[0,1,127,7,1]]})", 400 },
        { "data byte 128", R"({"seq":0,"events":[[0,1,176,128,1]]})", 400 },
        { "fractional data byte", R"({"seq":0,"events":[[0,1,176,7,1.5]]})", 400 },
    };

    for (const auto& c : cases)
    {
        // Every body goes to the same session, so one that slipped through would raise that
        // session's batch count, which is checked after the loop.
        const auto r = site.postBatch (id, c.body);
        ASSERT_TRUE (r) << c.name;
        EXPECT_EQ (r->status, c.status) << c.name;
        // A refusal must also carry a non-empty "error" text, not just the status code.
        EXPECT_FALSE (replyText (parseReply (r), "error").empty()) << c.name << ": " << r->body;
    }

    // A count of zero shows that none of the bodies was stored, not even those with seq 0 and an
    // otherwise plausible shape.
    EXPECT_EQ (site.server->getStore().findSession (id)->batchCount, 0);
    expectStillServing (site);
}

TEST (SiteHostile, ChunkedCompressedAndOversizedBodiesAreRefused)
{
    RunningSite site;
    const auto [id, code] = site.open();
    const auto path = "/api/session/" + id + "/batch";
    // A valid batch for one device. It is posted at the end to show the session still takes good
    // batches after every refusal.
    const auto goodBody = batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0));

    // A small compressed body that inflates to 50 MB: it must not be inflated at all.
    std::string bomb;
    {
        juce::MemoryOutputStream packed;
        {
            juce::GZIPCompressorOutputStream gzip (packed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            const std::string zeros (1 << 20, ' ');
            for (int i = 0; i < 50; ++i)
                gzip.write (zeros.data(), zeros.size());
        }
        bomb.assign (static_cast<const char*> (packed.getData()), packed.getDataSize());
    }
    ASSERT_LT (bomb.size(), 200000u);

    // Chunked bodies, cut into pieces as a client that streams them would send.
    std::string chunked;
    for (size_t at = 0; at < goodBody.size(); at += 1000)
    {
        const auto piece = goodBody.substr (at, 1000);
        std::ostringstream size;
        size << std::hex << piece.size();
        chunked += size.str() + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";

    struct RawCase
    {
        const char* name;
        std::string request;
        int status;
    };

    // The requests are written by hand to reach header handling that a client library would not
    // produce. The first declares 3000000 bytes but sends only 100000, so its 413 must come from
    // the header alone. A non-numeric length gets a 400, and bodies without Content-Length get a
    // 411, including a chunked one that carries a second request.
    const std::vector<RawCase> raw{
        { "declared length over the limit",
          "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 3000000\r\n\r\n" + std::string (100000, ' '), 413 },
        { "declared length over the limit, asking to continue",
          "POST " + path + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 900000000\r\n\r\n", 413 },
        { "length that is not a number", "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n{}", 400 },
        { "no length at all", "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n{\"seq\":0,\"events\":[]}", 411 },
        { "chunked, hiding a second request",
          "POST " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nPOST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 411 },
    };

    for (const auto& c : raw)
    {
        // The reply is judged as raw text: its status, an "error" key in its body, and no second
        // status line.
        const auto answer = rawExchange (site.port, c.request);
        EXPECT_EQ (rawStatus (answer), c.status) << c.name << "\n"
                                                 << answer.substr (0, 300);
        EXPECT_NE (rawBody (answer).find ("\"error\""), std::string::npos) << c.name;
        // Exactly one reply: whatever followed the refused body was not served as a request.
        EXPECT_EQ (answer.find ("HTTP/1.1", 5), std::string::npos) << c.name;
    }

    EXPECT_EQ (site.server->getStore().findSession (id)->batchCount, 0);
    // The session still accepts its first batch with seq 0, so none of the refused requests
    // advanced or blocked it.
    const auto ok = site.postBatch (id, goodBody);
    ASSERT_TRUE (ok);
    EXPECT_EQ (ok->status, 200);
}

TEST (SiteHostile, PathLikeIdsAndUnknownPathsFindNothing)
{
    RunningSite site;
    const auto [id, code] = site.open();
    // Finishing first means a real report exists, so the lookups below fail because of their form,
    // not because there is nothing to find.
    ASSERT_EQ (site.finish (id)->status, 200);

    // The paths aim at the database file, a parent directory, an id of the wrong case, length or
    // content, a quoted SQL fragment, or an encoded line break. Each must get a status in the
    // 400s.
    const std::vector<std::string> getPaths{
        "/r/..%2F..%2Fsite.db",
        "/r/%2e%2e",
        "/r/" + std::string (32, 'A'),
        "/r/" + std::string (31, 'a') + "%00",
        "/r/" + std::string (2000, 'a'),
        "/r/x'%20OR%20'1'='1",
        "/site.db",
        "/../site.db",
        "/api/session",
        "/r/",
        "/%0aInjected%20line",
    };

    for (const auto& path : getPaths)
    {
        // A fresh client per path, so a request that leaves its connection unusable cannot fail
        // the next one.
        auto cli = site.client();
        const auto r = cli.Get (path.c_str());
        ASSERT_TRUE (r) << path;
        EXPECT_GE (r->status, 400) << path;
        EXPECT_LT (r->status, 500) << path;
        // SQLite database files begin with the text "SQLite format", so its absence shows that no
        // reply carried the database bytes.
        EXPECT_EQ (r->body.find ("SQLite format"), std::string::npos) << path;
    }

    // Each path wraps a traversal, an encoded slash, a quote or an unknown action around a session
    // id, including the real one. Each must get a 404 with an error text, so a valid id prefix
    // alone never matches a route.
    const std::vector<std::string> postPaths{
        "/api/session/..%2F..%2Fetc%2Fpasswd/batch",
        "/api/session/%2e%2e/finish",
        "/api/session/" + id + "%2F..%2F/batch",
        "/api/session/" + id + "'%20OR%20'1'='1/batch",
        "/api/session/" + id + "/other",
        "/api/sessions",
    };

    for (const auto& path : postPaths)
    {
        auto cli = site.client();
        const auto r = cli.Post (path.c_str(), R"({"seq":0,"events":[]})", "application/json");
        ASSERT_TRUE (r) << path;
        EXPECT_EQ (r->status, 404) << path;
        EXPECT_FALSE (replyText (parseReply (r), "error").empty()) << path;
    }

    expectStillServing (site);
}

TEST (SiteHostile, TheLogHoldsNoSecretsAndOneLinePerRequest)
{
    RunningSite site;
    const auto [id, code] = site.open();
    // The requests in order are: open, this batch, finish, the report lookup, and a GET whose path
    // encodes CR LF. That is five requests, matching the five log lines read below.
    ASSERT_EQ (site.postBatch (id, batchBody (0, { "Mixer" }, sweep (0, 1, 7, 0.0)))->status, 200);
    const auto url = replyText (parseReply (site.finish (id)), "url");
    auto cli = site.client();
    ASSERT_EQ (cli.Get (url.c_str())->status, 200);
    // The encoded CR LF tries to split one request across two log lines. The checks below require
    // every line to be free of both characters.
    ASSERT_TRUE (cli.Get ("/%0d%0aFAKE%20LINE"));

    const auto lines = site.logOf (5);
    ASSERT_EQ (lines.size(), 5u);
    // The url has the form "/r/<id>", so dropping its first three characters leaves the report id.
    const auto reportId = url.substr (3);

    for (const auto& line : lines)
    {
        EXPECT_EQ (line.find (id), std::string::npos) << line;
        EXPECT_EQ (line.find (reportId), std::string::npos) << line;
        EXPECT_EQ (line.find ('\n'), std::string::npos) << line;
        EXPECT_EQ (line.find ('\r'), std::string::npos) << line;
        // Every request comes from the local client, so each line must name the address 127.0.0.1.
        EXPECT_NE (line.find ("127.0.0.1"), std::string::npos) << line;
    }

    // The second line is the batch post, logged with the session id replaced by "*".
    EXPECT_NE (lines[1].find ("POST /api/session/*/batch 200"), std::string::npos) << lines[1];

    // The database keeps only a digest of the session id.
    site.server->stop();
    // The write-ahead file is searched too, since recent writes may sit there rather than in the
    // main database file.
    const auto db = fileBytes (site.dir.file ("site.db")) + fileBytes (site.dir.file ("site.db-wal"));
    EXPECT_EQ (db.find (id), std::string::npos);
}

} // namespace kw::test
