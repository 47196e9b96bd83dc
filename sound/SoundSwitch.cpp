#include "sound/SoundSwitch.h"

namespace kw
{

SoundSwitch::SoundSwitch (ClickPlayer& p, Settings& s)
    : player (p)
    , settings (s)
{
}

SoundSwitch::Notice SoundSwitch::toggle()
{
    const bool on = ! player.isEnabled();
    const auto error = player.setEnabled (on);

    if (error.isNotEmpty())
        return { "Sound: " + error, Severity::fault };

    settings.setSetting ("sound", on);

    if (! on)
        return {};

    player.requestClick();
    return { switchedOnNotice, Severity::good };
}

bool SoundSwitch::startFromSetting()
{
    // Only a real boolean true turns it on; anything else stored there reads as off.
    const auto stored = settings.getSetting ("sound", false);

    if (stored.isBool() && static_cast<bool> (stored))
        player.setEnabled (true);

    return player.isEnabled();
}

juce::String SoundSwitch::buttonText() const
{
    return player.isEnabled() ? "Sound: on" : "Sound: off";
}

} // namespace kw
