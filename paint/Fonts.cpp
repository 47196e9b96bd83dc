#include "paint/Fonts.h"

#include "paint/EmbeddedTypeface.h"
#include "paint/FontFolders.h"

#if KW_EMBEDDED_FONTS
#include "KwFontData.h"
#endif

#include <cstdlib>

namespace juce
{
// The framework's hook for default font look-ups (a look-and-feel sets the same hook).
using GetTypefaceForFont = Typeface::Ptr (*) (const Font&);
extern GetTypefaceForFont juce_getTypefaceForFont;
} // namespace juce

namespace kw
{
namespace
{
    const char* const uiFaceName = "Segoe UI";
    const char* const monoFaceName = "Consolas";

    // The regular face files of "Segoe UI" and "Consolas" as their makers ship them.
    const char* const uiFaceFile = "segoeui.ttf";
    const char* const monoFaceFile = "consola.ttf";

#if JUCE_LINUX || JUCE_BSD
    // On these systems the framework's font loader lists every installed font file (opening and
    // parsing each) the first time a system face is asked for. Only the folders of the faces we
    // found are worth that. The list is made once per process, so the search path is narrowed
    // just while it is made.
    class NarrowFontSearch final
    {
    public:
        explicit NarrowFontSearch (const juce::StringArray& folders)
            : userChosen (std::getenv (variable) != nullptr)
        {
            if (! userChosen)
                ::setenv (variable, folders.joinIntoString (";").toRawUTF8(), 1);
        }

        ~NarrowFontSearch()
        {
            if (! userChosen)
                ::unsetenv (variable);
        }

    private:
        static constexpr const char* variable = "JUCE_FONT_PATH";
        const bool userChosen; // a path set by the user is theirs to keep
    };
#endif

    struct Faces
    {
        bool systemUi = false;
        bool systemMono = false;
        juce::Typeface::Ptr regular, bold;
    };

    juce::Typeface::Ptr embedded (const void* data, int size)
    {
        return size > 0 ? makeEmbeddedTypeface (data, static_cast<std::size_t> (size)) : nullptr;
    }

    const Faces& faces()
    {
        static const Faces f = []
        {
            Faces r;
            // Searching the font folders by file name costs a listing of each; asking the framework
            // for its list of typeface names instead opens and parses every installed font file.
            auto folders = findFontFiles ({ uiFaceFile, monoFaceFile }, fontFolders(), fontSearchMemoryFile()).found;
            const auto uiFolder = folders[uiFaceFile];
            const auto monoFolder = folders[monoFaceFile];
            r.systemUi = uiFolder != juce::File();
            r.systemMono = monoFolder != juce::File();
#if KW_EMBEDDED_FONTS && (JUCE_LINUX || JUCE_BSD)
            if (r.systemUi || r.systemMono)
            {
                juce::StringArray wanted;
                for (const auto& folder : { uiFolder, monoFolder })
                    if (folder != juce::File())
                        wanted.addIfNotAlreadyThere (folder.getFullPathName());
                const NarrowFontSearch narrowed (wanted);
                juce::Font::findAllTypefaceNames(); // makes the loader's list now
            }
#endif
#if KW_EMBEDDED_FONTS
            r.regular = embedded (KwFontData::NotoSansRegular_ttf, KwFontData::NotoSansRegular_ttfSize);
            r.bold = embedded (KwFontData::NotoSansBold_ttf, KwFontData::NotoSansBold_ttfSize);
#else
            r.systemMono = true;
#endif
            // Without the embedded faces the system ones are the only choice.
            if (r.regular == nullptr || r.bold == nullptr)
                r.systemUi = true;
            return r;
        }();
        return f;
    }

    // The embedded monospaced face, made the first time a test code or the message log is drawn:
    // the window's first paint has no use for it. Made, like every glyph, while drawing, which
    // happens on one thread at a time.
    juce::Typeface::Ptr embeddedMono()
    {
#if KW_EMBEDDED_FONTS
        static const juce::Typeface::Ptr face = embedded (KwFontData::NotoSansMonoBold_ttf, KwFontData::NotoSansMonoBold_ttfSize);
        return face;
#else
        return {};
#endif
    }

    bool isMonoRequest (const juce::Font& font)
    {
        const auto name = font.getTypefaceName();
        return name == monoFaceName || name == juce::Font::getDefaultMonospacedFontName()
               || name.containsIgnoreCase ("mono");
    }

    juce::Typeface::Ptr defaultLookup (const juce::Font& font)
    {
        if (auto t = Fonts::typefaceFor (font))
            return t;
        return juce::Font::getDefaultTypefaceForFont (font);
    }
} // namespace

juce::Font Fonts::ui (float height, bool bold)
{
    const auto& f = faces();
    if (f.systemUi)
        return juce::Font (uiFaceName, height, bold ? juce::Font::bold : juce::Font::plain);
    return juce::Font (bold ? f.bold : f.regular).withHeight (height);
}

juce::Font Fonts::mono (float height)
{
    const auto& f = faces();
    if (! f.systemMono)
        if (auto face = embeddedMono())
            return juce::Font (face).withHeight (height);
    return juce::Font (monoFaceName, height, juce::Font::bold);
}

juce::Typeface::Ptr Fonts::typefaceFor (const juce::Font& font)
{
    const auto& f = faces();
    if (isMonoRequest (font))
        return f.systemMono ? nullptr : embeddedMono();
    if (f.systemUi)
        return {};
    return font.isBold() ? f.bold : f.regular;
}

void Fonts::installAsDefault()
{
    faces();
    juce::juce_getTypefaceForFont = defaultLookup;
}

bool Fonts::usingEmbeddedFaces()
{
    return ! faces().systemUi;
}

} // namespace kw
