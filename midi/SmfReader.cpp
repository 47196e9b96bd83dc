#include "midi/SmfReader.h"

#include "analysis/EventRecording.h"
#include "records/SafeFile.h"

#include <algorithm>

namespace kw
{

namespace
{
    struct Raw
    {
        std::uint64_t tick;
        std::uint32_t tempo; // non-zero for a tempo change, which is not played
        std::uint8_t status, data1, data2;
        std::uint16_t track = 0; // which track of the file it came from
        std::uint32_t bytesIndex = 0; // a SysEx's bytes in the track's list, plus one; 0 for none
    };

    // What a track says about itself besides its events.
    struct TrackText
    {
        std::string name; // its first track-name event
        std::string marker; // its first marker event
    };

    class Cursor
    {
    public:
        Cursor (const std::uint8_t* d, std::size_t b, std::size_t e)
            : data (d)
            , pos (b)
            , end (e)
        {
        }

        bool atEnd() const { return pos >= end; }
        bool has (std::size_t n) const { return n <= end - pos; }
        std::uint8_t peek() const { return data[pos]; }
        std::uint8_t next() { return data[pos++]; }
        void skip (std::size_t n) { pos += n; }

        // A variable-length quantity: at most four bytes, as the file format allows.
        bool readVarLen (std::uint32_t& value)
        {
            value = 0;
            for (int i = 0; i < 4; ++i)
            {
                if (atEnd())
                    return false;
                const auto b = next();
                value = (value << 7) | (b & 0x7Fu);
                if ((b & 0x80) == 0)
                    return true;
            }
            return false;
        }

        const std::uint8_t* data;
        std::size_t pos, end;
    };

    std::uint32_t readBE (const std::uint8_t* p, int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // Reads one track into raw; false when it ended early on damage.
    bool readTrack (Cursor c, std::vector<Raw>& raw, TrackText& text, std::vector<std::vector<std::uint8_t>>* sysEx)
    {
        std::uint64_t tick = 0;
        std::uint8_t running = 0;

        while (! c.atEnd())
        {
            std::uint32_t delta = 0;
            if (! c.readVarLen (delta) || c.atEnd())
                return false;
            tick += delta;

            std::uint8_t status = c.peek();
            if (status >= 0x80)
                c.skip (1);
            else if (running == 0)
                return false;
            else
                status = running;

            if (status == 0xFF)
            {
                running = 0;
                if (c.atEnd())
                    return false;
                const auto type = c.next();
                std::uint32_t len = 0;
                if (! c.readVarLen (len) || ! c.has (len))
                    return false;
                if (type == 0x2F)
                    return true;
                if ((type == 0x03 && text.name.empty()) || (type == 0x06 && text.marker.empty()))
                    (type == 0x03 ? text.name : text.marker).assign ((const char*) c.data + c.pos, std::min<std::size_t> (len, 1024));
                if (type == 0x51 && len == 3)
                {
                    const auto tempo = readBE (c.data + c.pos, 3);
                    if (tempo > 0)
                        raw.push_back ({ tick, tempo, 0, 0, 0 });
                }
                c.skip (len);
                continue;
            }

            if (status == 0xF0 || status == 0xF7)
            {
                running = 0;
                std::uint32_t len = 0;
                if (! c.readVarLen (len) || ! c.has (len))
                    return false;
                // An 0xF7 chunk continues a message or escapes raw bytes: not a new message.
                if (status == 0xF0)
                {
                    raw.push_back ({ tick, 0, 0xF0, 0, 0 });
                    if (sysEx != nullptr)
                    {
                        std::vector<std::uint8_t> bytes{ 0xF0 };
                        bytes.insert (bytes.end(), c.data + c.pos, c.data + c.pos + len);
                        sysEx->push_back (std::move (bytes));
                        raw.back().bytesIndex = (std::uint32_t) sysEx->size();
                    }
                }
                else if (sysEx != nullptr && len >= 1 && len <= 3)
                {
                    // With system messages asked for, an escape holding exactly one of them is one.
                    const auto* p = c.data + c.pos;
                    const std::size_t want = p[0] == 0xF2 ? 3 : (p[0] == 0xF1 || p[0] == 0xF3 ? 2 : 1);
                    const bool dataOk = (len < 2 || p[1] < 0x80) && (len < 3 || p[2] < 0x80);
                    if (p[0] > 0xF0 && p[0] != 0xF7 && len == want && dataOk)
                        raw.push_back ({ tick, 0, p[0], len > 1 ? p[1] : std::uint8_t (0), len > 2 ? p[2] : std::uint8_t (0) });
                }
                c.skip (len);
                continue;
            }

            if (status > 0xF0)
                return false; // system common and real-time bytes have no place in a track

            running = status;
            const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (! c.has ((std::size_t) dataBytes))
                return false;
            const auto d1 = c.next();
            const auto d2 = dataBytes == 2 ? c.next() : std::uint8_t (0);
            if (d1 >= 0x80 || d2 >= 0x80)
                return false;
            raw.push_back ({ tick, 0, status, d1, d2 });
        }

        // Tracks should close with an end-of-track event; running off the chunk is tolerated.
        return true;
    }
    // Milliseconds per tick: fixed for SMPTE timing, else the tempo (microseconds per quarter
    // note) divided by the ticks per quarter note.
    struct Timing
    {
        double smpteMsPerTick = 0.0;
        double ticksPerQuarter = 0.0;
    };

    // The timing of the header's division word; false when it is damaged.
    bool readTiming (std::uint32_t division, Timing& timing)
    {
        if ((division & 0x8000) != 0)
        {
            const int fps = 256 - (int) (division >> 8);
            const int perFrame = (int) (division & 0xFF);
            const double rate = fps == 29 ? 29.97 : (double) fps;
            if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
                return false;
            timing.smpteMsPerTick = 1000.0 / (rate * perFrame);
            return true;
        }
        if (division == 0)
            return false;
        timing.ticksPerQuarter = (double) division;
        return true;
    }

    // Every track's events in one list, in the order they play, with what each track says of
    // itself and its SysEx bytes.
    struct Tracks
    {
        std::vector<Raw> raw;
        std::vector<TrackText> texts;
        std::vector<std::vector<std::vector<std::uint8_t>>> sysEx;
        bool damaged = false;
    };

    // Reads up to trackCount tracks from the chunks that start at pos; damaged when a chunk is
    // garbled or a track cut short (a file with fewer tracks than its header says is the caller's
    // to judge).
    Tracks readTracks (const std::uint8_t* data, std::size_t size, std::size_t pos, std::uint32_t trackCount)
    {
        Tracks tracks;
        std::uint32_t tracksRead = 0;
        while (tracksRead < trackCount && size - pos >= 8)
        {
            const auto* chunk = data + pos;
            const auto length = readBE (chunk + 4, 4);
            const std::size_t bodyStart = pos + 8;
            const std::size_t available = size - bodyStart;
            const bool cut = length > available;
            const std::size_t bodyEnd = bodyStart + (cut ? available : (std::size_t) length);

            if (std::string ((const char*) chunk, 4) == "MTrk")
            {
                std::vector<Raw> track;
                TrackText text;
                tracks.sysEx.emplace_back();
                if (! readTrack (Cursor (data, bodyStart, bodyEnd), track, text, &tracks.sysEx.back()) || cut)
                    tracks.damaged = true;
                for (auto& r : track)
                    r.track = (std::uint16_t) tracksRead;
                // Stable sort later keeps this order for events of one tick: earlier tracks first.
                tracks.raw.insert (tracks.raw.end(), track.begin(), track.end());
                tracks.texts.push_back (std::move (text));
                ++tracksRead;
            }
            else if (! std::all_of (chunk, chunk + 4, [] (std::uint8_t b)
                                    { return b >= 0x20 && b < 0x7F; }))
            {
                // Unknown chunks are skipped, but bytes that are not a chunk name mean the file is garbled.
                tracks.damaged = true;
                break;
            }
            pos = bodyEnd;
        }

        std::stable_sort (tracks.raw.begin(), tracks.raw.end(), [] (const Raw& a, const Raw& b)
                          { return a.tick < b.tick; });
        return tracks;
    }

    // One of our own recordings plays each input track as an input of its own, under its name;
    // any other file plays as one input. The input of each track, counted from 0.
    std::vector<std::int32_t> assignInputs (std::uint32_t format, const std::vector<TrackText>& texts, SmfReader::Result& result)
    {
        result.recording = format == 1 && ! texts.empty() && texts[0].name == EventRecording::fileTitle;
        std::vector<std::int32_t> inputOfTrack (texts.size(), 0);
        if (result.recording)
        {
            if (texts[0].marker.rfind (EventRecording::cutMarkerPrefix, 0) == 0)
                result.cutNote = texts[0].marker;
            for (std::size_t t = 1; t < texts.size(); ++t)
            {
                inputOfTrack[t] = (std::int32_t) result.inputs.size();
                result.inputs.push_back (texts[t].name);
            }
            if (result.inputs.empty())
                result.inputs.emplace_back();
        }
        else
            result.inputs.emplace_back();
        return inputOfTrack;
    }

    // The events with their times in milliseconds, tempo changes applied and left out.
    void timeEvents (Tracks& tracks, const Timing& timing, const std::vector<std::int32_t>& inputOfTrack, std::int32_t source,
                     SmfReader::Result& result)
    {
        // Times are worked out from the tick of the last tempo change rather than summed event by
        // event, so that a long recording keeps its 10-microsecond ticks exact.
        double segmentMs = 0.0;
        std::uint64_t segmentTick = 0;
        double msPerTick = timing.smpteMsPerTick > 0.0 ? timing.smpteMsPerTick : 500000.0 / 1000.0 / timing.ticksPerQuarter;
        result.events.reserve (tracks.raw.size());
        for (const auto& r : tracks.raw)
        {
            const double ms = segmentMs + (double) (r.tick - segmentTick) * msPerTick;
            if (r.tempo != 0)
            {
                if (timing.smpteMsPerTick == 0.0)
                {
                    segmentMs = ms;
                    segmentTick = r.tick;
                    msPerTick = (double) r.tempo / 1000.0 / timing.ticksPerQuarter;
                }
                continue;
            }
            result.events.push_back ({ source + inputOfTrack[r.track], ms, r.status, r.data1, r.data2 });
            if (r.status == 0xF0)
                result.sysEx.push_back (r.bytesIndex > 0 ? std::move (tracks.sysEx[r.track][r.bytesIndex - 1]) : std::vector<std::uint8_t>{});
        }
    }

    // The whole-buffer reader that also keeps system messages and SysEx bytes, for a saved message
    // log; playback reads through SmfStream, which leaves them out.
    SmfReader::Result parseWithSystemMessages (const std::uint8_t* data, std::size_t size, std::int32_t source)
    {
        SmfReader::Result result;
        auto fail = [&result] (const char* why)
        {
            result.ok = false;
            result.error = why;
            result.events.clear();
            return result;
        };

        if (data == nullptr || size < 14 || std::string ((const char*) data, 4) != "MThd")
            return fail ("not a Standard MIDI File");

        const auto headerLength = readBE (data + 4, 4);
        if (headerLength < 6 || headerLength > size - 8)
            return fail ("its header is damaged");

        const auto format = readBE (data + 8, 2);
        const auto trackCount = readBE (data + 10, 2);

        if (format > 1)
            return fail ("only single-track and multi-track files (format 0 and 1) can be played");

        Timing timing;
        if (! readTiming (readBE (data + 12, 2), timing))
            return fail ("its timing is damaged");

        auto tracks = readTracks (data, size, 8 + headerLength, trackCount);
        result.damaged = tracks.damaged;
        if (tracks.texts.empty())
            return fail ("it holds no tracks");
        if (tracks.texts.size() < trackCount)
            result.damaged = true;

        const auto inputOfTrack = assignInputs (format, tracks.texts, result);
        timeEvents (tracks, timing, inputOfTrack, source, result);
        result.ok = true;
        return result;
    }

} // namespace

SmfReader::Result SmfReader::parse (const std::uint8_t* data, std::size_t size, std::int32_t source, bool withSystemMessages)
{
    if (withSystemMessages)
        return parseWithSystemMessages (data, size, source);

    Result result;
    auto stream = SmfStream::openBytes (data, size, result.error);
    if (stream == nullptr)
        return result;

    MidiEvent e;
    while (stream->next (e))
    {
        e.source += source;
        result.events.push_back (e);
    }
    result.damaged = stream->isDamaged();
    result.recording = stream->isRecording();
    result.inputs = stream->inputs();
    result.cutNote = stream->cutNote();
    result.ok = true;
    return result;
}

std::unique_ptr<SmfStream> SmfReader::open (const juce::File& file, std::string& notice, std::vector<std::string>& inputs)
{
    std::string error;
    auto stream = SmfStream::open (file, error);
    const auto fileName = file.getFileName().toStdString();
    notice.clear();
    inputs.clear();

    if (stream == nullptr)
    {
        notice = "Could not play " + fileName + ": " + error + ".";
        return nullptr;
    }

    if (stream->isDamaged())
        notice = damageNotice (file);
    else if (! stream->cutNote().empty())
        notice = fileName + ": " + stream->cutNote() + ".";

    inputs = stream->inputs();
    for (auto& name : inputs)
        if (name.empty())
            name = inputNameFor (file);
    return stream;
}

std::string SmfReader::damageNotice (const juce::File& file)
{
    return file.getFileName().toStdString() + " is damaged: playing the part that could be read.";
}

SmfReader::Result SmfReader::load (const juce::File& file, std::int32_t source)
{
    const auto fileName = file.getFileName().toStdString();
    Result result;

    // A device or a pipe is refused before anything is read from it: /dev/zero never ends.
    const auto read = readRegularFile (file, maxFileBytes);

    if (file.isDirectory())
        result.error = "it is a folder, not a file";
    else if (read.status == FileBytes::Status::missing)
        result.error = "the file was not found";
    else if (read.status == FileBytes::Status::refused)
        result.error = read.error.toStdString();
    else
        result = parse (static_cast<const std::uint8_t*> (read.bytes.getData()), read.bytes.getSize(), source);

    if (! result.error.empty())
        result.notice = "Could not play " + fileName + ": " + result.error + ".";
    else if (result.damaged)
        result.notice = damageNotice (file);
    else if (! result.cutNote.empty())
        result.notice = fileName + ": " + result.cutNote + ".";

    for (auto& name : result.inputs)
        if (name.empty())
            name = inputNameFor (file);
    return result;
}

std::string SmfReader::inputNameFor (const juce::File& file)
{
    return file.getFileNameWithoutExtension().toStdString() + " (recording)";
}

} // namespace kw
