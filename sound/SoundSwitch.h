// The sound button's rule: switches the click player, keeps the choice in the settings and says
// how it went; at start-up it restores the stored choice. Message thread only.
#pragma once

#include "analysis/Severity.h"
#include "records/Settings.h"
#include "sound/ClickPlayer.h"

#include <juce_graphics/juce_graphics.h>

namespace kw
{

class SoundSwitch final
{
public:
    /** A notice for the status line, or none when the text is empty. */
    struct Notice
    {
        juce::String text;
        Severity severity = Severity::good;
    };

    SoundSwitch (ClickPlayer& player, Settings& settings);

    /** The sound button: tries the opposite state. On success the setting follows and, when
        switched on, the click plays at once; on failure nothing changes. */
    Notice toggle();

    /** Start-up: switches the sound on when the setting says so. Returns whether it is on. */
    bool startFromSetting();

    bool isOn() const noexcept { return player.isEnabled(); }

    /** "Sound: on" or "Sound: off". */
    juce::String buttonText() const;

    static constexpr const char* tooltip = "Click when a fault turns up, so you can watch the knob instead of the screen";
    static constexpr const char* switchedOnNotice = "A click now plays whenever a fault turns up.";

private:
    ClickPlayer& player;
    Settings& settings;
};

} // namespace kw
