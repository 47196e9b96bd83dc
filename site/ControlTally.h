#pragma once

// Counts the controls and note buttons one test's readings create, by the analysis's own decoder
// rules, so that the site can refuse the batch that would take a test past what the analysis
// keeps. One tally per test; the site holds them under its own lock, one thread at a time.

#include "analysis/ControlKey.h"
#include "analysis/MidiDecoder.h"
#include "site/EventBlob.h"

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace kw
{

class ControlTally final
{
public:
    /** Feeds the events through the decoder and counts the new controls and buttons. The tally
        is left as if they were stored; a caller refusing them throws the tally away. */
    void add (const std::vector<StoredEvent>& events);

    std::size_t controls() const noexcept { return controlKeys.size(); }
    std::size_t buttons() const noexcept { return buttonKeys.size(); }

private:
    MidiDecoder decoder;
    std::set<ControlKey> controlKeys;
    std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> buttonKeys; // source, channel, note
    std::vector<ControlReading> readings; // reused for every batch
};

} // namespace kw
