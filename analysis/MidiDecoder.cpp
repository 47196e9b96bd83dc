/*
 * Decodes pitch bend and control changes into readings, keeping one ChannelState per (device,
 * channel) in a map that stateFor reaches through a one-entry cache. The state holds the selected
 * NRPN or RPN parameter and its pending data MSB, the MSB waiting for each of controllers 0..31,
 * and counts of paired versus lone halves from which a controller pair is learned as 14-bit.
 * Selectors, data entry and learned pairs are recorded through consume, so consumed() lists the
 * controls that get no card.
 */
#include "analysis/MidiDecoder.h"

#include <cstdint>

namespace kw
{

namespace
{
    constexpr double pairWindowMs = 2.0; // an LSB this soon after its MSB completes a pair
    // A pair is learned after 8 timely pairs, and only if there is at most one lone half per 10
    // pairs: with 20 pairs, 2 lone halves pass (20 <= 20) but 3 do not (30 > 20).
    constexpr std::int32_t pairsToLearn = 8;
    constexpr std::int64_t pairsPerLoneMessage = 10;

    // Counters of a long test must not overflow.
    void bump (std::int32_t& counter) noexcept
    {
        // Saturates at INT32_MAX instead of wrapping.
        if (counter < INT32_MAX)
            ++counter;
    }
} // namespace

MidiDecoder::ChannelState& MidiDecoder::lookUpState (std::int32_t device, std::int32_t channel)
{
    const std::pair<std::int32_t, std::int32_t> id{ device, channel };
    // The first lookup default-constructs the state, with every pending MSB at -1.
    lastState = &states[id];
    lastChannel = id;
    return *lastState;
}

void MidiDecoder::consume (std::int32_t device, std::int32_t channel, std::int32_t controller)
{
    auto& st = stateFor (device, channel);
    const auto c = static_cast<std::size_t> (controller & 0x7F);
    // The per-state flag skips a set insertion for controllers already recorded.
    if (st.consumed[c])
        return;
    st.consumed[c] = true;
    consumedKeys.insert (ControlKey{ device, channel, ControlKind::cc, controller });
}

void MidiDecoder::decode (const MidiEvent& e, std::vector<ControlReading>& out)
{
    // Cleared on every call, so rpnFlag describes only this event.
    rpn = false;

    const int high = e.status & 0xF0;
    const std::int32_t channel = (e.status & 0x0F) + 1;

    if (high == 0xE0)
    {
        // The data2 byte is the MSB: data1 0 with data2 64 gives 8192, the centre.
        const std::int32_t value = (e.data2 & 0x7F) * 128 + (e.data1 & 0x7F);
        out.push_back ({ { e.source, channel, ControlKind::bend, 0 }, e.time, value, 16383 });
        return;
    }

    // Notes and all other messages yield nothing.
    if (high != 0xB0)
        return;

    auto& st = stateFor (e.source, channel);
    const std::int32_t c = e.data1 & 0x7F;
    const std::int32_t v = e.data2 & 0x7F;

    auto emitCc = [&] (std::int32_t controller, std::int32_t value)
    {
        out.push_back ({ { e.source, channel, ControlKind::cc, controller }, e.time, value, 127 });
    };

    // Parameter selectors.
    if (c == 98 || c == 99 || c == 100 || c == 101)
    {
        consume (e.source, channel, c);
        const bool nrpn = (c == 99 || c == 98);
        // Switching between the NRPN and RPN selector families forgets the old selection, so
        // halves from the two families are never combined.
        if (nrpn != st.isNrpn)
        {
            st.paramMsb = -1;
            st.paramLsb = -1;
            st.isNrpn = nrpn;
        }
        if (c == 99 || c == 101)
            st.paramMsb = v;
        else
            st.paramLsb = v;
        // A new selection drops any data MSB, so a stale MSB is never joined to the new
        // parameter's LSB.
        st.pendingDataMsb = -1;
        rpn = ! nrpn;
        return;
    }

    // Data entry for a selected parameter (127/127 is the null parameter).
    if ((c == 6 || c == 38) && st.paramMsb >= 0 && st.paramLsb >= 0 && ! (st.paramMsb == 127 && st.paramLsb == 127))
    {
        // Controllers 6 and 38 reach this point only with a complete, non-null selection.
        // Otherwise they fall through to the pair paths below. RPN data entry is flagged but
        // yields no reading.
        consume (e.source, channel, c);
        if (! st.isNrpn)
        {
            rpn = true;
            return;
        }

        // For example, an MSB of 1 with an LSB of 2 gives parameter 130.
        const std::int32_t p = st.paramMsb * 128 + st.paramLsb;
        bool& seenLsb = st.parameters[p];
        const ControlKey key{ e.source, channel, ControlKind::nrpn, p };

        if (c == 6)
        {
            st.pendingDataMsb = v;
            // Once a parameter has shown an LSB, its MSB alone no longer yields a 7-bit reading
            // and waits for the LSB.
            if (! seenLsb)
                out.push_back ({ key, e.time, v, 127 });
            return;
        }

        // An LSB with no data MSB since the selection is dropped.
        if (st.pendingDataMsb < 0)
            return;
        seenLsb = true;
        // pendingDataMsb is kept, so further LSBs combine with the same MSB.
        out.push_back ({ key, e.time, st.pendingDataMsb * 128 + v, 16383 });
        return;
    }

    // A possible MSB of a 14-bit pair.
    if (c < 32)
    {
        const auto m = static_cast<std::size_t> (c);
        if (st.is14Bit[m])
        {
            // When a learned MSB is followed by another MSB first, the earlier one is emitted
            // alone, with an LSB of 0 and its own time.
            if (st.pendingMsb[m] >= 0)
                out.push_back ({ { e.source, channel, ControlKind::cc14, c }, st.pendingTime[m], st.pendingMsb[m] * 128, 16383 });
            st.pendingMsb[m] = v;
            st.pendingTime[m] = e.time;
            return;
        }

        // A remembered MSB that got no LSB counts as a lone half before it is replaced.
        if (st.pendingMsb[m] >= 0)
            bump (st.loneCount[m]);
        st.pendingMsb[m] = v;
        st.pendingTime[m] = e.time;
        emitCc (c, v);
        return;
    }

    // A possible LSB of a 14-bit pair.
    if (c < 64)
    {
        const auto m = static_cast<std::size_t> (c - 32);
        const auto msb = static_cast<std::int32_t> (m);
        // For an MSB at 100.0 ms, an LSB at 101.5 pairs with it, while one at 102.5 does not.
        if (st.pendingMsb[m] >= 0 && e.time - st.pendingTime[m] <= pairWindowMs)
        {
            bump (st.pairCount[m]);
            if (! st.is14Bit[m] && st.pairCount[m] >= pairsToLearn
                && st.loneCount[m] * pairsPerLoneMessage <= std::int64_t (st.pairCount[m]))
            {
                // Learning is never undone, and both halves become consumed.
                st.is14Bit[m] = true;
                consume (e.source, channel, msb);
                consume (e.source, channel, c);
            }
            if (st.is14Bit[m])
            {
                out.push_back ({ { e.source, channel, ControlKind::cc14, msb }, e.time, st.pendingMsb[m] * 128 + v, 16383 });
                st.pendingMsb[m] = -1;
                return;
            }
            st.pendingMsb[m] = -1;
            // Before learning, a timely LSB is still reported as its own 7-bit controller.
            emitCc (c, v);
            return;
        }

        // An LSB outside the window counts as lone only while the pair is unlearned.
        if (! st.is14Bit[m])
            bump (st.loneCount[m]);
        emitCc (c, v);
        return;
    }

    // Controllers 64..127 are always plain 7-bit readings.
    emitCc (c, v);
}

} // namespace kw
