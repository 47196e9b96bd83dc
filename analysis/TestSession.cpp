/*
 * Each batch of events, from drain or from a replay passed to process, goes through the decoder
 * one event at a time, and the decoder fills readings. On the way, notes go to their ButtonTest
 * and untested kinds go to the untested list. The readings are then routed to each control's
 * ControlTest through a small cache in front of the controls map. Last, every control's fault
 * count and the buttons' double-trigger total are compared with the previous batch's values to
 * tell whether a new fault turned up. removeDevice and resetAll empty the cache before erasing map
 * entries, because the cache holds pointers into the map.
 */
#include "analysis/TestSession.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace kw
{

TestSession::TestSession (SessionHost h)
    : host (std::move (h))
{
}

bool TestSession::drain (EventQueue& queue)
{
    auto& batch = queue.takeAll();
    // The batch is cleared only after process has read it through its data pointer.
    const bool fault = process (batch.data(), batch.size());
    batch.clear();
    return fault;
}

bool TestSession::process (const MidiEvent* events, std::size_t numEvents)
{
    if (events == nullptr || numEvents == 0)
        return false;

    // The start time is taken at the first non-empty batch after construction or resetAll, from
    // the host's clock when the host has one.
    if (startedMs_ == 0)
        startedMs_ = host.wallClockMs ? host.wallClockMs()
                                      : std::chrono::duration_cast<std::chrono::milliseconds> (
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();

    const std::int32_t devices = host.deviceCount ? host.deviceCount() : 0;
    std::int32_t lastMarked = -1; // a device is marked once per run of its events

    readings.clear();
    for (std::size_t i = 0; i < numEvents; ++i)
    {
        const MidiEvent& e = events[i];
        if (e.status > 0xF0)
            continue; // system common and real-time messages are for the message log only
        // Decoding comes first, so the rpnFlag checks below see the decoder's state after this
        // event.
        decoder_.decode (e, readings);

        const int high = e.status & 0xF0;
        if (high == 0x80 || high == 0x90)
            noteButton (e);

        // Notes, pitch bend and control changes other than RPNs are tested, not listed.
        if (high != 0x90 && high != 0x80 && high != 0xE0 && (high != 0xB0 || decoder_.rpnFlag()))
            noteUntested (e);

        // Every event that passed the real-time filter is forwarded in batch order, SysEx
        // included.
        if (host.liveEvent)
            host.liveEvent (e);

        // Only channel messages from a listed source mark that source. A run of events from one
        // source marks it once, so sources A A B A make three calls.
        if (e.source >= 0 && e.source < devices && e.status < 0xF0 && e.source != lastMarked)
        {
            if (host.markHeard)
                host.markHeard (e.source);
            lastMarked = e.source;
        }
    }

    for (const auto& r : readings)
    {
        const auto& k = r.key;
        // Example: device 0, channel 1, a kind that casts to 0 and number 7 hash to 131 + 7 = 138,
        // which is slot 138 % 64 = 10.
        const auto hash = static_cast<std::uint32_t> (k.device) * 977u + static_cast<std::uint32_t> (k.channel) * 131u
                          + static_cast<std::uint32_t> (k.kind) * 37u + static_cast<std::uint32_t> (k.number);
        auto& cached = entryCache[hash % entryCacheSize];
        // A slot holds one key at a time; a different key in the same slot is looked up in the map
        // and then takes the slot over.
        if (cached.entry == nullptr || cached.key != k)
        {
            auto it = controls_.find (k);
            if (it == controls_.end())
            {
                // Only new controls are refused at the cap; controls already in the map go on
                // being fed.
                if (controls_.size() >= maxControls)
                {
                    ++readingsLeftOut_;
                    controlCapReached_ = true;
                    continue;
                }
                it = controls_.emplace (k, ControlEntry{}).first;
            }
            cached = { k, &it->second };
        }
        cached.entry->test.feed (r.time, r.value, r.fullScale);
    }
    readings.clear();

    bool faultTurnedUp = false;
    // Every control's count is stored each time, so a rise is reported once, at the drain where it
    // happened.
    for (auto& [key, c] : controls_)
    {
        const auto faults = c.test.faultCount();
        if (faults > c.lastFaultCount)
            faultTurnedUp = true;
        c.lastFaultCount = faults;
    }

    std::int64_t doubleTriggers = 0;
    for (const auto& [key, b] : buttons_)
        doubleTriggers += b.doubleTriggers();
    // Clamped so that a very large sum still fits the stored int32.
    const auto total = static_cast<std::int32_t> (std::min<std::int64_t> (doubleTriggers, INT32_MAX));
    if (total > lastDoubleTriggerTotal_)
        faultTurnedUp = true;
    lastDoubleTriggerTotal_ = total;

    return faultTurnedUp;
}

void TestSession::noteButton (const MidiEvent& e)
{
    // The channel is 1-based (status 0x93 gives 4), and the note number is masked to 7 bits.
    const ButtonKey key{ e.source, (e.status & 0x0F) + 1, true, e.data1 & 0x7F };
    auto it = buttons_.find (key);
    if (it == buttons_.end())
    {
        if (buttons_.size() >= maxButtons)
        {
            ++readingsLeftOut_;
            buttonCapReached_ = true;
            return;
        }
        it = buttons_.emplace (key, ButtonTest (key)).first;
    }

    const bool noteOn = (e.status & 0xF0) == 0x90;
    const std::int32_t velocity = e.data2 & 0x7F;
    // A note-on with velocity 0 is taken as a release, as MIDI allows.
    if (noteOn && velocity > 0)
        it->second.press (e.time, velocity);
    else
        it->second.release (e.time);
}

void TestSession::noteUntested (const MidiEvent& e)
{
    // Names the kind and adds its 1-based channel, so 0xC2 gives "Program change ch 3". A control
    // change that is not an RPN, and any other status without a name, is dropped. Kinds are
    // matched by their full name, so the same kind on two channels gets two entries.
    const char* name = nullptr;
    if (e.status >= 0xF0)
        name = "SysEx";
    else
    {
        switch (e.status & 0xF0)
        {
            case 0xA0:
                name = "Poly aftertouch";
                break;
            case 0xB0:
                name = decoder_.rpnFlag() ? "RPN" : nullptr;
                break;
            case 0xC0:
                name = "Program change";
                break;
            case 0xD0:
                name = "Channel pressure";
                break;
            default:
                break;
        }
    }
    if (name == nullptr)
        return;

    std::string full (name);
    if (e.status < 0xF0)
        full += " ch " + std::to_string ((e.status & 0x0F) + 1);

    for (auto& u : untested_)
    {
        if (u.name == full)
        {
            // lastHeard keeps the latest time even when events come out of order, and each source
            // is listed once.
            u.lastHeard = std::max (u.lastHeard, e.time);
            if (std::find (u.sources.begin(), u.sources.end(), e.source) == u.sources.end())
                u.sources.push_back (e.source);
            return;
        }
    }
    untested_.push_back ({ std::move (full), e.time, { e.source } });
}

void TestSession::resetControl (const ControlKey& key)
{
    // The entry and its key stay in the map, so a cache pointer to the entry stays valid.
    const auto it = controls_.find (key);
    if (it != controls_.end())
        it->second.test = ControlTest();
}

void TestSession::removeDevice (std::int32_t source)
{
    // The cache points into the map, whose entries are about to go.
    entryCache.fill ({});
    for (auto it = controls_.begin(); it != controls_.end();)
        it = it->first.device == source ? controls_.erase (it) : std::next (it);
    for (auto it = buttons_.begin(); it != buttons_.end();)
        it = it->first.device == source ? buttons_.erase (it) : std::next (it);

    // The total follows the buttons that stay, so the next double trigger still counts as new.
    std::int64_t doubleTriggers = 0;
    for (const auto& [key, b] : buttons_)
        doubleTriggers += b.doubleTriggers();
    lastDoubleTriggerTotal_ = static_cast<std::int32_t> (std::min<std::int64_t> (doubleTriggers, INT32_MAX));

    // Kinds keep the sources that remain, and kinds left with no source are removed.
    for (auto& u : untested_)
        u.sources.erase (std::remove (u.sources.begin(), u.sources.end(), source), u.sources.end());
    untested_.erase (std::remove_if (untested_.begin(), untested_.end(), [] (const UntestedKind& u)
                                     { return u.sources.empty(); }),
                     untested_.end());
}

void TestSession::resetAll()
{
    // The cache is emptied first because controls_.clear frees the entries it points to.
    entryCache.fill ({});
    controls_.clear();
    buttons_.clear();
    untested_.clear();
    startedMs_ = 0;
    lastDoubleTriggerTotal_ = 0;
    readingsLeftOut_ = 0;
    controlCapReached_ = buttonCapReached_ = false;
    if (host.clearHeard)
        host.clearHeard();
}

bool TestSession::isShown (const ControlKey& key, const ControlEntry& entry, bool hasCard) const
{
    // Keys the decoder consumed never get a card, and a waiting control only keeps a card it
    // already has.
    if (decoder_.isConsumed (key))
        return false;
    const auto mode = entry.test.mode();
    if (mode == ControlMode::knobOrFader || mode == ControlMode::encoder)
        return true;
    return hasCard && mode == ControlMode::waiting;
}

bool TestSession::isShown (const ControlKey& key, bool hasCard) const
{
    const auto it = controls_.find (key);
    return it != controls_.end() && isShown (key, it->second, hasCard);
}

const ControlTest* TestSession::findControl (const ControlKey& key) const
{
    const auto it = controls_.find (key);
    return it == controls_.end() ? nullptr : &it->second.test;
}

std::vector<std::string> TestSession::untestedNames() const
{
    std::vector<std::string> names;
    names.reserve (untested_.size());
    for (const auto& u : untested_)
        names.push_back (u.name);
    return names;
}

std::string TestSession::deviceName (std::int32_t source) const
{
    // The device count is asked for at every call, so a list that has changed since the events
    // arrived is respected.
    const std::int32_t devices = host.deviceCount ? host.deviceCount() : 0;
    if (source >= 0 && source < devices && host.deviceName)
        return host.deviceName (source);
    return unknownDeviceName;
}

} // namespace kw
