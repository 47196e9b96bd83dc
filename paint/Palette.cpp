/*
 * Builds the screen and print colour tables from thirteen packed ARGB words each and gives every
 * severity, verdict and button status its colour. Each table is a function-local static, built on
 * its first use and then shared as a const reference. Verdicts and button statuses are first
 * turned into a Severity and then take that severity's colour, so the mapping lives in one switch.
 * css() writes the print table out as CSS custom properties and one class per severity.
 */
#include "paint/Palette.h"

namespace kw
{
namespace
{
    Palette makePalette (const std::uint32_t (&argb)[13])
    {
        const auto c = [&] (int i)
        { return juce::Colour (argb[i]); };
        // The thirteen words go into the fields in their declared order (background, panel, card,
        // edge, well, text, dim, faint, accent, violet, good, warn, bad), so reordering the fields
        // silently reassigns every colour.
        return Palette{ c (0), c (1), c (2), c (3), c (4), c (5), c (6), c (7), c (8), c (9), c (10), c (11), c (12) };
    }
} // namespace

const Palette& Palette::get()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time; later calls only return the reference.
    static const Palette p = makePalette ({ 0xff101317, 0xff151a20, 0xff1a2028, 0xff2a323d, 0xff11161c, 0xffe7eaef, 0xff8c96a4,
                                            0xff4a5462, 0xff4aa3ff, 0xffb085ff, 0xff3ecf6e, 0xfff2b33d, 0xffff5a52 });
    return p;
}

const Palette& PrintPalette::get()
{
    static const Palette p = makePalette ({ 0xfff4f5fb, 0xffffffff, 0xffffffff, 0xffdadce8, 0xffeaecf6, 0xff141833, 0xff4a5073,
                                            0xffa2a6c2, 0xff1d74d8, 0xff8250df, 0xff1b8f4c, 0xffb5730a, 0xffd1342c });
    return p;
}

juce::Colour Palette::severityColour (Severity s) const
{
    switch (s)
    {
        case Severity::good:
            return good;
        case Severity::minor:
            return warn;
        case Severity::fault:
            return bad;
        case Severity::notDone:
            return accent;
        case Severity::neutral:
        // Any Severity value outside the five named ones falls through to dim as well.
        default:
            return dim;
    }
}

juce::Colour Palette::verdictColour (Verdict v) const
{
    return severityColour (severityOf (v));
}

juce::Colour Palette::statusColour (ButtonStatus s) const
{
    return severityColour (severityOf (s));
}

std::string PrintPalette::css()
{
    const auto& p = get();
    const auto hex = [] (juce::Colour c)
    { return "#" + c.toDisplayString (false).toLowerCase().toStdString(); };
    std::string out = ":root{--bg:" + hex (p.background) + ";--panel:" + hex (p.panel) + ";--border:" + hex (p.edge)
                      + ";--text:" + hex (p.text) + ";--dim:" + hex (p.dim) + ";--accent:" + hex (p.accent);
    // Both loops below walk this one list, so every ".s-" class refers to a custom property that
    // the first loop defined.
    const Severity all[] = { Severity::good, Severity::minor, Severity::fault, Severity::notDone, Severity::neutral };
    for (const auto s : all)
        out += ";--" + severityName (s) + ":" + hex (p.severityColour (s));
    out += "}\n";
    for (const auto s : all)
        out += ".s-" + severityName (s) + "{color:var(--" + severityName (s) + ")}";
    return out + "\n";
}

} // namespace kw
