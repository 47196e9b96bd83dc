#pragma once

// A PostgreSQL server of a test or benchmark process's own: a fresh cluster in a temporary
// folder, password login only, reachable only through a Unix socket in that folder (no TCP port).
// When this process is root the server runs as "nobody", as PostgreSQL requires. Started by the
// constructor, stopped by its PID and removed by the destructor; it also gets SIGTERM if this
// process dies first. No test framework here, so benchmarks can use it too.

#include "site/SiteIds.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kw::test
{

namespace postgres_detail
{
    /** The newest installed PostgreSQL server's program folder, or empty. */
    inline std::string serverBinFolder()
    {
        glob_t found{};
        std::string newest;

        if (glob ("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &found) == 0)
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
            {
                const std::string path (found.gl_pathv[i]);
                const auto folder = path.substr (0, path.size() - std::string ("/postgres").size());

                if (access ((folder + "/initdb").c_str(), X_OK) == 0 && (newest.empty() || folder.size() > newest.size() || folder > newest))
                    newest = folder;
            }

        globfree (&found);
        return newest;
    }

    /** Starts argv; when this process is root the program runs as "nobody" (PostgreSQL refuses
        to run as root). It is sent SIGTERM if this process dies first. */
    inline pid_t spawnAsServerUser (std::vector<std::string> args, const std::string& logPath)
    {
        std::vector<std::string> full{ "/usr/bin/setpriv", "--pdeathsig", "TERM" };

        if (geteuid() == 0)
            full.insert (full.end(), { "--reuid=65534", "--regid=65534", "--clear-groups" });

        full.push_back ("--");
        full.insert (full.end(), args.begin(), args.end());

        std::vector<char*> argv;
        for (auto& a : full)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np (&actions, "/");

        pid_t pid = -1;

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    /** A PostgreSQL server of this test process's own: a fresh cluster in a temporary folder,
        password login only, reachable only through a Unix socket in that folder. Stopped (by its
        PID) and removed when the process ends. */
} // namespace postgres_detail

class TestPostgres final
{
public:
    /** durable: commits wait for the disk, as in production (for benchmarks); otherwise
        not, which is all a throw-away test database needs. */
    explicit TestPostgres (bool durable = false)
    {
        using namespace postgres_detail;
        const auto bin = serverBinFolder();

        if (bin.empty())
        {
            whyNot = "PostgreSQL server programs not found under /usr/lib/postgresql/*/bin (install the postgresql package): PostgreSQL runs skipped.";
            return;
        }

        if (access ("/usr/bin/setpriv", X_OK) != 0)
        {
            whyNot = "setpriv is missing: PostgreSQL runs skipped.";
            return;
        }

        char pattern[] = "/tmp/kw-pg-XXXXXX"; // short: a socket path must stay under 108 bytes
        if (mkdtemp (pattern) == nullptr)
        {
            whyNot = "no temporary folder for PostgreSQL";
            return;
        }

        folder = pattern;
        const auto owner = geteuid() == 0 ? uid_t (65534) : geteuid();
        const auto group = geteuid() == 0 ? gid_t (65534) : getegid();
        password = SiteIds::newId();
        {
            std::ofstream (folder + "/pw") << password << "\n";
        }

        if (chown (folder.c_str(), owner, group) != 0 || chown ((folder + "/pw").c_str(), owner, group) != 0)
        {
            whyNot = "cannot hand the PostgreSQL folder to the server's user";
            return;
        }

        const auto log = folder + "/server.log";
        const auto init = spawnAsServerUser ({ bin + "/initdb", "-D", folder + "/data", "-U", user, "--pwfile=" + folder + "/pw",
                                               "--auth-local=scram-sha-256", "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync" },
                                             log);
        int status = -1;

        if (init <= 0 || waitpid (init, &status, 0) != init || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            whyNot = "initdb failed; see " + log;
            return;
        }

        // The password reaches libpq through a password file, as a deployment would give it.
        const auto passFile = folder + "/pgpass";
        {
            std::ofstream (passFile) << "*:*:*:" << user << ":" << password << "\n";
        }
        chmod (passFile.c_str(), 0600);
        setenv ("PGPASSFILE", passFile.c_str(), 1);

        pid = spawnAsServerUser ({ bin + "/postgres", "-D", folder + "/data", "-k", folder, "-p", std::to_string (port),
                                   "-c", "listen_addresses=", "-c", "max_connections=100", "-c", "shared_buffers=64MB",
                                   "-c", durable ? "fsync=on" : "fsync=off", "-c", durable ? "synchronous_commit=on" : "synchronous_commit=off" },
                                 log);

        const auto ping = "host=" + folder + " port=" + std::to_string (port) + " dbname=postgres user=" + user + " connect_timeout=2";

        for (int i = 0; i < 300 && pid > 0; ++i)
        {
            if (PQping (ping.c_str()) == PQPING_OK)
            {
                running = true;
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        whyNot = "the PostgreSQL server did not start; see " + log;
    }

    ~TestPostgres()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGINT); // fast shutdown: ends sessions, writes a checkpoint
            int status = 0;

            for (int i = 0; i < 200; ++i)
            {
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = -1;
                    break;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
        }

        if (! folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

    TestPostgres (const TestPostgres&) = delete;
    TestPostgres& operator= (const TestPostgres&) = delete;

    /** A new, empty database; its URI, or empty. */
    std::string freshDatabase (std::string& why)
    {
        static std::atomic<int> counter{ 0 };
        const auto name = "kw_" + std::to_string (getpid()) + "_" + std::to_string (++counter);
        const auto admin = "host=" + folder + " port=" + std::to_string (port) + " dbname=postgres user=" + user + " connect_timeout=5";
        auto* conn = PQconnectdb (admin.c_str());
        bool ok = PQstatus (conn) == CONNECTION_OK;

        if (ok)
        {
            // The name is made here from numbers alone; a database name cannot be a parameter.
            auto* result = PQexec (conn, ("CREATE DATABASE " + name).c_str());
            ok = PQresultStatus (result) == PGRES_COMMAND_OK;
            PQclear (result);
        }

        if (! ok)
            why = std::string ("cannot create a test database: ") + PQerrorMessage (conn);

        PQfinish (conn);
        return ok ? uriOf (name) : std::string();
    }

    /** Runs one statement as the superuser in the given database. */
    bool adminSql (const std::string& sql, std::string& why, const std::string& database = "postgres")
    {
        const auto admin = "host=" + folder + " port=" + std::to_string (port) + " dbname=" + database + " user=" + user + " connect_timeout=5";
        auto* conn = PQconnectdb (admin.c_str());
        auto* result = PQstatus (conn) == CONNECTION_OK ? PQexec (conn, sql.c_str()) : nullptr;
        const auto status = result != nullptr ? PQresultStatus (result) : PGRES_FATAL_ERROR;
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;

        if (! ok)
            why = PQerrorMessage (conn);

        PQclear (result);
        PQfinish (conn);
        return ok;
    }

    std::string uriOf (const std::string& database) const
    {
        return "postgresql://" + user + "@/" + database + "?host=" + folder + "&port=" + std::to_string (port);
    }

    bool running = false;
    std::string whyNot;
    std::string folder;
    std::string user = "kwtest";
    std::string password;
    int port = 5432; // names the socket file in our own folder; no TCP port is opened
    pid_t pid = -1;
};

} // namespace kw::test
