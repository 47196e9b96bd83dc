#pragma once

// The whole test as one tall picture, 1600 pixels wide: header, title, result, link, comparison,
// notes, every card, the button chips, the untested kinds and the legend. Measuring and drawing
// walk the same steps, so the measured height is the drawn height. Headless; any one thread.

#include "analysis/RecordTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kw
{

class TestPicture final
{
public:
    static constexpr int pictureWidth = 1600;

    /** Pictures taller than this are cut at the bottom: a damaged file with thousands of controls
        or megabytes of notes must not ask for gigabytes of image. */
    static constexpr int maxHeight = 32000;

    /** Lays the picture out and, with a context, draws it. Returns the height in pixels.
        before is the compared earlier test or null; logo may be invalid. */
    static int compose (juce::Graphics* g, const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                        int width);

    /** An opaque RGB picture, pictureWidth wide, on the palette's background. */
    static juce::Image make (const TestRecord& record, const TestRecord* before, const juce::Image& logo);

    /** The height make() gives the picture, cut at maxHeight. */
    static int heightOf (const TestRecord& record, const TestRecord* before, const juce::Image& logo);

    /** Rows where the picture can be cut into bands, top to bottom, ending with its height:
        nothing is drawn across them (they lie in the gaps between rows of cards and of chips). */
    static std::vector<int> bandEdges (const TestRecord& record, const TestRecord* before, const juce::Image& logo);

    /** Draws the rows top to bottom (exclusive) of a picture into an RGB image of make()'s size,
        background and all, so a picture can be drawn a band at a time. Bands cut at bandEdges
        give make()'s pixels; a shape cut across by a band's edge can come out a level off. */
    static void drawRows (juce::Image& image, int top, int bottom, const TestRecord& record, const TestRecord* before,
                          const juce::Image& logo);

    /** The name offered when saving: title + " test " + "YYYY-MM-DD HHMM" (local) + ".png", with
        colons and slashes turned into "-" and made legal as a file name. */
    static juce::String defaultFileName (const TestRecord& record);

    /** Writes an image as PNG, replacing any file of that name through a temporary, so the file
        is never seen half written. False when nothing was written. */
    static bool writePng (const juce::Image& image, const juce::File& file);

    /** The link as shown to people: everything up to and including the first "://" removed. */
    static juce::String linkWithoutScheme (const juce::String& url);

private:
    TestPicture() = delete;

    static int layOut (juce::Graphics* g, const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                       int width, std::vector<int>* cuts, bool stopBelowClip);
};

} // namespace kw
