#pragma once

// The busy controller the stall benchmarks play: a Standard MIDI File of 16 channels x 8 CCs,
// each control sweeping slowly up and down, 20000 events a second in all.

#include "analysis/EventRecording.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kw::bench
{

inline juce::File writeFloodFile (const juce::File& folder, int seconds)
{
    kw::EventRecording recording;
    std::vector<kw::MidiEvent> batch;
    const int perSecond = 20000;
    for (int s = 0; s < seconds; ++s)
    {
        batch.clear();
        for (int i = 0; i < perSecond; ++i)
        {
            const int n = s * perSecond + i;
            const int control = n % 128;
            const int step = n / 128; // each control's own count of events
            const int phase = step % 254;
            const int value = phase < 127 ? phase : 253 - phase;
            batch.push_back ({ 0, n * (1000.0 / perSecond), (std::uint8_t) (0xB0 + control % 16),
                               (std::uint8_t) (20 + control / 16), (std::uint8_t) value });
        }
        recording.add (batch.data(), batch.size());
    }
    const auto file = folder.getChildFile ("flood.mid");
    const auto bytes = recording.toMidiFile ([] (std::int32_t)
                                             { return std::string ("Flood"); });
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

} // namespace kw::bench
