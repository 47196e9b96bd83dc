#pragma once

// The simulated controller's thread: wakes about every 2 ms, lets DemoGenerator catch up to the
// high-resolution clock on its own 2 ms grid, and pushes the events into the event queue, exactly
// as a MIDI input callback would. Started and stopped on the message thread; the thread touches
// nothing but the queue.
//
// Usage (demo mode):
//   int index = devices.addSimulated (DeviceList::demoIdentifier, DeviceList::demoName);
//   demo = std::make_unique<DemoSource> (queue, index); demo->startThread();
//   for (auto& [id, name] : DemoSource::parseLabels (options.demoLabels))
//       setLabel (DeviceList::demoName, id, name);
//   teardown: demo->stopThread (2000); demo.reset();   (the destructor does the same)

#include "analysis/EventQueue.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace kw
{

class DemoSource final : public juce::Thread
{
public:
    DemoSource (EventQueue& queue, std::int32_t sourceIndex);
    ~DemoSource() override;

    void run() override;

    std::int32_t getSourceIndex() const { return sourceIndex; }

    /** Each "--label=" value as {control identifier, name}: the text before the first "=" and
        the text after it (the whole value and an empty name when there is no "="). */
    static std::vector<std::pair<std::string, std::string>> parseLabels (const std::vector<std::string>& values);

private:
    EventQueue& queue;
    const std::int32_t sourceIndex;

    JUCE_DECLARE_NON_COPYABLE (DemoSource)
};

} // namespace kw
