#pragma once

// The program's two typefaces at fixed pixel heights: "Segoe UI" and "Consolas" where they are
// installed, otherwise embedded Noto faces, so that pictures look alike everywhere and text never
// vanishes on a machine without fonts. Safe to call from any thread.

#include <juce_graphics/juce_graphics.h>

namespace kw
{

class Fonts final
{
public:
    /** The interface face at a pixel height, plain or bold. */
    static juce::Font ui (float height, bool bold = false);

    /** The monospaced face (bold, as the test code is drawn) at a pixel height. */
    static juce::Font mono (float height);

    /** The face that stands in for any font request when the system faces are missing, or null
        when the system has the requested face. For a look-and-feel's getTypefaceForFont. */
    static juce::Typeface::Ptr typefaceFor (const juce::Font& font);

    /** Routes every font request that names no face of ours (default fonts, framework widgets)
        through typefaceFor, so nothing is drawn with a face that is not there. A look-and-feel
        created later takes this over and should call typefaceFor itself. */
    static void installAsDefault();

    /** True when the embedded faces are in use (no "Segoe UI" on this machine). */
    static bool usingEmbeddedFaces();

private:
    Fonts() = delete;
};

} // namespace kw
