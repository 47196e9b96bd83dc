#pragma once

// Brings the running window to the front when the program is started a second time. The
// framework already stops the second process, but on Linux it never tells the first one, so
// the first instance listens on a per-user FIFO and the second writes one line into it.
// Message thread only (the listener polls from a timer).

#include <juce_events/juce_events.h>

#include <functional>

namespace kw
{

class InstanceHandover final : private juce::Timer
{
public:
    /** Listens on channel (created when missing); onRequest runs on the message thread each time
        another instance knocks. */
    InstanceHandover (const juce::File& channel, std::function<void()> onRequest);
    ~InstanceHandover() override;

    /** Reads whatever arrived and calls onRequest once if anything did. The timer calls it about
        three times a second; tests call it directly. Returns whether a request was read. */
    bool poll();

    bool isListening() const noexcept { return fd >= 0; }

    /** Knocks at a running instance's channel. False when nobody listens there, or when the path
        is not a FIFO of this user. Never blocks. */
    static bool knock (const juce::File& channel);

    /** The per-user channel: in the runtime folder when the system has one, else in the user's
        settings folder. */
    static juce::File defaultChannel();

private:
    void timerCallback() override { poll(); }

    juce::File channel;
    std::function<void()> onRequest;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (InstanceHandover)
};

} // namespace kw
