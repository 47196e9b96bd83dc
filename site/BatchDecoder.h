#pragma once

// Reads the body of a batch request ({"seq", "devices", "events"}) into checked plain values, or
// says what is wrong with it in words a user can act on, with the HTTP status that fits.
// Stateless; any thread.

#include "analysis/ReportProtocol.h"
#include "site/EventBlob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

struct DecodedBatch
{
    std::int64_t seq = 0;
    std::vector<std::string> devices;
    std::vector<StoredEvent> events;
};

struct BatchProblem
{
    int status = 0; // 0 when the batch is good, else 400 or 413
    std::string error;

    bool ok() const noexcept { return status == 0; }
};

class BatchDecoder final
{
public:
    static constexpr std::size_t maxEvents = protocol::maxBatchEvents;
    static constexpr std::size_t maxDevices = protocol::maxDevices;
    /** Longer device names are cut (at a character boundary); no real input has one this long. */
    static constexpr std::size_t maxNameBytes = 256;
    static constexpr std::int64_t maxSeq = 2147483647;
    /** Event times beyond this (about 116 days) cannot come from one test. */
    static constexpr double maxEventTime = 1.0e10;

    static BatchProblem decode (const std::string& body, DecodedBatch& out);
};

} // namespace kw
