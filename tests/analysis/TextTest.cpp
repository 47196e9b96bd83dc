/*
 * Checks the text helpers that join names, cut UTF-8 to a byte limit and write bytes as hex.
 */
#include "analysis/Text.h"

#include <gtest/gtest.h>

using namespace kw;

TEST (Text, JoinedPutsTheSeparatorOnlyBetweenItems)
{
    // The default separator is a comma and a space.
    EXPECT_EQ (joined ({}), "");
    EXPECT_EQ (joined ({ "A" }), "A");
    EXPECT_EQ (joined ({ "A", "", "C" }), "A, , C"); // an empty name keeps its place
    EXPECT_EQ (joined ({ "A", "B" }, " / "), "A / B");
}

TEST (Text, CutUtf8NeverLeavesHalfACharacter)
{
    const std::string euro = "\xe2\x82\xac"; // three bytes
    const std::string emoji = "\xf0\x9f\x8e\xb9"; // four bytes

    struct Case
    {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // A cut that would split a character drops all of it. ab plus the three-byte euro is five
    // bytes, so a limit of four leaves ab, and a limit of seven on two four-byte emoji keeps one.
    const Case cases[] = {
        { "Mixer", 10, "Mixer" },
        { "Mixer", 5, "Mixer" },
        { "Mixer", 3, "Mix" },
        { "ab" + euro, 4, "ab" },
        { "ab" + euro, 5, "ab" + euro },
        { emoji + emoji, 7, emoji },
        { emoji, 3, "" },
        { "", 0, "" },
        { "x", 0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cutUtf8 (c.text, c.maxBytes), c.expected) << c.text << " / " << c.maxBytes;
}

TEST (Text, HexTextWritesTwoLowerCaseDigitsPerByte)
{
    const unsigned char bytes[] = { 0x00, 0x0f, 0xa0, 0xff };
    EXPECT_EQ (hexText (bytes, 4), "000fa0ff");
    EXPECT_EQ (hexText (bytes, 0), "");
}
