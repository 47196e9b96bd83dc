#include "paint/Palette.h"

namespace kw
{
namespace
{
    Palette makePalette (const std::uint32_t (&argb)[13])
    {
        const auto c = [&] (int i)
        { return juce::Colour (argb[i]); };
        return Palette{ c (0), c (1), c (2), c (3), c (4), c (5), c (6), c (7), c (8), c (9), c (10), c (11), c (12) };
    }
} // namespace

const Palette& Palette::get()
{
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

juce::Colour Palette::verdictColour (Verdict v) const
{
    switch (v)
    {
        case Verdict::keepGoing:
            return accent;
        case Verdict::smooth:
            return good;
        case Verdict::suspect:
            return warn;
        case Verdict::dirty:
            return bad;
        case Verdict::moveIt:
        default:
            return faint;
    }
}

juce::Colour Palette::statusColour (ButtonStatus s) const
{
    switch (s)
    {
        case ButtonStatus::ok:
            return good;
        case ButtonStatus::chatter:
            return bad;
        case ButtonStatus::held:
            return warn;
        case ButtonStatus::pressed:
        default:
            return accent;
    }
}

} // namespace kw
