/*
 * Collects the buttons of a test session into one list sorted by ButtonKey. Controls classified as
 * buttons, other than those whose key the decoder has consumed, are rebuilt as fresh ButtonTests
 * from their stored samples. The session's own ButtonTests are then appended. buildButtonList
 * turns each test into a record carrying its device name.
 */
#include "analysis/ButtonList.h"

#include "analysis/TestSession.h"

#include <algorithm>

namespace kw
{

std::vector<ButtonTest> buildButtonTests (const TestSession& session)
{
    std::vector<ButtonTest> tests;
    const auto& decoder = session.decoder();

    for (const auto& [key, entry] : session.controls())
    {
        if (entry.test.mode() != ControlMode::button || decoder.isConsumed (key))
            continue;

        // Only the device, channel and number carry over from the control key, and the test is
        // marked as a controller button, not a note.
        ButtonTest b (ButtonKey{ key.device, key.channel, false, key.number });
        for (const auto& r : entry.test.samples())
        {
            // Any positive raw value counts as a press with velocity 0, and anything else as a
            // release. For example, the samples 0, 127, 0 give one press and one release.
            if (r.raw > 0)
                b.press (r.time, 0);
            else
                b.release (r.time);
        }
        tests.push_back (b);
    }

    for (const auto& [key, b] : session.buttons())
        tests.push_back (b);

    std::sort (tests.begin(), tests.end(), [] (const ButtonTest& a, const ButtonTest& b)
               { return a.key() < b.key(); });
    return tests;
}

std::vector<ButtonRecord> buildButtonList (const TestSession& session)
{
    std::vector<ButtonRecord> list;
    for (const auto& b : buildButtonTests (session))
        list.push_back (b.toRecord (session.deviceName (b.device())));
    return list;
}

} // namespace kw
