#pragma once

// The thirteen colours every painter uses: the dark screen table and the light table of the
// printable report. Both are built once and shared read-only, from any thread.

#include "analysis/RecordTypes.h"
#include "analysis/Severity.h"

#include <juce_graphics/juce_graphics.h>

namespace kw
{

struct Palette
{
    juce::Colour background, panel, card, edge, well, text, dim, faint, accent, violet, good, warn, bad;

    /** The screen table: window, cards, chips, history and the picture. */
    static const Palette& get();

    /** The one colour of a severity: good green, minor amber, fault red, not done blue,
        neutral dim. Every verdict, button status and outcome is coloured through it. */
    juce::Colour severityColour (Severity s) const;

    /** The colour of a verdict: badges, finding lines and before rows. */
    juce::Colour verdictColour (Verdict v) const;

    /** The colour of a button's status: chip outlines and names. */
    juce::Colour statusColour (ButtonStatus s) const;
};

/** The light table the printable report draws its card images with. */
struct PrintPalette final
{
    static const Palette& get();

    /** The table as CSS custom properties ("--bg", "--text", ... and "--good", "--minor",
        "--fault", "--not-done", "--neutral") with one class per severity (".s-good" and so on),
        so that the report's text takes exactly the colours of its card images. */
    static std::string css();

private:
    PrintPalette() = delete;
};

} // namespace kw
