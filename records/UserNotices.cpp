/*
 * Keeps one process-wide list of waiting user messages behind a mutex. post adds a message under
 * the lock, dropping empty text and exact duplicates and evicting the oldest once 64 are waiting.
 * take swaps the whole list out for an empty one under the same lock.
 */
#include "records/UserNotices.h"

#include <algorithm>
#include <mutex>

namespace kw
{

namespace
{
    std::mutex& noticeLock()
    {
        // A function-local static is built on its first use, so a post from any thread finds a
        // constructed lock.
        static std::mutex lock;
        return lock;
    }

    std::vector<juce::String>& waiting()
    {
        static std::vector<juce::String> list;
        return list;
    }

    // A program that nobody reads from must not grow without bound.
    constexpr std::size_t maxWaiting = 64;
} // namespace

void UserNotices::post (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (noticeLock());
    auto& list = waiting();

    if (text.isEmpty() || std::find (list.begin(), list.end(), text) != list.end())
        return;

    if (list.size() >= maxWaiting)
        list.erase (list.begin());

    list.push_back (text);
}

std::vector<juce::String> UserNotices::take()
{
    const std::lock_guard<std::mutex> guard (noticeLock());
    return std::exchange (waiting(), {});
}

} // namespace kw
