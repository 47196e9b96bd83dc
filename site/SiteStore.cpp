#include "site/SiteStore.h"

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

    constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
    num INTEGER PRIMARY KEY,
    id_hash TEXT NOT NULL UNIQUE,
    code TEXT NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL,
    state INTEGER NOT NULL DEFAULT 0,
    event_count INTEGER NOT NULL DEFAULT 0,
    batch_count INTEGER NOT NULL DEFAULT 0,
    report_id TEXT UNIQUE,
    finished_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS batches (
    session INTEGER NOT NULL REFERENCES sessions(num),
    seq INTEGER NOT NULL,
    received_ms INTEGER NOT NULL,
    event_count INTEGER NOT NULL,
    devices BLOB NOT NULL,
    events BLOB NOT NULL,
    PRIMARY KEY (session, seq)
);
CREATE TABLE IF NOT EXISTS reports (
    id TEXT PRIMARY KEY,
    session INTEGER NOT NULL UNIQUE REFERENCES sessions(num),
    created_ms INTEGER NOT NULL,
    record_json TEXT NOT NULL,
    html TEXT NOT NULL
);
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

SiteStore::SiteStore (const std::string& path)
{
    writer = openConnection (path, error);

    if (writer == nullptr)
        return;

    if (! exec (writer, schema))
    {
        error = sqlite3_errmsg (writer);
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

SiteStore::~SiteStore()
{
    sqlite3_close (reader);
    sqlite3_close (writer);
}

std::optional<SiteStore::OpenedSession> SiteStore::openSession (std::int64_t nowMs)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (writeLock);

    // A clash of codes is rare; a clash of 128-bit ids practically never happens.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        OpenedSession opened{ SiteIds::newId(), SiteIds::newCode() };
        Statement insert (writer, "INSERT OR IGNORE INTO sessions (id_hash, code, created_ms) VALUES (?, ?, ?)");
        insert.bind (1, Sha256::hex (opened.id)).bind (2, opened.code).bind (3, nowMs);

        if (insert.step() != SQLITE_DONE)
            return std::nullopt;

        if (sqlite3_changes (writer) == 1)
            return opened;
    }

    return std::nullopt;
}

std::optional<SiteStore::Session> SiteStore::findSessionWhere (sqlite3* db, const char* column, const std::string& value)
{
    Statement select (db, (std::string (sessionColumns) + column + " = ?").c_str());
    select.bind (1, value);

    if (select.step() != SQLITE_ROW)
        return std::nullopt;

    return readSession (select);
}

std::optional<SiteStore::Session> SiteStore::findSession (const std::string& id)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (readLock);
    return findSessionWhere (reader, "id_hash", Sha256::hex (id));
}

std::optional<SiteStore::Session> SiteStore::findByCode (const std::string& code)
{
    if (! isOpen())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (readLock);
    return findSessionWhere (reader, "code", code);
}

SiteStore::BatchResult SiteStore::addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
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

    Statement count (writer, "UPDATE sessions SET event_count = event_count + ?, batch_count = batch_count + 1 WHERE num = ?");
    count.bind (1, eventCount).bind (2, session->num);

    if (count.step() != SQLITE_DONE)
        return BatchResult::failed;

    return transaction.commit() ? BatchResult::stored : BatchResult::failed;
}

bool SiteStore::beginFinish (std::int64_t num)
{
    if (! isOpen())
        return false;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 1 WHERE num = ? AND state = 0");
    update.bind (1, num);
    return update.step() == SQLITE_DONE && sqlite3_changes (writer) == 1;
}

void SiteStore::cancelFinish (std::int64_t num)
{
    if (! isOpen())
        return;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 0 WHERE num = ? AND state = 1");
    update.bind (1, num);
    update.step();
}

bool SiteStore::loadBatches (std::int64_t num, std::vector<Batch>& out)
{
    out.clear();

    if (! isOpen())
        return false;

    const std::lock_guard<std::mutex> guard (readLock);
    Statement select (reader, "SELECT seq, devices, events FROM batches WHERE session = ? ORDER BY seq");
    select.bind (1, num);

    for (;;)
    {
        const auto result = select.step();

        if (result == SQLITE_DONE)
            return true;

        if (result != SQLITE_ROW)
            break;

        Batch batch;
        batch.seq = select.integer (0);

        if (! EventBlob::unpackNames (select.blob (1), select.blobSize (1), batch.devices)
            || ! EventBlob::unpackEvents (select.blob (2), select.blobSize (2), batch.events))
            break;

        out.push_back (std::move (batch));
    }

    out.clear();
    return false;
}

bool SiteStore::saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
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

std::optional<std::string> SiteStore::reportColumn (const char* column, const std::string& reportId)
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

std::optional<std::string> SiteStore::reportHtml (const std::string& reportId)
{
    return reportColumn ("html", reportId);
}

std::optional<std::string> SiteStore::reportRecordJson (const std::string& reportId)
{
    return reportColumn ("record_json", reportId);
}

int SiteStore::reopenInterruptedFinishes()
{
    if (! isOpen())
        return 0;

    const std::lock_guard<std::mutex> guard (writeLock);
    Statement update (writer, "UPDATE sessions SET state = 0 WHERE state = 1");

    if (update.step() != SQLITE_DONE)
        return 0;

    return sqlite3_changes (writer);
}

} // namespace kw
