// Text that must fit its box: cut after whole words with an ellipsis, wrapped at blanks, or
// flowed by whole entries; never wider than the box.
#include "paint/TextFit.h"
#include "paint/Fonts.h"

#include <gtest/gtest.h>

using namespace kw;

namespace
{
// U+2026, the one-character horizontal ellipsis that the fitting functions append when they
// shorten.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

// The start of the text the shortened form keeps (without its ellipsis) ends a word of it.
bool endsOnAWord (const juce::String& shown, const juce::String& text)
{
    // A shown text without an ellipsis must be the whole text, unshortened.
    if (! shown.endsWith (ellipsis))
        return shown == text;
    const auto kept = shown.dropLastCharacters (1);
    if (! text.startsWith (kept))
        return false;
    // The character just after the kept part must be a blank or one of , : ; - so the cut fell
    // between words; past the end the index gives 0, which fails.
    const auto next = text[kept.length()];
    return next == ' ' || next == ',' || next == ':' || next == ';' || next == '-';
}

TEST (TextFit, ShortensAfterWholeWords)
{
    struct Case
    {
        juce::String text;
        float height;
        bool bold;
        float share; // of the text's full width
    };
    const juce::String finding ("Drops out for an instant: dust or a worn track");
    // Shares of 1.0 or more leave room for the whole text; below 1.0 the text must shorten and end
    // in the ellipsis.
    const Case cases[] = {
        { finding, 13.0f, true, 1.2f },
        { finding, 13.0f, true, 1.0f },
        { finding, 13.0f, true, 0.9f },
        { finding, 13.0f, true, 0.6f },
        { finding, 13.0f, false, 0.35f },
        { "Sweep every knob and fader slowly from end to end and back a few times, then let go.", 14.0f, false, 0.7f },
        { "Heard, but: not tested", 13.0f, false, 0.6f },
        { "Heard, but: not tested", 13.0f, false, 0.45f },
    };
    for (const auto& c : cases)
    {
        const auto font = Fonts::ui (c.height, c.bold);
        const float width = font.getStringWidthFloat (c.text) * c.share;
        const auto shown = paint::fitOnWords (font, c.text, width);
        EXPECT_LE (font.getStringWidthFloat (shown), width) << c.text << " at " << c.share;
        EXPECT_EQ (shown.endsWith (ellipsis), c.share < 1.0f) << c.text << " at " << c.share << ": " << shown;
        EXPECT_TRUE (endsOnAWord (shown, c.text)) << c.text << " at " << c.share << ": " << shown;
        // The kept part never ends in a blank, comma or colon; when nothing was cut this drops a
        // real last character, which holds because each text ends in a letter or full stop.
        EXPECT_FALSE (shown.dropLastCharacters (1).endsWithChar (' ')) << shown;
        EXPECT_FALSE (shown.dropLastCharacters (1).endsWithChar (',')) << shown;
        EXPECT_FALSE (shown.dropLastCharacters (1).endsWithChar (':')) << shown;
    }
}

// Widths are remembered; a font that lays the same text out wider or narrower must not get the
// width remembered for another.
TEST (TextFit, RemembersEachFontsOwnWidth)
{
    const juce::String text ("Wrong-way ticks 12");
    const auto font = Fonts::ui (13.0f);
    // Each variant lays the text out at a different width from the base font: half horizontal
    // scale, extra kerning, bold, and double height.
    for (const auto& other : { font.withHorizontalScale (0.5f), font.withExtraKerningFactor (0.1f), Fonts::ui (13.0f, true), Fonts::ui (26.0f) })
    {
        // The base font must still measure its own width after each variant, so a cache that
        // ignored these font properties would return the wrong number.
        EXPECT_FLOAT_EQ (paint::measuredWidth (font, text), font.getStringWidthFloat (text));
        EXPECT_FLOAT_EQ (paint::measuredWidth (other, text), other.getStringWidthFloat (text));
        EXPECT_NE (paint::measuredWidth (other, text), paint::measuredWidth (font, text));
    }
}

TEST (TextFit, OneWordWiderThanTheBoxIsCutInsideAndNothingFitsNothing)
{
    const auto font = Fonts::ui (13.0f, true);
    const juce::String word ("Supercalifragilisticexpialidocious");
    // At each of these widths the word alone is too wide, so it is cut inside the word and still
    // gets the ellipsis.
    for (const float width : { 120.0f, 40.0f, 12.0f })
    {
        const auto shown = paint::fitOnWords (font, word, width);
        EXPECT_LE (font.getStringWidthFloat (shown), width) << width;
        EXPECT_TRUE (shown.endsWith (ellipsis)) << width;
        EXPECT_TRUE (word.startsWith (shown.dropLastCharacters (1))) << width;
    }
    // A width of 2, zero or below, or an empty text, gives an empty result rather than a bare
    // ellipsis.
    EXPECT_TRUE (paint::fitOnWords (font, word, 2.0f).isEmpty());
    EXPECT_TRUE (paint::fitOnWords (font, word, 0.0f).isEmpty());
    EXPECT_TRUE (paint::fitOnWords (font, word, -5.0f).isEmpty());
    EXPECT_TRUE (paint::fitOnWords (font, {}, 100.0f).isEmpty());
}

TEST (TextFit, WrapsAtBlanksWithinTheWidthAndTheLineLimit)
{
    const auto font = Fonts::ui (14.0f);
    const juce::String text ("Each knob, fader and encoder gets its own card here as soon as it moves. Buttons, pads and keys are listed under the cards.");
    struct Case
    {
        float width;
        int maxLines;
    };
    // Cases run from one line that holds everything to a 60-wide box with 40 lines, and a 200-wide
    // box capped at 2 lines, which must cut.
    for (const auto c : { Case{ 2000.0f, 3 }, Case{ 400.0f, 5 }, Case{ 200.0f, 10 }, Case{ 200.0f, 2 }, Case{ 60.0f, 40 } })
    {
        const auto lines = paint::wrapOnWords (font, text, c.width, c.maxLines);
        ASSERT_FALSE (lines.isEmpty()) << c.width;
        EXPECT_LE (lines.size(), c.maxLines) << c.width;
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), c.width) << c.width << ": " << line;
        const auto joined = lines.joinIntoString (" ");
        // Unless shortened, the lines joined by single blanks must give back the text exactly, so
        // wrapping only splits at blanks and drops nothing else.
        if (! joined.endsWith (ellipsis))
            EXPECT_EQ (joined, text) << c.width;
        else
            EXPECT_LT (lines.size() * c.width, font.getStringWidthFloat (text) + c.width * (float) c.maxLines) << c.width;
    }
}

TEST (TextFit, FlowsWholeEntriesOntoLines)
{
    const auto font = Fonts::ui (12.5f);
    const juce::StringArray entries{ "Spike: leapt away and straight back (contact lost for an instant)", "Jump: stuck, then leapt (dead spot)",
                                     "Backstep: kicked backwards mid-sweep", "Flicker: twitching when left alone", "Hole: a value it never lands on" };
    // Blanks around a bar, so each line can be split back into entries by replacing the separator
    // with a line break.
    const juce::String sep ("   |   ");
    for (const float width : { 2000.0f, 1300.0f, 684.0f, 400.0f, 250.0f })
    {
        const auto lines = paint::flowEntries (font, entries, sep, width);
        juce::StringArray seen;
        for (const auto& line : lines)
        {
            EXPECT_LE (font.getStringWidthFloat (line), width) << width << ": " << line;
            seen.addArray (juce::StringArray::fromLines (line.replace (sep, "\n")));
        }
        // From 400 up every entry must come back whole and in order; at 250 only the number of
        // pieces has to match.
        if (width >= 400.0f)
            EXPECT_EQ (seen, entries) << width << ": every entry whole, in order";
        else
            EXPECT_EQ (seen.size(), entries.size()) << width;
    }
    // At 2000 all five entries fit on one line.
    EXPECT_EQ (paint::flowEntries (font, entries, sep, 2000.0f).size(), 1);
}
} // namespace
