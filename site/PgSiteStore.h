#pragma once

// The report site's store in a PostgreSQL database (through libpq), shared by any number of site
// processes on any number of machines. A small pool of connections per process, every statement
// prepared once per connection, a time limit on connecting, on every statement and on waiting
// for a lock, and one of its own on waiting for any answer (a frozen server answers nothing, and
// its own limits then never fire): past it the connection is given up and not tried again. A
// connection found broken is replaced; the operation is tried once more on the new one, and when
// that fails too the caller hears of it at once (lookups throw Unavailable, writes return a
// failure) instead of waiting. The one session being finished holds an advisory lock on
// its own connection, so a process that dies while making a report lets go of it with its
// connection, and another process can take the finish over.

#include "site/SiteStore.h"

#include <condition_variable>
#include <map>
#include <mutex>

struct pg_conn;

namespace kw
{

class PgSiteStore final : public SiteStore
{
public:
    /** Connects to the database named by a "postgresql://" URI (the password from the URI, a
        PGPASSFILE or PGPASSWORD, as libpq finds it) and creates or upgrades the tables; check
        isOpen(). At most maxConnections are open at once. */
    explicit PgSiteStore (const std::string& uri, int maxConnections = 8);
    ~PgSiteStore() override;

    PgSiteStore (const PgSiteStore&) = delete;
    PgSiteStore& operator= (const PgSiteStore&) = delete;

    static constexpr int schemaVersion = 1;
    /** Seconds allowed to connect, milliseconds for any one statement or lock wait. */
    static constexpr int connectTimeoutSeconds = 5;
    static constexpr int statementTimeoutMs = 15000;

    bool isOpen() const noexcept override { return opened; }
    const std::string& openError() const noexcept override { return error; }

    std::optional<OpenedSession> openSession (std::int64_t nowMs) override;
    std::optional<Session> findSession (const std::string& id) override;
    std::optional<Session> findByCode (const std::string& code) override;
    BatchResult addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
                          const std::string& packedEvents, std::int64_t eventCount, std::int64_t nowMs,
                          std::int64_t maxSessionEvents) override;
    bool beginFinish (std::int64_t num) override;
    void cancelFinish (std::int64_t num) override;
    bool forEachBatch (std::int64_t num, const std::function<bool (const Batch&)>& visit) override;
    bool saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
                     const std::string& html, std::int64_t nowMs) override;
    std::optional<std::string> reportHtml (const std::string& reportId) override;
    std::optional<std::string> reportRecordJson (const std::string& reportId) override;
    int reopenInterruptedFinishes() override;
    int expireAbandoned (std::int64_t idleSinceMs) override;
    int dropReadingsOfFinished (std::int64_t finishedBeforeMs) override;
    std::int64_t storedBytes() override;

    /** Closes every idle connection, as a lost database would; the next operation connects
        again. For tests of reconnection. */
    void dropIdleConnections();

private:
    std::string uri;
    std::string secret; // the password, if any, so it can be cut out of every message
    int maxConnections;
    bool opened = false;
    std::string error;

    std::mutex poolLock;
    std::condition_variable poolChanged;
    std::vector<pg_conn*> idle;
    int total = 0;
    std::map<std::int64_t, pg_conn*> finishing; // session number -> the connection holding its lock

    pg_conn* connect (std::string& why);
    pg_conn* acquire (std::string& why);
    void release (pg_conn* conn);
    std::string scrub (std::string text) const;

    /** Runs op on a pooled connection; when the connection turns out broken, once more on a
        fresh one. op returns false on failure. False when both failed or no connection came. */
    bool withConnection (const std::function<bool (pg_conn*)>& op);
    /** Runs one of the upkeep statements (each deletes in one statement and returns how many). */
    int countingUpkeep (const char* statement, std::int64_t beforeMs);
    std::optional<Session> findSessionBy (const char* statement, const std::string& value);
    std::optional<std::string> reportColumn (const char* statement, const std::string& reportId);
    pg_conn* takeFinishing (std::int64_t num);
};

} // namespace kw
