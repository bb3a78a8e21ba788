/*
 * Measures text and draws it through a FreeType face, using labels kept in a pool shared by the
 * fonts. Drawing picks the wanted code points, works out the anchored position, then looks for a
 * ready label and rasterises one only on a miss. Measuring goes straight to the face and leaves
 * the pool alone. Each constructed font holds one retain on the pool, which its destructor gives
 * back.
 */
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
#include <cstdint>
#include <vector>

namespace game {
namespace {

// The code points first .. first + count - 1 of the text, clamped to it.
std::u32string selectCodePoints(const std::string& text, int first, int count) {
    std::u32string codePoints = lang::toUTF32(text);
    // Negative values are raised to 0 before the cast, which would otherwise make them huge. A
    // start of 10 in a text of 4 code points becomes 4 with length 0, so substr never gets a start
    // beyond the end.
    const size_t begin = std::min(size_t(std::max(first, 0)), codePoints.size());
    const size_t length = std::min(size_t(std::max(count, 0)), codePoints.size() - begin);
    return codePoints.substr(begin, length);
}

// Toward zero and held inside the int range.
int32_t truncateToInt(double value) {
    // NaN fails this comparison too and ends up as 0.
    if (!(value > -2147483648.0)) return value < 0 ? INT32_MIN : 0;
    return value < 2147483647.0 ? int32_t(value) : INT32_MAX;
}

// Labels are textures: a side beyond this is refused before any pixel is allocated.
constexpr int64_t MAX_LABEL_SIDE = 8192;

// A trailing newline opens one more line, so "a\n" counts as 2.
int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Distance from the anchor to the top of the text, unscaled, with negative values going up. An
// ascent of 20 and a descent of 5 give -20 for BASELINE, -25 for BOTTOM and -12 for VCENTER.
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

// Holds the settings that shape a label and the open face. The face and the metrics are filled in
// by the SystemFont constructor, after this object exists.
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

    // The pool's lookup key. Anything that changes the pixels belongs in it, or two different
    // labels would be taken for one; the draw scale is absent because it is applied when the label
    // is drawn.
    LabelPool::Inputs labelInputs(const std::string& text) const {
        return {name, text, size, int32_t(fillColor.toARGB()), strokeSize, int32_t(strokeColor.toARGB()),
                style};
    }

    // Renders the drawn code points into a new label, with room for the stroke on both sides.
    lang::Ptr<LabelPool::Label> rasterise(gr::Context* context, const std::string& whole,
                                          const std::u32string& drawn) const {
        const int lines = lineCount(whole);
        const freetype::FreeTypeFace::Size measured = face->measure(drawn);
        // Sums are done in 64 bits so that large sizes reach the limit check without overflowing.
        // A measured 50.2 x 24 with stroke 2 and three lines gives 51 + 4 = 55 wide and (24 + 4) *
        // 3 = 84 high.
        const int64_t s = strokeSize;
        const int64_t width = int64_t(std::ceil(double(measured.width))) + 2 * s;
        const int64_t height = (int64_t(std::ceil(double(measured.height))) + 2 * s) * lines;
        if (width <= 0 || height <= 0 || width > MAX_LABEL_SIDE || height > MAX_LABEL_SIDE)
            throw lang::Exception(lang::Format("Label of {0} x {1} pixels is too large",
                                               std::to_string(width), std::to_string(height)));
        lang::Ptr<gr::Image> image(
            context->createImage(int(width), int(height), 0, SurfaceFormat::A8B8G8R8, 0));
        lang::Ptr<LabelPool::Label> label(new LabelPool::Label(image.ptr(), 0));
        // Rendering blends onto what is already there, so the buffer has to start out fully
        // transparent.
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
        face->render(drawn, pixels.data(), int(width), int(height), strokeSize, fillColor, strokeColor);
        label->setPixels(pixels.data(), pixels.size());
        return label;
    }
};

SystemFont::SystemFont(gr::Context*, const std::string& name, int size, const gr::Color& fillColor, int style,
                       int strokeSize, const gr::Color& strokeColor)
    : m_impl(std::make_unique<Impl>(name, size, fillColor, style, strokeSize, strokeColor)) {
    m_impl->face = freetype::FreeTypeFace::open(name, size);
    // The face is read just below for its metrics, so a font that cannot be opened must end here.
    if (!m_impl->face) throw lang::Exception(lang::Format("Font {0} is not available.", name));
    if (style != NORMAL)
        throw lang::Exception(
            lang::Format("Style {0} is not available for font {1}.", getStyleName(style), name));
    m_impl->ascent = int32_t(m_impl->face->getAscender());
    m_impl->descent = int32_t(m_impl->face->getDescender());
    m_impl->leading = int32_t(m_impl->face->getLeading());
    // Kept last: when a constructor throws, the destructor does not run, and an earlier retain
    // would never be released.
    LabelPool::getInstance().retain();
}

SystemFont::~SystemFont() {
    LabelPool::getInstance().release();
}

const std::vector<std::string>& SystemFont::getAvailableFonts() {
    static std::vector<std::string> names;
    // Filled on first use; as long as the list is empty, each call asks again.
    if (names.empty()) names = freetype::FreeTypeFace::listFontNames();
    return names;
}

const char* SystemFont::getStyleName(int style) {
    static const char* const NAMES[] = {"Normal", "Bold", "Italic"};
    return style >= 0 && style <= 2 ? NAMES[style] : "Unknown";
}

int SystemFont::getStringWidth(const std::string& text, int first, int count) {
    if (text.empty()) return 0;
    return truncateToInt(
        std::ceil(double(m_impl->face->measure(selectCodePoints(text, first, count)).width)));
}

// The line count comes from the whole text, as in rasterise, because the face reports the height
// of a single line only.
int SystemFont::getStringHeight(const std::string& text, int first, int count) {
    if (text.empty()) return 0;
    const float measured = m_impl->face->measure(selectCodePoints(text, first, count)).height;
    return truncateToInt(std::ceil(double(lineCount(text)) * measured));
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

// Bounds relative to the drawing position, widened by the stroke on each side. Doubles avoid int
// overflow in the sums, and the edges are cut toward zero: a width of 51 with stroke 2, centred,
// spans -27.5 to 27.5 and gives -27 and 27.
gr::Rect SystemFont::getStringBounds(const std::string& text, Anchor anchor, int first, int count) {
    const double w = getStringWidth(text, first, count);
    const double h = getStringHeight(text, first, count);
    const double s = m_impl->strokeSize;
    const double x0 = anchor.horizontal == Anchor::RIGHT     ? -w
                      : anchor.horizontal == Anchor::HCENTER ? -w / 2
                                                             : 0.0;
    const double y0 = verticalOffset(anchor.vertical, m_impl->ascent, m_impl->descent);
    return gr::Rect(truncateToInt(x0 - s), truncateToInt(y0 - s), truncateToInt(x0 + w + s),
                    truncateToInt(y0 + h + s));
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
    // The label carries a stroke margin at its top and left, so the position steps back by it.
    const float drawY = y - s + verticalOffset(anchor.vertical, m_impl->ascent, m_impl->descent) * scaleY;
    float drawX = x - s;
    if (anchor.horizontal == Anchor::RIGHT || anchor.horizontal == Anchor::HCENTER) {
        const int w = truncateToInt(std::ceil(double(m_impl->face->measure(drawn).width)));
        // With x 100, stroke 2, a width of 51 and scale 1, HCENTER gives 98 - 25 = 73. The offset
        // is scaled because the label itself is drawn scaled.
        drawX -= float(anchor.horizontal == Anchor::RIGHT ? w : w / 2) * scaleX;
    }
    const std::string drawnText = lang::toUTF8(drawn);
    const LabelPool::Inputs inputs = m_impl->labelInputs(drawnText);
    LabelPool& pool = LabelPool::getInstance();
    lang::Ptr<LabelPool::Label> label(pool.find(inputs));
    if (!label) {
        label = m_impl->rasterise(context, text, drawn);
        // Added only once rasterising has succeeded, so a refused label leaves no entry behind.
        pool.add(inputs, label.ptr());
    }
    // Whole-pixel positions keep the label's texels aligned with the screen at scale 1.
    label->draw(context, std::trunc(drawX), std::trunc(drawY), scaleX, scaleY);
}

} // namespace game
