#include "analysis/ButtonTest.h"

#include <algorithm>

namespace kw
{

ButtonTest::ButtonTest (const ButtonKey& key)
    : device_ (key.device)
    , channel_ (key.channel)
    , number_ (key.number)
    , note_ (key.note)
{
}

void ButtonTest::press (double time, std::int32_t velocity)
{
    if (isDown_)
    {
        // A second note-on with no note-off between is not a press, but a pad that sends it
        // within the double-trigger time of its press has bounced all the same. Controller
        // buttons are left out: some resend their state while held.
        if (note_ && time - lastPress_ < doubleTriggerMs)
            ++doubleTriggers_;
        return;
    }

    // Measured from the start of one press to the start of the next.
    if (time - lastPress_ < doubleTriggerMs)
        ++doubleTriggers_;

    ++presses_;
    lastPress_ = time;
    isDown_ = true;

    if (note_)
    {
        minVel_ = std::min (minVel_, velocity);
        maxVel_ = std::max (maxVel_, velocity);
    }
}

void ButtonTest::release (double)
{
    if (! isDown_)
        return;
    ++releases_;
    isDown_ = false;
}

ButtonStatus ButtonTest::status() const noexcept
{
    if (doubleTriggers_ > 0)
        return ButtonStatus::chatter;
    if (isDown_)
        return ButtonStatus::held;
    if (releases_ == 0)
        return ButtonStatus::pressed;
    return ButtonStatus::ok;
}

ButtonRecord ButtonTest::toRecord (const std::string& deviceName) const
{
    ButtonRecord r;
    r.device = deviceName;
    r.channel = channel_;
    r.number = number_;
    r.presses = presses_;
    r.note = note_;
    if (presses_ > 0 && note_)
    {
        r.minVel = minVel_;
        r.maxVel = maxVel_;
    }
    r.status = status();
    return r;
}

std::string buttonTitle (bool note, std::int32_t number)
{
    if (! note)
        return "CC " + std::to_string (number);

    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note numbers outside 0..127 only come from damaged files; keep the arithmetic in range.
    const int pitchClass = ((number % 12) + 12) % 12;
    const int octave = number / 12 - 1;
    return std::string (names[pitchClass]) + std::to_string (octave) + " (" + std::to_string (number) + ")";
}

} // namespace kw
