#include "analysis/Severity.h"

namespace kw
{

Severity severityOf (Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::smooth:
            return Severity::good;
        case Verdict::suspect:
            return Severity::minor;
        case Verdict::dirty:
            return Severity::fault;
        case Verdict::moveIt:
        case Verdict::keepGoing:
        default:
            return Severity::notDone;
    }
}

Severity severityOf (ButtonStatus status)
{
    switch (status)
    {
        case ButtonStatus::ok:
            return Severity::good;
        case ButtonStatus::chatter:
            return Severity::fault;
        // Still down when the test ended: a stuck key or one the tester held; worth a look.
        case ButtonStatus::held:
            return Severity::minor;
        // Only a release was heard: no whole press was tested.
        case ButtonStatus::pressed:
        default:
            return Severity::notDone;
    }
}

std::string severityName (Severity severity)
{
    switch (severity)
    {
        case Severity::good:
            return "good";
        case Severity::minor:
            return "minor";
        case Severity::fault:
            return "fault";
        case Severity::notDone:
            return "not-done";
        case Severity::neutral:
        default:
            return "neutral";
    }
}

} // namespace kw
