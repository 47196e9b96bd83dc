/*
 * Carries out the window's two picture commands. savePicture keeps the chooser it opened and
 * launches it without waiting; once a file is picked, it hands a picture job to the output queue,
 * which reports through onNotice. A weak pointer to the alive flag makes a dialog that ends after
 * this object is gone do nothing. copyPicture draws the picture at once and puts it on the
 * clipboard for the window's native handle.
 */
#include "ui/PictureActions.h"

#include "output/ClipboardImage.h"
#include "output/TestOutputs.h"
#include "output/TestPicture.h"

namespace kw
{

PictureActions::PictureActions()
    : alive (std::make_shared<bool> (true))
{
}

PictureActions::~PictureActions()
{
    *alive = false;
}

juce::File PictureActions::defaultFileFor (const TestRecord& record)
{
    return juce::File::getSpecialLocation (juce::File::userPicturesDirectory).getChildFile (TestPicture::defaultFileName (record));
}

Notice PictureActions::saveChosenFile (const juce::File& chosen, const juce::Image& picture)
{
    // An empty file means the dialog was cancelled, so the notice is empty.
    if (chosen == juce::File())
        return {};
    // withFileExtension replaces any extension: a chosen shot.jpg is written as shot.png.
    const auto file = chosen.withFileExtension ("png");
    return savedNotice (file, TestPicture::writePng (picture, file));
}

Notice PictureActions::savedNotice (const juce::File& file, bool written)
{
    if (! written)
        return { "Couldn't save there. Windows may be protecting that folder: try another one.", Severity::fault, false };
    return { "Saved " + file.getFileName(), Severity::good, true };
}

void PictureActions::savePicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                                  OutputQueue& outputs, NoticeCallback onNotice)
{
    // Made now and moved into the callback, so the picture shows the record as it was when the
    // dialog opened.
    auto compared = TestOutputs::forWindow (record, comparingWith);

    // Assigning replaces any earlier chooser this object held.
    chooser = std::make_unique<juce::FileChooser> ("Save the test as a picture", defaultFileFor (record), "*.png", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    std::weak_ptr<bool> weakAlive = alive;
    chooser->launchAsync (flags, [weakAlive, compared = std::move (compared), logo, &outputs,
                                  onNotice = std::move (onNotice)] (const juce::FileChooser& fc)
                          {
        const auto stillHere = weakAlive.lock();
        if (stillHere == nullptr || ! *stillHere || fc.getResult() == juce::File())
            return;
        const auto file = fc.getResult().withFileExtension ("png");
        // The queue gets savedNotice, bound to the file, which turns the write's outcome into the
        // notice onNotice hears.
        outputs.start (OutputJob::picture (compared, logo, file, [file] (bool written)
                                           { return savedNotice (file, written); }),
                       onNotice); });
}

Notice PictureActions::copyPicture (const TestRecord& record, const TestRecord* comparingWith, const juce::Image& logo,
                                    juce::Component* window)
{
    const auto compared = TestOutputs::forWindow (record, comparingWith);
    const auto picture = TestPicture::make (compared.record, compared.beforeOrNull(), logo);
    void* handle = nullptr;
    // Without a window or a peer, the handle stays null.
    if (window != nullptr)
        if (auto* peer = window->getPeer())
            handle = peer->getNativeHandle();
    if (copyImageToClipboard (picture, handle))
        return { "Picture copied. Paste it into a message, an email or a document.", Severity::good, true };
    return { "Couldn't copy the picture. Try again, or use Save picture.", Severity::fault, false };
}

} // namespace kw
