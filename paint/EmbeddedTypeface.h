#pragma once

// A typeface read from font file bytes that live as long as the program (fonts compiled into it).

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace kw
{

/** Makes a typeface from TrueType or OpenType bytes that stay in place for the whole run, or null
    when the bytes hold no usable face. It draws exactly as the framework's own loader would, but on
    systems where that loader is FreeType it reads the bytes where they lie: the framework copies
    every face into memory of its own first, which costs more than the rest of making it. */
juce::Typeface::Ptr makeEmbeddedTypeface (const void* fontFileData, std::size_t size);

} // namespace kw
