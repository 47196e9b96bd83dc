#include "analysis/RingQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

using namespace kw;

// Runs a 3000-step random sequence of pushes, pops, conditional removals and clears against a
// `std::deque` model for each limit. The limits include 1, a power of two and its neighbour. After
// every step it checks size, bound, order and both ends.
TEST (RingQueue, BehavesLikeABoundedDequeThroughGrowthWrapAndRemoval)
{
    // Compared step by step with a std::deque that drops its oldest element beyond the limit.
    for (std::size_t limit : { 1u, 3u, 16u, 17u, 100u })
    {
        RingQueue<int> ring (limit);
        std::deque<int> model;
        // The seed depends only on the limit, so a failure replays exactly.
        std::mt19937 rng (7u + unsigned (limit));
        for (int step = 0; step < 3000; ++step)
        {
            // Out of ten, six are pushes, two are pops, one is a `removeIf`, and the last is a
            // clear one time in fifty.
            const auto op = rng() % 10;
            if (op < 6)
            {
                // A push on a full queue drops the oldest element, matching the model's
                // `pop_front`.
                ring.push (step);
                model.push_back (step);
                if (model.size() > limit)
                    model.pop_front();
            }
            else if (op < 8)
            {
                // Popping an empty queue must leave it empty, since the model skips its pop in
                // that case.
                ring.popFront();
                if (! model.empty())
                    model.pop_front();
            }
            else if (op < 9)
            {
                const int mod = int (rng() % 3) + 2;
                const auto removed = ring.removeIf ([mod] (int v)
                                                    { return v % mod == 0; });
                const auto before = model.size();
                model.erase (std::remove_if (model.begin(), model.end(), [mod] (int v)
                                             { return v % mod == 0; }),
                             model.end());
                // `removeIf` returns how many elements it dropped, which must equal the model's
                // loss in size.
                ASSERT_EQ (removed, before - model.size());
            }
            else if (rng() % 50 == 0)
            {
                ring.clear();
                model.clear();
            }

            ASSERT_EQ (ring.size(), model.size()) << limit << " " << step;
            ASSERT_LE (ring.size(), limit);
            // `toVector` lists elements oldest first, and this holds across wrap-around inside the
            // buffer.
            ASSERT_EQ (ring.toVector(), std::vector<int> (model.begin(), model.end())) << limit << " " << step;
            if (! model.empty())
            {
                ASSERT_EQ (ring.front(), model.front());
                ASSERT_EQ (ring.back(), model.back());
            }
        }
    }
}
