/*
 * Decides when an unrequested save is due, using a 64-bit fingerprint of the savable state and the
 * time of the last attempt. textHash folds a string's code points; changeFingerprint mixes three
 * text hashes with the value counts and button states, so their order matters. isSaveDue compares
 * the fingerprint against lastFingerprint and enforces the minimum interval. A true answer records
 * the fingerprint and time at once, and reset() only clears the fingerprint.
 */
#include "records/AutosaveRule.h"

#include "records/Utf8Text.h"

#include <juce_core/juce_core.h>

namespace kw
{

std::uint64_t AutosaveRule::textHash (const std::string& utf8)
{
    std::uint64_t hash = 0;
    // The UTF-8 is decoded first, so the hash runs over code points, not bytes.
    const auto text = fromUtf8 (utf8);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + static_cast<std::uint64_t> (p.getAndAdvance());

    return hash;
}

std::int64_t AutosaveRule::changeFingerprint (const std::string& makeAndModel,
                                              const TestRecord& current,
                                              const std::vector<std::int64_t>& controlValueCounts,
                                              const std::vector<ButtonRecord>& buttons)
{
    // Unsigned arithmetic: the wrap-around is intended and must not be undefined.
    std::uint64_t h = textHash (makeAndModel) + 31u * textHash (current.notes) + 7u * textHash (current.reportUrl);

    for (auto count : controlValueCounts)
        h = h * 131u + static_cast<std::uint64_t> (count);

    for (const auto& b : buttons)
        h = h * 17u + (static_cast<std::uint64_t> (static_cast<std::int64_t> (b.presses)) * 3u + static_cast<std::uint64_t> (static_cast<std::int64_t> (b.status)));

    return static_cast<std::int64_t> (h);
}

bool AutosaveRule::isSaveDue (bool force, bool hasContent, std::int64_t fingerprint, double nowMs)
{
    if (! hasContent)
        return false;

    // After a first attempt, an unchanged fingerprint or a gap under 15000 ms blocks the save:
    // last at 1000, now at 10000 gives 9000, too soon.
    if (! force && attempted && (fingerprint == lastFingerprint || nowMs - lastSaveTime < minimumInterval))
        return false;

    // Before any attempt there is no time limit, but a fingerprint equal to the starting 0 still
    // counts as unchanged.
    if (! force && ! attempted && fingerprint == lastFingerprint)
        return false;

    // This is recorded before the caller saves, so a failed save is not retried until the
    // fingerprint changes again or a check is forced.
    lastFingerprint = fingerprint;
    lastSaveTime = nowMs;
    attempted = true;
    return true;
}

} // namespace kw
