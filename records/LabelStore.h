#pragma once

// The user's names for controls ("labels.json"), filed per device key so that a label set on
// one connection of a controller is found on the next. Loaded once, on first use; written
// whole on every change. Message thread only (the shared store's creation is thread-safe).

#include "records/JsonObjectFile.h"

#include <map>
#include <string>

namespace kw
{

class LabelStore final
{
public:
    /** The store in dataFolder() (so "--data=" applies, if set before the first use). */
    LabelStore();
    /** The store in the given folder. */
    explicit LabelStore (const juce::File& folder);

    /** The label of controlId ("ch1|cc|7") on the device; empty when there is none. */
    std::string labelFor (const std::string& device, const std::string& controlId);

    /** Stores the label trimmed, or removes it when that leaves nothing; writes the file. A
        failed write is told through UserNotices (the label still holds for this run) and
        returns false. */
    bool setLabel (const std::string& device, const std::string& controlId, const std::string& text);

    /** The program's one store, created on first use and kept for the run. */
    static LabelStore& shared();

private:
    JsonObjectFile file;
    // The window asks for every moving card's label many times a second, and working out a
    // device's key takes a handful of regular expressions: the keys are kept per name.
    std::map<std::string, std::string> fileKeys;

    const std::string& fileKeyOf (const std::string& device);
};

/** labelFor and setLabel of the shared store. */
std::string labelFor (const std::string& device, const std::string& controlId);
void setLabel (const std::string& device, const std::string& controlId, const std::string& text);

} // namespace kw
