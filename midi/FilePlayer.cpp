/*
 * Plays events in real time on its own thread, from either a list read in advance or a stream. For
 * a stream, run() first reads it through to find its length and any damage, then rewinds and plays
 * it. play() sleeps until each event's due moment, maps its source, stamps it and pushes it.
 * position, length, damaged and finished are atomics written on this thread and read by others.
 */
#include "midi/FilePlayer.h"

#include <algorithm>
#include <cmath>

namespace kw
{

namespace
{
    // Non-finite times are skipped and the result is never below 0, so an empty list has length 0.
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

FilePlayer::FilePlayer (EventQueue& q, std::vector<std::int32_t> indices, std::unique_ptr<SmfStream> s)
    : juce::Thread ("MIDI file player")
    , queue (q)
    , sourceIndices (std::move (indices))
    , oneInput (false)
    , stream (std::move (s))
{
    // This holds whatever the stream reports on opening; run() sets it again after the first pass.
    damaged = stream != nullptr && stream->isDamaged();
}

FilePlayer::~FilePlayer()
{
    stopThread (2000);
}

void FilePlayer::run()
{
    if (stream != nullptr)
    {
        // The first pass: the length for the status line, and any damage before it is reached.
        double last = 0.0;
        MidiEvent e;
        for (int n = 0; stream->next (e); ++n)
        {
            if (std::isfinite (e.time))
                last = std::max (last, e.time);
            // The check runs once every 65536 events, starting with the first, so a long pass
            // still answers a stop request.
            if (n % 65536 == 0 && threadShouldExit())
                return;
        }
        length = last;
        damaged = stream->isDamaged();
        stream->rewind();

        // The clock is read after the first pass, so the time that pass took does not make the
        // first events late.
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        while (stream->next (e))
            if (! play (e, t0))
                return;
    }
    else
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        for (const auto& e : events)
            if (! play (e, t0))
                return;
    }
    // The final position is the length even when the last events were dropped for an input outside
    // the list.
    position = length.load();

    finished = true;
}

bool FilePlayer::play (const MidiEvent& e, double t0)
{
    const double due = t0 + e.time;
    for (;;)
    {
        if (threadShouldExit())
            return false;
        const double wait = due - juce::Time::getMillisecondCounterHiRes();
        if (wait <= 0.0)
            break;
        // Short waits keep the timing close; longer ones still notice a stop request soon.
        this->wait ((int) std::clamp (wait, 1.0, 50.0));
    }

    auto stamped = e;
    // An event whose source has no entry is dropped, but playback carries on because the method
    // still returns true.
    if (oneInput)
        stamped.source = sourceIndices.front();
    else if (e.source >= 0 && (std::size_t) e.source < sourceIndices.size())
        stamped.source = sourceIndices[(std::size_t) e.source];
    else
        return true;
    // The event is stamped with its due moment, not the moment of the push, so a late wake-up
    // delays events without changing their spacing.
    stamped.time = due;
    queue.push (stamped);
    position = e.time;
    return true;
}

std::string FilePlayer::identifierFor (const juce::File& file)
{
    // The full path keeps two files with the same name in different folders apart.
    return "file:" + file.getFullPathName().toStdString();
}

} // namespace kw
