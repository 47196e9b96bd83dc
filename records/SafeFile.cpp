/*
 * Writes files so that a reader sees either the old content or the complete new one. The bytes go
 * to a sibling "<name>.new", which is flushed and closed, and only then renamed over the target;
 * on POSIX the folder is then synced. writeStreamSafely chains writePendingFile and
 * commitPendingFile, and callers may also call the two separately, committing after the write. The
 * file also reads regular files up to a size limit and renames damaged files aside without
 * replacing anything. saveStep reports each stage to an optional hook set with setSaveStepHook.
 */
#include "records/SafeFile.h"

#include "records/TestFile.h"

#include <atomic>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kw
{

namespace
{
#if ! JUCE_WINDOWS
    // Loops because write may take fewer bytes than asked. A call interrupted by a signal is
    // retried; any other error returns false with errno left set for the caller.
    bool writeAll (int fd, const char* bytes, std::size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            bytes += written;
            size -= static_cast<std::size_t> (written);
        }

        return true;
    }

    bool closeChecked (int fd)
    {
        // On Linux the descriptor is released even when close reports EINTR: never retry.
        return ::close (fd) == 0 || errno == EINTR;
    }

    // Makes the rename itself durable; a failure here does not undo the save, so it is ignored.
    void syncFolder (const juce::File& folder)
    {
        // O_DIRECTORY makes the open fail on anything but a folder. Any failure simply skips the
        // sync.
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    juce::String describeErrno (int code)
    {
        return juce::String (std::strerror (code));
    }

    bool writePending (const juce::File& pending, const ByteSource& source, juce::String& error)
    {
        const auto pendingPath = pending.getFullPathName();
        // O_TRUNC empties a .new file left by an earlier interrupted save, so stale bytes never
        // reach the commit.
        const int fd = ::open (pendingPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            error = describeErrno (errno);
            return false;
        }

        saveStep ("created");
        int writeErrno = 0;
        // The sink records errno when the disk refuses. A failed write can then be told apart from
        // a source that returned false on its own.
        bool written = source ([&] (const void* data, std::size_t numBytes)
                               {
                                   if (writeAll (fd, static_cast<const char*> (data), numBytes))
                                   {
                                       saveStep ("wrote");
                                       return true;
                                   }
                                   writeErrno = errno;
                                   return false; });

        // A false with no errno came from the source, not from the disk.
        if (! written && writeErrno == 0)
            error = "the write was given up";

        // The data must be on disk before the rename exposes it; otherwise a crash could leave the
        // target named but without its bytes.
        if (written && ::fsync (fd) != 0)
        {
            written = false;
            writeErrno = errno;
        }

        if (written)
            saveStep ("flushed");

        // Close is checked only while all has gone well, which keeps the first cause. Close can
        // also report a deferred write error.
        if (! closeChecked (fd) && written)
        {
            written = false;
            writeErrno = errno;
        }

        if (! written)
        {
            if (writeErrno != 0)
                error = describeErrno (writeErrno);
            // A partial ".new" file (a full disk leaves one of 0 bytes) is ours and worth nothing.
            ::unlink (pendingPath.toRawUTF8());
            return false;
        }

        saveStep ("closed");
        return true;
    }

    bool commitPending (const juce::File& target, const juce::File& pending, juce::String& error)
    {
        const auto pendingPath = pending.getFullPathName();

        // On POSIX, rename replaces the target in one step, so readers see the old file or the new
        // one, never a mixture. On failure the pending file is removed so that no stale .new is
        // left behind.
        if (std::rename (pendingPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            error = describeErrno (errno);
            ::unlink (pendingPath.toRawUTF8());
            return false;
        }

        saveStep ("renamed");
        syncFolder (target.getParentDirectory());
        saveStep ("synced folder");
        return true;
    }

    bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
    {
#if defined(RENAME_NOREPLACE)
        // RENAME_NOREPLACE refuses in one step when the destination exists (EEXIST). EINVAL or
        // ENOSYS mean the kernel or file system lacks it, and the check below is used instead.
        if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
            return true;

        if (errno != EINVAL && errno != ENOSYS)
            return false;
#endif
        // A file system that cannot refuse to replace: check first (a race here only matters
        // when two copies of the program move the same file in the same second).
        if (to.exists())
        {
            // errno is set by hand so that moveAside sees the same EEXIST as from renameat2 and
            // tries the next name.
            errno = EEXIST;
            return false;
        }

        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }

    FileBytes readOpenFile (int fd, std::int64_t maxBytes)
    {
        FileBytes result;
        result.status = FileBytes::Status::refused;
        struct stat info
        {
        };

        if (::fstat (fd, &info) != 0)
        {
            result.error = "it could not be read (" + describeErrno (errno) + ")";
            return result;
        }

        if (! S_ISREG (info.st_mode))
        {
            result.error = "it is not a regular file";
            return result;
        }

        // st_size is tested first to refuse a large file cheaply. The loop below still enforces
        // maxBytes on its own.
        if (info.st_size > maxBytes)
        {
            result.error = "it is too large";
            return result;
        }

        // The size is only a hint: a file that grows while it is read is cut off at the limit.
        juce::MemoryOutputStream out (result.bytes, false);
        char buffer[65536];

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n < 0)
            {
                // EAGAIN can come from the O_NONBLOCK open in readRegularFile, so it is retried
                // like EINTR.
                if (errno == EINTR || errno == EAGAIN)
                    continue;

                result.error = "it could not be read (" + describeErrno (errno) + ")";
                return result;
            }

            if (n == 0)
                break;

            // The limit is tested before appending, so the bytes never exceed maxBytes. For
            // example, with maxBytes 100 and 90 bytes held, a read of 20 refuses the file.
            if (static_cast<std::int64_t> (out.getDataSize()) + n > maxBytes)
            {
                result.error = "it is too large";
                return result;
            }

            out.write (buffer, static_cast<std::size_t> (n));
        }

        out.flush();
        result.status = FileBytes::Status::read;
        return result;
    }
#else
    /** The system's own sentence for an error code, without its closing full stop. */
    juce::String describeError (DWORD code)
    {
        wchar_t text[512] = {};
        const auto length = FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                            text, static_cast<DWORD> (juce::numElementsInArray (text)), nullptr);
        // length is the number of characters written. The system's text ends with a full stop and
        // a line break, which are trimmed here.
        const auto sentence = juce::String (text, static_cast<size_t> (length)).trim().trimCharactersAtEnd (".");
        return sentence.isNotEmpty() ? sentence : "error " + juce::String (static_cast<juce::int64> (code));
    }

    bool writePending (const juce::File& pending, const ByteSource& source, juce::String& error)
    {
        const auto pendingPath = pending.getFullPathName();
        auto handle = CreateFileW (pendingPath.toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            error = describeError (GetLastError());
            return false;
        }

        saveStep ("created");
        DWORD failure = 0;
        bool ok = source ([&] (const void* data, std::size_t numBytes)
                          {
                              auto* bytes = static_cast<const char*> (data);

                              while (numBytes > 0)
                              {
                                  // WriteFile takes a DWORD count, so a large buffer goes in
                                  // pieces of at most 1 << 30 bytes. A short write counts as a
                                  // failure.
                                  const auto chunk = static_cast<DWORD> (juce::jmin<std::size_t> (numBytes, 1u << 30));
                                  DWORD written = 0;

                                  if (WriteFile (handle, bytes, chunk, &written, nullptr) == 0 || written != chunk)
                                  {
                                      failure = GetLastError();
                                      return false;
                                  }

                                  bytes += chunk;
                                  numBytes -= chunk;
                              }

                              saveStep ("wrote");
                              return true; });

        // FlushFileBuffers pushes the data to disk before the rename, as fsync does on POSIX.
        if (ok && FlushFileBuffers (handle) == 0)
        {
            ok = false;
            failure = GetLastError();
        }

        if (CloseHandle (handle) == 0 && ok)
        {
            ok = false;
            failure = GetLastError();
        }

        if (! ok)
        {
            error = failure != 0 ? describeError (failure) : juce::String ("the write was given up");
            DeleteFileW (pendingPath.toWideCharPointer());
            return false;
        }

        saveStep ("closed");
        return true;
    }

    bool commitPending (const juce::File& target, const juce::File& pending, juce::String& error)
    {
        const auto pendingPath = pending.getFullPathName();

        // MOVEFILE_REPLACE_EXISTING replaces the target in one step. MOVEFILE_WRITE_THROUGH
        // returns only once the move is on disk, standing in for the POSIX folder sync.
        if (MoveFileExW (pendingPath.toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            == 0)
        {
            error = describeError (GetLastError());
            DeleteFileW (pendingPath.toWideCharPointer());
            return false;
        }

        saveStep ("renamed");
        return true;
    }

    bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        // With flags 0, MoveFileExW fails when the destination exists, and moveAside reads that
        // error to try the next name.
        return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), 0) != 0;
    }
#endif
} // namespace

juce::File pendingFileFor (const juce::File& file)
{
    // For example, labels.json gets labels.json.new in the same folder. Keeping it in the same
    // folder keeps the final rename on one file system.
    return file.getSiblingFile (file.getFileName() + ".new");
}

FileBytes readRegularFile (const juce::File& file, std::int64_t maxBytes)
{
    FileBytes result;

    // A null or missing file returns the default result, with no bytes and no error text.
    if (file == juce::File() || ! file.exists())
        return result;

#if ! JUCE_WINDOWS
    // Anything but a regular file is refused before it is opened (opening a device can have
    // effects of its own). The open is non-blocking as well, so that a pipe put in the file's
    // place in between returns at once, and fstat checks again what was opened.
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
    {
        result.status = FileBytes::Status::refused;
        result.error = "it is not a regular file";
        return result;
    }

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
    {
        // ENOENT here means the file vanished after the existence check, so it still counts as
        // missing.
        result.status = errno == ENOENT ? FileBytes::Status::missing : FileBytes::Status::refused;
        result.error = "it could not be read (" + describeErrno (errno) + ")";
        return result;
    }

    result = readOpenFile (fd, maxBytes);
    ::close (fd);
#else
    result.status = FileBytes::Status::refused;

    // The size is tested before loading and again after, since the file can grow in between.
    if (file.isDirectory())
        result.error = "it is not a regular file";
    else if (file.getSize() > maxBytes)
        result.error = "it is too large";
    else if (! file.loadFileAsData (result.bytes))
        result.error = "it could not be read";
    else if (static_cast<std::int64_t> (result.bytes.getSize()) > maxBytes)
        result.error = "it is too large";
    else
        result.status = FileBytes::Status::read;
#endif

    // Any refused read drops its bytes, so a caller never sees part of a file.
    if (result.status != FileBytes::Status::read)
        result.bytes.reset();

    return result;
}

juce::File moveAside (const juce::File& file, juce::String* error)
{
    // For example, labels.json becomes labels.json.damaged-YYYY-MM-DD, then
    // labels.json.damaged-YYYY-MM-DD-2, and so on, when earlier copies that day already exist.
    const auto base = file.getFileName() + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");

    for (int n = 1; n < 1000; ++n)
    {
        const auto copy = file.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));

        if (renameWithoutReplacing (file, copy))
            return copy;

#if ! JUCE_WINDOWS
        // Only a taken name moves on to the next number; ENOTEMPTY is what a non-empty folder at
        // that name gives. Any other error ends the search.
        if (errno != EEXIST && errno != ENOTEMPTY)
        {
            if (error != nullptr)
                *error = describeErrno (errno);

            return {};
        }
#else
        // Only a name already taken is worth another try; a missing file is not.
        const auto code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
        {
            if (error != nullptr)
                *error = describeError (code);

            return {};
        }
#endif
    }

    // All 999 names for the day are taken.
    if (error != nullptr)
        *error = "no free name for a copy";

    return {};
}

namespace
{
    // Atomic so the hook may be set and read on different threads. nullptr means no hook.
    std::atomic<SaveStepHook> stepHook{ nullptr };

    // The target's folder, created when missing; false with the cause when it cannot be.
    bool prepareFolder (const juce::File& file, juce::String& cause)
    {
        if (file == juce::File())
        {
            cause = "nothing to write to";
            return false;
        }

        const auto folder = file.getParentDirectory();

        if (folder.isDirectory())
            return true;

        // The folder's own trouble (a read-only parent, a file in the way) is the real cause; the
        // write that would follow could only say that the path does not exist.
        const auto made = folder.createDirectory();

        // Both the result and the folder itself are tested. A file standing at the folder's path
        // names the cause more plainly than the system message.
        if (made.failed() || ! folder.isDirectory())
        {
            cause = made.failed() ? made.getErrorMessage() : juce::String ("its folder could not be made");

            if (folder.existsAsFile())
                cause = folder.getFullPathName() + " is a file, not a folder";

            return false;
        }

        return true;
    }
} // namespace

void setSaveStepHook (SaveStepHook hook)
{
    stepHook = hook;
}

void saveStep (const char* step)
{
    // The hook is loaded once, so one cleared in between is never called as null.
    if (auto hook = stepHook.load())
        hook (step);
}

bool writePendingFile (const juce::File& file, const ByteSource& source, juce::String* error)
{
    juce::String cause;
    const bool ok = prepareFolder (file, cause) && writePending (pendingFileFor (file), source, cause);

    if (! ok && error != nullptr)
        *error = cause;

    return ok;
}

bool commitPendingFile (const juce::File& file, juce::String* error)
{
    juce::String cause;
    // A null target fails before any rename. The fallback text covers that case, where cause is
    // still empty.
    const bool ok = file != juce::File() && commitPending (file, pendingFileFor (file), cause);

    if (! ok && error != nullptr)
        *error = cause.isNotEmpty() ? cause : juce::String ("nothing to write to");

    return ok;
}

bool writeStreamSafely (const juce::File& file, const ByteSource& source, juce::String* error)
{
    // The commit runs only after a complete, flushed write. A failed write leaves the target as it
    // was.
    return writePendingFile (file, source, error) && commitPendingFile (file, error);
}

bool writeBytesSafely (const juce::File& file, const void* data, std::size_t numBytes, juce::String* error)
{
    // A null pointer is accepted only with zero bytes, which writes an empty file.
    if (data == nullptr && numBytes > 0)
    {
        if (error != nullptr)
            *error = "nothing to write to";

        return false;
    }

    return writeStreamSafely (
        file, [data, numBytes] (const ByteSink& sink)
        { return sink (data, numBytes); },
        error);
}

bool writeTextSafely (const juce::File& file, const juce::String& text, juce::String* error)
{
    return writeBytesSafely (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}

bool writeFileSafely (const juce::File& file, const juce::var& value, juce::String* error)
{
    return writeTextSafely (file, jsonFileText (value), error);
}

} // namespace kw
