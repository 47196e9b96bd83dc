#pragma once

// Turns MidiEvents into ControlReadings: 7-bit controllers, learned 14-bit controller pairs,
// NRPN parameters (with or without a data-entry LSB) and pitch bend. RPN data entry is
// recognised but not analysed. Message thread only.

#include "analysis/ControlReading.h"
#include "analysis/MidiEvent.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kw
{

class MidiDecoder final
{
public:
    /** Decoding state of one (device, channel) pair. */
    struct ChannelState
    {
        std::int32_t paramMsb = -1, paramLsb = -1; // the selected parameter
        std::int32_t pendingDataMsb = -1; // last data-entry MSB for the selected parameter
        bool isNrpn = true; // selected with the NRPN selectors (99/98) rather than RPN (101/100)
        std::map<std::int32_t, bool> parameters; // parameter number -> a data-entry LSB was seen

        std::array<std::int32_t, 32> pendingMsb; // per MSB controller 0..31; -1 when none
        std::array<double, 32> pendingTime{};
        std::array<std::int32_t, 32> pairCount{};
        std::array<std::int32_t, 32> loneCount{};
        std::array<bool, 32> is14Bit{};
        std::array<bool, 128> consumed{}; // mirror of the decoder's consumed set for this pair

        ChannelState() { pendingMsb.fill (-1); }
    };

    /** Decodes one event and appends its readings (none, one or two) to out. */
    void decode (const MidiEvent& event, std::vector<ControlReading>& out);

    /** Whether the event just decoded belonged to an RPN. */
    bool rpnFlag() const noexcept { return rpn; }

    /** The cc controls that serve as parameter selectors, data entry or halves of a 14-bit pair:
        they get no card. */
    const std::set<ControlKey>& consumed() const noexcept { return consumedKeys; }
    bool isConsumed (const ControlKey& key) const { return consumedKeys.count (key) != 0; }

    /** Every (device, channel) state seen so far. */
    const std::map<std::pair<std::int32_t, std::int32_t>, ChannelState>& channels() const noexcept { return states; }

private:
    std::map<std::pair<std::int32_t, std::int32_t>, ChannelState> states;
    std::set<ControlKey> consumedKeys;
    bool rpn = false;

    // The last channel state looked up; map nodes never move, so the pointer stays valid.
    std::pair<std::int32_t, std::int32_t> lastChannel{ -1, -1 };
    ChannelState* lastState = nullptr;

    ChannelState& stateFor (std::int32_t device, std::int32_t channel)
    {
        if (lastState != nullptr && lastChannel.first == device && lastChannel.second == channel)
            return *lastState;
        return lookUpState (device, channel);
    }
    ChannelState& lookUpState (std::int32_t device, std::int32_t channel);
    void consume (std::int32_t device, std::int32_t channel, std::int32_t controller);
};

} // namespace kw
