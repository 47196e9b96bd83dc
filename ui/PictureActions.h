#pragma once

// The window's picture commands: "Save picture" (a native save dialog, one at a time) and
// "Copy picture" (the clipboard). The window makes and saves the record first and shows the
// returned notices. Message thread only.

#include "analysis/RecordTypes.h"
#include "output/Notice.h"
#include "output/OutputQueue.h"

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

    /** Opens the save dialog at the pictures folder for the picture of the record as it is now
        (compared with comparingWith when the record names it); when a file is chosen, outputs
        draws and writes the picture there without freezing the window, and onNotice hears how
        it went. A new dialog replaces one still open. Nothing happens after this object is gone;
        outputs must outlive it. */
    void savePicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                      OutputQueue& outputs, NoticeCallback onNotice);

    /** Draws the picture and puts it on the clipboard for the window. */
    static Notice copyPicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                               juce::Component* window);

    /** What the dialog's end does with a chosen file (empty: cancelled, nothing happens). The
        file gets the "png" extension and any file of that name is replaced. */
    static Notice saveChosenFile (const juce::File& chosen, const juce::Image& picture);

    /** What saving the picture to a file says: "Saved <name>", or why it could not. */
    static Notice savedNotice (const juce::File& file, bool written);

    /** The file the dialog starts at: the default name in the user's pictures folder. */
    static juce::File defaultFileFor (const TestRecord& record);

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (PictureActions)
};

} // namespace kw
