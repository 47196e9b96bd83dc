#pragma once

// The one way the program hands a file, a folder or a link to the system (browser, image viewer,
// file browser). Tests replace it with a hook so that no test ever starts another program.
// Message thread; the hook may be set from tests at any time.

#include <juce_core/juce_core.h>

#include <functional>

namespace kw
{

class ExternalOpener final
{
public:
    /** Receives what would be opened: a full file path or a URL. Returns what the open returns. */
    using Hook = std::function<bool (const juce::String& target)>;

    /** Replaces the system call for as long as it lives (tests). */
    class ScopedHook final
    {
    public:
        explicit ScopedHook (Hook hook);
        ~ScopedHook();

    private:
        Hook previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedHook)
    };

private:
    ExternalOpener() = delete;
};

/** Opens a file with its default program, or a folder in the file browser. False when it does not
    exist or the system refused. */
bool openExternally (const juce::File& file);

/** Opens a web link in the default browser. Only "http" and "https" links are opened: a link that
    came from a file or a server never starts anything else. */
bool openExternally (const juce::URL& url);

/** True for an absolute "http://" or "https://" link with a host (case-insensitive scheme). */
bool isWebLink (const juce::String& link);

} // namespace kw
