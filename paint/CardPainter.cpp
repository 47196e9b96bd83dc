#include "paint/CardPainter.h"

#include "analysis/Verdicts.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/RoundedFill.h"
#include "paint/TraceColumns.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kw
{
namespace
{
    using paint::drawTextIn;
    using paint::fillRounded;
    using paint::textWidth;

    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;

    // The tick strip holds the newest 96 ticks; longer lists (from a damaged file) are cut so the
    // strip never runs past its left end.
    constexpr size_t maxTicks = 96;

    // The texts of the value band, as paintEncoderValue and paintSweepValue write them.
    juce::String positionNumber (const ControlRecord& r)
    {
        return (r.position >= 0 ? "+" : "") + juce::String (r.position);
    }

    juce::String positionText (const ControlRecord& r)
    {
        return "Position " + positionNumber (r);
    }

    juce::String turnsText (const ControlRecord& r)
    {
        return "clockwise " + juce::String (r.up) + "   anticlockwise " + juce::String (r.down);
    }

    // The encoder's value row as separate runs of text: "Position" and its number from the left,
    // "clockwise N   anticlockwise M" set right as four runs, the blanks between them left out.
    // Drawn apart, a new count repaints only its own digits; the words stay where they are while
    // the counts keep their number of digits, and are left alone.
    struct TextRun
    {
        juce::String text;
        bool bold = false;
        float x = 0.0f, width = 0.0f;
    };

    struct EncoderValueRuns
    {
        std::array<TextRun, 6> runs; // "Position", its number, "clockwise", its count, "anticlockwise", its count
        bool fits = false;           // the turns fit beside the position; if not, they are drawn cut as one text
    };

    // The runs' glyphs (these words, digits and signs) keep inside their advance by less than this.
    constexpr float runInkMargin = 1.0f;

    EncoderValueRuns encoderValueRuns (const ControlRecord& r, float I)
    {
        const auto positionFont = Fonts::ui (13.0f, true), turnsFont = Fonts::ui (12.0f);
        EncoderValueRuns layout;
        auto& runs = layout.runs;
        const juce::String label ("Position"), number = positionNumber (r);
        const float labelWidth = textWidth (positionFont, label);
        runs[0] = { label, true, 20.0f, labelWidth };
        runs[1] = { number, true, 20.0f + labelWidth + textWidth (positionFont, " "), textWidth (positionFont, number) };

        // From the right end leftwards: each text, then the blank before it.
        const std::pair<juce::String, const char*> turns[] = { { juce::String (r.down), " " },
                                                                { "anticlockwise", "   " },
                                                                { juce::String (r.up), " " },
                                                                { "clockwise", "" } };
        float x = I + 4.0f;
        size_t slot = runs.size();
        for (const auto& [text, blankBefore] : turns)
        {
            const float w = textWidth (turnsFont, text);
            x -= w;
            runs[--slot] = { text, false, x, w };
            x -= textWidth (turnsFont, blankBefore);
        }
        // The room the turns had as one text: right of the position and a 12-pixel gap.
        layout.fits = x >= std::ceil (runs[1].x + runs[1].width) + 12.0f;
        return layout;
    }

    // The value's number keeps a column of its own at the right of the well, as wide as the
    // widest number the control can send, so that the bar's end never runs through its digits.
    float valueNumberRoom (const ControlRecord& r)
    {
        const bool wide = r.lastRaw > 127 || r.kindText.find ("14-bit") != std::string::npos;
        // The faces are chosen once for the run, so the two widths are measured once: a moving
        // card asks for them several times on every refresh.
        static const float narrowRoom = textWidth (Fonts::ui (13.0f, true), "127") + 14.0f;
        static const float wideRoom = textWidth (Fonts::ui (13.0f, true), "16383") + 14.0f;
        return wide ? wideRoom : narrowRoom;
    }

    float valueBarWidth (const ControlRecord& r, float I)
    {
        const float K = std::isfinite (r.lastNorm) ? juce::jlimit (0.0f, 1.0f, r.lastNorm / 127.0f) : 0.0f;
        return std::max (K * std::max (I - valueNumberRoom (r), 0.0f), 3.0f);
    }

    // The counts under a card's graph, left to right.
    std::vector<CountEntry> countsOf (const ControlRecord& r)
    {
        if (r.encoder)
            return { { "Wrong-way ticks", r.backward, false }, { "Ticks", r.ticks, true } };
        return { { "Spikes", r.spikes, false }, { "Jumps", r.jumps, false }, { "Backsteps", r.backsteps, false }, { "Flicker", r.flickers, false }, { "Holes", r.holes, false } };
    }

    // The counts as paintCounts sets them from x: each label, then its number in bold, the
    // runs alternating.
    std::vector<TextRun> countRuns (const std::vector<CountEntry>& entries, float x)
    {
        const auto labelFont = Fonts::ui (12.0f), numberFont = Fonts::ui (12.0f, true);
        std::vector<TextRun> runs;
        runs.reserve (entries.size() * 2);
        for (const auto& e : entries)
        {
            runs.push_back ({ e.label, false, x, textWidth (labelFont, e.label) });
            x += runs.back().width + 4.0f;
            const juce::String number (e.count);
            runs.push_back ({ number, true, x, textWidth (numberFont, number) });
            x += runs.back().width + 13.0f;
        }
        return runs;
    }

    bool finitePoint (const TracePoint& p)
    {
        return std::isfinite (p.time) && std::isfinite (p.value);
    }

    // Which bands of a card the clip reaches: the others are not drawn at all.
    struct Bands
    {
        bool header = true, value = true, strip = true, graph = true, counts = true, before = true, finding = true;
    };

    void paintBadge (juce::Graphics& g, const ControlRecord& r, const Palette& p, float W, float& badgeX, CardReader reader)
    {
        const auto word = fromUtf8 (reader == CardReader::document ? resultWordOf (r) : cardWordOf (r));
        const auto font = Fonts::ui (12.0f, true);
        // A control of the layout never touched is drawn quietly: there is nothing to judge yet.
        const auto colour = r.untouched ? p.faint : p.verdictColour (r.verdict);
        const float B = textWidth (font, word) + 20.0f;
        const float E = W - 12.0f - B;
        badgeX = E;

        g.setColour (colour.withAlpha (static_cast<juce::uint8> (std::lround (0.18 * 255.0))));
        g.fillRoundedRectangle (E, 10.0f, B, 22.0f, 11.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (E + 0.5f, 10.5f, std::max (B - 1.0f, 0.0f), 21.0f, 11.0f, 1.0f);
        drawTextIn (g, word, font, colour, { E, 10.0f, B, 22.0f }, juce::Justification::centred);
    }

    void paintTitle (juce::Graphics& g, const ControlRecord& r, const Palette& p, float badgeX)
    {
        const auto titleFont = Fonts::ui (17.0f, true);
        const auto title = fromUtf8 (r.title);
        const int F = static_cast<int> (badgeX);
        drawTextIn (g, title, titleFont, p.text, { 12.0f, 9.0f, static_cast<float> (F - 20), 24.0f }, left);

        if (r.label.empty())
            return;
        const int G = static_cast<int> (textWidth (titleFont, title)) + 22;
        if (G < F - 28)
            drawTextIn (g, fromUtf8 (r.label), Fonts::ui (14.0f, true), p.accent,
                        { static_cast<float> (G), 10.0f, static_cast<float> (F - 8 - G), 24.0f }, left);
    }

    void paintEncoderValue (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I)
    {
        g.setColour (p.well);
        fillRounded (g, { 12.0f, 56.0f, I, 22.0f }, 4.0f);
        const juce::Rectangle<float> valueBox{ 20.0f, 56.0f, std::max (I - 16.0f, 0.0f), 22.0f };
        const auto positionFont = Fonts::ui (13.0f, true), turnsFont = Fonts::ui (12.0f);
        const auto layout = encoderValueRuns (r, I);
        if (layout.fits)
        {
            for (const auto& run : layout.runs)
                drawTextIn (g, run.text, run.bold ? positionFont : turnsFont, run.bold ? p.text : p.dim,
                            { run.x, 56.0f, run.width + 1.0f, 22.0f }, left, runInkMargin);
            return;
        }
        const juce::String position = positionText (r);
        drawTextIn (g, position, positionFont, p.text, valueBox, left);
        // The tick counts give way to the position on a narrow card instead of running into it.
        const float taken = std::ceil (textWidth (positionFont, position)) + 12.0f;
        drawTextIn (g, turnsText (r), turnsFont, p.dim, valueBox.withTrimmedLeft (std::min (taken, valueBox.getWidth())), right);
    }

    void paintEncoderStrip (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I)
    {
        g.setColour (p.well);
        g.fillRect (12.0f, 84.0f, I, 10.0f);
        const float L = I / 96.0f;
        const float barWidth = std::max (L - 0.6f, 1.0f);
        const size_t first = r.recentTicks.size() > maxTicks ? r.recentTicks.size() - maxTicks : 0;
        const auto n = static_cast<float> (r.recentTicks.size() - first);
        float x = I + 12.0f - n * L;
        for (size_t i = first; i < r.recentTicks.size(); ++i, x += L)
        {
            g.setColour (r.recentTicks[i] > 0 ? p.accent : p.violet);
            g.fillRect (x, 84.0f, barWidth, 10.0f);
        }
    }

    void paintEncoderGraph (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I)
    {
        g.setColour (p.well);
        fillRounded (g, { 12.0f, 100.0f, I, 64.0f }, 4.0f);
        bool any = false;
        float low = 0.0f, high = 0.0f;
        const auto take = [&] (float v)
        {
            if (! std::isfinite (v))
                return;
            low = any ? std::min (low, v) : v;
            high = any ? std::max (high, v) : v;
            any = true;
        };
        for (const auto& pt : r.trace)
            take (pt.value);
        if (r.hasStartValue)
            take (r.startValue);
        if (any)
        {
            const float C = (high + low) / 2.0f;
            const float R = std::max ((high - low) * 0.55f, 8.0f);
            paintTrace (g, { 14.0f, 104.0f, std::max (I - 4.0f, 0.0f), 56.0f }, C - R, C + R, r, p);
        }
    }

    // The value bar is the accent at 85 % over the well. Filling with that mix as an opaque
    // colour gives the same pixels as blending (mixed here the way the renderer blends) and
    // takes the renderer's plain fill instead of a blend of every pixel.
    juce::Colour barColour (const Palette& p)
    {
        auto mixed = p.well.getPixelARGB();
        mixed.blend (p.accent.withAlpha (0.85f).getPixelARGB());
        mixed.unpremultiply();
        return juce::Colour (mixed.getRed(), mixed.getGreen(), mixed.getBlue(), mixed.getAlpha());
    }

    void paintSweepValue (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I)
    {
        g.setColour (p.well);
        fillRounded (g, { 12.0f, 56.0f, I, 22.0f }, 4.0f);
        if (r.hasValue)
        {
            g.setColour (barColour (p));
            g.fillRoundedRectangle (12.0f, 56.0f, valueBarWidth (r, I), 22.0f, 4.0f);
            drawTextIn (g, juce::String (r.lastRaw), Fonts::ui (13.0f, true), p.text,
                        { 20.0f, 56.0f, std::max (I - 16.0f, 0.0f), 22.0f }, right);
        }
    }

    // How a visited value shows in the strip: its shade deepens with the first few visits and
    // then stays; a value never visited shows red when it is a dead spot.
    float visitAlpha (std::int32_t visits)
    {
        return juce::jlimit (0.35f, 1.0f, static_cast<float> (visits) * 0.13f + 0.35f);
    }

    void paintSweepStrip (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I)
    {
        g.setColour (p.well);
        g.fillRect (12.0f, 84.0f, I, 10.0f);
        if (r.moved)
        {
            const float J = I / 128.0f;
            const float barWidth = std::max (J - 0.6f, 1.0f);
            for (size_t v = 0; v < 128; ++v)
            {
                const float x = 12.0f + static_cast<float> (v) * J;
                if (r.visits[v] > 0)
                {
                    g.setColour (p.good.withAlpha (visitAlpha (r.visits[v])));
                    g.fillRect (x, 84.0f, barWidth, 10.0f);
                }
                else if (r.dead[v])
                {
                    g.setColour (p.bad);
                    g.fillRect (x, 84.0f, barWidth, 10.0f);
                }
            }
        }
    }

    void paintEncoder (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I, const Bands& bands)
    {
        if (bands.value)
            paintEncoderValue (g, r, p, I);
        if (bands.strip)
            paintEncoderStrip (g, r, p, I);
        if (bands.graph)
            paintEncoderGraph (g, r, p, I);
        if (bands.counts)
            paintCounts (g, 12.0f, 170.0f, countsOf (r), p);
    }

    void paintSweep (juce::Graphics& g, const ControlRecord& r, const Palette& p, float I, const Bands& bands)
    {
        if (bands.value)
            paintSweepValue (g, r, p, I);
        if (bands.strip)
            paintSweepStrip (g, r, p, I);

        if (bands.graph)
        {
            g.setColour (p.well);
            fillRounded (g, { 12.0f, 100.0f, I, 64.0f }, 4.0f);
            if (r.moved)
                paintTrace (g, { 14.0f, 104.0f, std::max (I - 4.0f, 0.0f), 56.0f }, 0.0f, 127.0f, r, p);
        }

        if (bands.counts)
            paintCounts (g, 12.0f, 170.0f, countsOf (r), p);
    }

    void paintBeforeRow (juce::Graphics& g, const ControlRecord& r, const Palette& p, float W, float I, CardReader reader)
    {
        g.setColour (p.well);
        g.fillRoundedRectangle (12.0f, 190.0f, I, 22.0f, 4.0f);
        const auto plain = Fonts::ui (12.5f);
        drawTextIn (g, "Before:", plain, p.dim, { 20.0f, 192.0f, 80.0f, 18.0f }, left);
        const auto X = static_cast<float> (static_cast<int> (20.0f + textWidth (plain, "Before:") + 6.0f));
        const auto colour = r.beforeHasVerdict ? p.verdictColour (r.beforeVerdict) : p.dim;
        const auto text = reader == CardReader::document && r.beforeHasVerdict ? resultWordOf (r.beforeVerdict) : r.beforeText;
        drawTextIn (g, fromUtf8 (text), Fonts::ui (12.5f, true), colour, { X, 192.0f, (W - 24.0f) - X, 18.0f }, left);
    }
} // namespace

int cardHeight (bool hasBefore)
{
    return hasBefore ? 248 : 222;
}

juce::Rectangle<int> cardPartArea (CardPart part, int width, int height)
{
    switch (part)
    {
        // The bands keep clear of the outline and of the face's rounded top and bottom rows
        // (a rounded edge drawn with a clip across it can come out a level lighter).
        case CardPart::header:
            return { 10, 9, width - 20, 43 };
        case CardPart::value:
            return { 10, 56, width - 20, 22 };
        case CardPart::strip:
            return { 10, 84, width - 20, 10 };
        case CardPart::graph:
            // The well; the fault dots at its ends reach 2 pixels beyond its sides.
            return { 10, 100, width - 20, 64 };
        case CardPart::counts:
            return { 10, 168, width - 20, 20 };
        case CardPart::before:
            return { 10, 188, width - 20, 25 };
        case CardPart::finding:
            return { 10, height - 34, width - 20, 25 };
    }
    return {};
}

namespace
{
    // A change in the value band as a span of x, widened to the band's end when it comes near
    // one, so that no clip runs through the well's rounded corners.
    juce::Rectangle<int> valueSpan (float from, float to, int width, float margin = 3.0f)
    {
        const auto band = cardPartArea (CardPart::value, width, 0);
        const int wellLeft = 12, wellRight = width - 12;
        int x0 = static_cast<int> (std::floor (from - margin)), x1 = static_cast<int> (std::ceil (to + margin));
        if (x0 < wellLeft + 12)
            x0 = band.getX();
        if (x1 > wellRight - 12)
            x1 = band.getRight();
        return juce::Rectangle<int>::leftTopRightBottom (x0, band.getY(), x1, band.getBottom());
    }
} // namespace

juce::RectangleList<int> cardPartChangeArea (CardPart part, const ControlRecord& a, const ControlRecord& b, int width,
                                             int height)
{
    const auto whole = cardPartArea (part, width, height);
    const float I = static_cast<float> (width) - 24.0f;
    if (a.encoder != b.encoder || a.moved != b.moved || I < 120.0f)
        return whole;

    if (part == CardPart::counts)
    {
        // Each run that changed or moved, from where it was to where it is: a count keeping its
        // digits repaints only itself, one gaining a digit the runs after it too.
        const auto before = countRuns (countsOf (a), 12.0f), after = countRuns (countsOf (b), 12.0f);
        if (before.size() != after.size())
            return whole;
        juce::RectangleList<int> area;
        for (size_t i = 0; i < before.size(); ++i)
        {
            const auto &was = before[i], &is = after[i];
            if (was.text == is.text && was.x == is.x)
                continue;
            const int from = static_cast<int> (std::floor (std::min (was.x, is.x) - 2.0f));
            const int to = static_cast<int> (std::ceil (std::max (was.x + was.width, is.x + is.width) + 2.0f));
            area.add (juce::Rectangle<int>::leftTopRightBottom (std::max (from, whole.getX()), whole.getY(),
                                                              std::min (to, whole.getRight()), whole.getBottom()));
        }
        return area;
    }
    if (part != CardPart::value)
        return whole;

    if (a.encoder)
    {
        // Each run of text that changed or moved, from where it was to where it is; the well is
        // plain between them.
        const auto before = encoderValueRuns (a, I), after = encoderValueRuns (b, I);
        if (! before.fits || ! after.fits)
            return whole;
        juce::RectangleList<int> area;
        for (size_t i = 0; i < before.runs.size(); ++i)
        {
            const auto &was = before.runs[i], &is = after.runs[i];
            if (was.text != is.text || was.x != is.x)
                area.add (valueSpan (std::min (was.x, is.x), std::max (was.x + was.width, is.x + is.width), width, runInkMargin));
        }
        return area;
    }

    if (a.hasValue != b.hasValue || ! a.hasValue || valueNumberRoom (a) != valueNumberRoom (b))
        return whole;
    // The bar between its two ends, and the number at the right.
    const auto numberFont = Fonts::ui (13.0f, true);
    const float numberLeft = I + 4.0f - std::max (textWidth (numberFont, juce::String (a.lastRaw)), textWidth (numberFont, juce::String (b.lastRaw)));
    const float endA = 12.0f + valueBarWidth (a, I), endB = 12.0f + valueBarWidth (b, I);
    juce::RectangleList<int> area;
    if (endA != endB)
        area.add (valueSpan (std::min (endA, endB) - 4.0f, std::max (endA, endB), width));
    if (a.lastRaw != b.lastRaw || area.intersectsRectangle ({ static_cast<int> (numberLeft) - 3, 56, width, 22 }))
        area.add (valueSpan (numberLeft, I + 4.0f, width));
    return area;
}

juce::RectangleList<int> cardOutlineArea (int width, int height)
{
    // The stroke runs along the edges, 2 pixels wide at most, and round the corners' arcs.
    constexpr int edge = 3, corner = 10;
    juce::RectangleList<int> area;
    area.add ({ 0, 0, width, edge });
    area.add ({ 0, height - edge, width, edge });
    area.add ({ 0, 0, edge, height });
    area.add ({ width - edge, 0, edge, height });
    for (const auto& c : { juce::Rectangle<int> (0, 0, corner, corner), juce::Rectangle<int> (width - corner, 0, corner, corner),
                           juce::Rectangle<int> (0, height - corner, corner, corner),
                           juce::Rectangle<int> (width - corner, height - corner, corner, corner) })
        area.add (c);
    return area;
}

std::vector<CardPart> changedCardParts (const ControlRecord& a, const ControlRecord& b)
{
    if (a.encoder != b.encoder || a.moved != b.moved || a.hasBefore != b.hasBefore)
        return { CardPart::header, CardPart::value, CardPart::strip, CardPart::graph, CardPart::counts, CardPart::before, CardPart::finding };

    std::vector<CardPart> parts;
    const auto add = [&parts] (bool changed, CardPart part)
    {
        if (changed)
            parts.push_back (part);
    };
    add (a.title != b.title || a.label != b.label || a.device != b.device || a.channel != b.channel
             || a.kindText != b.kindText || a.verdict != b.verdict || a.untouched != b.untouched
             || a.outsideLayout != b.outsideLayout,
         CardPart::header);
    add (a.hasValue != b.hasValue || a.lastRaw != b.lastRaw || a.lastNorm != b.lastNorm || a.position != b.position
             || a.up != b.up || a.down != b.down,
         CardPart::value);
    // A visit to a value seen many times already leaves the strip as it was.
    bool stripChanged = a.dead != b.dead || a.recentTicks != b.recentTicks;
    for (size_t v = 0; v < a.visits.size() && ! stripChanged; ++v)
        stripChanged = (a.visits[v] > 0) != (b.visits[v] > 0)
                       || (a.visits[v] > 0 && visitAlpha (a.visits[v]) != visitAlpha (b.visits[v]));
    add (stripChanged, CardPart::strip);
    add (a.span != b.span || a.hasStartValue != b.hasStartValue || a.startValue != b.startValue || a.trace != b.trace
             || a.issues != b.issues,
         CardPart::graph);
    add (a.spikes != b.spikes || a.jumps != b.jumps || a.backsteps != b.backsteps || a.flickers != b.flickers
             || a.holes != b.holes || a.backward != b.backward || a.ticks != b.ticks,
         CardPart::counts);
    add (a.hasBefore && (a.beforeHasVerdict != b.beforeHasVerdict || a.beforeVerdict != b.beforeVerdict || a.beforeText != b.beforeText),
         CardPart::before);
    add (a.finding != b.finding || a.verdict != b.verdict, CardPart::finding);
    return parts;
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> bounds, const ControlRecord& r, const Palette& p, bool active,
                int reservedRight, CardReader reader)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (bounds.getPosition());
    // A card too narrow for its badge must not spill over its neighbours.
    g.reduceClipRegion (0, 0, std::max (bounds.getWidth(), 0), std::max (bounds.getHeight(), 0));

    const auto W = static_cast<float> (bounds.getWidth());
    const auto H = static_cast<float> (bounds.getHeight());
    const float I = W - 24.0f;

    const auto reaches = [&g, &bounds] (CardPart part)
    { return g.clipRegionIntersects (cardPartArea (part, bounds.getWidth(), bounds.getHeight())); };
    Bands bands;
    bands.header = reaches (CardPart::header);
    bands.value = reaches (CardPart::value);
    bands.strip = reaches (CardPart::strip);
    bands.graph = reaches (CardPart::graph);
    bands.counts = reaches (CardPart::counts);
    bands.before = reaches (CardPart::before);
    bands.finding = reaches (CardPart::finding);

    const juce::Rectangle<float> outline{ 1.0f, 1.0f, std::max (W - 2.0f, 0.0f), std::max (H - 2.0f, 0.0f) };
    g.setColour (p.card);
    {
        juce::Graphics::ScopedSaveState face (g);
        // The wells are opaque and drawn over the card's face: leaving their straight middles out
        // of the face fills those pixels once instead of twice (the same picture).
        if (I > 0.0f && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        {
            const int wellWidth = static_cast<int> (I);
            g.excludeClipRegion ({ 12, 60, wellWidth, 14 });
            g.excludeClipRegion ({ 12, 84, wellWidth, 10 });
            g.excludeClipRegion ({ 12, 104, wellWidth, 56 });
        }
        fillRounded (g, outline, 8.0f);
    }
    // A repaint of bands inside the card leaves the outline alone; stroking it would still cost
    // a path the size of the card.
    bool reachesOutline = false;
    for (const auto& area : cardOutlineArea (bounds.getWidth(), bounds.getHeight()))
        reachesOutline = reachesOutline || g.clipRegionIntersects (area);
    if (reachesOutline)
    {
        g.setColour (active ? p.accent : p.edge);
        g.drawRoundedRectangle (outline, 8.0f, active ? 2.0f : 1.0f);
    }

    if (bands.header)
    {
        float badgeX = 0.0f;
        paintBadge (g, r, p, W, badgeX, reader);
        paintTitle (g, r, p, badgeX);

        const auto sub = fromUtf8 (r.device) + paint::dotSeparator() + "ch " + juce::String (r.channel)
                         + paint::dotSeparator() + fromUtf8 (r.kindText)
                         + (r.outsideLayout ? paint::dotSeparator() + "not in the layout" : juce::String());
        drawTextIn (g, sub, Fonts::ui (12.0f), p.dim, { 12.0f, 33.0f, W - 24.0f, 16.0f }, left);
    }

    // A card narrower than its margins has nothing left to draw inside.
    if (I > 0.0f)
    {
        if (r.encoder)
            paintEncoder (g, r, p, I, bands);
        else
            paintSweep (g, r, p, I, bands);

        if (r.hasBefore && bands.before)
            paintBeforeRow (g, r, p, W, I, reader);
    }

    if (bands.finding)
    {
        // The badge carries the verdict's colour; the finding line takes it only for a fault, as
        // the report's table does.
        const bool serious = r.verdict == Verdict::suspect || r.verdict == Verdict::dirty;
        const auto finding = reader == CardReader::document ? resultFindingOf (r) : r.finding;
        drawTextIn (g, fromUtf8 (finding), Fonts::ui (13.0f, serious), serious ? p.verdictColour (r.verdict) : p.dim,
                    { 12.0f, H - 32.0f, (W - 24.0f) - static_cast<float> (reservedRight), 24.0f }, left);
    }
}

void paintTrace (juce::Graphics& g, juce::Rectangle<float> box, float lo, float hi, const ControlRecord& r, const Palette& p)
{
    const float x0 = box.getX(), y0 = box.getY(), w = box.getWidth(), h = box.getHeight();
    // A damaged file could carry a span of 0 or a flat range; fall back rather than divide by 0.
    const float S = (std::isfinite (r.span) && r.span > 0.0f) ? r.span : 10000.0f;
    const float range = (std::isfinite (hi - lo) && hi - lo > 0.0f) ? hi - lo : 1.0f;
    const auto xOf = [&] (float t)
    { return x0 + (S + t) / S * w; };
    const auto yOf = [&] (float v)
    { return y0 + h - (v - lo) / range * h; };

    g.setColour (p.bad.withAlpha (0.55f));
    for (const auto& issue : r.issues)
        if (finitePoint (issue))
            g.fillRect (static_cast<float> (static_cast<int> (xOf (issue.time))), y0 - 2.0f, 1.0f, h + 4.0f);

    // The line is drawn as one span per device-pixel column, from the lowest to the highest value
    // it covers there (the value held into the column included, so that neighbouring spans join),
    // 1.6 pixels thick across a held value. Thousands of readings cost a few hundred plain
    // rectangles, and a spike or jump within one column still reaches its full height. Columns
    // that hold one value are filled as one run.
    constexpr float half = 0.8f;
    const float scaleFactor = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float ppu = std::isfinite (scaleFactor) && scaleFactor > 0.0f ? scaleFactor : 1.0f;
    const float columnWidth = 1.0f / ppu;
    const float top = y0 - half, bottom = y0 + h + half;
    g.setColour (p.accent);
    for (const auto& s : traceColumnSpans (r.trace, r.hasStartValue, r.startValue, S, w, ppu))
    {
        const float left = x0 + static_cast<float> (s.firstColumn) * columnWidth;
        const float right = std::min (x0 + static_cast<float> (s.lastColumn + 1) * columnWidth, x0 + w);
        // A value outside the range (a damaged file) is drawn at the edge of the box.
        const float upper = juce::jlimit (top, bottom, yOf (s.high) - half);
        const float lower = juce::jlimit (top, bottom, yOf (s.low) + half);
        if (right > left && lower > upper)
            g.fillRect (juce::Rectangle<float> (left, upper, right - left, lower - upper));
    }

    g.setColour (p.bad);
    for (const auto& issue : r.issues)
    {
        if (! finitePoint (issue))
            continue;
        const float y = juce::jlimit (y0, y0 + h, yOf (issue.value));
        g.fillEllipse (xOf (issue.time) - 3.5f, y - 3.5f, 7.0f, 7.0f);
    }
}

void paintCounts (juce::Graphics& g, float x, float y, const std::vector<CountEntry>& entries, const Palette& p)
{
    const auto labelFont = Fonts::ui (12.0f);
    const auto numberFont = Fonts::ui (12.0f, true);
    const auto runs = countRuns (entries, x);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const auto &label = runs[2 * i], &number = runs[2 * i + 1];
        drawTextIn (g, label.text, labelFont, p.dim, { label.x, y, 200.0f, 16.0f }, left);
        const auto colour = e.neutral ? p.text : (e.count > 0 ? p.warn : p.faint);
        drawTextIn (g, number.text, numberFont, colour, { number.x, y, 60.0f, 16.0f }, left);
    }
}

juce::Image renderCardImage (const ControlRecord& record, const Palette& palette, int width, float scale)
{
    const int h = cardHeight (record.hasBefore);
    const int pw = std::max (1, static_cast<int> (std::ceil (static_cast<float> (width) * scale)));
    const int ph = std::max (1, static_cast<int> (std::ceil (static_cast<float> (h) * scale)));
    juce::Image image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintCard (g, { 0, 0, width, h }, record, palette, false, 0, CardReader::document);
    return image;
}

} // namespace kw
