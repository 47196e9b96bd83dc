// Ids, test codes and the digest the site stores instead of session ids.

#include "site/SiteIds.h"
#include "site/Sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace kw::test
{

TEST (SiteIds, IdsAreFreshHex128BitValues)
{
    // Collecting ids in a set makes any repeat show up as a size below 1000.
    std::set<std::string> seen;

    for (int i = 0; i < 1000; ++i)
    {
        const auto id = SiteIds::newId();
        EXPECT_TRUE (SiteIds::isWellFormedId (id)) << id;
        seen.insert (id);
    }

    EXPECT_EQ (seen.size(), 1000u);

    // Each hex digit position takes many values: the bits are not stuck.
    std::set<char> firstDigits;
    for (const auto& id : seen)
        firstDigits.insert (id[0]);
    // With 1000 random ids, the chance that some hex value never appears as the first digit is
    // negligible, so fewer than 16 values points to stuck bits.
    EXPECT_EQ (firstDigits.size(), 16u);
}

TEST (SiteIds, WellFormedIdsAreExactly32LowerHexDigits)
{
    // Each pair is a text and whether it counts as an id. Upper case, a non-hex letter, a slash, a
    // traversal path, an embedded NUL and the empty string all fail.
    const std::vector<std::pair<std::string, bool>> cases{
        { std::string (32, 'a'), true },
        { "0123456789abcdef0123456789abcdef", true },
        { std::string (31, 'a'), false },
        { std::string (33, 'a'), false },
        { std::string (32, 'A'), false },
        { std::string (31, 'a') + "g", false },
        { std::string (31, 'a') + "/", false },
        { "../../../../../../../etc/passwd", false },
        { std::string (31, 'a') + std::string (1, '\0'), false },
        { "", false },
    };

    for (const auto& [text, good] : cases)
        EXPECT_EQ (SiteIds::isWellFormedId (text), good) << text;
}

TEST (SiteIds, CodesUseOnlyCharactersThatCannotBeMisread)
{
    std::set<char> used;

    for (int i = 0; i < 2000; ++i)
    {
        const auto code = SiteIds::newCode();
        ASSERT_EQ (code.size(), 7u) << code;
        EXPECT_EQ (code[3], '-') << code;
        // A freshly made code is already in normal form.
        EXPECT_EQ (SiteIds::normaliseCode (code), code);

        for (size_t k = 0; k < code.size(); ++k)
            if (k != 3)
                used.insert (code[k]);
    }

    for (auto c : std::string ("0O1IL"))
        EXPECT_EQ (used.count (c), 0u) << c;

    // Across 2000 codes every alphabet character turns up, so the number of distinct characters
    // equals the alphabet's length.
    EXPECT_EQ (used.size(), std::strlen (SiteIds::codeAlphabet));
}

TEST (SiteIds, TypedCodesAreNormalised)
{
    // Normalising upper-cases the text, drops spaces, dots and any dash, then puts one dash after
    // three characters, as in "K7P4QX" becoming "K7P-4QX". Anything but exactly six alphabet
    // characters gives "", including a non-ASCII letter and a very long run.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "ABC-DEF", "ABC-DEF" },
        { "abcdef", "ABC-DEF" },
        { " abc def ", "ABC-DEF" },
        { "a.b.c-d e f", "ABC-DEF" },
        { "K7P4QX", "K7P-4QX" },
        { "ABC-DE", "" },
        { "ABC-DEFG", "" },
        { "AB0-DEF", "" }, // zero is not in the alphabet
        { "ABI-DEF", "" },
        { "<script>", "" },
        { "ABC-DE\xc3\xa9", "" },
        { std::string (100, 'A'), "" },
        { "", "" },
    };

    for (const auto& [typed, expected] : cases)
        EXPECT_EQ (SiteIds::normaliseCode (typed), expected) << typed;
}

TEST (SiteIds, Sha256MatchesPublishedVectors)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        // Lengths around the padding boundary (55, 56 and 64 bytes).
        { std::string (55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { std::string (56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { std::string (64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
    };

    for (const auto& [input, digest] : cases)
        EXPECT_EQ (Sha256::hex (input), digest) << input.size();

    // The base64 form of the same 32-byte digest as "abc" is 44 characters, ending in one "=" pad.
    EXPECT_EQ (Sha256::base64 ("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

} // namespace kw::test
