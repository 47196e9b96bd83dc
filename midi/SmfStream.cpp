#include "midi/SmfStream.h"

#include "analysis/EventRecording.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace kw
{

namespace
{
    std::uint32_t readBE (const std::uint8_t* p, int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // The bytes of all tracks' buffers together stay near this, however many tracks a file has.
    constexpr std::size_t bufferBudget = 4 * 1024 * 1024;
    // How much of a track is looked through for its name (and the first track for a marker).
    constexpr std::uint64_t textScanBytes = 256 * 1024;
} // namespace

//==================================================================================================
// One track chunk, decoded event by event through a buffer of its own.

class SmfStream::Track
{
public:
    struct Raw
    {
        std::uint64_t tick = 0;
        std::uint32_t tempo = 0; // non-zero for a tempo change, which is not played
        std::uint8_t status = 0, data1 = 0, data2 = 0;
    };

    Track (const std::uint8_t* mem, juce::FileInputStream* f, std::uint64_t b, std::uint64_t e, std::size_t bufferBytes)
        : memory (mem)
        , file (f)
        , begin (b)
        , end (e)
        , bufferSize (bufferBytes)
    {
        rewind();
    }

    void rewind()
    {
        pos = begin;
        tick = 0;
        running = 0;
        ended = false;
        hasHead = false;
    }

    std::uint64_t bytesRead() const { return pos - begin; }

    // Decodes the next event into head. False at the end of the track or at damage (which then
    // sets damaged): a cut or garbled track is read up to the damage.
    bool advance()
    {
        hasHead = false;
        if (ended)
            return false;

        for (;;)
        {
            // Tracks should close with an end-of-track event; running off the chunk is tolerated.
            if (pos >= end)
                return finish (false);

            std::uint32_t delta = 0;
            if (! readVarLen (delta) || pos >= end)
                return finish (true);
            tick += delta;

            std::uint8_t status = 0;
            if (! peek (status))
                return finish (true);
            if (status >= 0x80)
                ++pos;
            else if (running == 0)
                return finish (true);
            else
                status = running;

            if (status == 0xFF)
            {
                running = 0;
                std::uint8_t type = 0;
                std::uint32_t len = 0;
                if (! fetch (type) || ! readVarLen (len) || ! has (len))
                    return finish (true);
                if (type == 0x2F)
                    return finish (false);
                if (captureTexts && ((type == 0x03 && name.empty()) || (type == 0x06 && marker.empty())))
                {
                    if (! readText (type == 0x03 ? name : marker, len))
                        return finish (true);
                    continue;
                }
                if (type == 0x51 && len == 3)
                {
                    std::uint8_t b[3] = {};
                    if (! fetch (b[0]) || ! fetch (b[1]) || ! fetch (b[2]))
                        return finish (true);
                    const auto tempo = readBE (b, 3);
                    if (tempo > 0)
                        return emit ({ tick, tempo, 0, 0, 0 });
                    continue;
                }
                pos += len;
                continue;
            }

            if (status == 0xF0 || status == 0xF7)
            {
                running = 0;
                std::uint32_t len = 0;
                if (! readVarLen (len) || ! has (len))
                    return finish (true);
                pos += len;
                // An 0xF7 chunk continues a message or escapes raw bytes: not a new message.
                if (status == 0xF0)
                    return emit ({ tick, 0, 0xF0, 0, 0 });
                continue;
            }

            if (status > 0xF0)
                return finish (true); // system common and real-time bytes have no place in a track

            running = status;
            const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (! has ((std::uint32_t) dataBytes))
                return finish (true);
            std::uint8_t d1 = 0, d2 = 0;
            if (! fetch (d1) || (dataBytes == 2 && ! fetch (d2)))
                return finish (true);
            if (d1 >= 0x80 || d2 >= 0x80)
                return finish (true);
            return emit ({ tick, 0, status, d1, d2 });
        }
    }

    Raw head;
    bool hasHead = false;
    bool damaged = false; // damage was met (it stays known after a rewind)
    bool captureTexts = false;
    std::string name, marker; // the first track name and marker seen while capturing

private:
    bool emit (const Raw& r)
    {
        head = r;
        hasHead = true;
        return true;
    }

    bool finish (bool atDamage)
    {
        ended = true;
        damaged = damaged || atDamage;
        return false;
    }

    bool has (std::uint32_t n) const { return n <= end - pos; }

    bool load()
    {
        if (memory != nullptr)
            return true;
        if (pos >= bufferStart && pos < bufferStart + bufferLength)
            return true;
        buffer.resize (bufferSize);
        const auto want = (int) std::min<std::uint64_t> (bufferSize, end - pos);
        if (! file->setPosition ((juce::int64) pos))
            return false;
        const int got = file->read (buffer.data(), want);
        bufferStart = pos;
        bufferLength = got > 0 ? (std::uint64_t) got : 0;
        // The file grew shorter since it was opened: what is missing counts as damage.
        return got == want;
    }

    bool peek (std::uint8_t& b)
    {
        if (pos >= end || ! load())
            return false;
        b = memory != nullptr ? memory[pos] : buffer[(std::size_t) (pos - bufferStart)];
        return true;
    }

    bool fetch (std::uint8_t& b)
    {
        if (! peek (b))
            return false;
        ++pos;
        return true;
    }

    // A variable-length quantity: at most four bytes, as the file format allows.
    bool readVarLen (std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t b = 0;
            if (! fetch (b))
                return false;
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }

    bool readText (std::string& text, std::uint32_t len)
    {
        const auto keep = std::min<std::uint32_t> (len, 1024);
        text.clear();
        for (std::uint32_t i = 0; i < keep; ++i)
        {
            std::uint8_t b = 0;
            if (! fetch (b))
                return false;
            text.push_back ((char) b);
        }
        pos += len - keep;
        return true;
    }

    const std::uint8_t* memory;
    juce::FileInputStream* file;
    const std::uint64_t begin, end;
    const std::size_t bufferSize;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0, bufferLength = 0;
    std::uint64_t pos = 0, tick = 0;
    std::uint8_t running = 0;
    bool ended = false;
};

//==================================================================================================

SmfStream::SmfStream() = default;
SmfStream::~SmfStream() = default;

std::unique_ptr<SmfStream> SmfStream::open (const juce::File& f, std::string& error)
{
    if (f.isDirectory())
    {
        error = "it is a folder, not a file";
        return nullptr;
    }
    if (f == juce::File() || ! f.exists())
    {
        error = "the file was not found";
        return nullptr;
    }
#if ! JUCE_WINDOWS
    // A device or a pipe is refused before anything is read from it: /dev/zero never ends.
    struct stat info
    {
    };
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        error = "it is not a regular file";
        return nullptr;
    }
#endif

    std::unique_ptr<SmfStream> stream (new SmfStream());
    stream->file = std::make_unique<juce::FileInputStream> (f);
    if (! stream->file->openedOk())
    {
        error = "it could not be read (" + stream->file->getStatus().getErrorMessage().toStdString() + ")";
        return nullptr;
    }
    stream->size = (std::uint64_t) juce::jmax<juce::int64> (0, stream->file->getTotalLength());
    if (! stream->readChunkTable (error))
        return nullptr;
    return stream;
}

std::unique_ptr<SmfStream> SmfStream::openBytes (const std::uint8_t* data, std::size_t numBytes, std::string& error)
{
    std::unique_ptr<SmfStream> stream (new SmfStream());
    stream->memory = data;
    stream->size = data != nullptr ? numBytes : 0;
    if (! stream->readChunkTable (error))
        return nullptr;
    return stream;
}

bool SmfStream::readChunkTable (std::string& error)
{
    auto readAt = [this] (std::uint64_t at, std::uint8_t* out, int n)
    {
        if (memory != nullptr)
        {
            std::copy (memory + at, memory + at + n, out);
            return true;
        }
        return file->setPosition ((juce::int64) at) && file->read (out, n) == n;
    };

    std::uint8_t header[14] = {};
    if (size < 14 || ! readAt (0, header, 14) || std::string ((const char*) header, 4) != "MThd")
    {
        error = "not a Standard MIDI File";
        return false;
    }

    const auto headerLength = readBE (header + 4, 4);
    if (headerLength < 6 || headerLength > size - 8)
    {
        error = "its header is damaged";
        return false;
    }

    const auto format = readBE (header + 8, 2);
    const auto trackCount = readBE (header + 10, 2);
    const auto division = readBE (header + 12, 2);

    if (format > 1)
    {
        error = "only single-track and multi-track files (format 0 and 1) can be played";
        return false;
    }

    // Milliseconds per tick: fixed for SMPTE timing, else the tempo (microseconds per quarter
    // note) divided by the ticks per quarter note.
    if ((division & 0x8000) != 0)
    {
        const int fps = 256 - (int) (division >> 8);
        const int perFrame = (int) (division & 0xFF);
        const double rate = fps == 29 ? 29.97 : (double) fps;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
        {
            error = "its timing is damaged";
            return false;
        }
        smpteMsPerTick = 1000.0 / (rate * perFrame);
    }
    else
    {
        if (division == 0)
        {
            error = "its timing is damaged";
            return false;
        }
        ticksPerQuarter = (double) division;
    }

    const std::size_t bufferBytes = std::clamp<std::size_t> (bufferBudget / std::max<std::uint32_t> (trackCount, 1), 256, 65536);
    std::uint64_t pos = 8 + headerLength;
    std::uint32_t tracksRead = 0;
    while (tracksRead < trackCount && size - pos >= 8)
    {
        std::uint8_t chunk[8] = {};
        if (! readAt (pos, chunk, 8))
        {
            chunkDamage = true;
            break;
        }
        const auto length = readBE (chunk + 4, 4);
        const std::uint64_t bodyStart = pos + 8;
        const std::uint64_t available = size - bodyStart;
        const bool cutShort = length > available;
        const std::uint64_t bodyEnd = bodyStart + (cutShort ? available : (std::uint64_t) length);

        if (std::string ((const char*) chunk, 4) == "MTrk")
        {
            tracks.push_back (std::make_unique<Track> (memory, file.get(), bodyStart, bodyEnd, bufferBytes));
            chunkDamage = chunkDamage || cutShort;
            ++tracksRead;
        }
        else if (! std::all_of (chunk, chunk + 4, [] (std::uint8_t b)
                                { return b >= 0x20 && b < 0x7F; }))
        {
            // Unknown chunks are skipped, but bytes that are not a chunk name mean the file is garbled.
            chunkDamage = true;
            break;
        }
        pos = bodyEnd;
    }

    if (tracksRead == 0)
    {
        error = "it holds no tracks";
        return false;
    }
    if (tracksRead < trackCount)
        chunkDamage = true;

    readTrackTexts();

    // One of our own recordings plays each input track as an input of its own, under its name;
    // any other file plays as one input.
    recording = format == 1 && tracks[0]->name == EventRecording::fileTitle;
    inputOfTrack.assign (tracks.size(), 0);
    if (recording)
    {
        if (tracks[0]->marker.rfind (EventRecording::cutMarkerPrefix, 0) == 0)
            cut = tracks[0]->marker;
        for (std::size_t t = 1; t < tracks.size(); ++t)
        {
            inputOfTrack[t] = (std::int32_t) inputNames.size();
            inputNames.push_back (tracks[t]->name);
        }
    }
    if (inputNames.empty())
        inputNames.emplace_back();

    rewind();
    return true;
}

void SmfStream::readTrackTexts()
{
    // A track names itself before its first event, and our recordings' first track holds only
    // meta events: reading each up to its first event (within a bound) finds what is needed.
    for (auto& track : tracks)
    {
        track->captureTexts = true;
        while (track->advance() && track->head.tempo != 0 && track->bytesRead() < textScanBytes)
        {
        }
        track->captureTexts = false;
        track->rewind();
    }
}

void SmfStream::rewind()
{
    for (auto& track : tracks)
        track->rewind();
    heap.clear();
    started = false;
    segmentMs = 0.0;
    segmentTick = 0;
    msPerTick = smpteMsPerTick > 0.0 ? smpteMsPerTick : 500000.0 / 1000.0 / ticksPerQuarter;
}

void SmfStream::start()
{
    started = true;
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        if (tracks[t]->advance())
            heapPush (t);
        else
            damaged = damaged || tracks[t]->damaged;
    }
}

bool SmfStream::heapLess (std::size_t a, std::size_t b) const
{
    // Soonest first; at the same tick, the earlier track first (as a stable sort of the tracks
    // one after another would have it).
    const auto ta = tracks[a]->head.tick, tb = tracks[b]->head.tick;
    return ta != tb ? ta < tb : a < b;
}

void SmfStream::heapPush (std::size_t t)
{
    heap.push_back (t);
    std::push_heap (heap.begin(), heap.end(), [this] (std::size_t a, std::size_t b)
                    { return heapLess (b, a); });
}

std::size_t SmfStream::heapPop()
{
    std::pop_heap (heap.begin(), heap.end(), [this] (std::size_t a, std::size_t b)
                   { return heapLess (b, a); });
    const auto t = heap.back();
    heap.pop_back();
    return t;
}

bool SmfStream::next (MidiEvent& event)
{
    if (! started)
        start();

    while (! heap.empty())
    {
        const auto t = heapPop();
        const auto r = tracks[t]->head;
        if (tracks[t]->advance())
            heapPush (t);
        else
            damaged = damaged || tracks[t]->damaged;

        // Times are worked out from the tick of the last tempo change rather than summed event
        // by event, so that a long recording keeps its 10-microsecond ticks exact.
        const double ms = segmentMs + (double) (r.tick - segmentTick) * msPerTick;
        if (r.tempo != 0)
        {
            if (smpteMsPerTick == 0.0)
            {
                segmentMs = ms;
                segmentTick = r.tick;
                msPerTick = (double) r.tempo / 1000.0 / ticksPerQuarter;
            }
            continue;
        }
        event = { inputOfTrack[t], ms, r.status, r.data1, r.data2 };
        return true;
    }
    return false;
}

} // namespace kw
