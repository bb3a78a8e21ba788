/*
 * Finds installed fonts through fontconfig and uses FreeType to measure text and to paint it into
 * an RGBA buffer. Opening a face matches a name against the cached font list, sets the pixel size
 * and prepares a stroker. Measuring and painting both walk the code points with the same kerning
 * and advances, so the two must be changed together or text will no longer fit the space measured
 * for it. Positions run in FreeType's 26.6 fixed point until they become pixels.
 */
#include "FreeTypeFace.h"

#include "lang/Exception.h"
#include "lang/Format.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace game::freetype {
namespace {

struct InstalledFont {
    std::string family;
    std::string postscriptName;
    std::string fullName;
    std::string file;
    int index = 0;
};

// Gives the first value of a property, or an empty string if there is none. The text is copied
// because fontconfig owns it and frees it along with the font set.
std::string patternString(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    return FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value
               ? std::string(reinterpret_cast<const char*>(value))
               : std::string();
}

// Read once: the installed set does not change while the game runs.
const std::vector<InstalledFont>& installedFonts() {
    static const std::vector<InstalledFont> fonts = [] {
        std::vector<InstalledFont> list;
        // A configuration of our own, dropped once read, so nothing of fontconfig stays behind.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return list;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX, nullptr);
        FcFontSet* set = FcFontList(config, pattern, objects);
        for (int i = 0; set && i < set->nfont; ++i) {
            InstalledFont font;
            font.family = patternString(set->fonts[i], FC_FAMILY);
            font.postscriptName = patternString(set->fonts[i], FC_POSTSCRIPT_NAME);
            font.fullName = patternString(set->fonts[i], FC_FULLNAME);
            font.file = patternString(set->fonts[i], FC_FILE);
            // A pattern without an index leaves the default of 0.
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &font.index);
            // Faces are listed by PostScript name and opened by file, so an entry lacking either
            // is of no use.
            if (!font.postscriptName.empty() && !font.file.empty()) list.push_back(font);
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
        // Sorting also brings equal names within a family together, which the removal below relies
        // on, since std::unique compares neighbours only.
        std::sort(list.begin(), list.end(), [](const InstalledFont& a, const InstalledFont& b) {
            return std::tie(a.family, a.postscriptName) < std::tie(b.family, b.postscriptName);
        });
        // The same face may be listed once per configured folder.
        list.erase(std::unique(list.begin(), list.end(),
                               [](const InstalledFont& a, const InstalledFont& b) {
                                   return a.postscriptName == b.postscriptName;
                               }),
                   list.end());
        return list;
    }();
    return fonts;
}

// Shared by the faces and kept until the process ends. If initialisation throws, the static stays
// unset and the next call tries again.
FT_Library library() {
    static FT_Library instance = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) throw lang::Exception("FreeType could not be initialised");
        return made;
    }();
    return instance;
}

// 26.6 fixed point has 64 units to a pixel, so 1248 becomes 19.5.
float fromFixed(FT_Pos value) {
    return float(value) / 64.f;
}

// Blends coverage in colour over premultiplied RGBA, clipped to the buffer.
void compose(const FT_Bitmap& bitmap, int left, int top, uint8_t* pixels, int width, int height,
             const gr::Color& color) {
    // Clamping keeps the sums below within a byte. Colour is multiplied by alpha up front to match
    // the premultiplied buffer.
    const float alpha = std::clamp(color.alpha(), 0.f, 1.f);
    const float rgb[3] = {std::clamp(color.red(), 0.f, 1.f) * alpha,
                          std::clamp(color.green(), 0.f, 1.f) * alpha,
                          std::clamp(color.blue(), 0.f, 1.f) * alpha};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + int(row);
        if (y < 0 || y >= height) continue;
        // Rows are pitch bytes apart, which may be more than the width.
        const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = left + int(column);
            if (x < 0 || x >= width || source[column] == 0) continue;
            const float coverage = float(source[column]) / 255.f;
            const float a = alpha * coverage;
            uint8_t* p = pixels + (ptrdiff_t(y) * width + x) * 4;
            // Opaque red with coverage 51 has an alpha of 0.2; over a red value of 100 it gives 51
            // + 80 = 131.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::lround(rgb[c] * coverage * 255.f + float(p[c]) * (1.f - a)));
            p[3] = uint8_t(std::lround(a * 255.f + float(p[3]) * (1.f - a)));
        }
    }
}

} // namespace

// Owns the FreeType objects of one face. Either may still be null when opening stops halfway,
// hence the checks.
struct FreeTypeFace::Handle {
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    ~Handle() {
        if (stroker) FT_Stroker_Done(stroker);
        if (face) FT_Done_Face(face);
    }
};

// Needs a face whose pixel size is set, as the metrics depend on it. FreeType gives the descender
// as negative below the baseline, so it is flipped: ascender 1216, descender -320 and height 1600
// become 19, 5 and a leading of 1.
FreeTypeFace::FreeTypeFace(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {
    const FT_Size_Metrics& metrics = m_handle->face->size->metrics;
    m_ascender = fromFixed(metrics.ascender);
    m_descender = -fromFixed(metrics.descender);
    m_leading = std::max(0.f, fromFixed(metrics.height) - m_ascender - m_descender);
}

FreeTypeFace::~FreeTypeFace() = default;

// Accepts a PostScript or full name and returns null on any failure past the library's start-up.
// The handle frees whatever was already made.
std::unique_ptr<FreeTypeFace> FreeTypeFace::open(const std::string& name, int pixelSize) {
    const auto& fonts = installedFonts();
    const auto found = std::find_if(fonts.begin(), fonts.end(), [&](const InstalledFont& font) {
        return font.postscriptName == name || font.fullName == name;
    });
    // The size is checked here because the later cast to unsigned would turn a negative one into a
    // huge value.
    if (found == fonts.end() || pixelSize <= 0) return nullptr;
    auto handle = std::make_unique<Handle>();
    if (FT_New_Face(library(), found->file.c_str(), found->index, &handle->face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(handle->face, 0, FT_UInt(pixelSize)) != 0) return nullptr;
    if (FT_Stroker_New(library(), &handle->stroker) != 0) return nullptr;
    return std::unique_ptr<FreeTypeFace>(new FreeTypeFace(std::move(handle)));
}

std::vector<std::string> FreeTypeFace::listFontNames() {
    std::vector<std::string> names;
    for (const InstalledFont& font : installedFonts())
        names.push_back(font.postscriptName);
    return names;
}

// Pen travel in pixels over the code points from begin up to, but not including, end.
float FreeTypeFace::lineAdvance(const std::u32string& text, size_t begin, size_t end) const {
    FT_Face face = m_handle->face;
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (size_t i = begin; i < end; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(text[i]));
        // Glyph index 0 stands for a missing character as well as for the start of a line, so no
        // kerning is added after either.
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning) == 0) pen += kerning.x;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) pen += face->glyph->advance.x;
        previous = glyph;
    }
    return fromFixed(pen);
}

// Gives the width of the widest line but the height of one line; callers multiply by the number of
// lines.
FreeTypeFace::Size FreeTypeFace::measure(const std::u32string& text) const {
    float widest = 0;
    size_t begin = 0;
    // The bound is inclusive so that empty text and a trailing newline still yield a last, empty
    // line. The loop ends because begin then moves to size + 1.
    while (begin <= text.size()) {
        size_t end = text.find(U'\n', begin);
        if (end == std::u32string::npos) end = text.size();
        widest = std::max(widest, lineAdvance(text, begin, end));
        begin = end + 1;
    }
    return {widest, m_ascender + m_descender};
}

// Blends into the buffer, which the caller must have cleared. The outline goes first so that the
// fill covers its inner half.
void FreeTypeFace::render(const std::u32string& text, uint8_t* pixels, int width, int height, int stroke,
                          const gr::Color& fill, const gr::Color& strokeColor) const {
    if (stroke >= 1) {
        // The radius is in 26.6 units: a stroke of 2 becomes 128 and reaches two pixels to either
        // side of the contour.
        FT_Stroker_Set(m_handle->stroker, FT_Fixed(stroke) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        renderPass(text, pixels, width, height, stroke, strokeColor, true);
    }
    // A negative stroke is treated as 0, so it cannot shift the glyphs out of the buffer.
    renderPass(text, pixels, width, height, std::max(stroke, 0), fill, false);
}

// Paints every line once, as outlines or as filled glyphs. Both passes get the same stroke margin,
// which keeps them aligned and leaves room for the outline at the left and top.
void FreeTypeFace::renderPass(const std::u32string& text, uint8_t* pixels, int width, int height, int stroke,
                              const gr::Color& color, bool outline) const {
    FT_Face face = m_handle->face;
    const int lineHeight = int(std::ceil(m_ascender + m_descender));
    FT_Pos pen = 0;
    int baseline = stroke + int(std::lround(m_ascender));
    FT_UInt previous = 0;
    for (char32_t codePoint : text) {
        if (codePoint == U'\n') {
            pen = 0;
            baseline += lineHeight;
            // Kerning must not reach across a line break.
            previous = 0;
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(codePoint));
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) pen += kerning.x;
        }
        previous = index;
        // A glyph that fails to load is passed over without moving the pen, just as in
        // lineAdvance.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Pos advance = face->glyph->advance.x;
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
        // Stroking and rendering each replace the glyph and free the former one when they succeed;
        // on failure the old one remains, so a single release below fits every case.
        bool ok = !outline || FT_Glyph_Stroke(&glyph, m_handle->stroker, 1) == 0;
        // Only the fraction of the pen goes into rendering, the whole pixels being added on
        // placement: a pen of 205 is 3 pixels and 13/64.
        FT_Vector origin{pen & 63, 0};
        ok = ok && FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, &origin, 1) == 0;
        if (ok) {
            const auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
            // The bitmap's top is measured upward from the baseline while buffer rows run
            // downward, hence the subtraction.
            compose(bitmap->bitmap, stroke + int(pen >> 6) + bitmap->left, baseline - bitmap->top, pixels,
                    width, height, color);
        }
        FT_Done_Glyph(glyph);
        pen += advance;
    }
}

} // namespace game::freetype
