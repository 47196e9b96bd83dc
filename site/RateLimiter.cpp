#include "site/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace kw
{

RateLimiter::RateLimiter (double perMinute, double burstSize, std::size_t maxKept)
    : perMs (std::max (0.0, perMinute) / 60000.0)
    , burst (std::max (1.0, burstSize))
    , maxAddresses (std::max<std::size_t> (1, maxKept))
{
}

void RateLimiter::forgetIdle (std::int64_t nowMs)
{
    // An address whose bucket has filled up again is the same as one never seen.
    for (auto it = buckets.begin(); it != buckets.end();)
    {
        const auto elapsed = static_cast<double> (std::max<std::int64_t> (0, nowMs - it->second.lastMs));

        if (it->second.tokens + elapsed * perMs >= burst)
            it = buckets.erase (it);
        else
            ++it;
    }

    // Still full of busy addresses (many addresses at once): start afresh rather than grow.
    if (buckets.size() >= maxAddresses)
        buckets.clear();
}

int RateLimiter::admit (const std::string& address, std::int64_t nowMs)
{
    if (! isOn())
        return 0;

    const std::lock_guard<std::mutex> guard (lock);

    if (buckets.size() >= maxAddresses && buckets.find (address) == buckets.end())
        forgetIdle (nowMs);

    auto [it, isNew] = buckets.try_emplace (address);
    auto& bucket = it->second;

    if (isNew)
    {
        bucket.tokens = burst;
        bucket.lastMs = nowMs;
    }
    else if (nowMs > bucket.lastMs)
    {
        // A clock that steps back refills nothing.
        bucket.tokens = std::min (burst, bucket.tokens + static_cast<double> (nowMs - bucket.lastMs) * perMs);
        bucket.lastMs = nowMs;
    }

    if (bucket.tokens >= 1.0)
    {
        bucket.tokens -= 1.0;
        return 0;
    }

    const auto waitMs = (1.0 - bucket.tokens) / perMs;
    return std::max (1, static_cast<int> (std::ceil (waitMs / 1000.0)));
}

} // namespace kw
