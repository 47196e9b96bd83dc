#pragma once

// Saving a file so that a crash or power loss at any moment leaves either the old or the new
// complete file: the bytes go to a sibling ".new" file, which is flushed to disk and then
// renamed over the target in one atomic step. Any thread may call these, but two writers of
// the same file must not run at once.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kw
{

/** The sibling a save writes first: the file's name + ".new" (test.json.new). */
juce::File pendingFileFor (const juce::File& file);

/** Writes the bytes to the ".new" sibling (truncating any left over), flushes it to disk and
    renames it over the target. Creates a missing parent folder. Returns false, leaving the
    target as it was, when any step fails. */
bool writeBytesSafely (const juce::File& file, const void* data, std::size_t numBytes);

/** The text as UTF-8 without a byte-order mark, written with writeBytesSafely. */
bool writeTextSafely (const juce::File& file, const juce::String& text);

/** A JSON value in the program's file form (jsonFileText), written with writeBytesSafely. */
bool writeFileSafely (const juce::File& file, const juce::var& value);

} // namespace kw
