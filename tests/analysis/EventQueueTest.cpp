/*
 * Checks EventQueue, which producers push MIDI events into and a consumer empties a batch at a
 * time with takeAll. The tests cover push order, that a batch left uncleared is not handed over
 * again, and that the exchanged arrays keep their storage. They also check that concurrent
 * producers each keep their order and lose nothing, and that a bounded queue drops and counts
 * overflow for one take.
 */
#include "analysis/EventQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kw;

TEST (EventQueue, TakeAllHandsOverEventsInPushOrderAndThenNothing)
{
    EventQueue q;
    for (int i = 0; i < 5; ++i)
        q.push ({ i % 2, double (i), 0xB0, std::uint8_t (i), 0 });

    const auto& batch = q.takeAll();
    ASSERT_EQ (batch.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (batch[std::size_t (i)].data1, i);

    // A second take with nothing pushed in between is empty.
    EXPECT_TRUE (q.takeAll().empty());
}

TEST (EventQueue, AnUnclearedBatchIsNeverHandedOverTwice)
{
    EventQueue q;
    q.push ({ 0, 1.0, 0x90, 1, 1 });
    EXPECT_EQ (q.takeAll().size(), 1u); // deliberately not cleared
    q.push ({ 0, 2.0, 0x90, 2, 1 });
    // The second batch holds only the new event, not the one left in the returned array.
    const auto& second = q.takeAll();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (second[0].data1, 2);
}

TEST (EventQueue, ExchangedArraysKeepTheirCapacity)
{
    EventQueue q;
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 1000; ++i)
            q.push ({ 0, double (i), 0xB0, 1, 1 });
        auto& batch = q.takeAll();
        EXPECT_EQ (batch.size(), 1000u);
        // clear empties the vector but keeps its capacity for the next exchange.
        batch.clear();
    }
    // Both arrays have grown once; neither lost its storage in the exchanges.
    EXPECT_GE (q.takeAll().capacity(), 1000u);
    EXPECT_GE (q.takeAll().capacity(), 1000u);
}

TEST (EventQueue, ConcurrentProducersLoseNothingAndKeepEachProducersOrder)
{
    EventQueue q;
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&q, p]
                              {
            for (int i = 0; i < perProducer; ++i)
                q.push ({ p, double (i), 0xB0, 0, 0 }); });

    std::vector<int> next (producers, 0);
    int total = 0;
    // The consumer takes while the producers run, and each source's times must arrive in order
    // with no gaps.
    while (total < producers * perProducer)
    {
        for (const auto& e : q.takeAll())
        {
            ASSERT_EQ (e.time, double (next[std::size_t (e.source)])) << e.source;
            ++next[std::size_t (e.source)];
            ++total;
        }
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (total, producers * perProducer);
    EXPECT_TRUE (q.takeAll().empty());
}

TEST (EventQueue, AFullQueueDropsLaterEventsAndCountsThemForOneTake)
{
    // With capacity 3, the pushes with data1 3 and 4 and the SysEx are refused, which makes three
    // drops.
    EventQueue q (3);
    const std::uint8_t sysExBytes[] = { 0xF0, 0x7E, 0xF7 };
    for (int i = 0; i < 5; ++i)
        q.push ({ 0, double (i), 0xB0, std::uint8_t (i), 1 });
    q.pushSysEx ({ 0, 6.0, 0xF0, 0, 0 }, sysExBytes, sizeof (sysExBytes));

    const auto& batch = q.takeAll();
    ASSERT_EQ (batch.size(), 3u);
    EXPECT_EQ (batch.back().data1, 2); // the first ones stay, in order
    EXPECT_EQ (q.droppedBeforeLastTake(), 3u);
    // The refused SysEx leaves no span in the taken SysEx either.
    EXPECT_TRUE (q.takenSysEx().spans.empty());

    // Taking makes room again, and the count starts over.
    q.push ({ 0, 7.0, 0xB0, 9, 1 });
    EXPECT_EQ (q.takeAll().size(), 1u);
    EXPECT_EQ (q.droppedBeforeLastTake(), 0u);
}
