/*
 * Checks the text forms of `Verdict` and `ButtonStatus` and the default `ControlRecord`. The name
 * and word functions fall back to a fixed value for out-of-range enums. Reading a name back needs
 * an exact lowercase match, and anything else falls back.
 */
#include "analysis/RecordTypes.h"

#include <gtest/gtest.h>

using namespace kw;

TEST (RecordTypes, VerdictNamesAndWordsRoundTripAndUnknownValuesFallBack)
{
    struct Case { int value; const char* name; const char* word; };
    // Values 0 … 4 are the five verdicts, while 5 and −1 are out of range and read as move-it.
    const Case cases[] = { { 0, "move-it", "MOVE IT" }, { 1, "keep-going", "KEEP GOING" }, { 2, "smooth", "SMOOTH" },
                           { 3, "suspect", "SUSPECT" }, { 4, "dirty", "DIRTY" }, { 5, "move-it", "MOVE IT" },
                           { -1, "move-it", "MOVE IT" } };
    for (const auto& c : cases)
    {
        const auto v = static_cast<Verdict> (c.value);
        EXPECT_EQ (verdictName (v), c.name) << c.value;
        EXPECT_EQ (verdictWord (v), c.word) << c.value;
    }
    EXPECT_EQ (verdictFromName ("dirty"), Verdict::dirty);
    // Lookup is case-sensitive: "SMOOTH" and the empty string both give `moveIt`, not `smooth`.
    EXPECT_EQ (verdictFromName ("SMOOTH"), Verdict::moveIt);
    EXPECT_EQ (verdictFromName (""), Verdict::moveIt);
}

TEST (RecordTypes, ButtonStatusNamesAndWordsRoundTripAndUnknownValuesFallBack)
{
    EXPECT_EQ (buttonStatusWord (ButtonStatus::held), "still held");
    EXPECT_EQ (buttonStatusWord (ButtonStatus::chatter), "double-triggers");
    EXPECT_EQ (buttonStatusWord (ButtonStatus::ok), "works");
    EXPECT_EQ (buttonStatusWord (static_cast<ButtonStatus> (7)), "never pressed");
    EXPECT_EQ (buttonStatusName (static_cast<ButtonStatus> (-2)), "pressed");
    EXPECT_EQ (buttonStatusFromName ("chatter"), ButtonStatus::chatter);
    // "Held" fails the case-sensitive match and falls back to `pressed`.
    EXPECT_EQ (buttonStatusFromName ("Held"), ButtonStatus::pressed);
    EXPECT_EQ (buttonStatusFromName (""), ButtonStatus::pressed);
}

TEST (RecordTypes, DefaultControlRecordIsAnEmptyMoveItCard)
{
    // A default record is on channel 1 with a 10000 span, with no value and an empty trace.
    const ControlRecord r;
    EXPECT_EQ (r.verdict, Verdict::moveIt);
    EXPECT_EQ (r.channel, 1);
    EXPECT_EQ (r.span, 10000.0f);
    EXPECT_FALSE (r.hasValue);
    EXPECT_TRUE (r.trace.empty());
}
