/*
 * Starts external programs with posix_spawnp from a ready argument vector on Linux, BSD and macOS
 * builds; on other builds every call returns false. spawn builds the child's standard streams
 * (input from a pipe or /dev/null, output and errors to /dev/null), returns SIGPIPE to its default
 * action, empties the signal mask and can start a new session. startDetached leaves a detached
 * thread to reap the child. runWithInput feeds its bytes through writeAll and then polls for the
 * exit, and one deadline covers both the writing and the waiting, with the child killed when that
 * deadline passes.
 */
#include "output/ProcessLauncher.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace kw
{

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
    // pid stays -1 when nothing started; inputFd is the write end of the child's input pipe, which
    // the caller owns and must close, or -1 when there is no input.
    struct Spawned
    {
        pid_t pid = -1;
        int inputFd = -1;
    };

    Spawned spawn (const std::vector<std::string>& arguments, bool withInput, bool newSession)
    {
        Spawned result;
        if (arguments.empty())
            return result;

        int pipeFds[2] = { -1, -1 };
        if (withInput && pipe (pipeFds) != 0)
            return result;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (withInput)
        {
            // The read end becomes the child's standard input and both original descriptors are
            // closed in the child; a write end left open there would keep the child from ever
            // seeing end of file.
            posix_spawn_file_actions_adddup2 (&actions, pipeFds[0], STDIN_FILENO);
            posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose (&actions, pipeFds[1]);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        // The helper's output is not ours to read: a clipboard helper keeps running in the
        // background to serve the clipboard and would hold a pipe open for ever.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // SIGPIPE is reset to default in the child because an ignored signal stays ignored across
        // exec, and the empty mask keeps the child from inheriting signals blocked on the calling
        // thread.
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
        if (newSession)
            flags |= POSIX_SPAWN_SETSID;
#else
        // Where the platform has no session flag, newSession has no effect.
        juce::ignoreUnused (newSession);
#endif
        posix_spawnattr_setflags (&attributes, flags);
        sigset_t defaults, emptyMask;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        sigemptyset (&emptyMask);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &emptyMask);

        // The pointers refer to the strings in arguments, which outlive the spawn call;
        // posix_spawnp takes char* but does not change them.
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        pid_t pid = -1;
        const int rc = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        // The parent never needs the read end; on failure the write end is closed too, and on
        // success it passes to the caller.
        if (withInput)
            close (pipeFds[0]);
        if (rc != 0)
        {
            if (withInput)
                close (pipeFds[1]);
            return result;
        }
        result.pid = pid;
        result.inputFd = withInput ? pipeFds[1] : -1;
        return result;
    }

    /** Writes everything; false when the reader went away. SIGPIPE is held back on this thread
        while writing so that a helper that quits early cannot end the program. */
    bool writeAll (int fd, const void* data, size_t size, juce::uint32 deadline)
    {
        // Non-blocking, so a helper that stops reading cannot hold us past the deadline.
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

        // Blocks SIGPIPE for this thread only; the previous mask is restored at the end.
        sigset_t pipeSet, previous;
        sigemptyset (&pipeSet);
        sigaddset (&pipeSet, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSet, &previous);

        bool ok = true;
        auto* p = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto n = write (fd, p, size);
            // Pipe full: give up at the deadline, else wait for room at most 100 ms at a time, so
            // 250 ms left polls for 100 ms first.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (now >= deadline)
                {
                    ok = false;
                    break;
                }
                pollfd waitFor{ fd, POLLOUT, 0 };
                poll (&waitFor, 1, static_cast<int> (std::min<juce::uint32> (deadline - now, 100)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A zero write or any other error, such as a reader that closed its end, ends the
            // write as failed.
            if (n <= 0)
            {
                ok = false;
                break;
            }
            p += n;
            size -= static_cast<size_t> (n);
        }

        if (! ok)
        {
            // Take the pending SIGPIPE, if any, before unblocking.
            const timespec zero{ 0, 0 };
            // A failed write can leave a blocked SIGPIPE pending; taking it with a zero wait keeps
            // it from being delivered once the mask is restored.
            while (sigtimedwait (&pipeSet, nullptr, &zero) > 0)
            {
            }
        }
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return ok;
    }
} // namespace

// True means only that the program started; the reaper thread waits on the pid so the finished
// child does not stay a zombie, retrying when interrupted.
bool ProcessLauncher::startDetached (const std::vector<std::string>& arguments)
{
    const auto child = spawn (arguments, false, true);
    if (child.pid <= 0)
        return false;
    std::thread ([pid = child.pid]
                 {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        } })
        .detach();
    return true;
}

bool ProcessLauncher::runWithInput (const std::vector<std::string>& arguments, const void* data, size_t size, int timeoutMs)
{
    const auto child = spawn (arguments, true, false);
    if (child.pid <= 0)
        return false;

    // A negative time-out counts as zero; the same deadline bounds the writing and the wait below.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (std::max (timeoutMs, 0));
    const bool written = writeAll (child.inputFd, data, size, deadline);
    // Closing the write end is what gives the child end of file on its input.
    close (child.inputFd);

    int status = 0;
    for (;;)
    {
        const auto r = waitpid (child.pid, &status, WNOHANG);
        if (r == child.pid)
            break;
        if (r < 0 && errno != EINTR)
            return false;
        // Past the deadline the child is killed and then reaped with a blocking wait.
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (child.pid, SIGKILL);
            waitpid (child.pid, &status, 0);
            return false;
        }
        juce::Thread::sleep (5);
    }
    // True only when every byte was written and the program exited normally with status 0.
    return written && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// An unset PATH falls back to two standard directories; empty and relative entries are skipped,
// and a match must be a file this process may execute.
bool ProcessLauncher::isOnPath (const std::string& name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    for (const auto& dir : juce::StringArray::fromTokens (path, ":", ""))
    {
        if (dir.isEmpty() || ! juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile (juce::String (name));
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return true;
    }
    return false;
}

#else

// Builds without POSIX spawning launch nothing.
bool ProcessLauncher::startDetached (const std::vector<std::string>&)
{
    return false;
}

bool ProcessLauncher::runWithInput (const std::vector<std::string>&, const void*, size_t, int)
{
    return false;
}

bool ProcessLauncher::isOnPath (const std::string&)
{
    return false;
}

#endif

} // namespace kw
