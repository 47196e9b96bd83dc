#pragma once

// Draws one control's card (title, badge, value, strip, trace graph, counts, before row and
// finding) from a ControlRecord alone, on screen, into the picture and into report images.
// Plain functions; call them on whichever thread owns the graphics context.

#include "analysis/RecordTypes.h"
#include "paint/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kw
{

/** One entry of a card's count row. Neutral counts are never coloured as faults. */
struct CountEntry
{
    juce::String label;
    std::int64_t count = 0;
    bool neutral = false;
};

/** The height of every card: 248 with a before row, 222 without. */
int cardHeight (bool hasBefore);

/** The bands of a card that change on their own, top to bottom. A view that keeps the record it
    last drew repaints only the bands whose content changed; paintCard skips the bands outside the
    clip, so a partial repaint costs only what it shows. */
enum class CardPart
{
    header, // badge, title, label, input and kind
    value, // the value bar or encoder position
    strip, // the visits strip of a knob or fader, the ticks strip of an encoder
    graph, // the trace with its fault marks
    counts,
    before, // the comparison row, when there is one
    finding,
};

/** A band's area in card coordinates: what its drawing can touch. */
juce::Rectangle<int> cardPartArea (CardPart part, int width, int height);

/** What of a band must be repainted when a card's record changes from before to after: the
    band's area, or for the value band of a card that stays a knob or an encoder only the places
    whose pixels can differ (the ends of the bar and the numbers). */
juce::RectangleList<int> cardPartChangeArea (CardPart part, const ControlRecord& before, const ControlRecord& after,
                                             int width, int height);

/** Where the card's outline (and the blue of an active card) is drawn: the edges and corners,
    clear of every band. */
juce::RectangleList<int> cardOutlineArea (int width, int height);

/** The bands whose drawing differs between two records of one card: every band when the card's
    kind or height changed, else those whose content changed (only the graph while time passes). */
std::vector<CardPart> changedCardParts (const ControlRecord& before, const ControlRecord& after);

/** Who reads a card: the tester at the window, whom a control not fully tested tells what to do
    next, or someone reading a picture or report afterwards, who is told what the test left out. */
enum class CardReader
{
    tester,
    document
};

/** Draws a card into bounds. reservedRight keeps room for on-card buttons at the right of the
    finding line (134 on screen, 0 elsewhere). The graphics state is left as it was found. */
void paintCard (juce::Graphics& g, juce::Rectangle<int> bounds, const ControlRecord& record, const Palette& palette,
                bool active, int reservedRight, CardReader reader = CardReader::tester);

/** Draws the trace graph of a record (the line as one span per pixel column, fault lines and
    dots) into a box, for the value range lo..hi. Times are relative to the end of the record's
    span. */
void paintTrace (juce::Graphics& g, juce::Rectangle<float> box, float lo, float hi, const ControlRecord& record,
                 const Palette& palette);

/** Draws labelled counts left to right from (x, y). */
void paintCounts (juce::Graphics& g, float x, float y, const std::vector<CountEntry>& entries, const Palette& palette);

/** A transparent ARGB image of one card for a document, drawn at the given width and scale (not
    active, nothing reserved). Safe without a display. */
juce::Image renderCardImage (const ControlRecord& record, const Palette& palette, int width, float scale);

} // namespace kw
