#include "records/SafeFile.h"

#include "records/TestFile.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kw
{

namespace
{
#if ! JUCE_WINDOWS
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
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    bool writeAndReplace (const juce::File& target, const juce::File& pending, const void* data, std::size_t numBytes)
    {
        const auto pendingPath = pending.getFullPathName();
        const int fd = ::open (pendingPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        const bool written = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;

        if (! closeChecked (fd) || ! written)
            return false;

        if (std::rename (pendingPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;

        syncFolder (target.getParentDirectory());
        return true;
    }
#else
    bool writeAndReplace (const juce::File& target, const juce::File& pending, const void* data, std::size_t numBytes)
    {
        const auto pendingPath = pending.getFullPathName();
        auto handle = CreateFileW (pendingPath.toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        auto* bytes = static_cast<const char*> (data);
        bool ok = true;

        while (ok && numBytes > 0)
        {
            const auto chunk = static_cast<DWORD> (juce::jmin<std::size_t> (numBytes, 1u << 30));
            DWORD written = 0;
            ok = WriteFile (handle, bytes, chunk, &written, nullptr) != 0 && written == chunk;
            bytes += chunk;
            numBytes -= chunk;
        }

        ok = ok && FlushFileBuffers (handle) != 0;
        ok = CloseHandle (handle) != 0 && ok;

        return ok
               && MoveFileExW (pendingPath.toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                      != 0;
    }
#endif
} // namespace

juce::File pendingFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".new");
}

bool writeBytesSafely (const juce::File& file, const void* data, std::size_t numBytes)
{
    if (file == juce::File() || (data == nullptr && numBytes > 0))
        return false;

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    return writeAndReplace (file, pendingFileFor (file), data, numBytes);
}

bool writeTextSafely (const juce::File& file, const juce::String& text)
{
    return writeBytesSafely (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool writeFileSafely (const juce::File& file, const juce::var& value)
{
    return writeTextSafely (file, jsonFileText (value));
}

} // namespace kw
