#pragma once

// The layouts the user has learnt, one small JSON file per make and model in the data folder's
// "layouts" folder ("<safe name>.json", written safely). A file that cannot be read is kept
// aside as "<name>.damaged-<date>" and the user is told through UserNotices; the test goes on
// without a layout. Message thread only.

#include "records/ControlLayout.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace kw
{

class LayoutStore final
{
public:
    /** The store in dataFolder() / "layouts". */
    LayoutStore() = default;
    /** The store in the given folder (tests). */
    explicit LayoutStore (const juce::File& folder);

    /** The folder the layouts are kept in. */
    juce::File folder() const;

    /** The file a make and model's layout is kept in; a null File for an empty text. */
    juce::File fileFor (const std::string& makeAndModel) const;

    /** Keeps the layout under its name. False, with why, for an empty name or a failed write. */
    bool save (const ControlLayout& layout, juce::String* why = nullptr) const;

    /** The layout of a make and model, when one is kept and can be read; a damaged file is moved
        aside and told about, and reads as none. */
    std::optional<ControlLayout> load (const std::string& makeAndModel) const;

    /** The makes and models that have a layout, sorted, at most 200 (the field's suggestions). */
    juce::StringArray knownNames() const;

private:
    juce::File base;
};

} // namespace kw
