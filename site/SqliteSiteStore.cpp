#include "site/SqliteSiteStore.h"

#include "site/Sha256.h"
#include "site/SiteIds.h"

#include <sqlite3.h>

namespace kw
{

namespace
{
    /** One prepared statement, finalised when it goes out of scope. */
    class Statement final
    {
    public:
        Statement (sqlite3* db, const char* sql)
        {
            if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                stmt = nullptr;
        }

        ~Statement() { sqlite3_finalize (stmt); }

        Statement (const Statement&) = delete;
        Statement& operator= (const Statement&) = delete;

        bool ok() const noexcept { return stmt != nullptr; }

        Statement& bind (int index, const std::string& text)
        {
            if (stmt != nullptr)
                sqlite3_bind_text (stmt, index, text.data(), static_cast<int> (text.size()), SQLITE_TRANSIENT);
            return *this;
        }

        Statement& bindBlob (int index, const std::string& bytes)
        {
            // A blob may be large: SQLite reads it during step(), while the string still lives.
            if (stmt != nullptr)
                sqlite3_bind_blob64 (stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
            return *this;
        }

        Statement& bind (int index, std::int64_t value)
        {
            if (stmt != nullptr)
                sqlite3_bind_int64 (stmt, index, value);
            return *this;
        }

        /** SQLITE_ROW, SQLITE_DONE or an error code. */
        int step() { return stmt != nullptr ? sqlite3_step (stmt) : SQLITE_ERROR; }

        std::int64_t integer (int column) { return sqlite3_column_int64 (stmt, column); }

        std::string text (int column)
        {
            const auto* p = sqlite3_column_text (stmt, column);
            const auto n = sqlite3_column_bytes (stmt, column);
            return p != nullptr ? std::string (reinterpret_cast<const char*> (p), static_cast<std::size_t> (n)) : std::string();
        }

        const void* blob (int column) { return sqlite3_column_blob (stmt, column); }
        std::size_t blobSize (int column) { return static_cast<std::size_t> (sqlite3_column_bytes (stmt, column)); }

    private:
        sqlite3_stmt* stmt = nullptr;
    };

    bool exec (sqlite3* db, const char* sql)
    {
        return sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    /** Rolls back on scope exit unless committed. */
    class Transaction final
    {
    public:
        explicit Transaction (sqlite3* database)
            : db (database)
        {
            active = exec (db, "BEGIN IMMEDIATE");
        }

        ~Transaction()
        {
            if (active)
                exec (db, "ROLLBACK");
        }

        Transaction (const Transaction&) = delete;
        Transaction& operator= (const Transaction&) = delete;

        bool began() const noexcept { return active; }

        bool commit()
        {
            if (! active)
                return false;

            active = false;

            if (exec (db, "COMMIT"))
                return true;

            exec (db, "ROLLBACK");
            return false;
        }

    private:
        sqlite3* db;
        bool active = false;
    };

    // The tables as this version writes them. Version 1 had no version table and no last_ms.
    constexpr const char* schema = R"sql(
CREATE TABLE sessions (
    num INTEGER PRIMARY KEY,
    id_hash TEXT NOT NULL UNIQUE,
    code TEXT NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL,
    state INTEGER NOT NULL DEFAULT 0,
    event_count INTEGER NOT NULL DEFAULT 0,
    batch_count INTEGER NOT NULL DEFAULT 0,
    report_id TEXT UNIQUE,
    finished_ms INTEGER NOT NULL DEFAULT 0,
    last_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE batches (
    session INTEGER NOT NULL REFERENCES sessions(num),
    seq INTEGER NOT NULL,
    received_ms INTEGER NOT NULL,
    event_count INTEGER NOT NULL,
    devices BLOB NOT NULL,
    events BLOB NOT NULL,
    PRIMARY KEY (session, seq)
);
CREATE TABLE reports (
    id TEXT PRIMARY KEY,
    session INTEGER NOT NULL UNIQUE REFERENCES sessions(num),
    created_ms INTEGER NOT NULL,
    record_json TEXT NOT NULL,
    html TEXT NOT NULL
);
)sql";

    // From version 1: the time of the last batch, so that abandoned sessions can be found
    // without reading every batch.
    constexpr const char* upgradeTo2 = R"sql(
ALTER TABLE sessions ADD COLUMN last_ms INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET last_ms = COALESCE((SELECT MAX(received_ms) FROM batches WHERE batches.session = sessions.num), created_ms);
)sql";

    constexpr const char* indexes = R"sql(
CREATE INDEX IF NOT EXISTS sessions_by_activity ON sessions (state, last_ms);
CREATE INDEX IF NOT EXISTS sessions_by_finish ON sessions (state, finished_ms);
)sql";

    sqlite3* openConnection (const std::string& path, std::string& error)
    {
        sqlite3* db = nullptr;
        const auto flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

        if (sqlite3_open_v2 (path.c_str(), &db, flags, nullptr) != SQLITE_OK)
        {
            error = db != nullptr ? sqlite3_errmsg (db) : "out of memory";
            sqlite3_close (db);
            return nullptr;
        }

        sqlite3_busy_timeout (db, 10000);
        sqlite3_extended_result_codes (db, 1);

        // Write-ahead log, and a sync on every commit: a batch acknowledged is a batch kept,
        // even if the machine loses power right after.
        if (! exec (db, "PRAGMA journal_mode=WAL") || ! exec (db, "PRAGMA synchronous=FULL")
            || ! exec (db, "PRAGMA foreign_keys=ON"))
        {
            error = sqlite3_errmsg (db);
            sqlite3_close (db);
            return nullptr;
        }

        return db;
    }

    /** Creates the tables in a new file or upgrades an older file's, in one transaction, and
        refuses a file written by a newer version of the site. */
    bool bringSchemaUpToDate (sqlite3* db, std::string& error)
    {
        Transaction transaction (db);

        if (! transaction.began() || ! exec (db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))
        {
            error = sqlite3_errmsg (db);
            return false;
        }

        std::int64_t version = 0;
        {
            Statement select (db, "SELECT MAX(version) FROM schema_version");

            if (select.step() == SQLITE_ROW)
                version = select.integer (0);
        }

        if (version == 0)
        {
            // A file from before the version table has the first version's tables.
            Statement tables (db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sessions'");
            version = tables.step() == SQLITE_ROW ? 1 : 0;
        }

        if (version > SqliteSiteStore::schemaVersion)
        {
            error = "the database was written by a newer knobwright-site (tables version " + std::to_string (version)
                    + "; this one knows up to " + std::to_string (SqliteSiteStore::schemaVersion) + ")";
            return false;
        }

        const bool ok = (version != 0 || exec (db, schema))
                        && (version == 0 || version >= 2 || exec (db, upgradeTo2))
                        && exec (db, indexes)
                        && exec (db, "DELETE FROM schema_version");

        if (! ok)
        {
            error = sqlite3_errmsg (db);
            return false;
        }

        Statement insert (db, "INSERT INTO schema_version (version) VALUES (?)");
        insert.bind (1, static_cast<std::int64_t> (SqliteSiteStore::schemaVersion));

        if (insert.step() != SQLITE_DONE || ! transaction.commit())
        {
            error = sqlite3_errmsg (db);
            return false;
        }

        return true;
    }

    SiteStore::Session readSession (Statement& s)
    {
        SiteStore::Session session;
        session.num = s.integer (0);
        const auto state = s.integer (1);
        session.state = state == 2 ? SiteStore::State::finished
                                   : (state == 1 ? SiteStore::State::finishing : SiteStore::State::open);
        session.code = s.text (2);
        session.createdMs = s.integer (3);
        session.eventCount = s.integer (4);
        session.batchCount = s.integer (5);
        session.reportId = s.text (6);
        session.finishedMs = s.integer (7);
        return session;
    }

    constexpr const char* sessionColumns =
        "SELECT num, state, code, created_ms, event_count, batch_count, IFNULL(report_id, ''), finished_ms FROM sessions WHERE ";
} // namespace

SqliteSiteStore::SqliteSiteStore (const std::string& databasePath)
    : path (databasePath)
{
    writer = openConnection (path, error);

    if (writer == nullptr)
        return;

    if (! bringSchemaUpToDate (writer, error))
    {
        sqlite3_close (writer);
        writer = nullptr;
        return;
    }

    reader = openConnection (path, error);

    if (reader == nullptr)
    {
        sqlite3_close (writer);
        writer = nullptr;
    }
}

SqliteSiteStore::~SqliteSiteStore()
{
    sqlite3_close (reader);
    sqlite3_close (writer);
}

std::optional<SiteStore::OpenedSession> SqliteSiteStore::openSession (std::int64_t nowMs)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (writeLock);

    // A clash of codes is rare; a clash of 128-bit ids practically never happens.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        OpenedSession opened{ SiteIds::newId(), SiteIds::newCode() };
        Statement insert (writer, "INSERT OR IGNORE INTO sessions (id_hash, code, created_ms, last_ms) VALUES (?, ?, ?, ?)");
        insert.bind (1, Sha256::hex (opened.id)).bind (2, opened.code).bind (3, nowMs).bind (4, nowMs);

        if (insert.step() != SQLITE_DONE)
            return std::nullopt;

        if (sqlite3_changes (writer) == 1)
            return opened;
    }

    return std::nullopt;
}

std::optional<SiteStore::Session> SqliteSiteStore::findSessionWhere (sqlite3* db, const char* column, const std::string& value)
{
    Statement select (db, (std::string (sessionColumns) + column + " = ?").c_str());
    select.bind (1, value);

    if (select.step() != SQLITE_ROW)
        return std::nullopt;

    return readSession (select);
}

std::optional<SiteStore::Session> SqliteSiteStore::findSession (const std::string& id)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (readLock);
    return findSessionWhere (reader, "id_hash", Sha256::hex (id));
}

std::optional<SiteStore::Session> SqliteSiteStore::findByCode (const std::string& code)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (readLock);
    return findSessionWhere (reader, "code", code);
}

SiteStore::BatchResult SqliteSiteStore::addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
                                                  const std::string& packedEvents, std::int64_t eventCount,
                                                  std::int64_t nowMs, std::int64_t maxSessionEvents)
{
    if (! isOpen())
        return BatchResult::failed;

    const auto idHash = Sha256::hex (id);
    const std::lock_guard<std::mutex> guard (writeLock);
    Transaction transaction (writer);

    if (! transaction.began())
        return BatchResult::failed;

    const auto session = findSessionWhere (writer, "id_hash", idHash);

    if (! session)
        return BatchResult::unknownSession;

    if (session->state != State::open)
        return BatchResult::notOpen;

    // One writer connection inside an immediate transaction: nothing can slip in between this
    // check and the insert below.
    {
        Statement existing (writer, "SELECT 1 FROM batches WHERE session = ? AND seq = ?");
        existing.bind (1, session->num).bind (2, seq);
        const auto found = existing.step();

        if (found == SQLITE_ROW)
            return BatchResult::duplicate;

        if (found != SQLITE_DONE)
            return BatchResult::failed;
    }

    if (session->eventCount + eventCount > maxSessionEvents)
        return BatchResult::tooManyEvents;

    Statement insert (writer, "INSERT INTO batches (session, seq, received_ms, event_count, devices, events) VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind (1, session->num).bind (2, seq).bind (3, nowMs).bind (4, eventCount).bindBlob (5, packedDevices).bindBlob (6, packedEvents);

    if (insert.step() != SQLITE_DONE)
        return BatchResult::failed;

    Statement count (writer, "UPDATE sessions SET event_count = event_count + ?, batch_count = batch_count + 1, last_ms = MAX(last_ms, ?) WHERE num = ?");
    count.bind (1, eventCount).bind (2, nowMs).bind (3, session->num);

    if (count.step() != SQLITE_DONE)
        return BatchResult::failed;

    return transaction.commit() ? BatchResult::stored : BatchResult::failed;
}

bool SqliteSiteStore::beginFinish (std::int64_t num)
{
    if (! isOpen())
        return false;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 1 WHERE num = ? AND state = 0");
    update.bind (1, num);
    return update.step() == SQLITE_DONE && sqlite3_changes (writer) == 1;
}

void SqliteSiteStore::cancelFinish (std::int64_t num)
{
    if (! isOpen())
        return;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 0 WHERE num = ? AND state = 1");
    update.bind (1, num);
    update.step();
}

bool SqliteSiteStore::forEachBatch (std::int64_t num, const std::function<bool (const Batch&)>& visit)
{
    if (! isOpen())
        return false;

    // A connection of its own for the whole walk: the visitor may take seconds (the analysis
    // runs inside it), and the shared reader must stay free for lookups meanwhile.
    sqlite3* db = nullptr;

    if (sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        sqlite3_close (db);
        return false;
    }

    sqlite3_busy_timeout (db, 10000);
    bool ok = false;
    {
        Statement select (db, "SELECT seq, devices, events FROM batches WHERE session = ? ORDER BY seq");
        select.bind (1, num);
        Batch batch;

        for (;;)
        {
            const auto result = select.step();

            if (result == SQLITE_DONE)
            {
                ok = true;
                break;
            }

            if (result != SQLITE_ROW)
                break;

            batch.seq = select.integer (0);
            batch.devices.clear();
            batch.events.clear();

            if (! EventBlob::unpackNames (select.blob (1), select.blobSize (1), batch.devices)
                || ! EventBlob::unpackEvents (select.blob (2), select.blobSize (2), batch.events))
                break;

            if (! visit (batch))
            {
                ok = true;
                break;
            }
        }
    }

    sqlite3_close (db);
    return ok;
}

bool SqliteSiteStore::saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
                                  const std::string& html, std::int64_t nowMs)
{
    if (! isOpen())
        return false;

    const std::lock_guard<std::mutex> guard (writeLock);
    Transaction transaction (writer);

    if (! transaction.began())
        return false;

    Statement insert (writer, "INSERT INTO reports (id, session, created_ms, record_json, html) VALUES (?, ?, ?, ?, ?)");
    insert.bind (1, reportId).bind (2, num).bind (3, nowMs).bind (4, recordJson).bind (5, html);

    if (insert.step() != SQLITE_DONE)
        return false;

    Statement update (writer, "UPDATE sessions SET state = 2, report_id = ?, finished_ms = ? WHERE num = ? AND state = 1");
    update.bind (1, reportId).bind (2, nowMs).bind (3, num);

    if (update.step() != SQLITE_DONE || sqlite3_changes (writer) != 1)
        return false;

    return transaction.commit();
}

std::optional<std::string> SqliteSiteStore::reportColumn (const char* column, const std::string& reportId)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (readLock);
    Statement select (reader, (std::string ("SELECT ") + column + " FROM reports WHERE id = ?").c_str());
    select.bind (1, reportId);

    if (select.step() != SQLITE_ROW)
        return std::nullopt;

    return select.text (0);
}

std::optional<std::string> SqliteSiteStore::reportHtml (const std::string& reportId)
{
    return reportColumn ("html", reportId);
}

std::optional<std::string> SqliteSiteStore::reportRecordJson (const std::string& reportId)
{
    return reportColumn ("record_json", reportId);
}

int SqliteSiteStore::reopenInterruptedFinishes()
{
    if (! isOpen())
        return 0;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 0 WHERE state = 1");

    if (update.step() != SQLITE_DONE)
        return 0;

    return sqlite3_changes (writer);
}

int SqliteSiteStore::expireAbandoned (std::int64_t idleSinceMs)
{
    if (! isOpen())
        return 0;

    // Only open sessions: one that is finishing is being worked on by this process right now.
    const std::lock_guard<std::mutex> guard (writeLock);
    Transaction transaction (writer);

    if (! transaction.began())
        return 0;

    Statement readings (writer, "DELETE FROM batches WHERE session IN (SELECT num FROM sessions WHERE state = 0 AND last_ms < ?)");
    readings.bind (1, idleSinceMs);

    if (readings.step() != SQLITE_DONE)
        return 0;

    Statement sessions (writer, "DELETE FROM sessions WHERE state = 0 AND last_ms < ?");
    sessions.bind (1, idleSinceMs);

    if (sessions.step() != SQLITE_DONE)
        return 0;

    const auto deleted = sqlite3_changes (writer);
    return transaction.commit() ? deleted : 0;
}

int SqliteSiteStore::dropReadingsOfFinished (std::int64_t finishedBeforeMs)
{
    if (! isOpen())
        return 0;

    const std::lock_guard<std::mutex> guard (writeLock);
    Transaction transaction (writer);

    if (! transaction.began())
        return 0;

    Statement count (writer, "SELECT COUNT(*) FROM sessions WHERE state = 2 AND finished_ms < ? AND EXISTS (SELECT 1 FROM batches WHERE batches.session = sessions.num)");
    count.bind (1, finishedBeforeMs);

    if (count.step() != SQLITE_ROW)
        return 0;

    const auto sessions = static_cast<int> (count.integer (0));
    Statement readings (writer, "DELETE FROM batches WHERE session IN (SELECT num FROM sessions WHERE state = 2 AND finished_ms < ?)");
    readings.bind (1, finishedBeforeMs);

    if (readings.step() != SQLITE_DONE)
        return 0;

    return transaction.commit() ? sessions : 0;
}

std::int64_t SqliteSiteStore::storedBytes()
{
    if (! isOpen())
        return -1;

    // Pages in use, not the file's length: deleted rows leave free pages that are reused.
    const std::lock_guard<std::mutex> guard (readLock);
    Statement select (reader, "SELECT (c.page_count - f.freelist_count) * s.page_size FROM pragma_page_count() AS c, pragma_freelist_count() AS f, pragma_page_size() AS s");

    if (select.step() != SQLITE_ROW)
        return -1;

    return select.integer (0);
}

} // namespace kw
