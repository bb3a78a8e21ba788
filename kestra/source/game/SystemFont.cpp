#include "game/SystemFont.h"

#include "freetype/FreeTypeFace.h"
#include "game/LabelPool.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/UTFConverter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace game {
namespace {

// The code points first .. first + count - 1 of the text, clamped to it.
std::u32string selectCodePoints(const std::string& text, int first, int count) {
    std::u32string codePoints = lang::toUTF32(text);
    const size_t begin = std::min(size_t(std::max(first, 0)), codePoints.size());
    const size_t length = std::min(size_t(std::max(count, 0)), codePoints.size() - begin);
    return codePoints.substr(begin, length);
}

int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

float verticalOffset(int32_t vertical, int ascent, int descent) {
    switch (vertical) {
    case Anchor::BASELINE:
        return float(-ascent);
    case Anchor::BOTTOM:
        return float(-(ascent + descent));
    case Anchor::VCENTER:
        return float(-((ascent + descent) / 2));
    default:
        return 0;
    }
}

} // namespace

class SystemFont::Impl {
public:
    std::string name;
    int32_t size;
    gr::Color fillColor;
    int32_t strokeSize;
    gr::Color strokeColor;
    int32_t style;
    int32_t ascent = 0, descent = 0, leading = 0;
    std::unique_ptr<freetype::FreeTypeFace> face;

    Impl(const std::string& n, int s, const gr::Color& fill, int st, int stroke, const gr::Color& strokeC)
        : name(n), size(s), fillColor(fill), strokeSize(stroke), strokeColor(strokeC), style(st) {}

    LabelPool::Inputs labelInputs(const std::string& text) const {
        return {name, text, size, int32_t(fillColor.toARGB()), strokeSize, int32_t(strokeColor.toARGB()),
                style};
    }

    lang::Ptr<LabelPool::Label> rasterise(gr::Context* context, const std::string& whole,
                                          const std::u32string& drawn) const {
        const int lines = lineCount(whole);
        const freetype::FreeTypeFace::Size measured = face->measure(drawn);
        const int s = strokeSize;
        const int width = int(std::ceil(measured.width)) + 2 * s;
        const int height = (int(std::ceil(measured.height)) + 2 * s) * lines;
        lang::Ptr<gr::Image> image(context->createImage(width, height, 0, SurfaceFormat::A8B8G8R8, 0));
        lang::Ptr<LabelPool::Label> label(new LabelPool::Label(image.ptr(), 0));
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
        face->render(drawn, pixels.data(), width, height, s, fillColor, strokeColor);
        label->setPixels(pixels.data(), pixels.size());
        return label;
    }
};

SystemFont::SystemFont(gr::Context*, const std::string& name, int size, const gr::Color& fillColor, int style,
                       int strokeSize, const gr::Color& strokeColor)
    : m_impl(std::make_unique<Impl>(name, size, fillColor, style, strokeSize, strokeColor)) {
    m_impl->face = freetype::FreeTypeFace::open(name, size);
    if (!m_impl->face) throw lang::Exception(lang::Format("Font {0} is not available.", name));
    if (style != NORMAL)
        throw lang::Exception(
            lang::Format("Style {0} is not available for font {1}.", getStyleName(style), name));
    m_impl->ascent = int32_t(m_impl->face->getAscender());
    m_impl->descent = int32_t(m_impl->face->getDescender());
    m_impl->leading = int32_t(m_impl->face->getLeading());
    LabelPool::getInstance().retain();
}

SystemFont::~SystemFont() {
    LabelPool::getInstance().release();
}

const std::vector<std::string>& SystemFont::getAvailableFonts() {
    static std::vector<std::string> names;
    if (names.empty()) names = freetype::FreeTypeFace::listFontNames();
    return names;
}

const char* SystemFont::getStyleName(int style) {
    static const char* const NAMES[] = {"Normal", "Bold", "Italic"};
    return style >= 0 && style <= 2 ? NAMES[style] : "Unknown";
}

int SystemFont::getStringWidth(const std::string& text, int first, int count) {
    if (text.empty()) return 0;
    return int(std::ceil(m_impl->face->measure(selectCodePoints(text, first, count)).width));
}

int SystemFont::getStringHeight(const std::string& text, int first, int count) {
    if (text.empty()) return 0;
    const float measured = m_impl->face->measure(selectCodePoints(text, first, count)).height;
    return int(std::ceil(float(lineCount(text)) * measured));
}

int SystemFont::getHeight() {
    return m_impl->ascent + m_impl->descent;
}

int SystemFont::getMaxAscending() {
    return m_impl->ascent;
}

int SystemFont::getMaxDescending() {
    return m_impl->descent;
}

int SystemFont::getLeading() {
    return m_impl->leading;
}

gr::Rect SystemFont::getStringBounds(const std::string& text, Anchor anchor, int first, int count) {
    const float w = float(getStringWidth(text, first, count));
    const float h = float(getStringHeight(text, first, count));
    const float s = float(m_impl->strokeSize);
    const float x0 = anchor.horizontal == Anchor::RIGHT     ? -w
                     : anchor.horizontal == Anchor::HCENTER ? -w / 2
                                                            : 0.f;
    const float y0 = verticalOffset(anchor.vertical, m_impl->ascent, m_impl->descent);
    return gr::Rect(int32_t(x0 - s), int32_t(y0 - s), int32_t(x0 + w + s), int32_t(y0 + h + s));
}

void SystemFont::draw(gr::Context* context, const std::string& text, Anchor anchor, float x, float y,
                      float scaleX, float scaleY) {
    draw(context, text, 0, WHOLE_TEXT, anchor, x, y, scaleX, scaleY);
}

void SystemFont::draw(gr::Context* context, const std::string& text, int first, int count, Anchor anchor,
                      float x, float y, float scaleX, float scaleY) {
    const std::u32string drawn = selectCodePoints(text, first, count);
    if (drawn.empty()) return;
    const float s = float(m_impl->strokeSize);
    const float drawY = y - s + verticalOffset(anchor.vertical, m_impl->ascent, m_impl->descent) * scaleY;
    float drawX = x - s;
    if (anchor.horizontal == Anchor::RIGHT || anchor.horizontal == Anchor::HCENTER) {
        const int w = int(std::ceil(m_impl->face->measure(drawn).width));
        drawX -= float(anchor.horizontal == Anchor::RIGHT ? w : w / 2) * scaleX;
    }
    const std::string drawnText = lang::toUTF8(drawn);
    const LabelPool::Inputs inputs = m_impl->labelInputs(drawnText);
    LabelPool& pool = LabelPool::getInstance();
    lang::Ptr<LabelPool::Label> label(pool.find(inputs));
    if (!label) {
        label = m_impl->rasterise(context, text, drawn);
        pool.add(inputs, label.ptr());
    }
    label->draw(context, float(int32_t(drawX)), float(int32_t(drawY)), scaleX, scaleY);
}

} // namespace game
