#pragma once

// A fresh folder under the system's temporary folder, deleted with everything in it at the end of
// the test. The name is unique across processes, because CTest runs test processes side by side.

#include <juce_core/juce_core.h>

namespace kw::test
{

struct TempFolder
{
    explicit TempFolder (const juce::String& prefix = "kw-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File folder;
};

} // namespace kw::test
