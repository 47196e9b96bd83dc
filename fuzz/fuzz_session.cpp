// Arbitrary MIDI bytes with arbitrary time stamps and clocks (not-a-number, negative, huge,
// backwards) through the input filter into a live test: nothing crashes, and every control and
// button the test holds came from a channel message.

#include "analysis/MidiEventFilter.h"
#include "analysis/TestSession.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Reads fixed-size fields from the input, zeros once it runs out.
struct Reader
{
    const std::uint8_t* p;
    std::size_t left;

    template <typename T>
    T take()
    {
        T value{};
        const auto n = left < sizeof (T) ? left : sizeof (T);
        std::memcpy (&value, p, n);
        p += n;
        left -= n;
        return value;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    kw::SessionHost host;
    host.wallClockMs = []
    { return std::int64_t{ 1700000000000 }; };
    host.deviceCount = []
    { return std::int32_t{ 3 }; };
    host.deviceName = [] (std::int32_t i)
    { return "input " + std::to_string (i); };

    kw::TestSession session (host);
    Reader in{ data, size };
    std::vector<kw::MidiEvent> batch;

    while (in.left > 0)
    {
        // One message: its source, length, bytes, its own stamp and the clock when it arrived.
        const auto source = static_cast<std::int32_t> (in.take<std::uint8_t>() % 4);
        const auto length = static_cast<std::size_t> (in.take<std::uint8_t>() % 8);
        std::uint8_t bytes[8]{};

        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = in.take<std::uint8_t>();

        const auto stamp = in.take<double>();
        const auto now = in.take<double>();

        if (const auto event = kw::filterMidiMessage (source, bytes, length, stamp, now))
            batch.push_back (*event);

        // A control byte decides where a timer tick ends a batch.
        if ((in.take<std::uint8_t>() & 7) == 0)
        {
            session.process (batch);
            batch.clear();
        }
    }

    session.process (batch);

    for (const auto& [key, entry] : session.controls())
        if (key.channel < 1 || key.channel > 16)
            std::abort();

    return 0;
}
