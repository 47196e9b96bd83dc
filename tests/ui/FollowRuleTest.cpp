// The follow rule as sequences of movements and user actions over time, each tick checked for
// the scroll it asks for (or none).
#include "ui/FollowRule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
using kw::ControlKey;
using kw::FollowRule;

// Maps a letter to a key whose number is 20 plus its distance from 'A', so 'A' is 20 and 'C' is
// 22, with the other fields fixed; the checks below turn a returned key back into a letter by
// subtracting 20 and adding 'A'.
ControlKey keyOf (char name)
{
    return { 0, 1, kw::ControlKind::cc, 20 + (name - 'A') };
}

// One tick of a scenario, in milliseconds. Each string field is a set of control letters. The
// defaults (every card hidden, every letter has a card, nothing cleared, the rule consulted) let
// most steps give only time, movements and expectation.
struct Step
{
    double at;
    std::string moves; // controls with a reading at this time
    bool user = false; // the user scrolled, clicked or pointed at the cards
    char expect = '-'; // the control scrolled to, or '-' for no scroll
    std::string hidden = "ABCDEF"; // controls whose cards are not fully in view
    std::string cards = "ABCDEF"; // controls that have cards
    std::string cleared = ""; // controls reset at this time (no readings)
    // When false, the step still records its movements and user action but does not call next, so
    // nothing is checked at that time.
    bool consult = true; // false: the movement arrives between ticks
};

// The name is used in failure messages; followedAtEnd is the letter followed() must report after
// the last step, '-' for none.
struct Scenario
{
    const char* name;
    std::vector<Step> steps;
    char followedAtEnd = '-';
};

// Times run from `from` up to but not including `to`: from 33 to 1500 by 33 gives 33, 66, … 1485.
// Each step moves the same controls, is not a user action and expects the same result.
std::vector<Step> every (double from, double to, double step, const std::string& moves, char expect = '-')
{
    std::vector<Step> out;
    for (double t = from; t < to; t += step)
        out.push_back ({ t, moves, false, expect });
    return out;
}

// Concatenates the parts in order, so a timeline can be written as a scripted start, repeated
// ticks and a closing check.
std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

std::vector<Scenario> scenarios()
{
    // A twitching control (C every 300 ms) beside one being swept (A every 33 ms for 6 s).
    std::vector<Step> twitch;
    // A is new at 0 and must be scrolled to at once; every later step in this timeline expects no
    // scroll.
    twitch.push_back ({ 0.0, "A", false, 'A' });
    for (double t = 33.0; t < 6000.0; t += 33.0)
    {
        twitch.push_back ({ t, "A" });
        // True once in each 300 ms window: 297 % 300 is 297 and fails, 330 % 300 is 30 and passes.
        // C then moves 16 ms after that A tick, between two of A's ticks.
        if ((int) t % 300 < 33)
            twitch.push_back ({ t + 16.0, "C" });
    }

    // Worked timelines: the user acts at 0, so A, moving every 100 ms, is only scrolled to at
    // 4000. In the click case, the user acts at 1000 and B, moving from 2000, waits until 5000.
    // When A's card leaves the cards at 300, B still waits until 1000, one second after the scroll
    // to A. In the tie case, both letters move at 0 and A wins.
    return {
        { "a newly moved control is scrolled to once",
          { { 0, "A", false, 'A' }, { 33, "A" }, { 66, "A" }, { 400, "" } },
          'A' },
        { "a stale movement is not followed",
          { { 0, "A", false, '-', "ABCDEF", "ABCDEF", "", false }, { 600, "" } },
          '-' },
        { "a tie goes to the first in key order",
          { { 0, "BA", false, 'A' } },
          'A' },
        { "two controls moved at once: the view stays with the first while it moves",
          join ({ { { 0, "A", false, 'A' } }, every (33, 1500, 33, "AB"), every (1500, 2900, 33, "B"), { { 2990, "B", false, 'B' } } }),
          'B' },
        { "a twitching control never drags the view from the swept one", twitch, 'A' },
        { "after a scroll by the user the view keeps still for four seconds",
          join ({ { { 0, "", true } }, every (100, 4000, 100, "A"), { { 4000, "A", false, 'A' } } }),
          'A' },
        { "a click or hover while following holds the next switch back",
          { { 0, "A", false, 'A' }, { 1000, "", true }, { 2000, "B" }, { 4900, "B" }, { 5000, "B", false, 'B' } },
          'B' },
        { "never two scrolls within a second, even when the followed card goes away",
          { { 0, "A", false, 'A' }, { 300, "B", false, '-', "ABCDEF", "BCDEF" }, { 700, "B", false, '-', "ABCDEF", "BCDEF" }, { 1000, "B", false, 'B', "ABCDEF", "BCDEF" } },
          'B' },
        { "a control whose readings were reset no longer holds the view",
          { { 0, "A", false, 'A' }, { 200, "", false, '-', "ABCDEF", "ABCDEF", "A" }, { 1100, "B", false, 'B', "ABCDEF", "ABCDEF", "A" } },
          'B' },
        { "a card already in view is followed without scrolling",
          { { 0, "A", false, '-', "" }, { 1600, "" }, { 2000, "B", false, 'B' } },
          'B' },
    };
}

// Each scenario gets a fresh rule. Per letter, the test keeps the last movement time and whether
// it was cleared since, and rebuilds the whole candidate list from that state on every consulted
// tick.
TEST (FollowRule, ScenariosOverTime)
{
    for (const auto& s : scenarios())
    {
        FollowRule rule;
        std::map<char, double> lastEvent;
        std::set<char> cleared;
        for (const auto& step : s.steps)
        {
            for (char c : step.moves)
            {
                lastEvent[c] = step.at;
                // A new movement undoes an earlier reset, so the letter has readings again.
                cleared.erase (c);
            }
            // Clears are applied after movements, so a letter that both moves and is cleared in
            // one step ends up without readings.
            for (char c : step.cleared)
                cleared.insert (c);
            // The user action is passed on before the consult check, so it counts even on a step
            // where next is not called.
            if (step.user)
                rule.userActed (step.at);
            if (! step.consult)
                continue;

            std::vector<FollowRule::Candidate> candidates;
            for (char c : step.cards)
            {
                const auto found = lastEvent.find (c);
                // A candidate has readings only if it has moved and was not cleared since.
                // Otherwise it is offered with time 0 and no readings, which is how a reset
                // control is presented.
                const bool readings = found != lastEvent.end() && cleared.count (c) == 0;
                candidates.push_back ({ keyOf (c), readings ? found->second : 0.0, readings });
            }
            const auto hidden = step.hidden;
            // The visibility callback answers true for a card that is fully in view, meaning its
            // letter is absent from the step's hidden set. With hidden "" every card is in view.
            const auto scrolled = rule.next (candidates, step.at, [hidden] (const ControlKey& k)
                                             { return hidden.find ((char) ('A' + (k.number - 20))) == std::string::npos; });
            const char got = scrolled.has_value() ? (char) ('A' + (scrolled->number - 20)) : '-';
            EXPECT_EQ (got, step.expect) << s.name << ", at " << step.at << " ms";
        }
        // The followed control can differ from the last scroll: in the last scenario A is followed
        // at 0 without a scroll, because its card was already in view.
        const auto& followed = rule.followed();
        const char end = followed.has_value() ? (char) ('A' + (followed->number - 20)) : '-';
        EXPECT_EQ (end, s.followedAtEnd) << s.name;
    }
}

TEST (FollowRule, ResetForgetsTheFollowedControl)
{
    FollowRule rule;
    const std::vector<FollowRule::Candidate> a{ { keyOf ('A'), 0.0, true } };
    // The same candidate 100 ms later gives nothing, because a control is scrolled to once. After
    // reset, a reading at 200 is followed at 210, although that is less than a second after the
    // scroll at 0.
    EXPECT_EQ (rule.next (a, 0.0, {}), keyOf ('A'));
    EXPECT_EQ (rule.next (a, 100.0, {}), std::nullopt);
    rule.reset();
    EXPECT_FALSE (rule.followed().has_value());
    const std::vector<FollowRule::Candidate> again{ { keyOf ('A'), 200.0, true } };
    EXPECT_EQ (rule.next (again, 210.0, {}), keyOf ('A')) << "a new test follows its first control at once";
}
} // namespace
