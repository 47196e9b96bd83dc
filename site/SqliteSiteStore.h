#pragma once

// The report site's store in one SQLite file (write-ahead log, every commit synced): the default,
// for a site on one machine. Every statement is prepared with parameters. Writes share one
// connection and short reads another, each behind its own mutex; a replay of a session's batches
// reads through a connection of its own, so a long report never holds up incoming batches.

#include "site/SiteStore.h"

#include <mutex>

struct sqlite3;

namespace kw
{

class SqliteSiteStore final : public SiteStore
{
public:
    /** Opens or creates the database and brings its tables to the current version; check
        isOpen(). */
    explicit SqliteSiteStore (const std::string& path);
    ~SqliteSiteStore() override;

    SqliteSiteStore (const SqliteSiteStore&) = delete;
    SqliteSiteStore& operator= (const SqliteSiteStore&) = delete;

    /** The version of the tables this code writes; older files are upgraded when opened. */
    static constexpr int schemaVersion = 2;

    bool isOpen() const noexcept override { return writer != nullptr && reader != nullptr; }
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

private:
    std::string path;
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    std::mutex writeLock, readLock;
    std::string error;

    std::optional<Session> findSessionWhere (sqlite3* db, const char* column, const std::string& value);
    std::optional<std::string> reportColumn (const char* column, const std::string& reportId);
};

} // namespace kw
