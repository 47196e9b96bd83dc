#pragma once

// The thirteen colours every painter uses: the dark screen table and the light table of the
// printable report. Both are built once and shared read-only, from any thread.

#include "analysis/RecordTypes.h"

#include <juce_graphics/juce_graphics.h>

namespace kw
{

struct Palette
{
    juce::Colour background, panel, card, edge, well, text, dim, faint, accent, violet, good, warn, bad;

    /** The screen table: window, cards, chips, history and the picture. */
    static const Palette& get();

    /** The colour of a verdict: badges, finding lines and before rows. */
    juce::Colour verdictColour (Verdict v) const;

    /** The colour of a button's status: chip outlines and names. */
    juce::Colour statusColour (ButtonStatus s) const;
};

/** The light table the printable report draws its card images with. */
struct PrintPalette final
{
    static const Palette& get();

private:
    PrintPalette() = delete;
};

} // namespace kw
