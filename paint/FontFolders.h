#pragma once

// Where font files of given names are installed. Looking means listing every font folder, which
// on a desktop with hundreds of fonts takes longer than anything else our window does before it
// first paints; so on Linux the answer is remembered in a small file, together with the time each
// folder last changed, and used again for as long as none of them has.

#include <juce_core/juce_core.h>

#include <map>

namespace kw
{

struct FontFolderSearch
{
    /** For each file name found (compared without case), the folder holding it. */
    std::map<juce::String, juce::File> found;
    /** True when the answer came from the remembered file rather than from listing the folders. */
    bool remembered = false;
};

/** Looks for the files in the given folders and all folders below them. With a memory file (Linux
    only), a remembered answer is used when the same folders were searched and none of them has
    changed since; otherwise the folders are listed and the answer stored for next time. A memory
    file that cannot be read or written only means listing the folders again. */
FontFolderSearch findFontFiles (const juce::StringArray& fileNames, const juce::Array<juce::File>& roots,
                                const juce::File& memoryFile = {});

/** The folders fonts are installed into on this platform (JUCE_FONT_PATH, when set, on Linux). */
juce::Array<juce::File> fontFolders();

/** The file the window remembers its font search in: in the user's cache folder on Linux,
    nothing elsewhere. */
juce::File fontSearchMemoryFile();

} // namespace kw
