/*
 * Collects timestamped MIDI events into one track per input source and builds a format-1 Standard
 * MIDI File from them. addOne sets a time origin, orders each track's recent events within a
 * reorder window, and encodes those older than the window into byte pieces. Full pieces become
 * shared, immutable blocks. snapshot adds a header and a tempo track and encodes each track's
 * still-pending events on a copy of its encoder state, so a file can be taken at any time without
 * disturbing the recording. Past the event limit the recording is cut, and the file marks where.
 */
#include "analysis/EventRecording.h"

#include "analysis/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kw
{

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // The longest delta a variable-length quantity can hold (four bytes).
    constexpr std::int64_t maxDelta = 0x0FFFFFFF;
    constexpr std::size_t maxNameBytes = 256;

    // Emits 7-bit groups, most significant first, with the high bit set on all but the last; e.g.
    // 200 gives 0x81 0x48. At most four groups are written, which is why deltas are held to
    // maxDelta.
    void putVarLen (Bytes& out, std::uint32_t v)
    {
        std::uint8_t buffer[4];
        int n = 0;
        buffer[n++] = std::uint8_t (v & 0x7F);
        while ((v >>= 7) != 0 && n < 4)
            buffer[n++] = std::uint8_t ((v & 0x7F) | 0x80);
        while (n > 0)
            out.push_back (buffer[--n]);
    }

    // Most significant byte first, keeping only the low numBytes bytes of v.
    void putBigEndian (Bytes& out, std::uint32_t v, int numBytes)
    {
        for (int i = numBytes - 1; i >= 0; --i)
            out.push_back (std::uint8_t (v >> (8 * i)));
    }

    // A meta event: delta, 0xFF, type, length as a variable-length quantity, then the text.
    void putMeta (Bytes& out, std::uint32_t delta, std::uint8_t type, const std::string& text)
    {
        putVarLen (out, delta);
        out.push_back (0xFF);
        out.push_back (type);
        putVarLen (out, (std::uint32_t) text.size());
        out.insert (out.end(), text.begin(), text.end());
    }

    // A chunk: four-character id, 32-bit big-endian body length, body.
    void putChunk (Bytes& out, const char* id, const Bytes& body)
    {
        out.insert (out.end(), id, id + 4);
        putBigEndian (out, (std::uint32_t) body.size(), 4);
        out.insert (out.end(), body.begin(), body.end());
    }

    // A name cut to a length any reader copes with, at a UTF-8 character boundary.
    std::string trackName (const std::string& name)
    {
        return cutUtf8 (name, maxNameBytes);
    }

    // Formats as h:mm:ss, negative times as zero; e.g. 3725000 ms gives 1:02:05.
    std::string timeText (double ms)
    {
        const auto seconds = (std::int64_t) std::floor (std::max (0.0, ms) / 1000.0);
        const auto h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
        char text[48];
        std::snprintf (text, sizeof text, "%lld:%02lld:%02lld", (long long) h, (long long) m, (long long) s);
        return text;
    }
} // namespace

void EventRecording::add (const MidiEvent* events, std::size_t numEvents)
{
    if (events == nullptr)
        return;
    for (std::size_t i = 0; i < numEvents; ++i)
        addOne (events[i]);
}

void EventRecording::addOne (const MidiEvent& e)
{
    // Bytes below 0x80 are data bytes, not a status, so they start no message.
    if (e.status < 0x80)
        return;

    const bool finite = std::isfinite (e.time);
    if (! hasOrigin && finite)
    {
        hasOrigin = true;
        origin = e.time;
    }
    else if (finite && e.time < origin && ! originFixed && kept < limit)
    {
        // Inputs stamp their own events, so the first to arrive need not be the earliest: until an
        // event is written the recording starts at the earliest one, keeping the others' spacing.
        origin = e.time;
    }

    // Once cut, a recording stays cut, even when an input taken out of it made room again.
    if (kept >= limit || cut)
    {
        // cutAt is the refused event's time from the origin, or the latest time any track reached
        // when that event has no usable time.
        if (! cut)
        {
            cut = true;
            double latest = origin;
            for (const auto& t : tracks)
                latest = std::max (latest, t.latest);
            cutAt = (finite ? std::max (e.time, origin) : latest) - origin;
        }
        ++droppedCount;
        return;
    }

    auto& track = trackFor (e.source);
    // A time that is not a number keeps the track's place rather than breaking its order.
    const double time = finite ? e.time : (track.pending.empty() && track.bytes.empty() && track.full.empty() ? origin : track.latest);
    const Pending p{ time, e.status, e.data1, e.data2 };

    // Events usually arrive in order, so appending is the common case.
    if (track.pending.empty() || time >= track.pending.back().time)
        track.pending.push_back (p);
    else
    {
        // After the events of the same time, so that arrival order holds among them.
        const auto at = std::upper_bound (track.pending.begin(), track.pending.end(), time, [] (double t, const Pending& q)
                                          { return t < q.time; });
        track.pending.insert (at, p);
    }
    track.latest = std::max (track.latest, time);
    ++track.count;
    ++kept;

    // Events older than the track's latest time by more than the reorder window are taken as final
    // and encoded. Once one is encoded, its tick depends on origin, so origin must not move again.
    while (! track.pending.empty() && track.pending.front().time < track.latest - reorderWindowMs)
    {
        const auto& front = track.pending.front();
        originFixed = true;
        encode (front, tickOf (front.time), track.encoder, track.bytes);
        track.pending.pop_front();
        // The full buffer becomes a shared const piece that snapshots reference instead of
        // copying.
        if (track.bytes.size() >= pieceBytes)
        {
            track.full.push_back (std::make_shared<const Bytes> (std::move (track.bytes)));
            track.bytes = {};
            track.bytes.reserve (pieceBytes + 64);
        }
    }
}

// The last track used is checked first; otherwise tracks, kept sorted by source, are
// binary-searched. A new track is inserted in order, its latest time starting at the origin.
EventRecording::Track& EventRecording::trackFor (std::int32_t source)
{
    if (lastTrack < tracks.size() && tracks[lastTrack].source == source)
        return tracks[lastTrack];

    const auto at = std::lower_bound (tracks.begin(), tracks.end(), source, [] (const Track& t, std::int32_t s)
                                      { return t.source < s; });
    if (at == tracks.end() || at->source != source)
    {
        Track fresh;
        fresh.source = source;
        fresh.latest = hasOrigin ? origin : 0.0;
        const auto inserted = tracks.insert (at, std::move (fresh));
        lastTrack = (std::size_t) (inserted - tracks.begin());
    }
    else
        lastTrack = (std::size_t) (at - tracks.begin());
    return tracks[lastTrack];
}

std::int64_t EventRecording::tickOf (double time) const
{
    const double ticks = (time - origin) * ticksPerMs;
    // Times before the origin and NaN both fail this test and give tick 0.
    if (! (ticks > 0.0))
        return 0;
    // Beyond about four months a time is nonsense; capping it bounds the filler a gap needs.
    return (std::int64_t) std::llround (std::min (ticks, 1.0e12));
}

void EventRecording::encode (const Pending& p, std::int64_t tick, Encoder& state, Bytes& out)
{
    // A tick earlier than the track's last is raised to it, so deltas are never negative.
    tick = std::max (tick, state.lastTick);
    std::int64_t delta = tick - state.lastTick;

    // A pause longer than a delta can hold (about 45 minutes) is bridged by empty text events.
    while (delta > maxDelta)
    {
        putMeta (out, (std::uint32_t) maxDelta, 0x01, {});
        delta -= maxDelta;
        // Meta events cancel running status in a MIDI file, so the next status byte must be
        // written out again.
        state.running = 0;
    }
    state.lastTick = tick;
    putVarLen (out, (std::uint32_t) delta);

    if (p.status >= 0xF0)
    {
        // The input keeps only the fact that a SysEx arrived, so it is written as an empty one.
        out.push_back (0xF0);
        out.push_back (0x01);
        out.push_back (0xF7);
        state.running = 0;
        return;
    }

    // Running status: the status byte is left out when it repeats the previous one.
    if (p.status != state.running)
    {
        out.push_back (p.status);
        state.running = p.status;
    }
    out.push_back (p.data1 & 0x7F);
    const int high = p.status & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) carry a single data byte.
    if (high != 0xC0 && high != 0xD0)
        out.push_back (p.data2 & 0x7F);
}

void EventRecording::clear()
{
    tracks.clear();
    lastTrack = 0;
    hasOrigin = false;
    originFixed = false;
    origin = 0.0;
    kept = 0;
    cut = false;
    droppedCount = 0;
    cutAt = 0.0;
}

void EventRecording::removeSource (std::int32_t source)
{
    const auto at = std::find_if (tracks.begin(), tracks.end(), [source] (const Track& t)
                                  { return t.source == source; });
    if (at == tracks.end())
        return;
    // The removed track's events no longer count towards the limit; lastTrack is reset because
    // erasing shifts the indices.
    kept -= std::min (kept, at->count);
    tracks.erase (at);
    lastTrack = 0;
}

std::vector<std::int32_t> EventRecording::sources() const
{
    std::vector<std::int32_t> list;
    list.reserve (tracks.size());
    for (const auto& t : tracks)
        list.push_back (t.source);
    return list;
}

EventRecording::Snapshot EventRecording::snapshot (const std::function<std::string (std::int32_t)>& inputName) const
{
    Snapshot shot;
    shot.numEvents = kept;
    shot.cut = cut;
    shot.parts.reserve (tracks.size() + 1);

    Bytes header;
    // Header: format 1, one track per source plus the tempo track, and the division in ticks per
    // quarter note.
    putBigEndian (header, 1, 2);
    putBigEndian (header, (std::uint32_t) (tracks.size() + 1), 2);
    putBigEndian (header, (std::uint32_t) ticksPerQuarter, 2);

    Bytes tempo;
    putMeta (tempo, 0, 0x03, fileTitle);
    putVarLen (tempo, 0);
    // Set-tempo meta event with a three-byte microseconds-per-quarter value.
    tempo.insert (tempo.end(), { 0xFF, 0x51, 0x03 });
    putBigEndian (tempo, microsecondsPerQuarter, 3);
    if (cut)
    {
        // The marker sits at the cut time, with long gaps bridged by empty text events as in
        // encode.
        const std::int64_t cutTick = std::llround (cutAt * ticksPerMs);
        std::int64_t delta = std::max<std::int64_t> (0, cutTick);
        while (delta > maxDelta)
        {
            putMeta (tempo, (std::uint32_t) maxDelta, 0x01, {});
            delta -= maxDelta;
        }
        putMeta (tempo, (std::uint32_t) delta, 0x06,
                 std::string (cutMarkerPrefix) + " at " + timeText (cutAt) + ": it keeps the first "
                     + std::to_string (limit) + " events; " + std::to_string (droppedCount) + " more were not kept");
    }
    putMeta (tempo, 0, 0x2F, {});

    Snapshot::Part first;
    putChunk (first.head, "MThd", header);
    putChunk (first.head, "MTrk", tempo);
    shot.total = first.head.size();
    shot.parts.push_back (std::move (first));

    for (const auto& t : tracks)
    {
        Snapshot::Part part;
        const auto name = inputName ? inputName (t.source) : std::string();
        Bytes nameMeta;
        putMeta (nameMeta, 0, 0x03, trackName (name.empty() ? "Input " + std::to_string (t.source) : name));

        // Encoded pieces are shared. Pending events are encoded into the tail on a copy of the
        // encoder, so the track's own state stays as it was.
        part.pieces = t.full;
        part.tail.reserve (t.bytes.size() + t.pending.size() * 4 + 4);
        part.tail = t.bytes;
        auto encoder = t.encoder;
        for (const auto& p : t.pending)
            encode (p, tickOf (p.time), encoder, part.tail);
        putMeta (part.tail, 0, 0x2F, {});

        // The chunk length must precede the body in head, so it is summed from the name, pieces
        // and tail beforehand.
        std::size_t length = nameMeta.size() + part.tail.size();
        for (const auto& piece : part.pieces)
            length += piece->size();

        part.head.insert (part.head.end(), { 'M', 'T', 'r', 'k' });
        putBigEndian (part.head, (std::uint32_t) length, 4);
        part.head.insert (part.head.end(), nameMeta.begin(), nameMeta.end());
        // 8 counts the chunk id and the length field.
        shot.total += 8 + length;
        shot.parts.push_back (std::move (part));
    }
    return shot;
}

// Streams each part's head, pieces and tail in order, stopping at the first write the sink
// refuses.
bool EventRecording::Snapshot::write (const std::function<bool (const void*, std::size_t)>& sink) const
{
    for (const auto& part : parts)
    {
        if (! sink (part.head.data(), part.head.size()))
            return false;
        for (const auto& piece : part.pieces)
            if (! sink (piece->data(), piece->size()))
                return false;
        // Only the first part has no tail; it is all head.
        if (! part.tail.empty() && ! sink (part.tail.data(), part.tail.size()))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> EventRecording::Snapshot::bytes() const
{
    Bytes file;
    // total was summed in snapshot, so one allocation holds the whole file.
    file.reserve (total);
    write ([&file] (const void* data, std::size_t n)
           {
               const auto* b = static_cast<const std::uint8_t*> (data);
               file.insert (file.end(), b, b + n);
               return true; });
    return file;
}

std::vector<std::uint8_t> EventRecording::toMidiFile (const std::function<std::string (std::int32_t)>& inputName) const
{
    return snapshot (inputName).bytes();
}

} // namespace kw
