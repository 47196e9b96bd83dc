/*
 * Gives store tests a database of each kind: SQLite a file in the test's folder, PostgreSQL a new
 * database on one server shared by the process, which the other helpers query, freeze or read the
 * password of.
 */
#include "StoreTestSupport.h"

#include "TestPostgres.h"

#include <fstream>
#include <sstream>

namespace kw::test
{

namespace
{
    TestPostgres& sharedPostgres()
    {
        // Started on the first call and stopped at process exit, so every PostgreSQL test reuses
        // one cluster.
        static TestPostgres server;
        return server;
    }
} // namespace

std::string freshDatabase (StoreKind kind, const TempDir& dir, std::string& whyNot)
{
    whyNot.clear();

    if (kind == StoreKind::sqlite)
        return dir.file ("site.db");

    auto& server = sharedPostgres();

    if (! server.running)
    {
        whyNot = server.whyNot;
        return {};
    }

    return server.freshDatabase (whyNot);
}

bool runOnTestPostgres (const std::string& sql, const std::string& database)
{
    std::string why;
    // Short-circuits when the server never started, so why stays empty in the failure message.
    const bool ok = sharedPostgres().running && sharedPostgres().adminSql (sql, why, database);
    EXPECT_TRUE (ok) << sql << ": " << why;
    return ok;
}

std::string databaseNameOf (const std::string& uri)
{
    const auto start = uri.find ("@/");
    const auto end = uri.find ('?');
    return start == std::string::npos || end == std::string::npos ? std::string() : uri.substr (start + 2, end - start - 2);
}

void freezeTestPostgres (bool frozen)
{
    const auto server = sharedPostgres().pid;

    if (server <= 0)
        return;

    // The server and its children (the backends of every connection).
    std::vector<pid_t> pids{ server };
    std::error_code ignored;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc", ignored))
    {
        std::ifstream in (entry.path() / "stat");
        std::string stat;
        std::getline (in, stat);
        // The command name in parentheses may hold spaces, so the last ')' marks where state and
        // parent PID begin, two characters on.
        const auto close = stat.rfind (')');

        if (close == std::string::npos)
            continue;

        std::istringstream rest (stat.substr (close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;

        if (parent == server)
            pids.push_back (static_cast<pid_t> (std::atoi (entry.path().filename().c_str())));
    }

    for (const auto pid : pids)
        ::kill (pid, frozen ? SIGSTOP : SIGCONT);
}

std::string testPostgresPassword()
{
    return sharedPostgres().password;
}

} // namespace kw::test
