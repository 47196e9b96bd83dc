/*
 * Maps Verdict and ButtonStatus to their stored names and displayed words, and stored names back
 * to values; each name read back gives the value it came from.
 */
#include "analysis/RecordTypes.h"

namespace kw
{

std::string verdictName (Verdict v)
{
    switch (v)
    {
        case Verdict::keepGoing: return "keep-going";
        case Verdict::smooth:    return "smooth";
        case Verdict::suspect:   return "suspect";
        case Verdict::dirty:     return "dirty";
        case Verdict::moveIt:
        // moveIt shares the default with any value outside the enum.
        default:                 return "move-it";
    }
}

std::string verdictWord (Verdict v)
{
    switch (v)
    {
        case Verdict::keepGoing: return "KEEP GOING";
        case Verdict::smooth:    return "SMOOTH";
        case Verdict::suspect:   return "SUSPECT";
        case Verdict::dirty:     return "DIRTY";
        case Verdict::moveIt:
        default:                 return "MOVE IT";
    }
}

Verdict verdictFromName (const std::string& name)
{
    if (name == "keep-going") return Verdict::keepGoing;
    if (name == "smooth")     return Verdict::smooth;
    if (name == "suspect")    return Verdict::suspect;
    if (name == "dirty")      return Verdict::dirty;
    // Anything unrecognised, including other letter case, reads as moveIt, matching the name that
    // out-of-range values are written with.
    return Verdict::moveIt;
}

std::string buttonStatusName (ButtonStatus s)
{
    switch (s)
    {
        case ButtonStatus::ok:      return "ok";
        case ButtonStatus::chatter: return "chatter";
        case ButtonStatus::held:    return "held";
        case ButtonStatus::pressed:
        // Out-of-range values are written as "pressed".
        default:                    return "pressed";
    }
}

std::string buttonStatusWord (ButtonStatus s)
{
    switch (s)
    {
        case ButtonStatus::ok:      return "works";
        case ButtonStatus::chatter: return "double-triggers";
        case ButtonStatus::held:    return "still held";
        // Only a release was heard: the button was never seen going down.
        case ButtonStatus::pressed:
        default:                    return "never pressed";
    }
}

ButtonStatus buttonStatusFromName (const std::string& name)
{
    if (name == "ok")      return ButtonStatus::ok;
    if (name == "chatter") return ButtonStatus::chatter;
    if (name == "held")    return ButtonStatus::held;
    // An unknown name reads as pressed, the same default that ButtonRecord starts with.
    return ButtonStatus::pressed;
}

} // namespace kw
