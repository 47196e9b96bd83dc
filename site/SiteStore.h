#pragma once

// The report site's database, seen from the server: sessions, their batches of raw events and
// the finished reports. Two implementations sit behind it: an embedded SQLite file (one machine,
// the default) and PostgreSQL (several site processes sharing one database). Every member may be
// called from any thread; an implementation guards its own connections. Whatever must hold across
// processes (one stored copy of a re-sent batch, one report per session, unique codes and report
// ids) is decided by the database itself, never by a lock inside one process.

#include "site/EventBlob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kw
{

class SiteStore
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
        failed // the database refused (disk full, I/O error, connection lost)
    };

    /** Thrown by a lookup when the database cannot answer at all (a lost connection that could
        not be made again within the time-out), so that "not found" is never confused with "could
        not ask". Its text is safe to log: it never carries a password. */
    class Unavailable final : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~SiteStore() = default;

    /** The store named by the site's --db value: a "postgresql://" (or "postgres://") URI means
        PostgreSQL, anything else is the path of an SQLite file. Null, with a reason in error, when
        it cannot be used at all; otherwise check isOpen(). */
    static std::unique_ptr<SiteStore> open (const std::string& where, std::string& error);

    /** True for a value that names a PostgreSQL database rather than a file. */
    static bool isPostgresUri (const std::string& where);

    /** The --db value as it may be shown or logged: a password in a URI is replaced by "***". */
    static std::string describe (const std::string& where);

    virtual bool isOpen() const noexcept = 0;
    /** Why opening failed; empty when it worked. Never carries a password. */
    virtual const std::string& openError() const noexcept = 0;

    /** A new open session with a fresh id and a code no other stored session has. */
    virtual std::optional<OpenedSession> openSession (std::int64_t nowMs) = 0;

    virtual std::optional<Session> findSession (const std::string& id) = 0;
    virtual std::optional<Session> findByCode (const std::string& code) = 0;

    /** Stores one batch of an open session unless its seq is already stored. */
    virtual BatchResult addBatch (const std::string& id, std::int64_t seq, const std::string& packedDevices,
                                  const std::string& packedEvents, std::int64_t eventCount, std::int64_t nowMs,
                                  std::int64_t maxSessionEvents) = 0;

    /** Makes this caller the one that makes the session's report; false when it is finished or
        another caller (in this process or another) is making it. */
    virtual bool beginFinish (std::int64_t num) = 0;
    /** Gives the session back to open (making the report failed). */
    virtual void cancelFinish (std::int64_t num) = 0;

    /** Reads the session's batches in seq order, one at a time, and hands each to visit, which
        returns false to stop early. Only one batch is held in memory at once. Returns false on a
        database error or damaged data (visit may have seen some batches by then). */
    virtual bool forEachBatch (std::int64_t num, const std::function<bool (const Batch&)>& visit) = 0;

    /** Every stored batch of a session in seq order; false on a database error or damaged data. */
    bool loadBatches (std::int64_t num, std::vector<Batch>& out);

    /** Stores the report and marks the session finished, in one transaction; false unless this
        caller had begun the finish and the session was not finished meanwhile. */
    virtual bool saveReport (std::int64_t num, const std::string& reportId, const std::string& recordJson,
                             const std::string& html, std::int64_t nowMs) = 0;

    virtual std::optional<std::string> reportHtml (const std::string& reportId) = 0;
    virtual std::optional<std::string> reportRecordJson (const std::string& reportId) = 0;

    /** Called once at start: a report that was being made when a site process died is made
        again on the next finish. Returns how many sessions were given back. */
    virtual int reopenInterruptedFinishes() = 0;

    /** Deletes every unfinished session whose last batch (or, with none, its opening) came
        before idleSinceMs, with its readings. Finished sessions and their reports are never
        touched. Returns how many sessions were deleted. */
    virtual int expireAbandoned (std::int64_t idleSinceMs) = 0;

    /** Deletes the stored readings of sessions finished before finishedBeforeMs; the sessions and
        their reports stay. Returns how many sessions lost their readings. */
    virtual int dropReadingsOfFinished (std::int64_t finishedBeforeMs) = 0;

    /** Bytes the site's data takes up in the database (what a size cap should compare), or -1
        when it cannot be worked out. */
    virtual std::int64_t storedBytes() = 0;
};

} // namespace kw
