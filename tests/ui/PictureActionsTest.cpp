/*
 * Checks the picture actions. Saving writes a rendered test picture to a chosen file, forcing the
 * extension to .png, and reports the outcome as a notice with text, an ok flag and a severity.
 * Copying puts the picture on the clipboard, and the notice it should give depends on whether a
 * clipboard helper command exists.
 */
#include "ui/PictureActions.h"
#include "output/ClipboardImage.h"
#include "output/TestPicture.h"
#include "paint/Logo.h"
#include "paint/Palette.h"

#include "output/SampleRecords.h"

#include <gtest/gtest.h>

using namespace kw;

TEST (PictureActions, ChosenFileGetsThePngExtensionAndFailuresSaySo)
{
    // A fresh folder under the temp directory, named with a random Uuid, so files left by earlier
    // runs can't make a save look successful.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-save-" + juce::Uuid().toString());
    ASSERT_TRUE (dir.createDirectory());
    const auto picture = TestPicture::make (test::sampleTest ({ 1, 0 }), nullptr, Logo::image());

    struct Case
    {
        juce::String chosen;
        juce::String written;
    };
    // Each case pairs the chosen name with the one written: .png is kept, .jpg is replaced and a
    // name with no extension gets .png appended.
    const Case cases[] = { { "plain.png", "plain.png" }, { "photo.jpg", "photo.png" }, { "noext", "noext.png" } };
    for (const auto& c : cases)
    {
        const auto notice = PictureActions::saveChosenFile (dir.getChildFile (c.chosen), picture);
        EXPECT_TRUE (notice.ok) << c.chosen;
        EXPECT_EQ (notice.text, "Saved " + c.written);
        EXPECT_EQ (notice.severity, Severity::good);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (dir.getChildFile (c.written)).isValid()) << c.written;
    }
    EXPECT_FALSE (dir.getChildFile ("photo.jpg").exists());

    // Saving over an existing picture replaces it.
    ASSERT_TRUE (dir.getChildFile ("plain.png").replaceWithText ("old"));
    EXPECT_TRUE (PictureActions::saveChosenFile (dir.getChildFile ("plain.png"), picture).ok);
    // Matching the picture's height shows that a loadable image replaced the old text file.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (dir.getChildFile ("plain.png")).getHeight(), picture.getHeight());

    EXPECT_TRUE (PictureActions::saveChosenFile (juce::File(), picture).isEmpty()) << "cancelled: nothing happens";
    // plain.png is a file, so nothing can be written inside it and the save must fail.
    const auto failed = PictureActions::saveChosenFile (dir.getChildFile ("plain.png/inside.png"), picture);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.text, "Couldn't save there. Windows may be protecting that folder: try another one.");
    EXPECT_EQ (failed.severity, Severity::fault);

    const auto start = PictureActions::defaultFileFor (test::sampleTest ({}));
    EXPECT_EQ (start.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userPicturesDirectory));
    EXPECT_TRUE (start.getFileName().startsWith ("Sample Pad 49 test "));
    dir.deleteRecursively();
}

TEST (PictureActions, CopyPutsThePictureOnTheClipboardWhenThereIsOne)
{
    const auto record = test::sampleTest ({ 2, 1 });
    const auto notice = PictureActions::copyPicture (record, nullptr, Logo::image(), nullptr);
    // An empty helper command means this machine has no way to put an image on the clipboard, so
    // only the failure notice can be checked.
    if (ClipboardImage::helperCommand().empty())
    {
        EXPECT_FALSE (notice.ok);
        EXPECT_EQ (notice.text, "Couldn't copy the picture. Try again, or use Save picture.");
        return;
    }
    EXPECT_TRUE (notice.ok);
    EXPECT_EQ (notice.text, "Picture copied. Paste it into a message, an email or a document.");
}
