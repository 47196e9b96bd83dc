#pragma once

// What the tester typed about a test, sent with the finish request: the make and model, the
// notes, the labels of controls, and whether the readings came from a real input, the demo
// controller or a played file. Read from the request body into checked, bounded plain values.
// Stateless; any thread.

#include "records/ControlLayout.h"
#include "site/BatchDecoder.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kw
{

struct FinishDetails
{
    enum class Input
    {
        device, // a real MIDI input (or nothing said)
        demo, // the program's simulated controller
        file // a MIDI file played as an input
    };

    std::string makeAndModel;
    std::string notes;
    /** (device name, control identifier within the device) to the control's label. */
    std::map<std::pair<std::string, std::string>, std::string> labels;
    Input input = Input::device;
    /** The controller's layout the test was held against, when the tester had one: at most
        maxLayoutControls controls and maxLayoutButtons buttons. */
    std::optional<ControlLayout> layout;

    static constexpr std::size_t maxMakeAndModelBytes = 200;
    static constexpr std::size_t maxNotesBytes = 8000;
    static constexpr std::size_t maxLabels = 4096;
    static constexpr std::size_t maxLabelBytes = 200;

    /** An empty body is a finish without details. Texts longer than their limit are cut, and
        labels past the limit are left out; anything that is not the expected JSON is refused
        with a 400 and a sentence. */
    static BatchProblem parse (const std::string& body, FinishDetails& out);

    /** The label of a control, or empty. */
    std::string labelFor (const std::string& device, const std::string& control) const;

    /** The sentence a report carries about simulated or played readings (empty for a device). */
    std::string sourceNotice() const;
};

} // namespace kw
