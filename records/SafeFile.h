#pragma once

// Saving a file so that a crash or power loss at any moment leaves either the old or the new
// complete file: the bytes go to a sibling ".new" file, which is flushed to disk and then
// renamed over the target in one atomic step. Reading a whole file that came from outside
// without blocking on a device or a pipe, and keeping a refused file aside instead of writing
// over it. Any thread may call these, but two writers of the same file must not run at once.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kw
{

/** What readRegularFile found. */
struct FileBytes
{
    enum class Status
    {
        read, // bytes holds the whole file
        missing, // nothing by that name
        refused // something is there but was not read: error says why
    };

    Status status = Status::missing;
    juce::MemoryBlock bytes;
    juce::String error; // "it is not a regular file", "it is too large", "it could not be read (...)"
};

/** Reads a whole file if it is a regular file of at most maxBytes. A device, pipe, socket or
    folder is refused at once, without blocking and without reading from it. */
FileBytes readRegularFile (const juce::File& file, std::int64_t maxBytes);

/** Renames the file to "<name>.damaged-<yyyy-mm-dd>" beside it (adding "-2", "-3"... when that
    name is taken: an earlier copy is never replaced). Returns the copy, or a null File (and
    the cause in error, when given) when it could not be moved. */
juce::File moveAside (const juce::File& file, juce::String* error = nullptr);

/** The sibling a save writes first: the file's name + ".new" (test.json.new). */
juce::File pendingFileFor (const juce::File& file);

/** Writes the bytes to the ".new" sibling (truncating any left over), flushes it to disk and
    renames it over the target. Creates a missing parent folder. Returns false, leaving the
    target as it was and removing the partial ".new" file, when any step fails; error (when
    given) then receives the cause, e.g. "No space left on device". */
bool writeBytesSafely (const juce::File& file, const void* data, std::size_t numBytes, juce::String* error = nullptr);

/** Receives the bytes of a file being written, in order; returns false to give up the write. */
using ByteSink = std::function<bool (const void* data, std::size_t numBytes)>;
/** Hands every byte of a file to the sink, in order; returns false when the sink gave up. */
using ByteSource = std::function<bool (const ByteSink& sink)>;

/** The first half of writeBytesSafely for bytes that come in pieces: writes them to the ".new"
    sibling (truncating any left over) and flushes it to disk, but leaves the target alone until
    commitPendingFile. A failure removes the partial ".new" file and gives the cause in error. */
bool writePendingFile (const juce::File& file, const ByteSource& source, juce::String* error = nullptr);

/** The second half: renames the flushed ".new" sibling over the target in one atomic step and
    makes the rename durable. */
bool commitPendingFile (const juce::File& file, juce::String* error = nullptr);

/** writePendingFile, then commitPendingFile. */
bool writeStreamSafely (const juce::File& file, const ByteSource& source, juce::String* error = nullptr);

/** For the kill tests of saving: called with a word for the step after every step of a save that
    changes the disk (a file created, written, flushed, closed or renamed), so that a test can end
    the process there and look at what a kill would leave. Null (the default) calls nothing. */
using SaveStepHook = void (*) (const char* step);
void setSaveStepHook (SaveStepHook hook);
/** Calls the hook, if one is set. */
void saveStep (const char* step);

/** The text as UTF-8 without a byte-order mark, written with writeBytesSafely. */
bool writeTextSafely (const juce::File& file, const juce::String& text, juce::String* error = nullptr);

/** A JSON value in the program's file form (jsonFileText), written with writeBytesSafely. */
bool writeFileSafely (const juce::File& file, const juce::var& value, juce::String* error = nullptr);

} // namespace kw
