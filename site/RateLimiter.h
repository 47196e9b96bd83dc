#pragma once

// Requests per second per client address, one token bucket per address: a burst is allowed,
// then requests at the steady rate. Time is passed in, so tests need not wait. Any thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kw
{

class RateLimiter final
{
public:
    /** perMinute 0 turns the limit off. */
    RateLimiter (double perMinute, double burst, std::size_t maxAddresses = 100000);

    /** 0 when the request may go ahead (and is counted), else the whole seconds to wait. */
    int admit (const std::string& address, std::int64_t nowMs);

    bool isOn() const noexcept { return perMs > 0.0; }

private:
    struct Bucket
    {
        double tokens = 0.0;
        std::int64_t lastMs = 0;
    };

    const double perMs;
    const double burst;
    const std::size_t maxAddresses;
    std::mutex lock;
    std::unordered_map<std::string, Bucket> buckets;

    void forgetIdle (std::int64_t nowMs);
};

} // namespace kw
