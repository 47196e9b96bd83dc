#include "paint/EmbeddedTypeface.h"

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#endif

namespace kw
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // One FreeType library for all our faces. Faces may be made and released on different
    // threads; FreeType asks for those two steps to be serialised, glyph loading needs nothing.
    struct FreeTypeLibrary
    {
        FreeTypeLibrary()
        {
            if (FT_Init_FreeType (&library) != 0)
                library = nullptr;
        }
        ~FreeTypeLibrary()
        {
            if (library != nullptr)
                FT_Done_FreeType (library);
        }
        FreeTypeLibrary (const FreeTypeLibrary&) = delete;
        FreeTypeLibrary& operator= (const FreeTypeLibrary&) = delete;

        FT_Library library = nullptr;
        std::mutex facesLock;
    };

    std::shared_ptr<FreeTypeLibrary> freeTypeLibrary()
    {
        static const auto shared = std::make_shared<FreeTypeLibrary>();
        return shared;
    }

    // Glyphs are loaded as they are first asked for, unscaled and unhinted, and kept as paths
    // normalised to a height of 1 (ascent plus descent), as the framework's own FreeType faces are,
    // so that layout and drawing are the same to the pixel.
    class EmbeddedTypeface final : public juce::CustomTypeface
    {
    public:
        EmbeddedTypeface (std::shared_ptr<FreeTypeLibrary> lib, FT_Face f)
            : library (std::move (lib)), face (f)
        {
            setCharacteristics (face->family_name, face->style_name != nullptr ? face->style_name : "",
                                (float) face->ascender / (float) (face->ascender - face->descender), L' ');
        }

        ~EmbeddedTypeface() override
        {
            const std::lock_guard<std::mutex> lock (library->facesLock);
            FT_Done_Face (face);
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar character) override
        {
            // A character the face lacks gets glyph 0, the face's own "missing" box.
            const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
            if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;
            const float scale = 1.0f / (float) (face->ascender - face->descender);
            juce::Path shape;
            if (! appendOutline (shape, face->glyph->outline, scale))
                return false;
            addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);
            // Our faces carry no kerning table: text is set by the glyphs' advances alone.
            return true;
        }

    private:
        // Walks each contour of a TrueType or CFF outline: on-curve points joined by lines, runs of
        // quadratic control points split at their midpoints, cubic control points in pairs.
        static bool appendOutline (juce::Path& path, const FT_Outline& outline, float scale)
        {
            const auto tag = [&outline] (int i) { return FT_CURVE_TAG (outline.tags[i]); };
            const auto at = [&outline, scale] (int i)
            { return juce::Point<float> (scale * (float) outline.points[i].x, -scale * (float) outline.points[i].y); };
            const auto midpoint = [] (juce::Point<float> a, juce::Point<float> b)
            { return juce::Point<float> ((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); };

            for (int c = 0; c < outline.n_contours; ++c)
            {
                const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
                const int last = outline.contours[c];
                for (int p = first; p <= last; ++p)
                {
                    const auto point = at (p);
                    if (p == first)
                    {
                        // A contour that opens on a control point starts where its closing curve
                        // ends: the last point, or halfway to it when that is a control point too.
                        if (tag (p) == FT_CURVE_TAG_CONIC)
                            path.startNewSubPath (tag (last) == FT_CURVE_TAG_ON ? at (last) : midpoint (point, at (last)));
                        else
                            path.startNewSubPath (point);
                    }

                    if (tag (p) == FT_CURVE_TAG_ON)
                    {
                        if (p != first)
                            path.lineTo (point);
                    }
                    else if (tag (p) == FT_CURVE_TAG_CONIC)
                    {
                        const int next = p == last ? first : p + 1;
                        auto end = at (next);
                        if (tag (next) == FT_CURVE_TAG_CONIC)
                            end = midpoint (point, end);
                        else
                            ++p; // the next point is this curve's end
                        path.quadraticTo (point, end);
                    }
                    else if (tag (p) == FT_CURVE_TAG_CUBIC)
                    {
                        const int control2 = p + 1;
                        const int end = p == last - 1 ? first : p + 2;
                        if (p >= last || tag (control2) != FT_CURVE_TAG_CUBIC || tag (end) != FT_CURVE_TAG_ON)
                            return false; // a broken outline: the glyph is left out
                        path.cubicTo (point, at (control2), at (end));
                        p += 2;
                    }
                }
                path.closeSubPath();
            }
            return true;
        }

        std::shared_ptr<FreeTypeLibrary> library;
        FT_Face face;
    };
} // namespace

juce::Typeface::Ptr makeEmbeddedTypeface (const void* fontFileData, std::size_t size)
{
    auto library = freeTypeLibrary();
    if (fontFileData == nullptr || size == 0 || library->library == nullptr)
        return {};
    FT_Face face = nullptr;
    {
        const std::lock_guard<std::mutex> lock (library->facesLock);
        if (FT_New_Memory_Face (library->library, static_cast<const FT_Byte*> (fontFileData), (FT_Long) size, 0, &face) != 0)
            return {};
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);
        if (face->family_name == nullptr || face->ascender <= face->descender)
        {
            FT_Done_Face (face);
            return {};
        }
    }
    return new EmbeddedTypeface (std::move (library), face);
}
#else
juce::Typeface::Ptr makeEmbeddedTypeface (const void* fontFileData, std::size_t size)
{
    if (fontFileData == nullptr || size == 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (fontFileData, size);
}
#endif

} // namespace kw
