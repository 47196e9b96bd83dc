#include "paint/Fonts.h"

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

    // The folders a face is installed into, by platform. Searching them by file name costs a
    // directory listing; asking the framework for its list of typeface names instead opens and
    // parses every installed font file, which takes longer than the rest of start-up together.
    juce::Array<juce::File> fontFolders()
    {
        juce::Array<juce::File> folders;
#if JUCE_WINDOWS
        folders.add (juce::File::getSpecialLocation (juce::File::windowsSystemDirectory).getSiblingFile ("Fonts"));
        folders.add (juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("Microsoft/Windows/Fonts"));
#elif JUCE_MAC
        folders.add (juce::File ("/Library/Fonts"));
        folders.add (juce::File ("~/Library/Fonts"));
#else
        juce::StringArray paths;
        paths.addTokens (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}), ";,", "");
        paths.removeEmptyStrings (true);
        if (paths.isEmpty())
            paths.addArray ({ "/usr/share/fonts", "/usr/local/share/fonts", "~/.fonts", "~/.local/share/fonts" });
        for (const auto& path : paths)
            if (juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
                folders.add (juce::File (path));
#endif
        return folders;
    }

    // The folder a face file is installed in, or none.
    juce::File installedFontFolder (const char* fileName)
    {
        const juce::String wanted (fileName);
        for (const auto& folder : fontFolders())
        {
            if (! folder.isDirectory())
                continue;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
                if (entry.getFile().getFileName().equalsIgnoreCase (wanted))
                    return entry.getFile().getParentDirectory();
        }
        return {};
    }

#if JUCE_LINUX || JUCE_BSD
    // On these systems the framework's font loader lists every installed font file (opening and
    // parsing each) the first time any typeface is made, even one made from memory. Only the
    // folders of the faces we look up by name are worth that; with none, nothing is. The list is
    // made once per process, so the search path is narrowed just while the first faces are made.
    class NarrowFontSearch final
    {
    public:
        explicit NarrowFontSearch (const juce::StringArray& folders)
            : userChosen (std::getenv (variable) != nullptr)
        {
            // A path with no fonts in it: an empty list would mean "every folder" to the loader.
            const auto narrowed = folders.isEmpty() ? juce::String ("/dev/null") : folders.joinIntoString (";");
            if (! userChosen)
                ::setenv (variable, narrowed.toRawUTF8(), 1);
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
        juce::Typeface::Ptr regular, bold, monoBold;
    };

    juce::Typeface::Ptr embedded (const void* data, int size)
    {
        // Only our own, known font bytes ever reach the font loader: it crashes on bad data.
        if (data == nullptr || size <= 0)
            return {};
        return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }

    const Faces& faces()
    {
        static const Faces f = []
        {
            Faces r;
            const auto uiFolder = installedFontFolder (uiFaceFile);
            const auto monoFolder = installedFontFolder (monoFaceFile);
            r.systemUi = uiFolder != juce::File();
            r.systemMono = monoFolder != juce::File();
#if KW_EMBEDDED_FONTS && (JUCE_LINUX || JUCE_BSD)
            juce::StringArray wanted;
            for (const auto& folder : { uiFolder, monoFolder })
                if (folder != juce::File())
                    wanted.addIfNotAlreadyThere (folder.getFullPathName());
            const NarrowFontSearch narrowed (wanted);
#endif
#if KW_EMBEDDED_FONTS
            r.regular = embedded (KwFontData::NotoSansRegular_ttf, KwFontData::NotoSansRegular_ttfSize);
            r.bold = embedded (KwFontData::NotoSansBold_ttf, KwFontData::NotoSansBold_ttfSize);
            r.monoBold = embedded (KwFontData::NotoSansMonoBold_ttf, KwFontData::NotoSansMonoBold_ttfSize);
#endif
            // Without the embedded faces the system ones are the only choice.
            if (r.regular == nullptr || r.bold == nullptr)
                r.systemUi = true;
            if (r.monoBold == nullptr)
                r.systemMono = true;
            return r;
        }();
        return f;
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
    if (f.systemMono)
        return juce::Font (monoFaceName, height, juce::Font::bold);
    return juce::Font (f.monoBold).withHeight (height);
}

juce::Typeface::Ptr Fonts::typefaceFor (const juce::Font& font)
{
    const auto& f = faces();
    if (isMonoRequest (font))
        return f.systemMono ? nullptr : f.monoBold;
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
