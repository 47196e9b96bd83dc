#include "midi/FilePlayer.h"

#include <algorithm>

namespace kw
{

FilePlayer::FilePlayer (EventQueue& q, std::int32_t index, std::vector<MidiEvent> list)
    : juce::Thread ("MIDI file player")
    , queue (q)
    , sourceIndex (index)
    , events (std::move (list))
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
        stamped.source = sourceIndex;
        stamped.time = due;
        queue.push (stamped);
    }

    finished = true;
}

std::string FilePlayer::identifierFor (const juce::File& file)
{
    return "file:" + file.getFullPathName().toStdString();
}

} // namespace kw
