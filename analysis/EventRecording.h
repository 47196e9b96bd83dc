#pragma once

// The raw readings of one test, kept as they arrive and written out as a Standard MIDI File:
// format 1, a tempo track and one track per input, with ticks of 10 microseconds. Events are
// encoded as they come into pieces that never change once full, so a save takes a snapshot that
// shares those pieces (copying only the last, open one and the events still being put in order)
// and writes the file from it on another thread; memory stays near five bytes an event. Bounded:
// past maxEvents nothing more is kept and the file says where it was cut. Message thread only
// (the thread that drains the queue); a Snapshot may then go to any one thread.
//
// Usage: recording.add (batch.data(), batch.size());   after the input switches, before analysis
//        auto bytes = recording.toMidiFile ([&] (std::int32_t source) { return devices.deviceName (source); });
//        auto shot = recording.snapshot (names);  then on a worker: shot.write (sink)
//        recording.clear();                              a new test

#include "analysis/MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class EventRecording final
{
public:
    /** About a report site's limit for one test; a longer test keeps its first this many events. */
    static constexpr std::size_t maxEvents = 10000000;

    /** 25000 ticks a quarter note at 240 beats a minute: one tick is 10 microseconds. */
    static constexpr int ticksPerQuarter = 25000;
    static constexpr std::uint32_t microsecondsPerQuarter = 250000;
    static constexpr double ticksPerMs = 100.0;

    /** Events of one input may arrive out of time order by up to this much (the demo's pads queue
        their releases ahead); each track is put back in time order over this window. */
    static constexpr double reorderWindowMs = 2000.0;

    /** The name of the tempo track, by which a player knows one of our recordings. */
    static constexpr const char* fileTitle = "Knobwright recording";
    /** The start of the marker text placed where a recording was cut. */
    static constexpr const char* cutMarkerPrefix = "Recording cut";

    /** A recording that keeps at most maxKept events. */
    explicit EventRecording (std::size_t maxKept = maxEvents)
        : limit (maxKept)
    {
    }

    /** Keeps the events, in order. Events without a status byte are left out (a file cannot hold
        them); system messages are kept as SysEx, as the analysis takes them. */
    void add (const MidiEvent* events, std::size_t numEvents);
    void add (const MidiEvent& event) { add (&event, 1); }

    /** Forgets everything: a new test begins. */
    void clear();

    /** Forgets one input's events: it was taken out of the test. */
    void removeSource (std::int32_t source);

    /** Events kept. */
    std::size_t size() const noexcept { return kept; }
    bool empty() const noexcept { return kept == 0; }

    /** More than the limit arrived; dropped() of them were not kept. */
    bool wasCut() const noexcept { return cut; }
    std::uint64_t dropped() const noexcept { return droppedCount; }
    /** Milliseconds from the start of the recording to the first event that was not kept. */
    double cutAtMs() const noexcept { return cutAt; }

    /** The source indices that have a track, ascending (the order of the tracks). */
    std::vector<std::int32_t> sources() const;

    /** Encoded bytes are kept in pieces of this size, shared with snapshots once full. */
    static constexpr std::size_t pieceBytes = 64 * 1024;

    /** The whole file as it stands when taken, made without copying the full pieces. Plain value;
        once taken it is independent of the recording and may be written on any one thread. */
    class Snapshot final
    {
    public:
        /** Hands the file's bytes, in order, to sink; stops and returns false when sink does. */
        bool write (const std::function<bool (const void* data, std::size_t numBytes)>& sink) const;
        /** The file's bytes in one block. */
        std::vector<std::uint8_t> bytes() const;
        /** Its size in bytes. */
        std::size_t size() const noexcept { return total; }
        /** Events it holds, and whether the recording was cut. */
        std::size_t events() const noexcept { return numEvents; }
        bool wasCut() const noexcept { return cut; }

    private:
        friend class EventRecording;
        struct Part
        {
            std::vector<std::uint8_t> head; // chunk header, length and the track's name
            std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> pieces;
            std::vector<std::uint8_t> tail; // the open piece, the events still in order, end of track
        };
        std::vector<Part> parts; // the header and tempo track first, in its head
        std::size_t total = 0, numEvents = 0;
        bool cut = false;
    };

    /** inputName as for toMidiFile; it is called here, on the recording's own thread. */
    Snapshot snapshot (const std::function<std::string (std::int32_t)>& inputName) const;

    /** The whole file. inputName names each source's track; it may be empty (tracks are then
        named "Input " and the source index). */
    std::vector<std::uint8_t> toMidiFile (const std::function<std::string (std::int32_t)>& inputName) const;

private:
    struct Pending
    {
        double time;
        std::uint8_t status, data1, data2;
    };

    struct Encoder
    {
        std::int64_t lastTick = 0;
        std::uint8_t running = 0; // running status; 0 after SysEx or a meta event
    };

    struct Track
    {
        std::int32_t source = 0;
        std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> full; // encoded events, in time order
        std::vector<std::uint8_t> bytes; // and the ones after them, in a piece not yet full
        std::deque<Pending> pending; // the last reorderWindowMs of events, in time order
        Encoder encoder; // the state after bytes
        double latest = 0.0; // the latest event time seen
        std::size_t count = 0; // events kept
    };

    std::size_t limit;
    std::vector<Track> tracks; // ascending by source
    std::size_t lastTrack = 0;
    bool hasOrigin = false;
    bool originFixed = false; // an event was written relative to origin, so it stays
    double origin = 0.0;
    std::size_t kept = 0;
    bool cut = false;
    std::uint64_t droppedCount = 0;
    double cutAt = 0.0;

    Track& trackFor (std::int32_t source);
    void addOne (const MidiEvent& event);
    std::int64_t tickOf (double time) const;
    static void encode (const Pending& p, std::int64_t tick, Encoder& state, std::vector<std::uint8_t>& out);
};

} // namespace kw
