/*
 * Loads bitmap fonts and uses them to draw, measure and filter text. JSON and chunked binary files
 * both end in addGlyph(), which stores each glyph as a Sprite with its pivot on the baseline and
 * keeps the font's greatest ascent and descent for vertical anchoring. Text is converted to UTF-32
 * and addressed by code point through a Range clamped to its length. A file without the expected
 * type mark leaves the font without glyphs and logs a warning, while a JSON glyph that names an
 * unknown sheet throws.
 */
#include "game/BitmapFont.h"

#include "ChunkFile.h"
#include "gr/Context.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "io/VirtualFileSystem.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "lang/UTFConverter.h"
#include "util/JSON.h"

#include <algorithm>
#include <cstdint>

namespace game {

namespace {

using util::JSON;

constexpr int32_t CHUNK_FONT = detail::fourCC("FONT");

// Line breaks, the space and the hair space take no part in a text's height.
bool isBlank(char32_t c) {
    // Only measureHeights() asks this; the width of these characters still counts.
    return c == 10 || c == 13 || c == 32 || c == 8202;
}

int integer(const JSON& object, const char* key) {
    return static_cast<int>(object.at(key).getInt());
}

// Metrics come from data files: sums and differences of their values are held inside the int range.
int saturate(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Half of the font's height above its top, measured from the baseline.
int centreAbove(int ascent, int descent) {
    // An ascent of 20 and a descent of 6 give 20 - (26 >> 1) = 7, so the middle lies 7 above the
    // baseline. The sum is formed in 64 bits because both values may be near the int limits.
    return saturate(int64_t(ascent) - ((int64_t(ascent) + descent) >> 1));
}

// Restores the rotation centre of the 2D state, also when drawing throws.
class PivotGuard {
public:
    // Keeps a reference to the context's state, so the context must outlive the guard. x() and y()
    // go on giving the caller's pivot while draw() overwrites the live one.
    explicit PivotGuard(gr::Context* context)
        : m_state(context->getDrawState()), m_x(m_state.pivot[0]), m_y(m_state.pivot[1]) {}
    ~PivotGuard() {
        m_state.pivot[0] = m_x;
        m_state.pivot[1] = m_y;
    }
    float x() const { return m_x; }
    float y() const { return m_y; }

private:
    gr::DrawState& m_state;
    float m_x, m_y;
};

} // namespace

// A range of code points clamped to the text.
struct BitmapFont::Range {
    size_t first = 0, end = 0;

    // A negative first becomes 0 without shortening count, and one past the end gives an empty
    // range, as does a count of 0 or less. Length 5, first 3 and count 10 give the range 3 to 5.
    Range(size_t length, int first, int count) {
        this->first = std::min(length, static_cast<size_t>(std::max(first, 0)));
        // Limiting count to what is left, before adding it, keeps a huge count from wrapping the
        // sum.
        const size_t rest = length - this->first;
        end = this->first + (count <= 0 ? 0 : std::min(rest, static_cast<size_t>(count)));
    }
    bool empty() const { return end <= first; }
};

BitmapFont::BitmapFont(gr::Context* context, const std::string& path) {
    lang::Ptr<io::InputStream> stream =
        VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE);
    const std::string folder = PathName(path).getParent().path();
    // The name alone picks the reader: a path without this part is read as a chunk file.
    if (path.find(".font.json") != std::string::npos) {
        readJSON(context, path, io::InputStream::readAllAsString(*stream));
        return;
    }
    readChunks(context, folder, *stream, true);
}

// The caller supplies the one image, and it must be in m_sheets before readChunks() runs, because
// each FONT chunk then takes the front sheet and ignores the image name it holds.
BitmapFont::BitmapFont(gr::Context* context, io::InputStream* font, io::InputStream* image) {
    lang::Ptr<SpriteSheet> sheet(new SpriteSheet);
    sheet->loadImage(context, image);
    m_sheets.push_back(sheet);
    readChunks(context, "", *font, false);
}

SpriteSheet* BitmapFont::addSheet(gr::Context* context, const std::string& folder,
                                  const std::string& imageName) {
    lang::Ptr<SpriteSheet> sheet(new SpriteSheet);
    sheet->loadImage(context, PathName(folder, imageName).path());
    // Reached only once the image has loaded, so a throw above adds no sheet. JSON glyphs refer to
    // sheets by their order here.
    m_sheets.push_back(sheet);
    return sheet.ptr();
}

void BitmapFont::addGlyph(SpriteSheet* sheet, int32_t codePoint, int x, int y, int width, int height,
                          int baseline) {
    // baseline is the distance from the glyph's top down to its baseline, so it is the ascent and
    // the rest of the height is the descent: height 24 with baseline 18 gives 18 and 6.
    m_maxAscent = std::max(m_maxAscent, baseline);
    m_maxDescent = std::max(m_maxDescent, saturate(int64_t(height) - baseline));
    // A code point that comes twice keeps its last glyph, while the maxima above still include the
    // earlier one.
    m_glyphs[codePoint] = sheet->createSprite(lang::toString(codePoint), x, y, width, height, 0, baseline, 0);
}

void BitmapFont::readJSON(gr::Context* context, const std::string& path, const std::string& text) {
    const JSON document = JSON::parse(text);
    const auto meta = document.findObject("meta");
    const auto type = meta ? meta->findString("type") : lang::Optional<const std::string&>();
    if (!type || *type != "font") {
        KESTRA_LOG("", lang::log::WARNING, "Invalid font file, meta.type is missing \"%s\"", path.c_str());
        return;
    }
    const std::string folder = PathName(path).getParent().path();
    // A single image wins over a list of sheets. List entries that are not strings are skipped and
    // take no number, so later sheets move up.
    if (const auto image = document.findString("image")) {
        addSheet(context, folder, *image);
    } else if (const auto sheets = document.findArray("sheets")) {
        for (const JSON& name : sheets->getArray())
            if (name.getType() == JSON::String) addSheet(context, folder, name.getString());
    }
    m_leading = integer(document, "leading");
    m_tracking = integer(document, "tracking");
    for (const JSON& c : document.at("chars").getArray()) {
        const int x = integer(c, "x"), y = integer(c, "y"), w = integer(c, "width"), h = integer(c, "height");
        const int baseline = integer(c, "baseline");
        const int32_t codePoint = integer(c, "codePoint");
        const auto index = c.find("sheetIndex");
        // Sheets are numbered from 1, hence the default of 1 and the subtraction below. A missing
        // index, or one that is not a number, means the first sheet.
        const int64_t sheet = index && index->getType() == JSON::Number ? index->getInt() : 1;
        // A glyph needs a sheet to live on: an index past the font's images refuses the file.
        if (sheet < 1 || sheet > static_cast<int64_t>(m_sheets.size()))
            throw lang::Exception(lang::Format("Glyph {0} of {1} names sheet {2}, the font has {3}",
                                               codePoint, path, static_cast<double>(sheet), m_sheets.size()));
        addGlyph(m_sheets[static_cast<size_t>(sheet - 1)].ptr(), codePoint, x, y, w, h, baseline);
    }
}

void BitmapFont::readChunks(gr::Context* context, const std::string& folder, io::InputStream& stream,
                            bool loadImages) {
    detail::MemoryFile file(stream);
    // Such a font stays empty and draws nothing; the warning tells which file it was.
    if (file.readMagic() != detail::MAGIC_VO3Z) {
        KESTRA_LOG("", lang::log::WARNING, "Invalid font file, the VO3Z tag is missing \"%s\"",
                   file.name().c_str());
        return;
    }
    file.checkLength("Malformed VO3Z file: {0}");
    io::DataInputStream& in = file.in();
    bool read = false;
    detail::walkChunks(file, [&](int32_t id, int32_t size) {
        // The answer tells whether the chunk was a FONT chunk. It is true even when the version is
        // refused and no glyph is read; read then stays false, and the warning below follows
        // unless another FONT chunk was accepted.
        if (id != CHUNK_FONT) return false;
        const int version = detail::readVersion(file, size, [](int v) { return v == 1 || v == 2; });
        if (!version) return true;
        read = true;
        // Read even when the image is not loaded, since the fields that follow start right after
        // the name.
        const std::string imageName = in.readUTF();
        // Each chunk's glyphs lie on that chunk's own image.
        SpriteSheet* sheet = loadImages ? addSheet(context, folder, imageName) : m_sheets.front().ptr();
        // With several FONT chunks the glyphs add up, but the leading and tracking of the last one
        // stand.
        m_leading = in.readShort();
        m_tracking = in.readShort();
        const int count = in.readShort();
        for (int i = 0; i < count; ++i) {
            // Version 1 stores 16 bits, which readShort() extends with their sign: 0x8000 arrives
            // as -32768, and the mask turns it back into 32768. Version 2 stores 32 bits and so
            // reaches code points above 0xFFFF.
            const int32_t codePoint = version == 1 ? (in.readShort() & 0xFFFF) : in.readInt();
            // Declarators are evaluated from left to right, which keeps the reads in file order.
            // As arguments of one call their order would be unspecified, so only the last read,
            // the baseline, stands inside the call below.
            const int x = in.readShort(), y = in.readShort(), w = in.readShort(), h = in.readShort();
            addGlyph(sheet, codePoint, x, y, w, h, in.readShort());
        }
        return true;
    });
    if (!read)
        KESTRA_LOG("", lang::log::WARNING, "Invalid font file, it holds no FONT chunk \"%s\"",
                   file.name().c_str());
}

// The two maxima may come from different glyphs, so the result can exceed the height of the
// tallest one.
int BitmapFont::getHeight() {
    return saturate(int64_t(m_maxAscent) + m_maxDescent);
}

Sprite* BitmapFont::getGlyph(int32_t codePoint) const {
    const auto found = m_glyphs.find(codePoint);
    return found == m_glyphs.end() ? nullptr : found->second;
}

// The width counted for a code point without a glyph: a leading of 24 gives 8, and a leading of 0
// or less gives 10.
int BitmapFont::advanceOfMissing() const {
    return m_leading >= 1 ? m_leading / 3 : 10;
}

int BitmapFont::getStringWidth(const std::u32string& text, const Range& range) const {
    if (range.empty()) return 0;
    int64_t width = 0;
    for (size_t i = range.first; i < range.end; ++i) {
        const Sprite* glyph = getGlyph(static_cast<int32_t>(text[i]));
        width += glyph ? glyph->getWidth() : advanceOfMissing();
    }
    // Tracking stands only between code points: widths 10, 12 and 8 with tracking 2 give 30 + 2 *
    // 2 = 34. The early return for an empty range keeps this from counting minus one gap.
    return saturate(width + static_cast<int64_t>(range.end - range.first - 1) * m_tracking);
}

// first and count are in code points, not bytes, so an accented letter stored in two bytes may
// count as one.
int BitmapFont::getStringWidth(const std::string& text, int first, int count) {
    const std::u32string codes = lang::toUTF32(text);
    return getStringWidth(codes, Range(codes.size(), first, count));
}

// Finds the extent of this text's own glyphs above and below the baseline, unlike getHeight(),
// which covers the whole font. Blanks are left out even if they have a glyph, and so are code
// points without one.
BitmapFont::Heights BitmapFont::measureHeights(const std::u32string& text, const Range& range) const {
    Heights heights;
    for (size_t i = range.first; i < range.end; ++i) {
        const Sprite* glyph = isBlank(text[i]) ? nullptr : getGlyph(static_cast<int32_t>(text[i]));
        if (!glyph) continue;
        heights.below = std::max(heights.below, saturate(int64_t(glyph->getHeight()) - glyph->getPivotY()));
        heights.above = std::max(heights.above, glyph->getPivotY());
    }
    return heights;
}

int BitmapFont::getStringHeight(const std::string& text, int first, int count) {
    const std::u32string codes = lang::toUTF32(text);
    const Heights heights = measureHeights(codes, Range(codes.size(), first, count));
    return saturate(int64_t(heights.below) + heights.above);
}

void BitmapFont::draw(gr::Context* context, const std::string& text, Anchor anchor, float x, float y,
                      float scaleX, float scaleY) {
    draw(context, text, 0, WHOLE_TEXT, anchor, x, y, scaleX, scaleY);
}

void BitmapFont::draw(gr::Context* context, const std::string& text, int first, int count, Anchor anchor,
                      float x, float y, float scaleX, float scaleY) {
    if (text.empty()) return;
    const std::u32string codes = lang::toUTF32(text);
    const Range range(codes.size(), first, count);
    float baseline = y;
    // y grows downwards, so TOP moves the baseline down by the ascent and BOTTOM moves it up by
    // the descent. Example for VCENTER: y 100, ascent 20, descent 6 and scale 2 give 100 + 7 * 2 =
    // 114. The font's maxima are used, not the text's, so different strings with one anchor share
    // a baseline.
    switch (anchor.vertical) {
    case Anchor::TOP:
        baseline = y + static_cast<float>(m_maxAscent) * scaleY;
        break;
    case Anchor::VCENTER:
        baseline = y + static_cast<float>(centreAbove(m_maxAscent, m_maxDescent)) * scaleY;
        break;
    case Anchor::BOTTOM:
        baseline = y - static_cast<float>(m_maxDescent) * scaleY;
        break;
    default:
        break;
    }
    float pen = x;
    // The other horizontal anchors start at x. The width is scaled as a whole, tracking included,
    // to match the steps of the pen below.
    if (anchor.horizontal == Anchor::RIGHT)
        pen = x - static_cast<float>(getStringWidth(codes, range)) * scaleX;
    else if (anchor.horizontal == Anchor::HCENTER)
        pen = x - static_cast<float>(getStringWidth(codes, range) >> 1) * scaleX;

    // Must be made before the loop writes to the state: each glyph's centre is worked out from the
    // pivot the caller set, not from the one left by the glyph before.
    PivotGuard pivot(context);
    gr::DrawState& state = context->getDrawState();
    // The text's anchor is already worked into pen and baseline, so each glyph is placed by its
    // own pivot.
    const Anchor onPivot{Anchor::VPIVOT, Anchor::HPIVOT};
    for (size_t i = range.first; i < range.end; ++i) {
        Sprite* glyph = getGlyph(static_cast<int32_t>(codes[i]));
        if (!glyph) continue;
        // The whole string turns about the requested point.
        state.pivot[0] = pivot.x() + x - pen + static_cast<float>(glyph->getPivotX());
        // The differences undo the way from the requested point to this glyph: with x 100 and pen
        // 130, x - pen is -30, so the centre stays 30 left of the glyph however far the pen has
        // moved.
        state.pivot[1] = pivot.y() + y - baseline + static_cast<float>(glyph->getPivotY());
        // A callback takes the place of the glyph's drawing. It is not given the scale, although
        // pen and baseline already include it.
        if (m_drawCallback)
            m_drawCallback(context, glyph, pen, baseline);
        else
            glyph->drawScaled(context, onPivot, nullptr, nullptr, pen, baseline, scaleX, scaleY);
        pen += static_cast<float>(int64_t(m_tracking) + glyph->getWidth()) * scaleX;
    }
}

std::string BitmapFont::getDrawableText(const std::string& text) {
    std::u32string codes = lang::toUTF32(text);
    // What remains has a glyph for each code point, so measuring it never needs
    // advanceOfMissing(). Line breaks and spaces go too if the font has no glyph for them.
    std::erase_if(codes, [this](char32_t c) { return !getGlyph(static_cast<int32_t>(c)); });
    return lang::toUTF8(codes);
}

bool BitmapFont::hasGlyph(int32_t codePoint) {
    return getGlyph(codePoint) != nullptr;
}

// Gives the box as left, top, right and bottom relative to the anchor point, at scale 1. The
// baseline is placed as in draw(), from the font's maxima, but the box covers only this text's
// glyphs: VCENTER with ascent 20 and descent 6 puts the baseline at 7, and a text reaching 15
// above and 0 below it spans -8 to 7.
gr::Rect BitmapFont::getStringBounds(const std::string& text, Anchor anchor, int first, int count) {
    const std::u32string codes = lang::toUTF32(text);
    const Range range(codes.size(), first, count);
    const int w = getStringWidth(codes, range);
    const Heights heights = measureHeights(codes, range);
    int left = 0;
    // The width can be INT32_MIN after saturating, and its negation does not fit an int, hence the
    // 64-bit step. Half of it fits with either sign.
    if (anchor.horizontal == Anchor::RIGHT)
        left = saturate(-int64_t(w));
    else if (anchor.horizontal == Anchor::HCENTER)
        left = -(w >> 1);
    int base = 0;
    if (anchor.vertical == Anchor::BOTTOM)
        base = saturate(-int64_t(m_maxDescent));
    else if (anchor.vertical == Anchor::VCENTER)
        base = centreAbove(m_maxAscent, m_maxDescent);
    else if (anchor.vertical == Anchor::TOP)
        base = m_maxAscent;
    const int top = saturate(int64_t(base) - heights.above);
    return gr::Rect(left, top, saturate(int64_t(left) + w),
                    saturate(int64_t(top) + heights.below + heights.above));
}

} // namespace game
