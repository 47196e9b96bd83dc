/*
 * Lets a second start ask the first one to come forward through a named pipe, on Linux, BSD and
 * macOS; elsewhere the listener never listens, poll returns false and knock returns false. The
 * listener reuses its own FIFO or makes a new one, opens it non-blocking for reading and polls it
 * every 300 ms. Each poll drains whatever arrived and calls onRequest once. knock writes a short
 * line only to this user's FIFO, and only while a listener has it open. The destructor closes the
 * pipe and removes it.
 */
#include "app/InstanceHandover.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define KW_HANDOVER_FIFO 1
#else
#define KW_HANDOVER_FIFO 0
#endif

namespace kw
{

namespace
{
#if KW_HANDOVER_FIFO
    // Only a FIFO owned by this user is ever opened: a file or link planted at the path is left
    // alone.
    bool isOwnFifo (const char* path)
    {
        struct stat st
        {
        };
        // lstat does not follow links, so a symlink pointing at a FIFO fails this check.
        return ::lstat (path, &st) == 0 && S_ISFIFO (st.st_mode) && st.st_uid == ::getuid();
    }
#endif
} // namespace

juce::File InstanceHandover::defaultChannel()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    // A relative XDG_RUNTIME_DIR is ignored in favour of the settings folder.
    const auto folder = runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime)
                            ? juce::File (runtime)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vornick").getChildFile ("Knobwright");
    return folder.getChildFile ("knobwright-instance");
}

InstanceHandover::InstanceHandover (const juce::File& channelFile, std::function<void()> callback)
    : channel (channelFile)
    , onRequest (std::move (callback))
{
#if KW_HANDOVER_FIFO
    channel.getParentDirectory().createDirectory();
    const auto path = channel.getFullPathName().toRawUTF8();
    if (! isOwnFifo (path))
    {
        ::unlink (path);
        // 0600 lets only the owner read and write. If mkfifo fails, fd stays -1 and no timer
        // starts.
        if (::mkfifo (path, 0600) != 0)
            return;
    }
    // Non-blocking, so that reading with no writer returns at once.
    fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // isListening reports this: without an open pipe there is no timer and poll returns false.
    if (fd >= 0)
        startTimer (300);
#endif
}

InstanceHandover::~InstanceHandover()
{
    stopTimer();
#if KW_HANDOVER_FIFO
    if (fd >= 0)
    {
        ::close (fd);
        ::unlink (channel.getFullPathName().toRawUTF8());
    }
#endif
}

bool InstanceHandover::poll()
{
#if KW_HANDOVER_FIFO
    if (fd < 0)
        return false;
    bool any = false;
    char buffer[256];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        // 0 means no writer holds the pipe open and -1 means it is empty for now; either ends the
        // drain. The bytes are not inspected, so two knocks within one interval give one callback.
        if (n <= 0)
            break;
        any = true;
    }
    if (any && onRequest)
        onRequest();
    return any;
#else
    return false;
#endif
}

bool InstanceHandover::knock (const juce::File& channelFile)
{
#if KW_HANDOVER_FIFO
    const auto path = channelFile.getFullPathName().toRawUTF8();
    if (! isOwnFifo (path))
        return false;
    // With nobody reading, a non-blocking open for writing fails (ENXIO) instead of waiting.
    const int out = ::open (path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (out < 0)
        return false;
    const char line[] = "front\n";
    // sizeof - 1 leaves out the terminating null; a short write counts as not sent.
    const bool sent = ::write (out, line, sizeof (line) - 1) == (ssize_t) (sizeof (line) - 1);
    ::close (out);
    return sent;
#else
    juce::ignoreUnused (channelFile);
    return false;
#endif
}

} // namespace kw
