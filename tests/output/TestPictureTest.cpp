/*
 * Checks the PNG test picture: that measuring and drawing agree on height, how much each block
 * adds, the card grid, the header logo and outcome colour, the height cap, link and file-name
 * text, and writing to disk. compose with a null Graphics only measures, and measured uses that to
 * predict heights. make draws the finished 1600-pixel-wide image. Pixel checks count pixels
 * against the shared palette with countDifferent and countNear.
 */
#include "output/TestPicture.h"
#include "paint/CardPainter.h"
#include "paint/Logo.h"
#include "paint/Palette.h"

#include "PixelProbe.h"
#include "SampleRecords.h"

#include <gtest/gtest.h>

using namespace kw;
using namespace kw::test;

namespace
{
const Palette& pal = Palette::get();

int measured (const TestRecord& r, const TestRecord* before)
{
    // A null Graphics makes compose measure only and return the height it would draw at width
    // 1600.
    return TestPicture::compose (nullptr, r, before, Logo::image(), 1600);
}

/** Where the card grid starts for a record without link, comparison or notes. */
constexpr int plainCardsTop = 256;

void saveForViewing (const juce::Image& image, const juce::String& name)
{
    // Pictures go to the temp folder only when KW_KEEP_PICTURES is set to something non-empty.
    if (juce::SystemStats::getEnvironmentVariable ("KW_KEEP_PICTURES", {}).isNotEmpty())
        TestPicture::writePng (image, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name));
}
} // namespace

TEST (TestPicture, MeasuredAndDrawnHeightsAgreeForEveryShapeOfTest)
{
    struct Case
    {
        int controls, buttons;
        bool notes, link, untested, compared;
    };
    // Shapes run from an empty test up to 64 controls and 40 buttons with every block on, with and
    // without a comparison.
    const Case cases[] = { { 0, 0, false, false, false, false }, { 1, 0, false, false, false, false }, { 5, 3, true, true, true, false }, { 5, 3, true, true, true, true }, { 64, 40, true, true, true, true }, { 64, 0, false, false, false, false }, { 0, 12, false, true, false, true } };
    const auto before = sampleTest ({ 3, 0, false, false, false });
    for (const auto& c : cases)
    {
        const auto r = sampleTest ({ c.controls, c.buttons, c.notes, c.link, c.untested });
        const auto* b = c.compared ? &before : nullptr;
        const int h = measured (r, b);

        // The canvas is 50 rows taller than measured, so the height compose returns is checked on
        // its own rather than being clipped to the image.
        juce::Image image (juce::Image::RGB, 1600, h + 50, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        EXPECT_EQ (TestPicture::compose (&g, r, b, Logo::image(), 1600), h) << c.controls << " controls";

        const auto picture = TestPicture::make (r, b, Logo::image());
        EXPECT_EQ (picture.getWidth(), 1600);
        EXPECT_EQ (picture.getHeight(), h);
        EXPECT_FALSE (picture.hasAlphaChannel());
        // The last 30 rows are the bottom margin: plain background.
        EXPECT_EQ (countDifferent (picture, { 0, h - 30, 1600, 30 }, pal.background, 0), 0) << c.controls << " controls";
        saveForViewing (picture, "knobwright-picture-" + juce::String (c.controls) + (c.compared ? "-compared" : "") + ".png");
    }
}

TEST (TestPicture, EachBlockAddsItsOwnHeight)
{
    const auto base = measured (sampleTest ({}), nullptr);
    const auto before = sampleTest ({ 2, 0, false, false, false });
    struct Case
    {
        const char* what;
        SampleOptions options;
        bool compared;
        int extra;
    };
    // Card rows step by 238, or 264 when compared, plus 10 once any row appears: five cards take
    // two rows, 2 × 238 + 10 = 486, and four still fit in one.
    const Case cases[] = {
        { "one card row", { 1, 0 }, false, 238 + 10 },
        { "four cards, one row", { 4, 0 }, false, 238 + 10 },
        { "five cards, two rows", { 5, 0 }, false, 2 * 238 + 10 },
        { "compared: taller cards and the comparison line", { 5, 0 }, true, 2 * 264 + 10 + 32 },
        { "link line", { 0, 0, false, true }, false, 32 },
        { "one chip row", { 0, 1 }, false, 36 + 44 + 22 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (measured (sampleTest (c.options), c.compared ? &before : nullptr) - base, c.extra) << c.what;

    // Blocks of wrapped text grow with their text.
    const auto withNotes = measured (sampleTest ({ 0, 0, true }), nullptr) - base;
    // Two lines of notes add at least 22 + 2 × 16 + 14 = 68 pixels.
    EXPECT_GE (withNotes, 22 + 2 * 16 + 14) << "two lines of notes";
    auto longNotes = sampleTest ({});
    for (int i = 0; i < 40; ++i)
        longNotes.notes += "Cleaned the faders and replaced a worn pot. ";
    // Forty repeats wrap to many more lines, so the block must grow.
    EXPECT_GT (measured (longNotes, nullptr) - base, withNotes);

    // The empty test: header, title, date, outcome and summary, then the legend and margin.
    EXPECT_GE (base, plainCardsTop + 40 + 13);
    EXPECT_LT (base, plainCardsTop + 40 + 40) << "the legend fits on one line";
}

TEST (TestPicture, FiveCardsLeaveTheSecondRowWithOneCardAtTheLeft)
{
    const auto picture = TestPicture::make (sampleTest ({ 5, 0 }), nullptr, Logo::image());
    // Cards are 368 wide with 16 between them, starting 40 from the left; column 2 starts at 40 +
    // 2 × 384 = 808.
    const int pitch = 238, width = 368;
    const auto isCard = [&] (int col, int row)
    {
        // A 20 × 10 patch 20 in from a card's left and 60 below its row top; more than 150 of its
        // 200 pixels off the background means a card is drawn there.
        const juce::Rectangle<int> inside{ 40 + col * (width + 16) + 20, plainCardsTop + row * pitch + 60, 20, 10 };
        return countDifferent (picture, inside, pal.background, 0) > 150;
    };
    for (int col = 0; col < 4; ++col)
        EXPECT_TRUE (isCard (col, 0)) << col;
    EXPECT_TRUE (isCard (0, 1));
    for (int col = 1; col < 4; ++col)
        EXPECT_FALSE (isCard (col, 1)) << col;
}

TEST (TestPicture, HeaderShowsTheLogoOnlyWhenItIsValidAndOutcomeIsColoured)
{
    auto dirty = sampleTest ({ 1, 0 }); // control 0 is dirty
    const auto withLogo = TestPicture::make (dirty, nullptr, Logo::image());
    const auto withoutLogo = TestPicture::make (dirty, nullptr, juce::Image());
    // With tolerance 8, over 300 of the 1600 pixels in the logo's square must differ; without a
    // logo that square stays exactly background.
    EXPECT_GT (countDifferent (withLogo, { 40, 40, 40, 40 }, pal.background, 8), 300);
    EXPECT_EQ (countDifferent (withoutLogo, { 40, 40, 40, 40 }, pal.background, 0), 0);
    // The logo never changes the picture's height.
    EXPECT_EQ (withLogo.getHeight(), withoutLogo.getHeight());

    // The outcome line sits at y 182..212, in bad for a dirty control.
    EXPECT_GT (countNear (withLogo, { 40, 182, 600, 30 }, pal.bad, 30), 100);
    auto smooth = sampleTest ({ 2, 0 });
    // Removing control 0, the dirty one, leaves control 1, which is smooth (1 % 3 == 1), so the
    // outcome line should turn from bad to good.
    smooth.controls.erase (smooth.controls.begin());
    const auto ok = TestPicture::make (smooth, nullptr, Logo::image());
    EXPECT_EQ (countNear (ok, { 40, 182, 600, 30 }, pal.bad, 30), 0);
    EXPECT_GT (countNear (ok, { 40, 182, 600, 30 }, pal.good, 30), 100);
}

TEST (TestPicture, AHugeDamagedTestIsCutRatherThanAllocatedWhole)
{
    auto r = sampleTest ({});
    // resize adds default ControlRecords; together they measure taller than maxHeight, and make
    // must cut the image to exactly that.
    r.controls.resize (600); // plain, unmoved cards: cheap to draw
    EXPECT_GT (measured (r, nullptr), TestPicture::maxHeight);
    const auto picture = TestPicture::make (r, nullptr, juce::Image());
    EXPECT_EQ (picture.getHeight(), TestPicture::maxHeight);
    EXPECT_EQ (picture.getWidth(), 1600);
}

TEST (TestPicture, LinksLoseTheirSchemeAndFileNamesLoseColonsAndSlashes)
{
    struct LinkCase
    {
        const char* url;
        const char* shown;
    };
    // Only the text up to the first '://' is removed; a later '://' stays, and text with no scheme
    // is left unchanged.
    const LinkCase links[] = { { "https://reports.example.org/r/abc", "reports.example.org/r/abc" },
                               { "http://127.0.0.1:8787/r/x://y", "127.0.0.1:8787/r/x://y" },
                               { "reports.example.org/r/abc", "reports.example.org/r/abc" },
                               { "://odd", "odd" } };
    for (const auto& c : links)
        EXPECT_EQ (TestPicture::linkWithoutScheme (c.url), c.shown) << c.url;

    struct NameCase
    {
        const char* controller;
        const char* expectedStart;
    };
    // Colons, slashes and backslashes each become a hyphen and surrounding blanks are trimmed,
    // before ' test ' and the start stamp.
    const NameCase names[] = { { "Launch: Pad/Mk2\\B", "Launch- Pad-Mk2-B test " }, { "  Plain  ", "Plain test " } };
    for (const auto& c : names)
    {
        auto r = sampleTest ({});
        r.controller = c.controller;
        const auto name = TestPicture::defaultFileName (r);
        EXPECT_TRUE (name.startsWith (c.expectedStart)) << name;
        EXPECT_TRUE (name.endsWith (".png")) << name;
        EXPECT_FALSE (name.containsAnyOf (":/\\")) << name;
        // The start time, formatted to the minute in local time, must appear in the name.
        const auto stamp = juce::Time (r.started).formatted ("%Y-%m-%d %H%M");
        EXPECT_TRUE (name.contains (stamp)) << name;
    }
}

TEST (TestPicture, WritingReplacesAnExistingFileAndFailsCleanly)
{
    const juce::TemporaryFile temp (".png");
    const auto file = temp.getFile();
    // The old file holds 300000 characters; the reload must still give the new picture's exact
    // size.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old", 100000)));
    const auto small = TestPicture::make (sampleTest ({}), nullptr, juce::Image());
    ASSERT_TRUE (TestPicture::writePng (small, file));
    const auto back = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getWidth(), 1600);
    EXPECT_EQ (back.getHeight(), small.getHeight());

    // A path below a file can't be created and an invalid image has nothing to write; both return
    // false, and the second leaves the existing file in place.
    EXPECT_FALSE (TestPicture::writePng (small, file.getChildFile ("below-a-file.png")));
    EXPECT_FALSE (TestPicture::writePng (juce::Image(), file));
    EXPECT_TRUE (file.existsAsFile()) << "a failed write of nothing leaves the old file";
}
