/*
 * Fits text into a width by measuring it through a per-thread width cache. When text is too wide,
 * it is cut at a blank with an ellipsis, or cut inside a word by a binary search when no blank
 * gives a start that fits. wrapOnWords and flowEntries fill lines greedily, word by word or entry
 * by entry, and pass each finished line through fitOnWords, so only a piece that is wider than the
 * box on its own gets cut. Every measurement, including each probe of the search, goes through the
 * same cache.
 */
#include "paint/TextFit.h"

#include <functional>
#include <unordered_map>

namespace kw::paint
{
namespace
{
    // Everything a text's width depends on: the face (which stands for its style), the height,
    // and the horizontal scale and extra kerning the framework multiplies it by.
    struct WidthKey
    {
        juce::String text;
        // The face is compared and hashed by address only and is never dereferenced.
        juce::Typeface* typeface;
        float height, horizontalScale, kerning;

        bool operator== (const WidthKey& o) const
        {
            // The floats are compared exactly, so the same font at a height that differs by a
            // rounding step gets its own entry; the cheap fields are checked before the string.
            return typeface == o.typeface && height == o.height && horizontalScale == o.horizontalScale && kerning == o.kerning
                   && text == o.text;
        }
    };

    struct WidthKeyHash
    {
        size_t operator() (const WidthKey& k) const
        {
            // Each part is folded in as h * 1000003 ^ part, in a fixed order, with unsigned
            // wrap-around.
            size_t h = static_cast<size_t> (k.text.hash());
            for (const size_t part : { std::hash<const void*>() (k.typeface), std::hash<float>() (k.height),
                                       std::hash<float>() (k.horizontalScale), std::hash<float>() (k.kerning) })
                h = h * 1000003u ^ part;
            return h;
        }
    };

    // Enough for every text of a full window; cleared when it fills so it never grows without end.
    constexpr size_t widthMemorySize = 4096;

    const juce::String& ellipsis()
    {
        static const juce::String e = juce::String::charToString (static_cast<juce::juce_wchar> (0x2026));
        return e;
    }

    // Strips what should not dangle before an ellipsis: blanks, commas, colons and separators.
    juce::String withoutTrailingJoiners (juce::String s)
    {
        return s.trimCharactersAtEnd (juce::String (" ,;:-") + juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7)));
    }

    juce::String cutInsideWord (const juce::Font& font, const juce::String& text, float width)
    {
        // Binary search on the length: widths grow with the number of characters.
        int lo = 0, hi = text.length();
        while (lo < hi)
        {
            // Rounding the midpoint up keeps the loop moving: with lo 3 and hi 4, mid is 4, so
            // either lo becomes 4 or hi becomes 3.
            const int mid = (lo + hi + 1) / 2;
            if (measuredWidth (font, text.substring (0, mid).trimEnd() + ellipsis()) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        // A length of zero means that not even one character plus the ellipsis fits; then a lone
        // ellipsis is returned, or nothing when even that is too wide.
        if (lo == 0)
            return measuredWidth (font, ellipsis()) <= width ? ellipsis() : juce::String();
        return text.substring (0, lo).trimEnd() + ellipsis();
    }
} // namespace

float measuredWidth (const juce::Font& font, const juce::String& text)
{
    // The map is per thread, so no lock is taken; each thread measures and fills its own.
    thread_local std::unordered_map<WidthKey, float, WidthKeyHash> memory;
    WidthKey key{ text, font.getTypefacePtr().get(), font.getHeight(), font.getHorizontalScale(), font.getExtraKerningFactor() };
    const auto found = memory.find (key);
    if (found != memory.end())
        return found->second;
    // When the map is full it is emptied whole rather than trimmed, and the new width becomes its
    // first entry.
    if (memory.size() >= widthMemorySize)
        memory.clear();
    const float w = font.getStringWidthFloat (text);
    memory.emplace (std::move (key), w);
    return w;
}

juce::String fitOnWords (const juce::Font& font, const juce::String& text, float width)
{
    // A NaN width also fails the test and gives an empty result.
    if (text.isEmpty() || ! (width > 0.0f))
        return {};
    if (measuredWidth (font, text) <= width)
        return text;

    // The longest start ending at a blank that fits with the ellipsis after it.
    for (int end = text.lastIndexOfChar (' '); end > 0; end = text.substring (0, end).lastIndexOfChar (' '))
    {
        // Blanks are tried from the right, so the first start that fits is the longest one; a
        // start that is nothing but joiners trims to empty and is passed over.
        const auto start = withoutTrailingJoiners (text.substring (0, end));
        if (start.isNotEmpty() && measuredWidth (font, start + ellipsis()) <= width)
            return start + ellipsis();
    }
    return cutInsideWord (font, text, width);
}

juce::StringArray wrapOnWords (const juce::Font& font, const juce::String& text, float width, int maxLines)
{
    juce::StringArray lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;

    juce::StringArray words;
    // Only single spaces split; runs of blanks leave empty tokens, which the next line drops.
    words.addTokens (text, " ", "");
    words.removeEmptyStrings();

    juce::String line;
    int i = 0;
    for (; i < words.size(); ++i)
    {
        const auto candidate = line.isEmpty() ? words[i] : line + " " + words[i];
        // A line's first word is always taken, even when it is wider than the box; fitOnWords cuts
        // it when the line is added.
        if (line.isEmpty() || measuredWidth (font, candidate) <= width)
        {
            line = candidate;
            continue;
        }
        // With maxLines - 1 lines already done, the loop stops so that everything left goes onto
        // the last line, for example at once when maxLines is 1.
        if (lines.size() == maxLines - 1)
            break;
        lines.add (fitOnWords (font, line, width));
        line = words[i];
    }

    // The loop only ends early through the break above, so this branch means words were left over.
    if (i < words.size())
    {
        // Text is left over: the last line says so.
        juce::String rest = line;
        for (int k = i; k < words.size(); ++k)
            rest << " " << words[k];
        lines.add (fitOnWords (font, rest, width));
    }
    else if (line.isNotEmpty())
        lines.add (fitOnWords (font, line, width));
    return lines;
}

juce::StringArray flowEntries (const juce::Font& font, const juce::StringArray& entries, const juce::String& separator,
                               float width)
{
    juce::StringArray lines;
    juce::String line;
    for (const auto& entry : entries)
    {
        if (entry.isEmpty())
            continue;
        const auto candidate = line.isEmpty() ? entry : line + separator + entry;
        // As in wrapOnWords, an entry that starts a line is taken whole, and fitOnWords cuts it
        // only if it alone is too wide.
        if (line.isEmpty() || measuredWidth (font, candidate) <= width)
        {
            line = candidate;
            continue;
        }
        lines.add (fitOnWords (font, line, width));
        line = entry;
    }
    if (line.isNotEmpty())
        lines.add (fitOnWords (font, line, width));
    return lines;
}

} // namespace kw::paint
