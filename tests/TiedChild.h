#pragma once

// A program started by a test that never outlives the test process: the child asks the kernel
// for SIGKILL when its parent goes (even when the test aborts and no destructor runs), and the
// destructor kills and reaps it. Start it from the thread that runs the test: the kernel ties
// the child to the thread that forked it.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kw::test
{

class TiedChild final
{
public:
    /** Starts args[0] (searched on PATH when it has no slash) with standard output and error sent
        to the given files (created or truncated). */
    explicit TiedChild (const std::vector<std::string>& args, const std::string& stdoutPath = "/dev/null",
                        const std::string& stderrPath = "/dev/null")
    {
        if (args.empty())
            return;

        // Everything the child needs is prepared before fork: after it, in a threaded process,
        // only async-signal-safe calls are allowed.
        std::vector<std::string> copy (args);
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        const pid_t parent = ::getpid();
        pid = ::fork();

        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            if (::getppid() != parent) // the parent died before the request took effect
                ::_exit (127);

            redirect (1, stdoutPath.c_str());
            redirect (2, stderrPath.c_str());
            ::execvp (argv[0], argv.data());
            ::_exit (127);
        }
    }

    ~TiedChild() { stop (SIGKILL); }

    TiedChild (const TiedChild&) = delete;
    TiedChild& operator= (const TiedChild&) = delete;

    bool started() const noexcept { return pid > 0; }
    pid_t id() const noexcept { return pid; }

    /** True while the child runs (it is reaped as soon as it is seen to have ended). */
    bool isRunning()
    {
        if (pid <= 0)
            return false;

        if (::waitpid (pid, &status, WNOHANG) == pid)
            pid = -1;

        return pid > 0;
    }

    /** Waits up to timeoutMs for the child to end; true when it did. */
    bool waitForExit (int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (isRunning())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    /** Sends the signal to a running child and waits for it; returns its wait status (or the
        one it ended with earlier). */
    int stop (int signal)
    {
        if (pid > 0)
        {
            ::kill (pid, signal);
            ::waitpid (pid, &status, 0);
            pid = -1;
        }

        return status;
    }

    /** The exit code of a child that has ended normally, otherwise -1. */
    int exitCode() const { return pid <= 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1; }

private:
    static void redirect (int fd, const char* path)
    {
        const int file = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (file >= 0)
        {
            ::dup2 (file, fd);
            ::close (file);
        }
    }

    pid_t pid = -1;
    int status = -1;
};

} // namespace kw::test
