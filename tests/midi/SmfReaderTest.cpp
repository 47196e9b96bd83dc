/*
 * Tests the Standard MIDI File reader, its incremental stream, and the thread that plays read
 * events into an event queue. Small helpers assemble file bytes by hand (variable-length
 * quantities, big-endian fields, chunks, events, tempo and end-of-track metas), so each case
 * states the exact bytes parsed. Table-driven cases check three things: tick-to-millisecond timing
 * against the tempo map and division, the kinds of messages kept, and how damaged or refused input
 * is reported. JUCE's MidiFile serves as an independent reference for timing. Streamed reading is
 * checked against whole-file parsing of the same bytes, and the player is checked for order,
 * timestamps, stopping and damage reporting.
 */
#include "midi/SmfReader.h"
#include "analysis/EventQueue.h"
#include "analysis/EventRecording.h"
#include "midi/FilePlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace kw
{
namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Encodes v as a MIDI variable-length quantity, seven bits a byte, most significant first,
    // with the top bit set on every byte but the last; for example 200 gives 0x81 0x48, and 0
    // gives the single byte 0x00.
    Bytes vlq (std::uint32_t v)
    {
        Bytes out{ std::uint8_t (v & 0x7F) };
        // Each remaining group of seven bits is prepended, so the lowest group, written first,
        // ends up last and without its continuation bit.
        while ((v >>= 7) != 0)
            out.insert (out.begin(), std::uint8_t ((v & 0x7F) | 0x80));
        return out;
    }

    // Concatenation used to build every file; a is taken by value so the left operand can be
    // extended and returned.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Writes the low n bytes of v big-endian, e.g. be (0x123456, 3) gives 0x12 0x34 0x56; higher
    // bytes are dropped.
    Bytes be (std::uint32_t v, int n)
    {
        Bytes out;
        for (int i = n - 1; i >= 0; --i)
            out.push_back (std::uint8_t (v >> (8 * i)));
        return out;
    }

    // A chunk is the four-character ID, a four-byte big-endian body length and the body; id must
    // point at four or more characters.
    Bytes chunk (const char* id, const Bytes& body)
    {
        return Bytes (id, id + 4) + be ((std::uint32_t) body.size(), 4) + body;
    }

    // Always 14 bytes: the MThd chunk with a six-byte body of format, track count and division,
    // two bytes each.
    Bytes header (int format, int tracks, int division)
    {
        return chunk ("MThd", be ((std::uint32_t) format, 2) + be ((std::uint32_t) tracks, 2) + be ((std::uint32_t) division, 2));
    }

    // An event is its delta time in ticks as a variable-length quantity followed by the raw
    // message bytes.
    Bytes ev (std::uint32_t delta, const Bytes& message)
    {
        return vlq (delta) + message;
    }
    // Set-tempo meta event: FF 51, length 3, then microseconds per quarter note in three bytes.
    Bytes tempo (std::uint32_t delta, std::uint32_t usPerQuarter)
    {
        return ev (delta, Bytes{ 0xFF, 0x51, 0x03 } + be (usPerQuarter, 3));
    }
    Bytes endOfTrack (std::uint32_t delta = 0)
    {
        return ev (delta, { 0xFF, 0x2F, 0x00 });
    }
    // Every track built this way ends with an end-of-track meta at delta 0, so cases that need one
    // missing write the chunk directly.
    Bytes track (const Bytes& events)
    {
        return chunk ("MTrk", events + endOfTrack());
    }

    // source is passed through to every event the reader returns.
    SmfReader::Result parse (const Bytes& b, std::int32_t source = 0)
    {
        return SmfReader::parse (b.data(), b.size(), source);
    }

    struct Expected
    {
        double time;
        int status, data1, data2;
    };

    // The assertions stop on a failed parse or a count mismatch, so the per-event checks never
    // index past either vector; times are compared within 1e-9 ms.
    void expectEvents (const SmfReader::Result& r, const std::vector<Expected>& expected, const std::string& what)
    {
        ASSERT_TRUE (r.ok) << what << ": " << r.error;
        ASSERT_EQ (r.events.size(), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (r.events[i].time, expected[i].time, 1e-9) << what << " #" << i;
            EXPECT_EQ (r.events[i].status, expected[i].status) << what << " #" << i;
            EXPECT_EQ (r.events[i].data1, expected[i].data1) << what << " #" << i;
            EXPECT_EQ (r.events[i].data2, expected[i].data2) << what << " #" << i;
        }
    }

    TEST (SmfReader, TimingFollowsTheTempoMapAndDivision)
    {
        struct Case
        {
            std::string what;
            Bytes file;
            std::vector<Expected> events;
        };
        // With no tempo event 500000 us a quarter is assumed, so at 96 ticks a quarter 96 ticks is
        // 500 ms. With 1000000 us at 100 ticks, a tick is 10 ms until the tempo halves it to 5 ms.
        // In format 1 the first track's tempo applies to all tracks: at 480 ticks and 600000 us a
        // tick is 1.25 ms until tick 960 (1200 ms), then 0.625 ms, so tick 1440 is 1500 ms. A
        // negative high division byte selects SMPTE frames: 25 fps x 40 is 1000 ticks a second,
        // 29.97 x 100 is 2997.
        const std::vector<Case> cases{
            { "default 120 bpm, 96 per quarter",
              header (0, 1, 96) + track (ev (0, { 0xB0, 7, 0 }) + ev (96, { 0xB0, 7, 64 }) + ev (48, { 0xB0, 7, 127 })),
              { { 0, 0xB0, 7, 0 }, { 500, 0xB0, 7, 64 }, { 750, 0xB0, 7, 127 } } },
            { "tempo doubles mid-file",
              header (0, 1, 100) + track (tempo (0, 1000000) + ev (100, { 0x90, 60, 100 }) + tempo (0, 500000) + ev (100, { 0x80, 60, 0 })),
              { { 1000, 0x90, 60, 100 }, { 1500, 0x80, 60, 0 } } },
            { "format 1: tempo track, notes in another track, merged by time",
              header (1, 3, 480) + track (tempo (0, 600000) + tempo (960, 300000))
                  + track (ev (480, { 0x99, 36, 90 }) + ev (960, { 0x89, 36, 0 }))
                  + track (ev (960, { 0xE1, 0, 64 }) + ev (960, { 0xB0, 1, 5 })),
              { { 600, 0x99, 36, 90 }, { 1200, 0xE1, 0, 64 }, { 1500, 0x89, 36, 0 }, { 1800, 0xB0, 1, 5 } } },
            { "same tick: earlier track first",
              header (1, 2, 96) + track (ev (10, { 0xB0, 1, 1 })) + track (ev (10, { 0xB0, 2, 2 })),
              { { 10 * 500.0 / 96, 0xB0, 1, 1 }, { 10 * 500.0 / 96, 0xB0, 2, 2 } } },
            { "SMPTE 25 fps x 40: a millisecond per tick, tempo ignored",
              header (0, 1, 0xE728) + track (tempo (0, 1000000) + ev (250, { 0xB0, 7, 1 }) + ev (750, { 0xB0, 7, 2 })),
              { { 250, 0xB0, 7, 1 }, { 1000, 0xB0, 7, 2 } } },
            { "SMPTE 30 drop (29.97 fps) x 100",
              header (0, 1, (256 - 29) << 8 | 100) + track (ev (2997, { 0xB0, 7, 1 })),
              { { 1000, 0xB0, 7, 1 } } },
        };
        // Each case carries its description so a failure names it.
        for (const auto& c : cases)
            expectEvents (parse (c.file), c.events, c.what);
    }

    TEST (SmfReader, KeepsWhatAnInputWouldDeliver)
    {
        // Running status, a program change, SysEx (one event however long), a continuation
        // packet and meta events (not played), note-on with velocity 0 kept as it is.
        const auto file = header (0, 1, 96)
                          + track (ev (0, { 0xFF, 0x03, 0x04, 'N', 'a', 'm', 'e' })
                                   + ev (0, { 0x90, 60, 100 }) + ev (0, { 61, 90 }) + ev (0, { 60, 0 })
                                   + ev (0, { 0xC3, 5 })
                                   + ev (0, Bytes{ 0xF0 } + vlq (5) + Bytes{ 0x7E, 0x7F, 0x06, 0x01, 0xF7 })
                                   + ev (0, Bytes{ 0xF7 } + vlq (2) + Bytes{ 0xF8, 0xFA })
                                   + ev (0, { 0xFF, 0x58, 0x04, 4, 2, 24, 8 })
                                   + ev (0, { 0xD0, 77 }) + ev (0, { 0xA0, 60, 30 }));
        // Meta events and the F7 continuation packet yield no event, SysEx is reported as status
        // 0xF0 with zero data, running status takes 0x90 from the preceding note-on, and
        // one-data-byte messages leave data2 at 0.
        expectEvents (parse (file, 5),
                      { { 0, 0x90, 60, 100 }, { 0, 0x90, 61, 90 }, { 0, 0x90, 60, 0 }, { 0, 0xC3, 5, 0 }, { 0, 0xF0, 0, 0 }, { 0, 0xD0, 77, 0 }, { 0, 0xA0, 60, 30 } },
                      "message kinds");
        // Parses again to check that the source argument, 5 here, is stamped on every kept event.
        for (const auto& e : parse (file, 5).events)
            EXPECT_EQ (e.source, 5);
    }

    TEST (SmfReader, AgreesWithJuceMidiFileOnTimes)
    {
        // An independent writer and tempo-map reader: JUCE's own MidiFile.
        juce::MidiMessageSequence conductor, notes;
        // Tempo changes at ticks 0, 1000 and 2500 on the first track, with controllers every 97
        // ticks up to tick 3783 on the second, so the times cross every tempo segment.
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0);
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (750000), 1000);
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 2500);
        for (int i = 0; i < 40; ++i)
            notes.addEvent (juce::MidiMessage::controllerEvent (1, 7, i * 3), i * 97.0);
        juce::MidiFile written;
        written.setTicksPerQuarterNote (240);
        written.addTrack (conductor);
        written.addTrack (notes);
        juce::MemoryOutputStream stream;
        // Written as format 1 with 240 ticks a quarter.
        ASSERT_TRUE (written.writeTo (stream, 1));

        // Reads JUCE's bytes with the default source and expects no damage, since the writer
        // produced a well-formed file.
        const auto r = SmfReader::parse (static_cast<const std::uint8_t*> (stream.getData()), stream.getDataSize());
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_FALSE (r.damaged);

        juce::MemoryInputStream in (stream.getData(), stream.getDataSize(), false);
        juce::MidiFile reread;
        ASSERT_TRUE (reread.readFrom (in));
        // JUCE converts ticks to seconds with its own tempo-map code; times are scaled to
        // milliseconds for comparison.
        reread.convertTimestampTicksToSeconds();
        const auto* track = reread.getTrack (1);
        std::vector<double> juceTimes;
        for (const auto* h : *track)
            if (h->message.isController())
                juceTimes.push_back (h->message.getTimeStamp() * 1000.0);

        // Only controllers are taken from JUCE's track, matching the reader, which drops the
        // metas; data2 equal to i * 3 confirms the events come out in written order.
        ASSERT_EQ (r.events.size(), juceTimes.size());
        for (size_t i = 0; i < juceTimes.size(); ++i)
        {
            EXPECT_NEAR (r.events[i].time, juceTimes[i], 1e-6) << i;
            EXPECT_EQ (r.events[i].data2, (int) i * 3);
        }
    }

    TEST (SmfReader, DamagedFilesGiveAnErrorOrTheReadablePart)
    {
        // good is 38 bytes: 14 of header, 8 of track chunk header, three four-byte events and the
        // four-byte end-of-track.
        const auto good = header (0, 1, 96) + track (ev (0, { 0xB0, 7, 1 }) + ev (96, { 0xB0, 7, 2 }) + ev (96, { 0xB0, 7, 3 }));
        // Keeps the first n bytes of good, so the declared track length then runs past the end of
        // the data.
        const auto cutAt = [&] (size_t n)
        { return Bytes (good.begin(), good.begin() + (long) n); };
        const auto body = ev (0, { 0xB0, 7, 1 }) + ev (96, { 0xB0, 7, 2 });

        struct Case
        {
            std::string what;
            Bytes file;
            bool ok, damaged;
            size_t events;
        };
        // Rejected files give ok false with an error and no events; damaged ones give ok, damaged
        // and the events read before the fault. cutAt (size - 5) drops the end-of-track and the
        // last byte of the third event, and cutAt (size - 8) ends exactly after the second event,
        // yet both are damaged because the track length promises more. An unknown chunk with a
        // letter ID is skipped without damage, the eight bytes with a non-letter ID after a track
        // mark damage, and a missing end-of-track is not damage.
        const std::vector<Case> cases{
            { "empty", {}, false, false, 0 },
            { "text", Bytes{ 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!' }, false, false, 0 },
            { "header cut short", cutAt (10), false, false, 0 },
            { "header too short", chunk ("MThd", be (0, 2)) + Bytes (8, 0), false, false, 0 },
            { "header length huge", Bytes{ 'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96 }, false, false, 0 },
            { "format 2", header (2, 1, 96) + track ({}), false, false, 0 },
            { "division zero", header (0, 1, 0) + track (ev (0, { 0xB0, 7, 1 })), false, false, 0 },
            { "SMPTE with an unknown frame rate", header (0, 1, 0xEC28) + track ({}), false, false, 0 },
            { "header only", header (0, 1, 96), false, false, 0 },
            { "no track chunk at all", header (0, 0, 96), false, false, 0 },
            { "cut inside the last event", cutAt (good.size() - 5), true, true, 2 },
            { "cut after the second event", cutAt (good.size() - 8), true, true, 2 },
            { "track length beyond the file", header (0, 1, 96) + Bytes{ 'M', 'T', 'r', 'k', 0, 0, 1, 0 } + body, true, true, 2 },
            { "data byte with the top bit set", header (0, 1, 96) + track (ev (0, { 0xB0, 7, 1 }) + ev (0, { 0xB0, 0x87, 2 }) + ev (0, { 0xB0, 7, 3 })), true, true, 1 },
            { "running status with nothing to run", header (0, 1, 96) + track (ev (0, { 7, 1 })), true, true, 0 },
            { "variable length over four bytes", header (0, 1, 96) + track (ev (0, { 0xB0, 7, 1 }) + Bytes{ 0x81, 0x81, 0x81, 0x81, 0x01, 0xB0, 7, 2 }), true, true, 1 },
            { "meta length past the track", header (0, 1, 96) + chunk ("MTrk", ev (0, { 0xB0, 7, 1 }) + Bytes{ 0, 0xFF, 0x01, 0x7F, 'a' }), true, true, 1 },
            { "real-time byte inside a track", header (0, 1, 96) + track (ev (0, { 0xB0, 7, 1 }) + ev (0, { 0xF8 })), true, true, 1 },
            { "fewer tracks than declared", header (1, 3, 96) + track (body), true, true, 2 },
            { "garbage after a track", header (1, 2, 96) + track (body) + Bytes{ 0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0 }, true, true, 2 },
            { "unknown chunk is skipped", header (1, 2, 96) + chunk ("XFIH", { 1, 2, 3 }) + track (body) + track (body), true, false, 4 },
            { "no end-of-track event", header (0, 1, 96) + chunk ("MTrk", body), true, false, 2 },
        };
        for (const auto& c : cases)
        {
            const auto r = parse (c.file);
            EXPECT_EQ (r.ok, c.ok) << c.what;
            EXPECT_EQ (r.damaged, c.damaged) << c.what;
            EXPECT_EQ (r.events.size(), c.events) << c.what;
            // error is empty exactly when ok, so a damaged but readable file carries no error
            // text.
            EXPECT_EQ (r.error.empty(), c.ok) << c.what;
        }
    }

    TEST (SmfReader, RandomDamageNeverBreaksIt)
    {
        // 200 controller events with deltas cycling from 0 to 78 ticks in steps of 13.
        Bytes events;
        for (int i = 0; i < 200; ++i)
            events = events + ev ((std::uint32_t) (i % 7) * 13, { 0xB0, std::uint8_t (i % 128), std::uint8_t ((i * 5) % 128) });
        // The tempo track changes at tick 500, so damage can land in the tempo map or in the event
        // track.
        const auto good = header (1, 2, 192) + track (tempo (0, 450000) + tempo (500, 300000)) + track (events);

        // A fixed seed makes every round reproducible, so a failing round number identifies its
        // input.
        std::mt19937 rng (7);
        for (int round = 0; round < 3000; ++round)
        {
            auto file = good;
            // Modes rotate: truncate to a random length, possibly zero; overwrite one to eight
            // random bytes; or keep only the 14-byte header and append up to 299 random bytes.
            const int mode = round % 3;
            if (mode == 0)
                file.resize (rng() % file.size());
            else if (mode == 1)
                for (int k = 0; k < 1 + (int) (rng() % 8); ++k)
                    file[rng() % file.size()] = std::uint8_t (rng());
            else
            {
                // The header stays valid so the random bytes reach the track parser instead of
                // being refused at once.
                file.resize (14 + rng() % 300);
                for (size_t k = 14; k < file.size(); ++k)
                    file[k] = std::uint8_t (rng());
            }

            const auto r = parse (file);
            double last = 0.0;
            // Whatever the damage, times must be finite and non-decreasing, statuses in 0x80 to
            // 0xF0, and data bytes 7-bit.
            for (const auto& e : r.events)
            {
                ASSERT_TRUE (std::isfinite (e.time)) << round;
                ASSERT_GE (e.time, last) << round;
                ASSERT_TRUE (e.status >= 0x80 && e.status <= 0xF0) << round;
                ASSERT_LT (e.data1, 0x80);
                ASSERT_LT (e.data2, 0x80);
                last = e.time;
            }
            ASSERT_EQ (r.ok, r.error.empty()) << round;
        }
    }

    TEST (SmfReader, LoadNamesTheFileInItsNotice)
    {
        // createTempFile gives an unused path, made into a directory here so every file below is
        // created inside it and removed at the end.
        const auto dir = juce::File::createTempFile ("smf");
        ASSERT_TRUE (dir.createDirectory());
        const auto missing = dir.getChildFile ("sweep.mid");
        const auto damaged = dir.getChildFile ("cut.mid");
        const auto notMidi = dir.getChildFile ("notes.txt");
        const auto fine = dir.getChildFile ("sweep two.MID");
        const auto full = header (0, 1, 96) + track (ev (0, { 0xB0, 7, 1 }) + ev (96, { 0xB0, 7, 2 }));
        ASSERT_TRUE (damaged.replaceWithData (full.data(), full.size() - 5));
        ASSERT_TRUE (notMidi.replaceWithText ("not midi at all, certainly"));
        ASSERT_TRUE (fine.replaceWithData (full.data(), full.size()));
        const auto huge = dir.getChildFile ("huge.mid");
        ASSERT_TRUE (huge.replaceWithData (full.data(), full.size()));
        // Extending the file sparsely to one byte over the limit tests the size refusal without
        // writing that much data.
        std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) SmfReader::maxFileBytes + 1); // sparse
        const auto fifo = dir.getChildFile ("pipe.mid");
        // mkfifo creates a named pipe, which must be refused without reading from it.
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        struct Case
        {
            juce::File file;
            bool ok;
            std::string notice;
            size_t events;
        };
        // Each notice names the file by its file name only. The damaged file loses its
        // end-of-track and the last byte of its second event, leaving one event.
        const std::vector<Case> cases{
            { missing, false, "Could not play sweep.mid: the file was not found.", 0 },
            { notMidi, false, "Could not play notes.txt: not a Standard MIDI File.", 0 },
            { damaged, true, "cut.mid is damaged: playing the part that could be read.", 1 },
            { fine, true, "", 2 },
            { huge, false, "Could not play huge.mid: it is too large.", 0 },
            { dir, false, "Could not play " + dir.getFileName().toStdString() + ": it is a folder, not a file.", 0 },
            // Devices and pipes are refused before a byte is read: /dev/zero would never end,
            // and a pipe with no writer would block the caller for ever.
            { juce::File ("/dev/zero"), false, "Could not play zero: it is not a regular file.", 0 },
            { fifo, false, "Could not play pipe.mid: it is not a regular file.", 0 },
        };
        for (const auto& c : cases)
        {
            // Loaded with source 2.
            const auto r = SmfReader::load (c.file, 2);
            EXPECT_EQ (r.ok, c.ok) << c.notice;
            EXPECT_EQ (r.notice, c.notice);
            EXPECT_EQ (r.events.size(), c.events) << c.notice;
        }
        // The input name is the file name without its extension, whatever the extension's case,
        // followed by " (recording)".
        EXPECT_EQ (SmfReader::inputNameFor (missing), "sweep (recording)");
        EXPECT_EQ (SmfReader::inputNameFor (fine), "sweep two (recording)");
        dir.deleteRecursively();
    }

    TEST (FilePlayer, PlaysTheReadEventsInOrderStampedFromItsStart)
    {
        // At 96 ticks a quarter and the default tempo a tick is 500/96 ms, so the last event at
        // tick 10 plays about 52 ms after the first; the SysEx body here is one byte, F7.
        const auto file = header (0, 1, 96)
                          + track (ev (0, { 0xB0, 7, 1 }) + ev (2, { 0x90, 36, 99 }) + ev (0, { 0xF0, 1, 0xF7 }) + ev (5, { 0x80, 36, 0 }) + ev (3, { 0xE0, 0, 64 }));
        const auto read = parse (file);
        ASSERT_TRUE (read.ok);

        EventQueue queue;
        // Plays under source 4, which every queued event must carry.
        FilePlayer player (queue, 4, read.events);
        player.startThread();
        // Polls every 10 ms for up to about five seconds.
        for (int i = 0; i < 500 && ! player.hasFinished(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (player.hasFinished());
        EXPECT_TRUE (player.stopThread (2000));

        auto& played = queue.takeAll();
        ASSERT_EQ (played.size(), read.events.size());
        // The queue's clock has its own origin, so the offset of the first event is subtracted
        // before comparing each time to the file time within 1e-6 ms.
        const double start = played[0].time - read.events[0].time;
        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_EQ (played[i].source, 4);
            EXPECT_EQ (played[i].status, read.events[i].status);
            EXPECT_EQ (played[i].data1, read.events[i].data1);
            EXPECT_EQ (played[i].data2, read.events[i].data2);
            EXPECT_NEAR (played[i].time - start, read.events[i].time, 1e-6);
        }
    }

    TEST (FilePlayer, StopsPromptlyInTheMiddleOfALongFile)
    {
        EventQueue queue;
        // The second event is 3600000 ms, an hour, after the first, so the thread is left waiting
        // between them.
        auto player = std::make_unique<FilePlayer> (queue, 0, std::vector<MidiEvent>{ { 0, 0.0, 0xB0, 7, 1 }, { 0, 3600000.0, 0xB0, 7, 2 } });
        player->startThread();
        // Waits until the first event has been queued, so the stop request arrives while the
        // player is waiting for the second.
        for (int i = 0; i < 500 && queue.takeAll().empty(); ++i)
            juce::Thread::sleep (10);
        // stopThread must return within two seconds, and the player must not report finishing,
        // since the second event was never played.
        EXPECT_TRUE (player->stopThread (2000));
        EXPECT_FALSE (player->hasFinished());
        // The identifier is the full path prefixed with "file:".
        EXPECT_EQ (FilePlayer::identifierFor (juce::File ("/tmp/a.mid")), "file:/tmp/a.mid");
    }

    // A recording of three inputs, long enough that each track is read in many buffers.
    Bytes longRecording()
    {
        // 150000 controller events 0.37 ms apart, with sources cycling 0 to 2 and statuses 0xB0 to
        // 0xB4.
        EventRecording recording;
        for (int i = 0; i < 150000; ++i)
            recording.add (MidiEvent{ i % 3, i * 0.37, (std::uint8_t) (0xB0 + i % 5), (std::uint8_t) (i % 7), (std::uint8_t) (i % 128) });
        // The callback names each source's track.
        return recording.toMidiFile ([] (std::int32_t s)
                                     { return "Input " + std::to_string (s); });
    }

    // Drains the stream; next returns false once no event remains.
    std::vector<MidiEvent> readAll (SmfStream& stream)
    {
        std::vector<MidiEvent> events;
        MidiEvent e;
        while (stream.next (e))
            events.push_back (e);
        return events;
    }

    TEST (SmfStream, AFileReadAsItPlaysGivesWhatReadingItWholeGives)
    {
        const auto dir = juce::File::createTempFile ("smfstream");
        ASSERT_TRUE (dir.createDirectory());
        const auto whole = longRecording();
        // The first track's tempo changes at tick 96, so the second track's event at tick 200
        // spans both tempos. 96 ticks at 400000 us is 400 ms, and 104 ticks at 800000 us is about
        // 866.67 ms, about 1266.67 ms in all. The stream must apply the other track's tempo map to
        // get this.
        const auto tempoMap = header (1, 2, 96) + track (tempo (0, 400000) + tempo (96, 800000)) + track (ev (0, { 0xB0, 7, 1 }) + ev (200, { 0xB0, 7, 2 }));

        struct Case
        {
            const char* name;
            Bytes bytes;
        };
        const Case cases[] = {
            { "recording", whole },
            { "cut short", Bytes (whole.begin(), whole.begin() + (long) (whole.size() * 2 / 3)) },
            { "garbled", [&]
              {
                  auto b = whole;
                  // One byte in the middle is overwritten with 0xF3 to corrupt a track partway.
                  b[b.size() / 2] = 0xF3;
                  return b;
              }() },
            { "tempo map", tempoMap },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto file = dir.getChildFile ("f.mid");
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
            // Whole-file parsing of the same bytes is the reference; every case, damaged ones
            // included, must still parse ok.
            const auto expected = parse (c.bytes);
            ASSERT_TRUE (expected.ok);

            std::string error;
            auto stream = SmfStream::open (file, error);
            ASSERT_NE (stream, nullptr) << error;
            EXPECT_EQ (stream->inputs(), expected.inputs);
            EXPECT_EQ (stream->isRecording(), expected.recording);

            // The second pass after rewind must reproduce the first, and times must match exactly,
            // not within a tolerance.
            for (int pass = 0; pass < 2; ++pass)
            {
                const auto played = readAll (*stream);
                ASSERT_EQ (played.size(), expected.events.size()) << "pass " << pass;
                for (size_t i = 0; i < played.size(); ++i)
                {
                    ASSERT_EQ (played[i].time, expected.events[i].time) << i;
                    ASSERT_EQ (played[i].source, expected.events[i].source) << i;
                    ASSERT_EQ (played[i].status, expected.events[i].status) << i;
                    ASSERT_EQ (played[i].data1, expected.events[i].data1) << i;
                    ASSERT_EQ (played[i].data2, expected.events[i].data2) << i;
                }
                // Damage is compared after the full pass, once the reader has reached any fault.
                EXPECT_EQ (stream->isDamaged(), expected.damaged) << "pass " << pass;
                stream->rewind();
            }
        }
        dir.deleteRecursively();
    }

    TEST (FilePlayer, PlaysAStreamedFileAndFindsItsLengthAndDamageFirst)
    {
        const auto dir = juce::File::createTempFile ("smfplay");
        ASSERT_TRUE (dir.createDirectory());
        // At 1000 ticks a quarter the events fall at 0, 5, 10 and 15 ms. The file is 42 bytes, so
        // cutting 6 drops the end-of-track and half the fourth event, leaving three events ending
        // at 10 ms.
        const auto full = header (0, 1, 1000) + track (ev (0, { 0xB0, 7, 1 }) + ev (10, { 0xB0, 7, 2 }) + ev (10, { 0xB0, 7, 3 }) + ev (10, { 0xB0, 7, 4 }));

        struct Case
        {
            const char* name;
            std::size_t bytes;
            std::size_t events;
            bool damaged;
            double lengthMs; // 1000 ticks a quarter note at 120 beats a minute: 0.5 ms a tick
        };
        for (const auto& c : { Case{ "whole", full.size(), 4, false, 15.0 }, Case{ "cut", full.size() - 6, 3, true, 10.0 } })
        {
            SCOPED_TRACE (c.name);
            const auto file = dir.getChildFile ("f.mid");
            ASSERT_TRUE (file.replaceWithData (full.data(), c.bytes));
            std::string notice;
            std::vector<std::string> inputs;
            // open fills the notice and the input names; the single input is named from the file
            // as inputNameFor does.
            auto stream = SmfReader::open (file, notice, inputs);
            ASSERT_NE (stream, nullptr) << notice;
            EXPECT_EQ (inputs, std::vector<std::string> ({ "f (recording)" }));

            EventQueue queue;
            // Events are queued under source 3.
            FilePlayer player (queue, { 3 }, std::move (stream));
            player.startThread();
            for (int i = 0; i < 500 && ! player.hasFinished(); ++i)
                juce::Thread::sleep (10);
            ASSERT_TRUE (player.hasFinished());
            EXPECT_EQ (player.isDamaged(), c.damaged);
            // The length is the last readable event's time, and damage must be known once the
            // player has finished.
            EXPECT_EQ (player.lengthMs(), c.lengthMs);
            auto& played = queue.takeAll();
            ASSERT_EQ (played.size(), c.events);
            EXPECT_EQ (played[0].source, 3);
            // data2 numbers the events from 1, so the last one's value equals the count played.
            EXPECT_EQ ((std::size_t) played.back().data2, c.events);
        }
        dir.deleteRecursively();
    }
} // namespace
} // namespace kw
