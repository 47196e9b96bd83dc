#pragma once

// A controller's layout: the controls and buttons one make and model has, learnt from a saved
// test, so that a later test of the same model can tell which of them were never touched.
// Holds the layout's file form and how a test record is held against it. Pure functions; any
// thread.

#include "analysis/RecordTypes.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kw
{

/** A layout holds at most what one test can: 1024 controls and 1024 buttons. */
constexpr std::size_t maxLayoutControls = 1024;
constexpr std::size_t maxLayoutButtons = 1024;

/** One knob, fader or encoder of the layout. */
struct LayoutControl
{
    std::string device; // the input's name when the layout was learnt
    std::string controlId; // within the device, e.g. "ch1|cc|7"
    std::string title; // "CC 7"
    std::string kindText; // what it was taken for: "Knob or fader", "Encoder, offset 64"
    std::string label; // the user's name for it, empty when none
    std::int32_t channel = 1;
    bool encoder = false;
};

/** One button, pad or key of the layout. */
struct LayoutButton
{
    std::string device;
    std::int32_t channel = 1;
    std::int32_t number = 0;
    bool note = false;
};

struct ControlLayout
{
    std::string name; // the make and model it belongs to
    std::vector<LayoutControl> controls; // in the order of the test it was learnt from
    std::vector<LayoutButton> buttons;
};

/** The controls and buttons of a saved test (its controls that only ever waited are left out),
    named name; at most the bounds above, each control and button once. */
ControlLayout layoutFromTest (const TestRecord& record, const std::string& name);

/** The layout file's JSON object. */
juce::var layoutToJson (const ControlLayout& layout);

/** Reads a layout file's value. False, with why set, when it is not a layout file; entries
    that are mistyped are skipped, and entries past the bounds are left out. */
bool layoutFromJson (const juce::var& value, ControlLayout& layout, juce::String* why = nullptr);

/** Reads a layout file, or a saved test.json whose controls and buttons become the layout
    (named by its make and model, else by the file's name). False, with why, when the file is
    missing, refused or neither. */
bool readLayoutFile (const juce::File& file, ControlLayout& layout, juce::String* why = nullptr);

/** The file name (without ".json") a make and model's layout is kept under: its ASCII letters
    and digits in lower case with every other run of characters as one "-", at most 60 bytes;
    a text with none of those gets a name made from its hash. Never holds a path separator or
    a dot; empty only for an empty (or all blank) text. */
std::string layoutFileNameOf (const std::string& makeAndModel);

/** The identifier of a record's control within its device ("ch1|cc|7"), from its key. */
std::string controlIdOfRecord (const ControlRecord& record);

/** Holds a finished record against the layout: its controls and buttons not in the layout are
    marked outsideLayout, and every control and button of the
    layout the test does not hold is added as untouched, controls in the layout's order after
    the test's own. Devices are matched by their device key, so a renumbered port still
    matches. labelFor gives the user's label for (device, controlId); when empty, the layout's
    label is used. */
void applyLayout (TestRecord& record,
                  const ControlLayout& layout,
                  const std::function<std::string (const std::string&, const std::string&)>& labelFor = nullptr);

} // namespace kw
