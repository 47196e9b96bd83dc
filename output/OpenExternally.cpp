#include "output/OpenExternally.h"

#include "output/ProcessLauncher.h"

#include <mutex>

namespace kw
{
namespace
{
    std::mutex hookLock;
    ExternalOpener::Hook& currentHook()
    {
        static ExternalOpener::Hook hook;
        return hook;
    }

    /** Hands a path or link to the desktop. On Linux the framework's own opener goes through a
        shell and runs executable files, so xdg-open is started directly with one argument. */
    bool openWithSystem (const juce::String& target, const juce::File* file, const juce::URL* url)
    {
#if JUCE_LINUX || JUCE_BSD
        juce::ignoreUnused (file, url);
        return ProcessLauncher::startDetached ({ "xdg-open", target.toStdString() });
#else
        juce::ignoreUnused (target);
        return file != nullptr ? file->startAsProcess() : url->launchInDefaultBrowser();
#endif
    }

    /** The hook, if one is set; else null. */
    ExternalOpener::Hook hookCopy()
    {
        std::lock_guard<std::mutex> lock (hookLock);
        return currentHook();
    }
} // namespace

ExternalOpener::ScopedHook::ScopedHook (Hook hook)
{
    std::lock_guard<std::mutex> lock (hookLock);
    previous = std::move (currentHook());
    currentHook() = std::move (hook);
}

ExternalOpener::ScopedHook::~ScopedHook()
{
    std::lock_guard<std::mutex> lock (hookLock);
    currentHook() = std::move (previous);
}

bool isWebLink (const juce::String& link)
{
    const auto trimmed = link.trim();
    const auto scheme = trimmed.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;
    const auto rest = trimmed.fromFirstOccurrenceOf ("://", false, false);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    // No blanks, quotes or control characters anywhere: a link is one plain word.
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == '"' || *p == '\'' || *p == '<' || *p == '>' || *p == '\\' || *p == 0x7f)
            return false;
    return host.isNotEmpty() && trimmed == link;
}

bool openExternally (const juce::File& file)
{
    if (auto hook = hookCopy())
        return hook (file.getFullPathName());
    if (! file.exists())
        return false;
    return openWithSystem (file.getFullPathName(), &file, nullptr);
}

bool openExternally (const juce::URL& url)
{
    const auto link = url.toString (true);
    if (! isWebLink (link))
        return false;
    if (auto hook = hookCopy())
        return hook (link);
    return openWithSystem (link, nullptr, &url);
}

} // namespace kw
