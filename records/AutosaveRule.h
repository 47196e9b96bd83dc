#pragma once

// When the window saves the live test without being asked: the change fingerprint and the
// forced/unforced timing. The window calls it every 30th tick and before anything that shows,
// shares, resets or leaves the test; times come in as arguments. Message thread only.

#include "analysis/RecordTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

class AutosaveRule final
{
public:
    /** Shortest time between two unforced saves, in milliseconds. */
    static constexpr double minimumInterval = 15000.0;

    /** The fingerprint of everything a save would change: the make-and-model text, the
        current record's notes and report address, each control's value count (every control
        of the session, in key order) and each button's presses and status. 64-bit wrap-around. */
    static std::int64_t changeFingerprint (const std::string& makeAndModel,
                                           const TestRecord& current,
                                           const std::vector<std::int64_t>& controlValueCounts,
                                           const std::vector<ButtonRecord>& buttons);

    /** The string hash the fingerprint uses: hash x 101 + each Unicode code point. */
    static std::uint64_t textHash (const std::string& utf8);

    /** True when the caller should make and save the record now. nowMs is the high-resolution
        millisecond counter. A true answer counts as the attempt: the fingerprint and time are
        kept whether the save then succeeds or not. Nothing is due without content; a forced
        check is due whenever there is content; an unforced one only when the fingerprint
        changed and 15 s have passed since the last attempt (the first one is due at once). */
    bool isSaveDue (bool force, bool hasContent, std::int64_t fingerprint, double nowMs);

    /** After the test is reset: the next fingerprint counts as a change. The time of the last
        attempt is kept. */
    void reset() { lastFingerprint = 0; }

    std::int64_t getLastFingerprint() const { return lastFingerprint; }
    double getLastSaveTime() const { return lastSaveTime; }

private:
    std::int64_t lastFingerprint = 0;
    double lastSaveTime = 0.0;
    bool attempted = false;
};

} // namespace kw
