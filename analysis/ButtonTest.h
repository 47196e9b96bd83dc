#pragma once

// The test of one button, pad or key: presses, double triggers (a press starting less than
// 40 ms after the previous one, or a note struck again that soon while still down), whether it
// is still down, and for notes the velocity range.
// Message thread only.

#include "analysis/RecordTypes.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace kw
{

/** Ordered by device, channel, then controller buttons before notes, then number. */
struct ButtonKey
{
    std::int32_t device = 0; // source index
    std::int32_t channel = 1; // 1..16
    bool note = false; // a note rather than a controller button
    std::int32_t number = 0; // note or controller number

    bool operator<(const ButtonKey& o) const
    {
        return std::tie (device, channel, note, number) < std::tie (o.device, o.channel, o.note, o.number);
    }
    bool operator== (const ButtonKey& o) const
    {
        return device == o.device && channel == o.channel && note == o.note && number == o.number;
    }
    bool operator!= (const ButtonKey& o) const { return ! (*this == o); }
};

class ButtonTest final
{
public:
    static constexpr double doubleTriggerMs = 40.0;

    ButtonTest() = default;
    explicit ButtonTest (const ButtonKey& key);

    /** A press. While the button is already down it is no press, though for a note it is a
        double trigger when it comes within 40 ms of the press. Velocity is tracked for notes only. */
    void press (double time, std::int32_t velocity);
    /** A release; changes nothing when the button is not down. */
    void release (double time);

    ButtonKey key() const noexcept { return { device_, channel_, note_, number_ }; }
    std::int32_t device() const noexcept { return device_; }
    std::int32_t channel() const noexcept { return channel_; }
    std::int32_t number() const noexcept { return number_; }
    bool note() const noexcept { return note_; }
    std::int32_t presses() const noexcept { return presses_; }
    std::int32_t releases() const noexcept { return releases_; }
    std::int32_t doubleTriggers() const noexcept { return doubleTriggers_; }
    bool isDown() const noexcept { return isDown_; }
    double lastPress() const noexcept { return lastPress_; }
    std::int32_t minVel() const noexcept { return minVel_; }
    std::int32_t maxVel() const noexcept { return maxVel_; }

    /** chatter once it double-triggered; else held while down; else pressed until a press was
        completed; else ok. */
    ButtonStatus status() const noexcept;

    /** The ButtonRecord of this button, with the given device name. */
    ButtonRecord toRecord (const std::string& deviceName) const;

private:
    std::int32_t device_ = 0, channel_ = 1, number_ = 0;
    bool note_ = false;
    std::int32_t presses_ = 0, releases_ = 0, doubleTriggers_ = 0;
    bool isDown_ = false;
    double lastPress_ = -1000000000.0; // so the first press is never a double trigger
    std::int32_t minVel_ = 128, maxVel_ = 0;
};

/** The display name of a button: "C4 (60)" for note 60, "C-1 (0)" for note 0, "CC 64" for a
    controller button. */
std::string buttonTitle (bool note, std::int32_t number);
inline std::string buttonTitle (const ButtonRecord& r)
{
    return buttonTitle (r.note, r.number);
}
inline std::string buttonTitle (const ButtonKey& k)
{
    return buttonTitle (k.note, k.number);
}

} // namespace kw
