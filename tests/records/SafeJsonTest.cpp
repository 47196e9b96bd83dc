/*
 * Checks guarded JSON reading: isSafeJson judges raw bytes, parseJsonBytesSafely and
 * parseJsonSafely turn accepted text into a var, and readJsonFileSafely reads a file. A table pins
 * which texts pass, covering the nesting limit maxJsonDepth, number lengths and grammar errors,
 * and both checks must agree on each entry. Scalar results come back void, output of
 * juce::JSON::toString reads back, and damaged, missing or folder paths never give an object.
 */
#include "RecordsTestSupport.h"

#include "records/SafeJson.h"

using namespace kw;
using namespace kw::testing;

namespace
{
// repeat ("ab", 3) gives "ababab"; n = 0 gives an empty string.
std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nested (int depth)
{
    // nested (2) gives "[[]]", an array nested depth levels deep.
    return repeat ("[", depth) + repeat ("]", depth);
}
} // namespace

TEST (SafeJson, AcceptsWellFormedJsonAndRefusesEverythingElse)
{
    struct Case
    {
        std::string text;
        bool accepted;
        const char* why;
    };

    const Case cases[] = {
        { R"({"a": [1, -2.5e-3, true, false, null, "x\"]}[\\\/\b\f\n\r\t\u00e9\a"], "b": {}})", true, "plain object" },
        { " \r\n[ ]\r\n", true, "white space around" },
        { nested (maxJsonDepth), true, "deepest allowed" },
        { nested (maxJsonDepth + 1), false, "one level too deep" },
        { repeat ("[", 100000), false, "100000 open brackets" },
        { repeat ("{\"a\":", 100000), false, "100000 nested objects" },
        { "[\"" + repeat ("[", 100000) + "\"]", true, "brackets inside a string do not count" },
        { "['\"'," + repeat ("[", 5000) + "]", false, "single-quoted string hiding a quote" },
        { "[\"\\\"" + repeat ("[", 300) + "\"]", true, "escaped quote keeps the string open" },
        { "[123456789012345678]", true, "18-digit integer" },
        { "[1234567890123456789]", false, "19-digit integer overflows the reader" },
        { "[99999999999999999999999999.5]", false, "long whole part before a fraction" },
        { "[0.12345678901234567890123456789]", true, "long fraction" },
        { "[1e400, -1e-400]", true, "exponent out of double range" },
        { "[1e0000000000000308]", true, "leading zeros in the exponent" },
        { "[1e9999999999]", false, "exponent overflows the reader" },
        { "[-]", false, "lone minus" },
        { "-", false, "lone minus at the end" },
        { "[- 1]", false, "minus apart from its digits" },
        { "[01]", false, "leading zero" },
        { "[1.]", false, "no digits after the point" },
        { "[1,]", false, "trailing comma" },
        { "{\"a\":1,}", false, "trailing comma in object" },
        { "{'a':1}", false, "single quotes" },
        { "{a:1}", false, "bare key" },
        { "[1] x", false, "text after the value" },
        { "[1][2]", false, "two values" },
        { "", false, "empty" },
        { "   ", false, "only blanks" },
        { "{\"a\":\"b", false, "truncated string" },
        { "{\"a\":[1,2", false, "truncated array" },
        { "[\"tab\there\"]", false, "raw control character in a string" },
        { "[\"\\q\"]", false, "unknown escape" },
        { "[\"\\u12\"]", false, "short unicode escape" },
        { "[tru]", false, "broken literal" },
        { std::string ("[1]\0[[[[", 8), true, "a zero byte ends the text" },
        { "\x89PNG\r\n\x1a\n\x00\x00", false, "binary" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isSafeJson (c.text.data(), c.text.size()), c.accepted) << c.why;
        const auto parsed = parseJsonBytesSafely (c.text.data(), c.text.size());
        // An accepted text must parse to an array or an object; a refused one to neither.
        EXPECT_EQ (isJsonObject (parsed) || parsed.isArray(), c.accepted) << c.why;
    }
}

TEST (SafeJson, OnlyObjectsAndArraysAreResults)
{
    // These scalars pass isSafeJson but parse to void, because only objects and arrays count as
    // results.
    const char* scalars[] = { "5", "\"text\"", "true", "null" };
    for (auto* s : scalars)
    {
        EXPECT_TRUE (isSafeJson (s, strlen (s))) << s;
        EXPECT_TRUE (parseJsonSafely (juce::String (s)).isVoid()) << s;
    }

    EXPECT_EQ (static_cast<int> (parseJsonSafely (juce::String ("{\"a\": 7}"))["a"]), 7);
    // A null pointer with length zero must give void rather than a read.
    EXPECT_TRUE (parseJsonBytesSafely (nullptr, 0).isVoid());
}

TEST (SafeJson, EverythingOurWriterProducesReadsBack)
{
    // The writer escapes control characters its own way (\a, \u0001) and writes non-ASCII
    // text as \u escapes, surrogate pairs included.
    auto* o = new juce::DynamicObject();
    juce::var value (o);
    o->setProperty ("text", juce::String::fromUTF8 ("bell\a nul\x01 \xc3\xbc \xf0\x9f\x8e\x9b \"q\" \\"));
    // 9007199254740993 is 2 to the 53rd plus one, which a double cannot hold, so reading it back
    // exactly shows 64-bit integers survive.
    o->setProperty ("big", juce::int64 (9007199254740993LL));
    o->setProperty ("small", 1.0e-7);
    o->setProperty ("inf", std::numeric_limits<double>::infinity());
    juce::Array<juce::var> list;
    list.add (63.5, -0.01, 2.0);
    o->setProperty ("list", list);

    for (bool oneLine : { false, true })
    {
        // The last argument sets the most decimal places in the written numbers.
        const auto text = juce::JSON::toString (value, oneLine, 15);
        const auto back = parseJsonSafely (text);
        ASSERT_TRUE (isJsonObject (back)) << text;
        EXPECT_EQ (back["text"].toString(), value["text"].toString());
        EXPECT_EQ (static_cast<juce::int64> (back["big"]), 9007199254740993LL);
        EXPECT_TRUE (back["inf"].isVoid());
        EXPECT_EQ (juce::JSON::toString (back["list"], true), "[63.5, -0.01, 2.0]");
    }
}

TEST (SafeJson, DamagedFilesReadAsNothing)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("compare.json");

    // Empty, cut-short, binary, an array, a scalar, 100000 open brackets and a 400-digit number:
    // none may read as an object.
    const std::string damaged[] = { "", "{\"app\":\"Knobwright\",\"controls\":[{\"key\":", std::string ("\0\0\xff\xfe\x01", 5), "[1,2]", "7", repeat ("[", 100000), "{\"started\":" + repeat ("9", 400) + "}" };

    for (const auto& text : damaged)
    {
        writeText (file, text);
        const auto value = readJsonFileSafely (file);
        EXPECT_FALSE (isJsonObject (value)) << text.substr (0, 40);
    }

    EXPECT_TRUE (readJsonFileSafely (tmp.folder.getChildFile ("missing.json")).isVoid());
    EXPECT_TRUE (readJsonFileSafely (tmp.folder).isVoid()) << "a folder is not a file";

    // The three leading bytes are a UTF-8 byte-order mark.
    writeText (file, "\xef\xbb\xbf{\"a\":1}");
    EXPECT_TRUE (isJsonObject (readJsonFileSafely (file))) << "a byte-order mark from another program is skipped";
}
