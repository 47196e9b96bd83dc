#pragma once

// Helpers for the tests of the history panel, the editors and the comparison: a temporary data
// folder, records to save, and pixel counts on snapshots of real components.

#include "analysis/RecordTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>
#include <string>

namespace kw::test
{

/** Makes the framework treat this test program as an application, so that it installs its X
    error handlers when the first window opens. Without them, a bare X server without a window
    manager (Xvfb) answers the first window's WM_PROTOCOLS property with an error that Xlib's
    default handler turns into an exit. Runs before main(), before any window exists. */
inline juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

inline const bool actsAsApplication = []
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
    return true;
}();

/** A fresh folder under the system's temporary folder, deleted with this object. */
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kw-bench-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

/** Wall-clock milliseconds of a local time. */
inline std::int64_t localMs (int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return (std::int64_t) std::mktime (&tm) * 1000;
}

inline ControlRecord controlRecord (const std::string& key, Verdict verdict)
{
    ControlRecord c;
    c.key = key;
    c.title = "CC " + key.substr (key.rfind ('|') + 1);
    c.verdict = verdict;
    c.moved = true;
    return c;
}

/** Pixels in an area of an image that are close to a colour. */
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

/** Pixels in an area that differ from a background colour. */
inline int countPixelsNotNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    const auto a = area.getIntersection (image.getBounds());
    return a.getWidth() * a.getHeight() - countPixelsNear (image, a, background, 6);
}

/** Writes a snapshot where a person can look at it: build/snapshots/<name>.png. */
inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::File (KW_BINARY_DIR).getChildFile ("snapshots");
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace kw::test
