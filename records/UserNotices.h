#pragma once

// Messages for the user from code that has no window of its own (a damaged settings file kept
// aside, a failed save): collected here, shown by the window at its next tick or written to
// standard error by an unattended run. Any thread may post; the message thread takes.

#include <juce_core/juce_core.h>

#include <vector>

namespace kw
{

class UserNotices final
{
public:
    /** Adds a message; one that is already waiting is not added twice. */
    static void post (const juce::String& text);

    /** The waiting messages, oldest first; the list is empty afterwards. */
    static std::vector<juce::String> take();
};

} // namespace kw
