/*
 * Checks that EventRecording turns captured MidiEvents into a MIDI file that SmfReader and
 * juce::MidiFile read back as the same events, within what the format can hold. The helpers record
 * events with inputs named "Input " plus a letter by source, and parse the bytes. They also
 * reshape the original events into the form the file should return, so the two can be compared
 * input by input. Further tests cover trimmed data bytes, times that are not numbers, the event
 * limit and its cut note, clear, shortened or garbled files, and loading from disk. The file ends
 * by showing that a stream gets the same TestSession analysis before and after a round trip.
 */
#include "analysis/ButtonList.h"
#include "analysis/EventRecording.h"
#include "analysis/MidiEventFilter.h"
#include "analysis/TestSession.h"
#include "analysis/Verdicts.h"
#include "midi/DemoGenerator.h"
#include "midi/SmfReader.h"
#include "records/SafeFile.h"

#include "TempFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace kw
{
namespace
{
    using Events = std::vector<MidiEvent>;

    // Casts the status and data to bytes. Callers pass values up to 0xFF, so the only trimming
    // left is the recording's own.
    MidiEvent ev (std::int32_t source, double time, int status, int d1 = 0, int d2 = 0)
    {
        return { source, time, (std::uint8_t) status, (std::uint8_t) d1, (std::uint8_t) d2 };
    }

    // Records every event into one EventRecording with the given limit and returns the file bytes.
    // Each source is named by letter, so source 0 is "Input A" and source 2 is "Input C".
    std::vector<std::uint8_t> record (const Events& events, std::size_t limit = EventRecording::maxEvents)
    {
        EventRecording recording (limit);
        recording.add (events.data(), events.size());
        return recording.toMidiFile ([] (std::int32_t s)
                                     { return "Input " + std::string (1, char ('A' + s)); });
    }

    SmfReader::Result playBack (const std::vector<std::uint8_t>& bytes)
    {
        return SmfReader::parse (bytes.data(), bytes.size());
    }

    // The events as the file should give them back: per input in time order (arrival order among
    // equal times), inputs numbered in source order, times from the earliest event, SysEx bare.
    Events expected (Events events)
    {
        // The early return keeps front() from being read on an empty vector.
        if (events.empty())
            return events;
        std::map<std::int32_t, std::int32_t> inputOf;
        for (const auto& e : events)
            inputOf[e.source] = 0;
        std::int32_t n = 0;
        // The map is ordered by source, so inputs are numbered in ascending source order. For
        // sources {3, 1}, source 1 becomes input 0 and source 3 becomes input 1.
        for (auto& [source, input] : inputOf)
            input = n++;
        // The origin is the smallest time, not the first event's. In the "arrive after another's
        // first" case the first event is at 1500 ms but the origin is 500 ms.
        double origin = events.front().time;
        for (const auto& e : events)
            origin = std::min (origin, e.time);
        for (auto& e : events)
        {
            e.source = inputOf[e.source];
            e.time -= origin;
            // Any system status comes back as bare SysEx with both data bytes zero.
            if (e.status >= 0xF0)
                e = { e.source, e.time, 0xF0, 0, 0 };
            // Program change and channel pressure carry one data byte, so the second is cleared.
            if ((e.status & 0xF0) == 0xC0 || (e.status & 0xF0) == 0xD0)
                e.data2 = 0;
        }
        // A stable sort keeps arrival order among events of one input with equal times, as the
        // "equal times" case needs.
        std::stable_sort (events.begin(), events.end(), [] (const MidiEvent& a, const MidiEvent& b)
                          { return a.source < b.source || (a.source == b.source && a.time < b.time); });
        return events;
    }

    // Played-back events merge the inputs by time; compare them input by input.
    Events byInput (Events events)
    {
        // Playback merges inputs by time. Sorting stably by source alone keeps each input's events
        // in the time order they were read.
        std::stable_sort (events.begin(), events.end(), [] (const MidiEvent& a, const MidiEvent& b)
                          { return a.source < b.source; });
        return events;
    }

    void expectSameEvents (const Events& want, const Events& got)
    {
        // An ASSERT here leaves only this helper; the calling loop goes on to the next case.
        ASSERT_EQ (want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (want[i].source, got[i].source);
            EXPECT_EQ (want[i].status, got[i].status);
            EXPECT_EQ (want[i].data1, got[i].data1);
            EXPECT_EQ (want[i].data2, got[i].data2);
            // Times are in milliseconds and must agree to within 0.0051 ms.
            EXPECT_NEAR (want[i].time, got[i].time, 0.0051);
        }
    }

    struct StreamCase
    {
        const char* name;
        Events events;
    };

    std::vector<StreamCase> streamCases()
    {
        std::vector<StreamCase> cases;
        cases.push_back ({ "one fader", {} });
        // 128 values from 1000 ms at 7.31 ms steps.
        for (int v = 0; v < 128; ++v)
            cases.back().events.push_back (ev (0, 1000.0 + v * 7.31, 0xB0, 7, v));

        cases.push_back ({ "two inputs interleaved, sources 3 and 1", {} });
        // Every third event comes from source 3 and the rest from source 1, so expected() makes
        // source 1 input 0. The channel cycles through all sixteen.
        for (int i = 0; i < 200; ++i)
            cases.back().events.push_back (ev (i % 3 == 0 ? 3 : 1, 5.0 + i * 0.37, 0xB0 | (i % 16), i % 128, (i * 5) % 128));

        cases.push_back ({ "every channel status with extreme data, running status", {} });
        double t = 123456.789;
        // Each status from 0x80 to 0xEF gets four events in a row, with data 0, 1, 64 and 127 and
        // their complements in data2: 112 × 4 = 448 events, 0.01 ms apart.
        for (int s = 0x80; s < 0xF0; ++s)
            for (int d : { 0, 1, 64, 127 })
                cases.back().events.push_back (ev (0, t += 0.01, s, d, 127 - d));

        cases.push_back ({ "SysEx between channel messages", {
                                                                 ev (0, 10.0, 0xB0, 1, 2),
                                                                 ev (0, 10.0, 0xF0),
                                                                 ev (0, 10.5, 0xB0, 1, 3),
                                                                 ev (1, 11.0, 0xF0),
                                                                 ev (0, 12.0, 0xB0, 1, 4),
                                                             } });

        // Each of 20 hits on channel 10 releases 110 ms later, after the next two hits at 50 ms
        // spacing. Between them come 24 controller events at 2 ms steps, so arrival order and time
        // order differ.
        cases.push_back ({ "pads queue their releases ahead of later events", {} });
        for (int k = 0; k < 20; ++k)
        {
            const double h = 1000.0 + k * 50.0;
            cases.back().events.push_back (ev (0, h, 0x99, 36 + k % 4, 100));
            cases.back().events.push_back (ev (0, h + 110.0, 0x89, 36 + k % 4, 0));
            for (int j = 1; j < 25; ++j)
                cases.back().events.push_back (ev (0, h + j * 2.0, 0xB0, 21, (k + j) % 128));
        }

        cases.push_back ({ "equal times keep their arrival order", {
                                                                       ev (0, 50.0, 0x90, 60, 1),
                                                                       ev (0, 50.0, 0x80, 60, 0),
                                                                       ev (0, 50.0, 0x90, 60, 2),
                                                                       ev (0, 50.0, 0xB0, 7, 9),
                                                                   } });

        // The first event to arrive is not the earliest: one input stamps its events later than
        // another queues its own, stamped up to a second before.
        cases.push_back ({ "an input's earlier events arrive after another's first", { ev (1, 1500.0, 0x90, 60, 100) } });
        // Source 0's sweep starts at 500 ms, a second before source 1's first event at 1500 ms,
        // yet arrives after it.
        for (int v = 0; v <= 127; v += 3)
            cases.back().events.push_back (ev (0, 500.0 + v * 7.0, 0xB0, 7, v));
        cases.back().events.push_back (ev (1, 1600.0, 0x80, 60, 0));

        // Two hours is 7.2e6 ms, followed by one event just 1 ms later.
        cases.push_back ({ "a pause of two hours", {
                                                       ev (0, 0.0, 0xB0, 7, 1),
                                                       ev (0, 7.2e6, 0xB0, 7, 2),
                                                       ev (0, 7.2e6 + 1.0, 0xB0, 7, 3),
                                                   } });

        cases.push_back ({ "times with fractions of a tick", {} });
        // Absolute times near 987654321 ms in steps of 0.004567 ms, with pitch bend data.
        for (int i = 0; i < 100; ++i)
            cases.back().events.push_back (ev (0, 987654321.123456 + i * 0.004567, 0xE0, i % 128, (i * 3) % 128));
        return cases;
    }

    TEST (Recording, PlaysBackEveryEventWithItsInputStatusDataAndTime)
    {
        for (const auto& c : streamCases())
        {
            SCOPED_TRACE (c.name);
            const auto file = playBack (record (c.events));
            ASSERT_TRUE (file.ok) << file.error;
            EXPECT_FALSE (file.damaged);
            EXPECT_TRUE (file.recording);
            // The played events are regrouped by input before being compared with the reshaped
            // originals.
            expectSameEvents (expected (c.events), byInput (file.events));
        }
    }

    TEST (Recording, NamesOneTrackPerInputInSourceOrder)
    {
        // Sources 5 and 2 become tracks "Input C" and "Input F", in source order. So source 2
        // plays as input 0, and the time-merged order reads 1, 0, 1.
        const auto file = playBack (record ({ ev (5, 1.0, 0xB0, 1, 1), ev (2, 2.0, 0xB0, 1, 1), ev (5, 3.0, 0x90, 1, 1) }));
        ASSERT_TRUE (file.ok);
        EXPECT_EQ (file.inputs, (std::vector<std::string>{ "Input C", "Input F" }));
        ASSERT_EQ (file.events.size(), 3u);
        EXPECT_EQ (file.events[0].source, 1);
        EXPECT_EQ (file.events[1].source, 0);
        EXPECT_EQ (file.events[2].source, 1);
    }

    // juce::MidiFile must see format 1 with a tempo track and one track per input. Its tick times,
    // converted to seconds and scaled by 1000, must match the expected milliseconds.
    TEST (Recording, IsAStandardFileOtherReadersAgreeWith)
    {
        // The framework's own reader: format 1, a tempo track and a track per input, same times.
        Events events;
        for (int i = 0; i < 300; ++i)
            events.push_back (ev (i % 2, 100.0 + i * 3.33, i % 2 ? 0xB1 : 0x90, i % 128, 1 + i % 127));
        events.push_back (ev (0, 2000.0, 0xF0));
        const auto bytes = record (events);

        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        juce::MidiFile midi;
        int format = -1;
        ASSERT_TRUE (midi.readFrom (in, false, &format));
        EXPECT_EQ (format, 1);
        EXPECT_EQ (midi.getTimeFormat(), EventRecording::ticksPerQuarter);
        ASSERT_EQ (midi.getNumTracks(), 3);
        midi.convertTimestampTicksToSeconds();

        const auto want = expected (events);
        size_t w = 0;
        // expected() is grouped by input, so walking track 1 then track 2 steps through want in
        // the same order.
        for (int track = 1; track < 3; ++track)
        {
            for (const auto* holder : *midi.getTrack (track))
            {
                const auto& m = holder->message;
                if (m.isTrackNameEvent())
                {
                    EXPECT_EQ (m.getTextFromTextMetaEvent(), track == 1 ? "Input A" : "Input B");
                    continue;
                }
                // Other meta events, such as end of track, are not recorded events and are
                // skipped.
                if (m.isMetaEvent())
                    continue;
                ASSERT_LT (w, want.size());
                EXPECT_EQ (want[w].source, track - 1);
                EXPECT_NEAR (m.getTimeStamp() * 1000.0, want[w].time, 0.0051);
                // Expected SysEx is bare, so only the kind is compared, not the bytes.
                if (m.isSysEx())
                    EXPECT_EQ (want[w].status, 0xF0);
                else
                    EXPECT_EQ (m.getRawData()[0], want[w].status);
                ++w;
            }
        }
        EXPECT_EQ (w, want.size());
    }

    TEST (Recording, KeepsWhatAFileCanHold)
    {
        struct Case
        {
            const char* name;
            MidiEvent in;
            bool kept;
            MidiEvent out; // time from the first event, input 0
        };
        const Case cases[] = {
            { "data bytes over 127 are cut to seven bits", ev (0, 0.0, 0xB0, 0xC5, 0xFF), true, ev (0, 0.0, 0xB0, 0x45, 0x7F) },
            { "a system message is kept as SysEx", ev (0, 0.0, 0xF8, 1, 2), true, ev (0, 0.0, 0xF0) },
            { "a one-byte message loses its second data byte", ev (0, 0.0, 0xC3, 5, 9), true, ev (0, 0.0, 0xC3, 5, 0) },
            { "no status byte: left out", ev (0, 0.0, 0x45, 1, 2), false, {} },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EventRecording recording;
            recording.add (c.in);
            EXPECT_EQ (recording.size(), c.kept ? 1u : 0u);
            const auto bytes = recording.toMidiFile ({});
            const auto file = playBack (bytes);
            ASSERT_TRUE (file.ok);
            ASSERT_EQ (file.events.size(), c.kept ? 1u : 0u);
            if (c.kept)
            {
                EXPECT_EQ (file.events[0], c.out);
            }
        }
    }

    TEST (Recording, TimesThatAreNotNumbersKeepTheTrackInOrder)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        EventRecording recording;
        for (const auto& e : { ev (0, nan, 0xB0, 1, 1), ev (0, 10.0, 0xB0, 1, 2), ev (0, inf, 0xB0, 1, 3),
                               ev (0, 12.0, 0xB0, 1, 4), ev (0, -inf, 0xB0, 1, 5) })
            recording.add (e);
        const auto file = playBack (recording.toMidiFile ({}));
        ASSERT_TRUE (file.ok);
        ASSERT_EQ (file.events.size(), 5u);
        // Of the five times only 10 and 12 are finite. The origin is 10 and the last played time
        // is 12 − 10 = 2 ms, so the non-finite times neither reorder nor stretch the track.
        for (size_t i = 1; i < file.events.size(); ++i)
            EXPECT_GE (file.events[i].time, file.events[i - 1].time);
        EXPECT_NEAR (file.events.back().time, 2.0, 0.0051);
    }

    TEST (Recording, PastItsLimitItSaysWhereItWasCut)
    {
        Events events;
        // 150 events, 1000 ms apart, starting at 1000 ms.
        for (int i = 0; i < 150; ++i)
            events.push_back (ev (0, 1000.0 + i * 1000.0, 0xB0, 7, i % 128));

        EventRecording recording (100);
        recording.add (events.data(), events.size());
        EXPECT_EQ (recording.size(), 100u);
        EXPECT_TRUE (recording.wasCut());
        EXPECT_EQ (recording.dropped(), 50u);
        // The limit keeps events 0 to 99. The last kept one is at 1000 + 99 × 1000 = 100000 ms,
        // and the note shows 0:01:40.
        EXPECT_DOUBLE_EQ (recording.cutAtMs(), 100000.0);

        const auto bytes = recording.toMidiFile ({});
        const auto file = playBack (bytes);
        ASSERT_TRUE (file.ok);
        EXPECT_FALSE (file.damaged);
        EXPECT_EQ (file.events.size(), 100u);
        EXPECT_EQ (file.cutNote, "Recording cut at 0:01:40: it keeps the first 100 events; 50 more were not kept");

        // Exactly the limit is not a cut.
        EventRecording full (150);
        full.add (events.data(), events.size());
        EXPECT_FALSE (full.wasCut());
        EXPECT_TRUE (playBack (full.toMidiFile ({})).cutNote.empty());
    }

    TEST (Recording, ClearStartsANewRecording)
    {
        EventRecording recording;
        recording.add (ev (4, 5000.0, 0xB0, 1, 1));
        // After clear, the earlier source and time no longer count. Source 1 becomes the only
        // source and input 0, and its event plays at time 0.
        recording.clear();
        EXPECT_TRUE (recording.empty());
        recording.add (ev (1, 9000.0, 0x90, 60, 100));
        EXPECT_EQ (recording.sources(), (std::vector<std::int32_t>{ 1 }));
        const auto file = playBack (recording.toMidiFile ({}));
        ASSERT_EQ (file.events.size(), 1u);
        EXPECT_EQ (file.events[0], ev (0, 0.0, 0x90, 60, 100));
    }

    TEST (Recording, ADamagedRecordingPlaysUpToTheDamage)
    {
        Events events;
        // 400 events alternating between two sources, 1 ms apart.
        for (int i = 0; i < 400; ++i)
            events.push_back (ev (i % 2, 10.0 + i, 0xB0, 7, i % 128));
        const auto bytes = record (events);
        const auto want = expected (events);

        // A fixed seed makes the 60 damage rounds repeat exactly.
        std::mt19937 random (7);
        for (int round = 0; round < 60; ++round)
        {
            SCOPED_TRACE (round);
            auto damaged = bytes;
            if (round % 2 == 0)
                damaged.resize (30 + random() % (bytes.size() - 30)); // cut short
            else
                damaged[60 + random() % (bytes.size() - 60)] ^= std::uint8_t (0x80 | random()); // garbled

            const auto file = playBack (damaged);
            // A file that cannot be read at all has nothing to compare.
            if (! file.ok)
                continue;
            // Every event played is one that was recorded, in order, within its input.
            std::map<std::int32_t, size_t> next;
            // Where each input's events start in want. Input 0 starts at 0 and input 1 after all
            // of input 0's 200, so input 1's third played event is checked against want[202].
            size_t firstOfInput[2] = { 0, 0 };
            for (size_t i = 0; i < want.size(); ++i)
                if (want[i].source == 1 && firstOfInput[1] == 0)
                    firstOfInput[1] = i;
            // Only shortened files are checked event by event; a garbled byte may change what is
            // read.
            if (round % 2 == 0)
            {
                EXPECT_TRUE (file.damaged || damaged.size() == bytes.size());
                for (const auto& e : byInput (file.events))
                {
                    ASSERT_TRUE (e.source == 0 || e.source == 1);
                    const size_t at = firstOfInput[e.source] + next[e.source]++;
                    ASSERT_LT (at, want.size());
                    EXPECT_EQ (e.status, want[at].status);
                    EXPECT_EQ (e.data2, want[at].data2);
                    EXPECT_NEAR (e.time, want[at].time, 0.0051);
                }
            }
        }
    }

    TEST (Recording, LoadingTellsOfDamageAndOfACut)
    {
        Events events;
        for (int i = 0; i < 200; ++i)
            events.push_back (ev (i % 2, 10.0 + i * 3.0, 0xB0, 7, i % 128));

        test::TempFolder temp ("kw-recording-load");
        struct Case
        {
            const char* name;
            std::size_t limit;
            std::size_t keepBytes; // 0: the whole file
            const char* notice;
            bool damaged;
        };
        const Case cases[] = {
            { "whole", EventRecording::maxEvents, 0, "", false },
            { "cut short on disk", EventRecording::maxEvents, 400, "recording.mid is damaged: playing the part that could be read.", true },
            { "cut by its limit", 150, 0, "recording.mid: Recording cut at 0:00:00: it keeps the first 150 events; 50 more were not kept.", false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto bytes = record (events, c.limit);
            if (c.keepBytes > 0)
                bytes.resize (c.keepBytes);
            // Each case gets its own folder named after it, so every notice names the same
            // "recording.mid".
            const auto file = temp.folder.getChildFile (c.name).getChildFile ("recording.mid");
            ASSERT_TRUE (writeBytesSafely (file, bytes.data(), bytes.size()));

            const auto played = SmfReader::load (file);
            ASSERT_TRUE (played.ok);
            EXPECT_EQ (played.notice, c.notice);
            EXPECT_EQ (played.damaged, c.damaged);
            ASSERT_FALSE (played.inputs.empty());
            EXPECT_EQ (played.inputs.front(), "Input A");
            // A shortened file may lose the second input's track, so the input count is checked
            // only for undamaged files.
            if (! c.damaged)
            {
                EXPECT_EQ (played.inputs.size(), 2u);
            }
            EXPECT_FALSE (played.events.empty());
            // A limited recording cannot play more than it kept: at most 150 of the 200 events.
            EXPECT_LE (played.events.size(), std::min<std::size_t> (c.limit, events.size()));
        }
    }

    // The analysis a stream gets, control for control and button for button.
    struct Outcome
    {
        std::vector<std::string> controls, buttons, untested;
    };

    // Flattens each control's record, its shown flag and each button's summary into strings. Two
    // analyses can then be compared whole, as vectors.
    Outcome analyse (const Events& events)
    {
        TestSession session;
        session.process (events);
        Outcome o;
        for (const auto& [key, entry] : session.controls())
        {
            const auto r = makeControlRecord (key, entry.test, true, "input", "", 0.0);
            std::string visits;
            for (auto v : r.visits)
                visits += std::to_string (v) + ",";
            o.controls.push_back (std::to_string (key.device) + " " + controlId (key) + " " + r.kindText + " | "
                                  + verdictName (r.verdict) + " | " + r.finding + " | " + std::to_string (r.spikes) + " "
                                  + std::to_string (r.jumps) + " " + std::to_string (r.backsteps) + " " + std::to_string (r.flickers)
                                  + " " + std::to_string (r.holes) + " " + std::to_string (r.ticks) + " " + std::to_string (r.backward)
                                  + " " + std::to_string (r.up) + " " + std::to_string (r.down) + " " + std::to_string (r.position)
                                  + " | " + visits + " " + std::to_string (session.isShown (key)));
        }
        for (const auto& b : buildButtonList (session))
            o.buttons.push_back (std::to_string (b.channel) + " " + std::to_string (b.number) + " " + std::to_string (b.note) + " "
                                 + std::to_string (b.presses) + " " + std::to_string (b.minVel) + " " + std::to_string (b.maxVel)
                                 + " " + buttonStatusName (b.status));
        o.untested = session.untestedNames();
        return o;
    }

    void expectSameAnalysis (const Events& original)
    {
        const auto file = playBack (record (original));
        ASSERT_TRUE (file.ok);
        ASSERT_FALSE (file.damaged);
        const auto a = analyse (original), b = analyse (file.events);
        // Rules out a vacuous match where both analyses are empty.
        EXPECT_FALSE (a.controls.empty() && a.buttons.empty());
        EXPECT_EQ (a.controls, b.controls);
        EXPECT_EQ (a.buttons, b.buttons);
        EXPECT_EQ (a.untested, b.untested);
    }

    TEST (Recording, TheDemoControllerPlaysBackToTheSameAnalysis)
    {
        expectSameAnalysis (DemoGenerator::simulate (0, 5000.0, 30000.0));
    }

    TEST (Recording, AHostileStreamPlaysBackToTheSameAnalysis)
    {
        // Raw bytes of every kind through the input filter, as an input would deliver them:
        // every status byte, SysEx of any length, 14-bit pairs, NRPN with and without LSB.
        std::mt19937 random (2024);
        Events events;
        double now = 50000.0;
        // Each delivery advances the clock by 0.1 to 4.099 ms and passes the filter seconds and
        // milliseconds. Only messages the filter returns an event for are kept.
        auto deliver = [&] (std::vector<std::uint8_t> bytes)
        {
            now += 0.1 + (double) (random() % 4000) / 1000.0;
            if (auto e = filterMidiMessage (0, bytes.data(), bytes.size(), now / 1000.0, now))
                events.push_back (*e);
        };
        // Every status byte from 0x80 to 0xFF, each with random data.
        for (int s = 0x80; s <= 0xFF; ++s)
            deliver ({ (std::uint8_t) s, (std::uint8_t) (random() % 128), (std::uint8_t) (random() % 128) });
        for (int len : { 1, 2, 3, 100, 5000 })
            deliver (std::vector<std::uint8_t> ((size_t) len, 0x7F));
        for (int sweep = 0; sweep < 3; ++sweep)
            for (int v = 0; v < 16384; v += 97)
            {
                deliver ({ 0xB2, 1, (std::uint8_t) (v >> 7) }); // 14-bit pair 1/33
                deliver ({ 0xB2, 33, (std::uint8_t) (v & 0x7F) });
                deliver ({ 0xB3, 99, 2 }); // NRPN 2/5 with a data-entry LSB
                deliver ({ 0xB3, 98, 5 });
                deliver ({ 0xB3, 6, (std::uint8_t) (v >> 7) });
                deliver ({ 0xB3, 38, (std::uint8_t) (v & 0x7F) });
                deliver ({ 0xB4, 99, 1 }); // NRPN 1/1, MSB only
                deliver ({ 0xB4, 98, 1 });
                // XOR with a random 0 or 1 flips the MSB's lowest bit half the time, so the value
                // wavers back and forth.
                deliver ({ 0xB4, 6, (std::uint8_t) ((unsigned) (v >> 7) ^ (random() % 2u)) });
                deliver ({ 0xE5, (std::uint8_t) (v & 0x7F), (std::uint8_t) (v >> 7) });
                deliver ({ 0x9A, (std::uint8_t) (36 + v % 8), (std::uint8_t) (random() % 128) });
            }
        // 20000 random channel messages to finish.
        for (int i = 0; i < 20000; ++i)
            deliver ({ (std::uint8_t) (0x80 + random() % 0x80), (std::uint8_t) (random() % 128), (std::uint8_t) (random() % 128) });
        expectSameAnalysis (events);
    }

} // namespace
} // namespace kw
