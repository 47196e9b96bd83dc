#pragma once

// The report site's database: sessions, their batches of raw events and the finished reports,
// in one SQLite file (write-ahead log, every commit synced). Every statement is prepared with
// parameters. Any thread may call any member: writes share one connection and reads another,
// each behind its own mutex, so a long replay read never holds up incoming batches.

#include "site/EventBlob.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kw
{

class SiteStore final
{
public:
    enum class State : std::int32_t
    {
        open = 0,
        finishing = 1, // a report is being made; batches are refused meanwhile
        finished = 2
    };

    struct Session
    {
        std::int64_t num = 0; // the database's own number for the session
        State state = State::open;
        std::string code;
        std::int64_t createdMs = 0;
        std::int64_t finishedMs = 0;
        std::int64_t eventCount = 0;
        std::int64_t batchCount = 0;
        std::string reportId; // empty until finished
    };

    struct OpenedSession
    {
        std::string id; // the secret the client writes with; only its digest is stored
        std::string code;
    };

    struct Batch
    {
        std::int64_t seq = 0;
        std::vector<std::string> devices;
        std::vector<StoredEvent> events;
    };

    enum class BatchResult
    {
        stored,
        duplicate, // this seq was stored before; nothing changed
        unknownSession,
        notOpen, // finishing or finished
        tooManyEvents, // the session would grow past its limit
        failed // the database refused (disk full, I/O error)
    };

    /** Opens or creates the database; check isOpen(). */
    explicit SiteStore (const std::string& path);
    ~SiteStore();

    SiteStore (const SiteStore&) = delete;
    SiteStore& operator= (const SiteStore&) = delete;

    bool isOpen() const noexcept { return writer != nullptr && reader != nullptr; }
    /** Why opening failed; empty when it worked. */
    const std::string& openError() const noexcept { return error; }

    /** A new open session with a fresh id and a code no other stored session has. */
    std::optional<OpenedSession> openSession (std::int64_t nowMs);

    std::optional<Session> findSession (const std::string& id);
    std::optional<Session> findByCode (const std::string& code);

    /** Stores one batch of an open session unless its seq is already stored. */
    BatchResult addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
                          const std::string& packedEvents, std::int64_t eventCount, std::int64_t nowMs,
                          std::int64_t maxSessionEvents);

    /** Moves an open session to finishing; false when it was not open. */
    bool beginFinish (std::int64_t num);
    /** Moves a finishing session back to open (making the report failed). */
    void cancelFinish (std::int64_t num);
    /** Every stored batch of a session in seq order; false on a database error or damaged data. */
    bool loadBatches (std::int64_t num, std::vector<Batch>& out);
    /** Stores the report and marks the finishing session finished, in one transaction. */
    bool saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
                     const std::string& html, std::int64_t nowMs);

    std::optional<std::string> reportHtml (const std::string& reportId);
    std::optional<std::string> reportRecordJson (const std::string& reportId);

    /** After a restart no report is being made: finishing sessions go back to open. Returns how
        many there were. */
    int reopenInterruptedFinishes();

private:
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    std::mutex writeLock, readLock;
    std::string error;

    std::optional<Session> findSessionWhere (sqlite3* db, const char* column, const std::string& value);
    std::optional<std::string> reportColumn (const char* column, const std::string& reportId);
};

} // namespace kw
