/*
 * Measures text and hands out the engine's font faces, which are kept in a table by name, pixel
 * size and colour. Measuring goes through findFont() unless setTextMeasure() has put a custom
 * measure in place, which then answers for widths and heights alike. Sizes pass through
 * pixelSize() first, so nearby sizes share one face.
 */
#include "veltra/ui/Font.h"

#include "FontCache.h"

#include "game/SystemFont.h"
#include "lang/Log.h"
#include "lang/Ptr.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace nbx::ui {
namespace {

TextMeasure& customMeasure() {
    static TextMeasure measure;
    return measure;
}

} // namespace

int pixelSize(double size) {
    // NaN and infinity also become 1, since converting them to int has no defined result. 16.5
    // rounds to 17.
    if (!std::isfinite(size) || size < 1) return 1;
    return size > 512 ? 512 : int(std::lround(size));
}

namespace {

// Never destroyed: owners of a context release it from their own destructors, which may run after
// the statics of this file at exit.
std::map<std::tuple<std::string, int, uint32_t>, lang::Ptr<game::SystemFont>>& fontTable() {
    static auto* fonts = new std::map<std::tuple<std::string, int, uint32_t>, lang::Ptr<game::SystemFont>>;
    return *fonts;
}

} // namespace

void releaseFonts() {
    fontTable().clear();
}

// The table keeps its own reference, so the returned pointer should not be held across
// releaseFonts(). A face that failed is remembered by name alone, so it isn't tried again at
// another size or colour, even after releaseFonts().
game::SystemFont* findFont(const std::string& name, int size, uint32_t argb) {
    auto& fonts = fontTable();
    static std::set<std::string> missing;
    const auto key = std::make_tuple(name, size, argb);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second.ptr();
    if (!missing.count(name)) {
        try {
            lang::Ptr<game::SystemFont> font(
                new game::SystemFont(nullptr, name, size, gr::Color(argb), game::SystemFont::NORMAL, 0, gr::Color(argb)));
            fonts.emplace(key, font);
            return font.ptr();
        } catch (const std::exception& e) {
            lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::ERROR, "%s", e.what());
            missing.insert(name);
        }
    }
    // An unknown face falls back to the body face.
    return name == BODY_FACE ? nullptr : findFont(BODY_FACE, size, argb);
}

void setTextMeasure(TextMeasure measure) {
    customMeasure() = std::move(measure);
}

Size measureText(const std::string& text, const Font& font) {
    if (customMeasure()) return customMeasure()(text, font);
    game::SystemFont* face = findFont(font.name, pixelSize(font.size), 0xffffffff);
    if (!face) return {0, font.size};
    return {double(face->getStringWidth(text, 0, game::IFont::WHOLE_TEXT)), double(face->getHeight())};
}

Font fitFontToWidth(const std::string& text, const Font& font, double width) {
    Font fitted = font;
    if (text.empty() || !(width > 0)) return fitted;
    // Shrinks by whole steps to half the size at most: 17 goes down to 8. Text still too wide at
    // that size is returned at it, so callers can't count on a fit.
    const double floor = std::max(1.0, std::floor(font.size / 2));
    while (fitted.size > floor && measureText(text, fitted).width > width)
        fitted.size = std::max(floor, fitted.size - 1);
    return fitted;
}

double lineHeight(const Font& font) {
    if (customMeasure()) return customMeasure()("", font).height;
    game::SystemFont* face = findFont(font.name, pixelSize(font.size), 0xffffffff);
    return face ? double(face->getHeight()) : font.size;
}

double descender(const Font& font) {
    game::SystemFont* face = customMeasure() ? nullptr : findFont(font.name, pixelSize(font.size), 0xffffffff);
    // Without a face a quarter of the size stands in: 16 gives -4.
    return face ? -double(face->getMaxDescending()) : -std::round(font.size * 0.25);
}

} // namespace nbx::ui
