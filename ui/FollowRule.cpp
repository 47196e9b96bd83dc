#include "ui/FollowRule.h"

namespace kw
{

void FollowRule::userActed (double nowMs)
{
    lastUserMs = nowMs;
}

void FollowRule::reset()
{
    current.reset();
    lastScrollMs = -1.0e300;
}

std::optional<ControlKey> FollowRule::next (const std::vector<Candidate>& candidates, double nowMs,
                                            const std::function<bool (const ControlKey&)>& isFullyVisible)
{
    const Candidate* latest = nullptr;
    const Candidate* followedNow = nullptr;
    for (const auto& c : candidates)
    {
        if (current.has_value() && c.key == *current)
            followedNow = &c;
        if (c.hasReadings && (latest == nullptr || c.lastEventMs > latest->lastEventMs))
            latest = &c;
    }

    if (latest == nullptr || nowMs - latest->lastEventMs >= freshMs)
        return std::nullopt;
    if (current.has_value() && latest->key == *current)
        return std::nullopt;

    // A control still being swept keeps the view, however busy another one is (a twitching
    // control is the very fault being looked for and must not drag the view away).
    if (followedNow != nullptr && followedNow->hasReadings && nowMs - followedNow->lastEventMs < activeMs)
        return std::nullopt;

    if (nowMs - lastUserMs < userQuietMs)
        return std::nullopt;

    if (isFullyVisible && isFullyVisible (latest->key))
    {
        current = latest->key;
        return std::nullopt;
    }

    if (nowMs - lastScrollMs < scrollGapMs)
        return std::nullopt;

    current = latest->key;
    lastScrollMs = nowMs;
    return latest->key;
}

} // namespace kw
