#include "midi/FilePlayer.h"

#include <algorithm>
#include <cmath>

namespace kw
{

namespace
{
    double lastTimeOf (const std::vector<MidiEvent>& events)
    {
        double last = 0.0;
        for (const auto& e : events)
            if (std::isfinite (e.time))
                last = std::max (last, e.time);
        return last;
    }
} // namespace

FilePlayer::FilePlayer (EventQueue& q, std::int32_t index, std::vector<MidiEvent> list)
    : juce::Thread ("MIDI file player")
    , queue (q)
    , sourceIndices ({ index })
    , oneInput (true)
    , events (std::move (list))
    , length (lastTimeOf (events))
{
}

FilePlayer::FilePlayer (EventQueue& q, std::vector<std::int32_t> indices, std::vector<MidiEvent> list)
    : juce::Thread ("MIDI file player")
    , queue (q)
    , sourceIndices (std::move (indices))
    , oneInput (false)
    , events (std::move (list))
    , length (lastTimeOf (events))
{
}

FilePlayer::~FilePlayer()
{
    stopThread (2000);
}

void FilePlayer::run()
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    for (const auto& e : events)
    {
        const double due = t0 + e.time;
        for (;;)
        {
            if (threadShouldExit())
                return;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait <= 0.0)
                break;
            // Short waits keep the timing close; longer ones still notice a stop request soon.
            this->wait ((int) std::clamp (wait, 1.0, 50.0));
        }

        auto stamped = e;
        if (oneInput)
            stamped.source = sourceIndices.front();
        else if (e.source >= 0 && (std::size_t) e.source < sourceIndices.size())
            stamped.source = sourceIndices[(std::size_t) e.source];
        else
            continue;
        stamped.time = due;
        queue.push (stamped);
        position = e.time;
    }
    position = length;

    finished = true;
}

std::string FilePlayer::identifierFor (const juce::File& file)
{
    return "file:" + file.getFullPathName().toStdString();
}

} // namespace kw
