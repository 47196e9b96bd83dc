#pragma once

// The window's picture commands: "Save picture" (a native save dialog, one at a time) and
// "Copy picture" (the clipboard). The window makes and saves the record first and shows the
// returned notices. Message thread only.

#include "output/Notice.h"
#include "analysis/RecordTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kw
{

class PictureActions final
{
public:
    using NoticeCallback = std::function<void (const Notice&)>;

    PictureActions();
    ~PictureActions();

    /** Draws the picture (compared with comparingWith when the record names it) and opens the
        save dialog at the pictures folder; when a file is chosen the picture is written there and
        onNotice hears how it went. A new dialog replaces one still open. Nothing happens after
        this object is gone. */
    void savePicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                      NoticeCallback onNotice);

    /** Draws the picture and puts it on the clipboard for the window. */
    static Notice copyPicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                               juce::Component* window);

    /** What the dialog's end does with a chosen file (empty: cancelled, nothing happens). The
        file gets the "png" extension and any file of that name is replaced. */
    static Notice saveChosenFile (const juce::File& chosen, const juce::Image& picture);

    /** The file the dialog starts at: the default name in the user's pictures folder. */
    static juce::File defaultFileFor (const TestRecord& record);

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (PictureActions)
};

} // namespace kw
