/*
 * Keeps the site's sessions, their batches of readings and their finished reports in PostgreSQL
 * through libpq, behind a small pool of connections guarded by poolLock and poolChanged. Every
 * statement is sent asynchronously and its answer awaited against a client-side deadline in
 * nextResult, so a frozen server ends a call with an error instead of holding a thread. The first
 * connection creates the tables under a lock shared by all processes; every connection then
 * prepares the same named statements that the store's methods run. The plain reads and writes go
 * through withConnection, which retries once on a broken connection. Finishing a session takes
 * several calls (beginFinish, forEachBatch, then saveReport or cancelFinish), between which one
 * connection holding an advisory lock is parked in finishing.
 */
#include "site/PgSiteStore.h"

#include "site/Sha256.h"
#include "site/SiteIds.h"

#include <libpq-fe.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kw
{

namespace
{
    /** One result, cleared when it goes out of scope. */
    class Result final
    {
    public:
        // Takes ownership of r; a null result is allowed and reads as no rows and no success.
        explicit Result (PGresult* r = nullptr)
            : res (r)
        {
        }

        // PQclear accepts null, so destroying an empty Result does nothing.
        ~Result() { PQclear (res); }

        // A copy would clear the same result twice.
        Result (const Result&) = delete;
        Result& operator= (const Result&) = delete;

        PGresult* get() const noexcept { return res; }

        // A null result, from a send that failed or a connection that was lost, counts as failure
        // in both checks.
        bool commandOk() const { return res != nullptr && PQresultStatus (res) == PGRES_COMMAND_OK; }
        bool tuplesOk() const { return res != nullptr && PQresultStatus (res) == PGRES_TUPLES_OK; }
        int rows() const { return res != nullptr ? PQntuples (res) : 0; }
        /** Rows changed by an INSERT, UPDATE or DELETE. */
        int changed() const { return res != nullptr ? std::atoi (PQcmdTuples (res)) : 0; }

        // Copies by the reported length, so bytea values from binary results keep any zero bytes;
        // row and column must be in range.
        std::string text (int row, int column) const
        {
            return std::string (PQgetvalue (res, row, column), static_cast<std::size_t> (PQgetlength (res, row, column)));
        }

        // A SQL NULL reads as empty text and so as 0; the queries here COALESCE or select NOT NULL
        // columns.
        std::int64_t integer (int row, int column) const { return std::atoll (PQgetvalue (res, row, column)); }

    private:
        PGresult* res = nullptr;
    };

    /** How long the site waits for any answer of the server: a little past the server's own
        statement limit, which ends a slow statement first when the server is alive at all. */
    constexpr int clientWaitMs = PgSiteStore::statementTimeoutMs + 2000;

    /** A statement parameter: text, or raw bytes for a bytea column. */
    struct Param
    {
        // For a binary parameter these bytes go to the server as they are, with their length, so
        // they may hold zero bytes.
        std::string value;
        bool binary = false;

        // The implicit constructors let one brace list mix strings, literals and numbers, as in {
        // num, seq, nowMs } for runPrepared.
        Param (std::string text)
            : value (std::move (text))
        {
        }

        Param (const char* text)
            : value (text)
        {
        }

        // Sent as decimal text, e.g. 42 becomes "42", which the server casts to the column's type.
        Param (std::int64_t number)
            : value (std::to_string (number))
        {
        }

        // Marks the value for format 1 (binary) in runPrepared; used for the bytea columns of
        // batches.
        static Param bytes (const std::string& raw)
        {
            Param p (raw);
            p.binary = true;
            return p;
        }
    };

    /** Set when a wait for the server ran out of time, on the thread that waited. */
    thread_local bool serverTimedOut = false;

    /** The next result of what was sent on conn, waiting at most limitMs for it. A server that
        sends nothing for that long (frozen, or a network that drops everything) costs the
        connection: it is shut, so the wait ends with an error and the pool replaces it. */
    PGresult* nextResult (pg_conn* conn, int limitMs)
    {
        // One deadline for the whole wait, not one per poll call, so wakeups that bring only part
        // of a result do not extend it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        // PQisBusy is 0 once PQgetResult can return without blocking, whether with a result or
        // with the end of the command.
        while (PQisBusy (conn) == 1)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
            pollfd p{ PQsocket (conn), POLLIN, 0 };

            // A connection without a socket cannot be waited on; PQgetResult then reports its
            // state as it stands.
            if (p.fd < 0)
                break;

            // A poll returning 0 means the time ran out, and left <= 0 covers a deadline already
            // passed; a poll error (-1) falls through to PQconsumeInput instead.
            if (left <= 0 || (::poll (&p, 1, static_cast<int> (left)) == 0))
            {
                // A poll that returns 0 slightly early, from rounding to whole milliseconds, is
                // not taken for a timeout; only a deadline really passed counts.
                if (std::chrono::steady_clock::now() < until)
                    continue;

                // Shutting the socket makes every later read on it fail at once, so the wait ends,
                // the connection shows as broken, release closes it, and withConnection sees the
                // flag and does not retry.
                serverTimedOut = true;
                ::shutdown (p.fd, SHUT_RDWR);
                break;
            }

            if (PQconsumeInput (conn) == 0)
                break; // a broken connection: the result below says so
        }

        // Null once every result of the command has been taken.
        return PQgetResult (conn);
    }

    /** Everything the server answers to what was just sent (sent: false when it could not be),
        within the time limit for each part; the last result, as PQexec gives it. */
    PGresult* collect (pg_conn* conn, bool sent)
    {
        // A send that failed has nothing to read; the null reads as failure in Result.
        if (! sent)
            return nullptr;

        PGresult* last = nullptr;

        // Reads until PQgetResult gives null, which libpq needs before the connection takes
        // another command; each part gets its own wait of clientWaitMs.
        for (PGresult* r = nextResult (conn, clientWaitMs); r != nullptr; r = nextResult (conn, clientWaitMs))
        {
            // Only the last result is kept; for a string of several statements, such as the
            // schema, an error stops the server running the rest, so the last result is that
            // error.
            PQclear (last);
            last = r;
        }

        return last;
    }

    // Uses the simple query protocol, so sql may hold several statements separated by semicolons,
    // as the schema and the version stamp do.
    PGresult* exec (pg_conn* conn, const char* sql)
    {
        return collect (conn, PQsendQuery (conn, sql) == 1);
    }

    // resultFormat 0 asks for text results, the form Result::integer and Result::text read.
    PGresult* runPrepared (pg_conn* conn, const char* name, const std::vector<Param>& params, int resultFormat = 0)
    {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;

        for (const auto& p : params)
        {
            // The pointers stay valid because params outlives the call to collect that uses them.
            values.push_back (p.value.data());
            lengths.push_back (static_cast<int> (p.value.size()));
            formats.push_back (p.binary ? 1 : 0);
        }

        return collect (conn, PQsendQueryPrepared (conn, name, static_cast<int> (params.size()), values.data(), lengths.data(), formats.data(), resultFormat) == 1);
    }

    // True only when the last result is a command without rows; used for BEGIN, COMMIT, ROLLBACK
    // and the schema.
    bool command (pg_conn* conn, const char* sql)
    {
        return Result (exec (conn, sql)).commandOk();
    }

    struct Prepared
    {
        const char* name;
        const char* sql;
    };

    // Built once on first use; connect prepares every entry on each new connection, and the names
    // are those passed to runPrepared throughout the store.
    const std::vector<Prepared>& preparedStatements()
    {
        // state is 0 open, 1 finishing and 2 finished, as readSession maps it; open_session
        // returns no row when id_hash or code is already taken, which openSession treats as a
        // clash and tries again.
        static const std::vector<Prepared> list{
            { "find_by_hash", "SELECT num, state, code, created_ms, event_count, batch_count, COALESCE(report_id, ''), finished_ms FROM sessions WHERE id_hash = $1" },
            { "find_by_code", "SELECT num, state, code, created_ms, event_count, batch_count, COALESCE(report_id, ''), finished_ms FROM sessions WHERE code = $1" },
            { "open_session", "INSERT INTO sessions (id_hash, code, created_ms, last_ms) VALUES ($1, $2, $3, $3) ON CONFLICT DO NOTHING RETURNING num" },
            { "lock_session", "SELECT num, state, event_count FROM sessions WHERE id_hash = $1 FOR UPDATE" },
            { "insert_batch", "INSERT INTO batches (session, seq, received_ms, event_count, devices, events) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (session, seq) DO NOTHING" },
            { "count_batch", "UPDATE sessions SET event_count = event_count + $2, batch_count = batch_count + 1, last_ms = GREATEST(last_ms, $3) WHERE num = $1" },
            { "try_lock", "SELECT pg_try_advisory_lock($1::bigint)" },
            { "unlock", "SELECT pg_advisory_unlock($1::bigint)" },
            { "begin_finish", "UPDATE sessions SET state = 1 WHERE num = $1 AND state IN (0, 1)" },
            { "cancel_finish", "UPDATE sessions SET state = 0 WHERE num = $1 AND state = 1" },
            { "replay", "SELECT seq, devices, events FROM batches WHERE session = $1 ORDER BY seq" },
            { "save_report", "INSERT INTO reports (id, session, created_ms, record_json, html) VALUES ($1, $2, $3, $4, $5)" },
            { "mark_finished", "UPDATE sessions SET state = 2, report_id = $2, finished_ms = $3 WHERE num = $1 AND state = 1" },
            { "report_html", "SELECT html FROM reports WHERE id = $1" },
            { "report_json", "SELECT record_json FROM reports WHERE id = $1" },
            { "stuck", "SELECT num FROM sessions WHERE state = 1" },
            // Only when no live process holds the session's finishing lock.
            { "reopen_one", "UPDATE sessions SET state = 0 WHERE num = $1 AND state = 1 AND pg_try_advisory_xact_lock($1::bigint)" },
            { "expire", "WITH gone AS (DELETE FROM sessions WHERE state = 0 AND last_ms < $1 RETURNING num) SELECT COUNT(*) FROM gone" },
            { "drop_readings", "WITH gone AS (DELETE FROM batches b USING sessions s WHERE b.session = s.num AND s.state = 2 AND s.finished_ms < $1 RETURNING b.session) SELECT COUNT(DISTINCT session) FROM gone" },
            { "stored_bytes", "SELECT pg_total_relation_size('sessions'::regclass) + pg_total_relation_size('batches'::regclass) + pg_total_relation_size('reports'::regclass)" },
        };
        return list;
    }

    // Several processes may start at once on an empty database: the one holding this lock
    // creates the tables, the others then find them.
    constexpr const char* schemaLockKey = "7454911350";

    // Runs in the same transaction as the version stamp, so another process sees either all the
    // tables or none; batches go with their session through ON DELETE CASCADE, while reports
    // reference sessions without it.
    constexpr const char* schema = R"sql(
CREATE TABLE sessions (
    num BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    id_hash TEXT NOT NULL UNIQUE,
    code TEXT NOT NULL UNIQUE,
    created_ms BIGINT NOT NULL,
    state SMALLINT NOT NULL DEFAULT 0,
    event_count BIGINT NOT NULL DEFAULT 0,
    batch_count BIGINT NOT NULL DEFAULT 0,
    report_id TEXT UNIQUE,
    finished_ms BIGINT NOT NULL DEFAULT 0,
    last_ms BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE batches (
    session BIGINT NOT NULL REFERENCES sessions(num) ON DELETE CASCADE,
    seq BIGINT NOT NULL,
    received_ms BIGINT NOT NULL,
    event_count BIGINT NOT NULL,
    devices BYTEA NOT NULL,
    events BYTEA NOT NULL,
    PRIMARY KEY (session, seq)
);
-- Packed events do not compress well; storing them as they are saves the CPU on every batch.
ALTER TABLE batches ALTER COLUMN events SET STORAGE EXTERNAL;
CREATE TABLE reports (
    id TEXT PRIMARY KEY,
    session BIGINT NOT NULL UNIQUE REFERENCES sessions(num),
    created_ms BIGINT NOT NULL,
    record_json TEXT NOT NULL,
    html TEXT NOT NULL
);
CREATE INDEX sessions_by_activity ON sessions (state, last_ms);
CREATE INDEX sessions_by_finish ON sessions (state, finished_ms);
)sql";

    // Decodes the 8-byte big-endian form of a BIGINT as the binary replay returns it; e.g. bytes
    // 00 00 00 00 00 00 01 02 give 258.
    std::int64_t bigEndian64 (const char* p)
    {
        std::uint64_t v = 0;

        for (int i = 0; i < 8; ++i)
            v = (v << 8) | static_cast<unsigned char> (p[i]);

        return static_cast<std::int64_t> (v);
    }

    // Reads row 0 in the column order of find_by_hash and find_by_code; any state other than 1 or
    // 2 reads as open.
    SiteStore::Session readSession (const Result& r)
    {
        SiteStore::Session s;
        s.num = r.integer (0, 0);
        const auto state = r.integer (0, 1);
        s.state = state == 2 ? SiteStore::State::finished : (state == 1 ? SiteStore::State::finishing : SiteStore::State::open);
        s.code = r.text (0, 2);
        s.createdMs = r.integer (0, 3);
        s.eventCount = r.integer (0, 4);
        s.batchCount = r.integer (0, 5);
        s.reportId = r.text (0, 6);
        s.finishedMs = r.integer (0, 7);
        return s;
    }

    const char* unavailableText = "The site's database can't be reached just now.";
} // namespace

// On any failure the constructor returns with error set and opened still false, and from then on
// the operations report failure or nothing found without contacting the server.
PgSiteStore::PgSiteStore (const std::string& databaseUri, int connections)
    : uri (databaseUri)
    , maxConnections (std::max (1, connections))
{
    // Learn the password (if the URI carries one) only to keep it out of every message.
    char* parseError = nullptr;

    // PQconninfoParse takes both key=value strings and URIs; null means the text could not be
    // parsed.
    if (auto* options = PQconninfoParse (uri.c_str(), &parseError))
    {
        for (auto* o = options; o->keyword != nullptr; ++o)
            if (std::strcmp (o->keyword, "password") == 0 && o->val != nullptr)
                secret = o->val;

        PQconninfoFree (options);
    }
    else
    {
        error = "the PostgreSQL address is not valid";
        PQfreemem (parseError); // it may quote the address, password and all
        return;
    }

    // The first connection creates or upgrades the tables before any statement is prepared.
    std::string why;
    // opened is still false here, so this connect also runs the schema setup.
    auto* first = connect (why);

    if (first == nullptr)
    {
        error = why;
        return;
    }

    // The connection is counted before release puts it on the idle list, so total matches the
    // connections that are open.
    ++total;
    // Set before release, so connections opened later skip the schema step.
    opened = true;
    release (first);
}

PgSiteStore::~PgSiteStore()
{
    // Closing a connection lets go of its finishing lock; the session stays "finishing" and is
    // taken over by the next finish, here or in another process.
    for (auto& f : finishing)
        PQfinish (f.second);

    for (auto* c : idle)
        PQfinish (c);
}

// Replaces each occurrence of the URI's password and of the password libpq takes from the
// environment with ***, and trims the newline libpq ends its messages with. An empty secret is
// skipped, since searching for it would match at every position.
std::string PgSiteStore::scrub (std::string text) const
{
    std::vector<std::string> secrets{ secret };

    if (const auto* fromEnvironment = std::getenv ("PGPASSWORD"))
        secrets.emplace_back (fromEnvironment);

    for (const auto& s : secrets)
        for (auto at = s.empty() ? std::string::npos : text.find (s); at != std::string::npos; at = text.find (s, at))
            text.replace (at, s.size(), "***");

    while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();

    return text;
}

// Opens one connection with server-side limits, sets up the tables while the store is not yet
// opened, and prepares every statement; on failure it returns null with why set, and the
// connection is closed.
pg_conn* PgSiteStore::connect (std::string& why)
{
    // Our limits come after the address, so they hold whatever it says.
    const auto timeout = std::to_string (connectTimeoutSeconds);
    // Lock waits end as soon as a statement would, and the server ends a transaction left idle
    // after four times the statement limit, so a stalled caller cannot hold row locks for long.
    const auto options = "-c statement_timeout=" + std::to_string (statementTimeoutMs) + " -c lock_timeout=" + std::to_string (statementTimeoutMs)
                         + " -c idle_in_transaction_session_timeout=" + std::to_string (4 * statementTimeoutMs);
    const char* keywords[] = { "dbname", "connect_timeout", "options", "application_name", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout", nullptr };
    // Keepalives start after 10 s of silence and probe every 5 s, three times, so a dead peer is
    // noticed after about 25 s; tcp_user_timeout drops a connection whose sent data stays
    // unacknowledged for 20000 ms.
    const char* values[] = { uri.c_str(), timeout.c_str(), options.c_str(), "knobwright-site", "10", "5", "3", "20000", nullptr };

    // The final 1 is expand_dbname: the dbname value is read as a full connection string or URI,
    // and the keywords after it override its settings.
    auto* conn = PQconnectdbParams (keywords, values, 1);

    if (conn == nullptr || PQstatus (conn) != CONNECTION_OK)
    {
        why = "cannot connect to PostgreSQL: " + scrub (conn != nullptr ? PQerrorMessage (conn) : "out of memory");
        PQfinish (conn);
        return nullptr;
    }

    // Tables first (once per process, under a lock shared by every process), then statements.
    if (! opened)
    {
        // Every setup step runs in one transaction, so the advisory transaction lock is held until
        // COMMIT and let go when a failed connection is closed.
        bool ok = command (conn, "BEGIN");
        // Blocks while another process holds this key; that process's committed tables and version
        // are then visible here.
        ok = ok && Result (exec (conn, (std::string ("SELECT pg_advisory_xact_lock(") + schemaLockKey + ")").c_str())).tuplesOk();
        ok = ok && command (conn, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        // Stays -1 when the version cannot be read, which already fails through ok.
        std::int64_t version = -1;

        if (ok)
        {
            Result r (exec (conn, "SELECT COALESCE(MAX(version), 0) FROM schema_version"));
            ok = r.tuplesOk() && r.rows() == 1;
            version = ok ? r.integer (0, 0) : -1;
        }

        // Refuses to run on tables laid out by a later schema version.
        if (ok && version > schemaVersion)
        {
            why = "the database was written by a newer knobwright-site (tables version " + std::to_string (version) + "; this one knows up to "
                  + std::to_string (schemaVersion) + ")";
            PQfinish (conn);
            return nullptr;
        }

        // Version 0 means schema_version is empty, so the tables are created only then; a version
        // from 1 up to schemaVersion leaves the tables as they are.
        if (ok && version < 1)
        {
            // Clears any row first, so schema_version holds exactly one version.
            const auto stamp = "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (" + std::to_string (schemaVersion) + ")";
            ok = command (conn, schema) && command (conn, stamp.c_str());
        }

        // A failure at any step skips COMMIT; closing the connection then drops the transaction
        // together with its lock.
        if (! ok || ! command (conn, "COMMIT"))
        {
            why = "cannot set up the tables: " + scrub (PQerrorMessage (conn));
            PQfinish (conn);
            return nullptr;
        }
    }

    // Prepared statements belong to one connection, so each new connection prepares the whole
    // list, and any failure discards it.
    for (const auto& p : preparedStatements())
    {
        if (! Result (collect (conn, PQsendPrepare (conn, p.name, p.sql, 0, nullptr) == 1)).commandOk())
        {
            why = "cannot prepare the statements: " + scrub (PQerrorMessage (conn));
            PQfinish (conn);
            return nullptr;
        }
    }

    return conn;
}

// Hands out an idle connection, or opens a new one while total is under maxConnections, waiting
// for one to come back until a deadline of twice the connect timeout; null with why when neither
// happens.
pg_conn* PgSiteStore::acquire (std::string& why)
{
    std::unique_lock<std::mutex> lock (poolLock);
    // Fixed before the loop, so wakeups that find nothing free do not push it back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (connectTimeoutSeconds * 2);

    for (;;)
    {
        while (! idle.empty())
        {
            auto* conn = idle.back();
            idle.pop_back();

            // A connection broken while idle is closed and uncounted, making room for a new one.
            if (PQstatus (conn) == CONNECTION_OK)
                return conn;

            PQfinish (conn);
            --total;
        }

        if (total < maxConnections)
            break;

        // A wakeup before the deadline loops back to look at idle and total again; only a timeout
        // with still nothing free gives up.
        if (poolChanged.wait_until (lock, deadline) == std::cv_status::timeout && idle.empty() && total >= maxConnections)
        {
            why = "every database connection is busy";
            return nullptr;
        }
    }

    // Counting the slot before unlocking keeps concurrent callers from opening more than
    // maxConnections while this connect runs without the lock.
    ++total;
    lock.unlock();
    // connect runs outside the lock, so a slow server does not hold up release or other callers.
    auto* conn = connect (why);

    if (conn == nullptr)
    {
        // The reserved slot is given back, and one waiter is woken to use it.
        lock.lock();
        --total;
        poolChanged.notify_one();
    }

    return conn;
}

// Returns a connection to the idle list only when it is healthy and outside a transaction;
// otherwise closes it and frees its slot. Null is ignored.
void PgSiteStore::release (pg_conn* conn)
{
    if (conn == nullptr)
        return;

    // A connection goes back clean: an unfinished transaction is rolled back, a broken one
    // closed.
    if (PQstatus (conn) == CONNECTION_OK && PQtransactionStatus (conn) != PQTRANS_IDLE)
        command (conn, "ROLLBACK");

    const std::lock_guard<std::mutex> guard (poolLock);

    // Checked again after the ROLLBACK, which may itself fail or time out.
    if (PQstatus (conn) == CONNECTION_OK && PQtransactionStatus (conn) == PQTRANS_IDLE)
        idle.push_back (conn);
    else
    {
        PQfinish (conn);
        --total;
    }

    // Wakes one waiter in acquire, since an idle connection or a free slot now exists.
    poolChanged.notify_one();
}

// Closes only the idle connections; those held by callers or parked in finishing stay open.
void PgSiteStore::dropIdleConnections()
{
    const std::lock_guard<std::mutex> guard (poolLock);

    for (auto* c : idle)
        PQfinish (c);

    total -= static_cast<int> (idle.size());
    idle.clear();
    // notify_all, since every freed slot may let another waiter open a connection.
    poolChanged.notify_all();
}

// Runs op on a pooled connection and reports whether it succeeded. When op fails and its
// connection is broken, but not by a client-side timeout, op runs a second time on another
// connection, so op must be safe to repeat.
bool PgSiteStore::withConnection (const std::function<bool (pg_conn*)>& op)
{
    if (! opened)
        return false;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::string why;
        auto* conn = acquire (why);

        if (conn == nullptr)
            return false;

        // Cleared for each attempt because the flag is per thread and nextResult only ever sets
        // it.
        serverTimedOut = false;
        const bool ok = op (conn);
        // Read before release, which may close the connection.
        const bool broken = PQstatus (conn) != CONNECTION_OK;
        release (conn);

        if (ok)
            return true;

        // A server that did not answer in time is not asked again: the caller hears at once.
        if (! broken || serverTimedOut)
            return false;
    }

    return false;
}

// Only the SHA-256 hex of the id is stored, so lookups later hash the id the client presents. The
// result stays empty when the database fails or all 20 attempts clash.
std::optional<SiteStore::OpenedSession> PgSiteStore::openSession (std::int64_t nowMs)
{
    std::optional<OpenedSession> result;

    withConnection ([&] (pg_conn* conn)
                    {
                        // A clash of codes is rare; a clash of 128-bit ids practically never happens.
                        for (int attempt = 0; attempt < 20; ++attempt)
                        {
                            OpenedSession fresh{ SiteIds::newId(), SiteIds::newCode() };
                            Result r (runPrepared (conn, "open_session", { Sha256::hex (fresh.id), fresh.code, nowMs }));

                            if (! r.tuplesOk())
                                return false;

                            if (r.rows() == 1)
                            {
                                result = fresh;
                                return true;
                            }
                        }

                        // Twenty clashes still count as an answer, so the call is not retried; the
                        // result is empty.
                        return true; });

    return result;
}

// Empty when nothing matches; throws Unavailable when an opened store could not ask the database,
// while a store that never opened just returns empty.
std::optional<SiteStore::Session> PgSiteStore::findSessionBy (const char* statement, const std::string& value)
{
    std::optional<Session> found;

    const bool asked = withConnection ([&] (pg_conn* conn)
                                       {
                                           Result r (runPrepared (conn, statement, { value }));

                                           if (! r.tuplesOk())
                                               return false;

                                           if (r.rows() == 1)
                                               found = readSession (r);

                                           return true; });

    if (! asked && opened)
        throw Unavailable (unavailableText);

    return found;
}

std::optional<SiteStore::Session> PgSiteStore::findSession (const std::string& id)
{
    return findSessionBy ("find_by_hash", Sha256::hex (id));
}

std::optional<SiteStore::Session> PgSiteStore::findByCode (const std::string& code)
{
    return findSessionBy ("find_by_code", code);
}

// Stores one batch and updates the session's counts in one transaction; each refusal rolls back.
// failed when the database could not complete it.
SiteStore::BatchResult PgSiteStore::addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
                                              const std::string& packedEvents, std::int64_t eventCount, std::int64_t nowMs,
                                              std::int64_t maxSessionEvents)
{
    auto result = BatchResult::failed;
    const auto idHash = Sha256::hex (id);

    const bool ran = withConnection ([&] (pg_conn* conn)
                                     {
                                         if (! command (conn, "BEGIN"))
                                             return false;

                                         // The session's row stays locked until the end, so a finish in any
                                         // process waits for this batch or comes wholly before it.
                                         Result session (runPrepared (conn, "lock_session", { idHash }));

                                         if (! session.tuplesOk())
                                             return false;

                                         if (session.rows() == 0)
                                         {
                                             result = BatchResult::unknownSession;
                                             return command (conn, "ROLLBACK");
                                         }

                                         // Column 1 is state; only an open (0) session takes
                                         // batches.
                                         if (session.integer (0, 1) != 0)
                                         {
                                             result = BatchResult::notOpen;
                                             return command (conn, "ROLLBACK");
                                         }

                                         const auto num = session.integer (0, 0);
                                         // The packed blobs go as raw bytea; the event count is
                                         // also kept on the batch row.
                                         Result insert (runPrepared (conn, "insert_batch", { num, seq, nowMs, eventCount, Param::bytes (packedDevices), Param::bytes (packedEvents) }));

                                         if (! insert.commandOk())
                                             return false;

                                         // The unique key, not a look beforehand, keeps a re-sent seq to one copy.
                                         if (insert.changed() == 0)
                                         {
                                             result = BatchResult::duplicate;
                                             return command (conn, "ROLLBACK");
                                         }

                                         // Tested after the duplicate check, so a re-sent batch
                                         // reports duplicate even when the session is full. E.g.
                                         // event_count 900 plus eventCount 200 with a limit of
                                         // 1000 gives 1100 > 1000, and the inserted row is rolled
                                         // back.
                                         if (session.integer (0, 2) + eventCount > maxSessionEvents)
                                         {
                                             result = BatchResult::tooManyEvents;
                                             return command (conn, "ROLLBACK");
                                         }

                                         // The counts change in the same transaction as the
                                         // insert, so they grow only with a committed batch;
                                         // GREATEST keeps last_ms from moving backward.
                                         if (! Result (runPrepared (conn, "count_batch", { num, eventCount, nowMs })).commandOk() || ! command (conn, "COMMIT"))
                                             return false;

                                         result = BatchResult::stored;
                                         return true; });

    return ran ? result : BatchResult::failed;
}

// Takes a session-level advisory lock keyed by num on a connection kept out of the pool, then
// marks the session finishing. begin_finish accepts state 1 too, so a session left finishing by a
// lost connection can be taken over. False when the lock is held elsewhere, the session is
// finished or gone, or no connection is free.
bool PgSiteStore::beginFinish (std::int64_t num)
{
    if (! opened)
        return false;

    std::string why;
    auto* conn = acquire (why);

    if (conn == nullptr)
        return false;

    // The lock lives as long as this connection holds it: released on purpose after the report
    // is saved or given up, or by the server when the connection dies with its process.
    Result locked (runPrepared (conn, "try_lock", { num }));

    // pg_try_advisory_lock answers in text "t" or "f"; "f" means another live connection holds the
    // lock.
    if (! locked.tuplesOk() || locked.rows() != 1 || locked.text (0, 0) != "t")
    {
        release (conn);
        return false;
    }

    Result update (runPrepared (conn, "begin_finish", { num }));

    // Runs outside an explicit transaction, so it commits on its own.
    if (update.commandOk() && update.changed() == 1)
    {
        const std::lock_guard<std::mutex> guard (poolLock);
        // Parked rather than released, so no other caller uses the connection that holds this
        // session's lock.
        finishing[num] = conn;
        return true;
    }

    // Let go before release, since a session-level lock would otherwise stay on the pooled
    // connection.
    Result (runPrepared (conn, "unlock", { num }));
    release (conn);
    return false;
}

// Removing the entry means only one caller goes on with a given finish; null when nothing is
// parked for num.
pg_conn* PgSiteStore::takeFinishing (std::int64_t num)
{
    const std::lock_guard<std::mutex> guard (poolLock);
    const auto it = finishing.find (num);

    if (it == finishing.end())
        return nullptr;

    auto* conn = it->second;
    finishing.erase (it);
    return conn;
}

// With the parked connection it sets the session back from finishing to open and lets the lock go.
void PgSiteStore::cancelFinish (std::int64_t num)
{
    if (auto* conn = takeFinishing (num))
    {
        Result (runPrepared (conn, "cancel_finish", { num }));
        Result (runPrepared (conn, "unlock", { num }));
        release (conn);
        return;
    }

    // The connection that held the lock was lost: give the session back unless some other
    // process has taken the finish over meanwhile.
    withConnection ([&] (pg_conn* conn)
                    {
                        // reopen_one's transaction lock is let go at COMMIT; it cannot be taken
                        // while another process holds the session's lock, and the session then
                        // stays finishing.
                        const bool ok = command (conn, "BEGIN") && Result (runPrepared (conn, "reopen_one", { num })).commandOk();
                        return ok && command (conn, "COMMIT"); });
}

// Walks the session's batches in seq order, decoding each and passing it to visit; visit returning
// false stops the walk and still counts as success. A failed walk is retried once only when no
// batch reached visit.
bool PgSiteStore::forEachBatch (std::int64_t num, const std::function<bool (const Batch&)>& visit)
{
    if (! opened)
        return false;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::string why;
        auto* conn = acquire (why);

        if (conn == nullptr)
            return false;

        serverTimedOut = false;
        // Rows come one at a time as the visitor takes them; the walk may take far longer than
        // a single statement should, so it gets a limit of its own.
        const auto param = std::to_string (num);
        const char* values[] = { param.c_str() };
        // Raises the limit to ten minutes for this walk only. Binary results (the final 1) give
        // seq as 8 bytes and the bytea columns raw, and single-row mode must be set right after
        // sending, before any result is read.
        bool ok = command (conn, "SET statement_timeout = 600000")
                  && PQsendQueryPrepared (conn, "replay", 1, values, nullptr, nullptr, 1) == 1
                  && PQsetSingleRowMode (conn) == 1;
        bool visited = false, stopped = false;
        Batch batch;

        // Each row gets statementTimeoutMs of waiting, not clientWaitMs.
        for (PGresult* raw = ok ? nextResult (conn, statementTimeoutMs) : nullptr; raw != nullptr; raw = nextResult (conn, statementTimeoutMs))
        {
            Result r (raw);
            const auto status = PQresultStatus (raw);

            // In single-row mode a final TUPLES_OK marks the end; after a stop or an error the
            // loop keeps draining so libpq reaches the end of the command.
            if (status == PGRES_TUPLES_OK || stopped || ! ok)
                continue; // the end, or the rest of a walk that is being abandoned

            // A seq that is not 8 bytes means the row is not in the expected binary form.
            if (status != PGRES_SINGLE_TUPLE || PQgetlength (raw, 0, 0) != 8)
            {
                ok = false;
                continue;
            }

            batch.seq = bigEndian64 (PQgetvalue (raw, 0, 0));
            batch.devices.clear();
            batch.events.clear();

            // A blob that fails to decode fails the walk, though the remaining rows are still read
            // out.
            if (! EventBlob::unpackNames (PQgetvalue (raw, 0, 1), static_cast<std::size_t> (PQgetlength (raw, 0, 1)), batch.devices)
                || ! EventBlob::unpackEvents (PQgetvalue (raw, 0, 2), static_cast<std::size_t> (PQgetlength (raw, 0, 2)), batch.events))
            {
                ok = false;
                continue;
            }

            visited = true;

            if (! visit (batch))
            {
                // Stop the server sending the rest rather than reading it all: the connection is
                // given up (the server then ends the statement), since a cancel request would
                // wait without a limit on a server that does not answer.
                stopped = true;
                ::shutdown (PQsocket (conn), SHUT_RDWR);
            }
        }

        // Restores the connection's own limit before it goes back to the pool, which would
        // otherwise keep the ten-minute one.
        if (PQstatus (conn) == CONNECTION_OK)
            command (conn, "RESET statement_timeout");

        const bool broken = PQstatus (conn) != CONNECTION_OK;
        release (conn);

        if (ok)
            return true;

        // A walk that already passed batches to visit is not repeated, since visit would see them
        // twice.
        if (visited || ! broken || serverTimedOut)
            return false;
    }

    return false;
}

// Saves the report and marks the session finished in one transaction on the parked connection,
// then lets the lock go and returns the connection; false when nothing is parked for num.
bool PgSiteStore::saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
                              const std::string& html, std::int64_t nowMs)
{
    auto* conn = takeFinishing (num);

    if (conn == nullptr)
        return false;

    // mark_finished must change exactly one row, meaning the session is still finishing; otherwise
    // COMMIT is never sent.
    const bool saved = command (conn, "BEGIN")
                       && Result (runPrepared (conn, "save_report", { reportId, num, nowMs, recordJson, html })).commandOk()
                       && Result (runPrepared (conn, "mark_finished", { num, reportId, nowMs })).changed() == 1
                       && command (conn, "COMMIT");

    if (! saved)
    {
        // A healthy connection still holds the lock, so it is parked again for cancelFinish or
        // another try.
        if (PQstatus (conn) == CONNECTION_OK)
        {
            command (conn, "ROLLBACK");
            // Still this caller's to give back with cancelFinish.
            const std::lock_guard<std::mutex> guard (poolLock);
            finishing[num] = conn;
            return false;
        }

        // A broken connection has lost its lock; release closes it, and cancelFinish then falls
        // back to reopen_one.
        release (conn);
        return false;
    }

    Result (runPrepared (conn, "unlock", { num }));
    release (conn);
    return true;
}

// Empty when no report has this id; throws Unavailable when an opened store could not ask the
// database.
std::optional<std::string> PgSiteStore::reportColumn (const char* statement, const std::string& reportId)
{
    std::optional<std::string> found;

    const bool asked = withConnection ([&] (pg_conn* conn)
                                       {
                                           Result r (runPrepared (conn, statement, { reportId }));

                                           if (! r.tuplesOk())
                                               return false;

                                           if (r.rows() == 1)
                                               found = r.text (0, 0);

                                           return true; });

    if (! asked && opened)
        throw Unavailable (unavailableText);

    return found;
}

std::optional<std::string> PgSiteStore::reportHtml (const std::string& reportId)
{
    return reportColumn ("report_html", reportId);
}

std::optional<std::string> PgSiteStore::reportRecordJson (const std::string& reportId)
{
    return reportColumn ("report_json", reportId);
}

// Sets sessions left finishing back to open when no live connection holds their lock, as after a
// process died mid-finish, and returns how many changed.
int PgSiteStore::reopenInterruptedFinishes()
{
    int reopened = 0;

    withConnection ([&] (pg_conn* conn)
                    {
                        Result stuck (runPrepared (conn, "stuck", {}));

                        if (! stuck.tuplesOk())
                            return false;

                        // One transaction per session, so each advisory lock taken to check is let go at once.
                        for (int i = 0; i < stuck.rows(); ++i)
                        {
                            if (! command (conn, "BEGIN"))
                                return false;

                            // A session whose lock a live process holds changes no row here and
                            // adds 0.
                            Result update (runPrepared (conn, "reopen_one", { stuck.integer (i, 0) }));

                            if (! update.commandOk() || ! command (conn, "COMMIT"))
                                return false;

                            reopened += update.changed();
                        }

                        return true; });

    return reopened;
}

// Runs an upkeep statement that answers with one count; 0 when it fails.
int PgSiteStore::countingUpkeep (const char* statement, std::int64_t beforeMs)
{
    int count = 0;

    withConnection ([&] (pg_conn* conn)
                    {
                        Result r (runPrepared (conn, statement, { beforeMs }));
                        count = r.tuplesOk() && r.rows() == 1 ? static_cast<int> (r.integer (0, 0)) : 0;
                        return r.tuplesOk(); });

    return count;
}

// Deletes open sessions last active before idleSinceMs, their batches going with them by cascade,
// and returns how many sessions went.
int PgSiteStore::expireAbandoned (std::int64_t idleSinceMs)
{
    return countingUpkeep ("expire", idleSinceMs);
}

// Deletes the batches of sessions finished before the time, keeping the sessions and reports; the
// count is of sessions that lost batches.
int PgSiteStore::dropReadingsOfFinished (std::int64_t finishedBeforeMs)
{
    return countingUpkeep ("drop_readings", finishedBeforeMs);
}

// The on-disk size of the three tables with their indexes and TOAST data; -1 when the database
// could not be asked.
std::int64_t PgSiteStore::storedBytes()
{
    std::int64_t bytes = -1;

    withConnection ([&] (pg_conn* conn)
                    {
                        Result r (runPrepared (conn, "stored_bytes", {}));

                        if (! r.tuplesOk() || r.rows() != 1)
                            return false;

                        bytes = r.integer (0, 0);
                        return true; });

    return bytes;
}

} // namespace kw
