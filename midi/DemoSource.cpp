#include "midi/DemoSource.h"

#include "midi/DemoGenerator.h"

namespace kw
{

DemoSource::DemoSource (EventQueue& q, std::int32_t index)
    : juce::Thread ("Demo controller")
    , queue (q)
    , sourceIndex (index)
{
}

DemoSource::~DemoSource()
{
    stopThread (2000);
}

void DemoSource::run()
{
    DemoGenerator generator (sourceIndex);
    std::vector<MidiEvent> batch;
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        generator.advanceTo (t0, juce::Time::getMillisecondCounterHiRes() - t0, batch);
        for (const auto& e : batch)
            queue.push (e);
        batch.clear();
        // Every event carries the generator's own time, so waking at 50 Hz (still faster than
        // the window's 30 Hz ticks) changes no reading: the events arrive in small batches, as a
        // USB controller's do.
        wait (20);
    }
}

std::vector<std::pair<std::string, std::string>> DemoSource::parseLabels (const std::vector<std::string>& values)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& v : values)
    {
        const auto eq = v.find ('=');
        if (eq == std::string::npos)
            result.emplace_back (v, std::string());
        else
            result.emplace_back (v.substr (0, eq), v.substr (eq + 1));
    }
    return result;
}

} // namespace kw
