/*
 * Measures and draws text on one line or wrapped over several, optionally in a font shrunk to the
 * view's width. textSize() and drawTextInRect() choose between one line and wrap() by the same
 * test and use the same fitted font, so measured and drawn text agree as long as both are changed
 * together.
 */
#include "veltra/ui/Label.h"

#include "veltra/ui/Renderer.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {
namespace {

// Breaks a text into words and the blanks before them.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        // A blank ends a word and begins the next one: "ab cd\nef" gives "ab", " cd" and " ef".
        // Line feeds turn into blanks, so they don't force a new line.
        if ((c == ' ' || c == '\n') && !current.empty() && current.back() != ' ') {
            out.push_back(current);
            current.clear();
        }
        current += c == '\n' ? ' ' : c;
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::string trimLeft(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}

} // namespace

// Fills each line with as many words as fit. A word wider than the width stays whole on a line of
// its own, as an empty line takes any word. When maxLines is reached the remaining text is
// dropped; 0 sets no limit.
std::vector<std::string> Label::wrap(const std::string& text, const Font& font, double width, int maxLines) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : words(text)) {
        const std::string candidate = line + word;
        if (!line.empty() && measureText(candidate, font).width > width) {
            lines.push_back(line);
            line = trimLeft(word);
            if (maxLines > 0 && int(lines.size()) == maxLines) return lines;
        } else {
            line = candidate;
        }
    }
    // Empty text still gives one empty line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    if (maxLines > 0 && int(lines.size()) > maxLines) lines.resize(size_t(maxLines));
    return lines;
}

Font Label::fittedFont() const {
    return m_shrink ? fitFontToWidth(m_text, m_font, frame().width) : m_font;
}

Size Label::textSize(Size box) const {
    if (m_text.empty()) return {0, 0};
    const Font font = fittedFont();
    if (m_lines == 1 || !m_wordWrap) {
        const Size one = measureText(m_text, font);
        return {box.width > 0 ? std::min(one.width, box.width) : one.width, one.height};
    }
    const double width = box.width > 0 ? box.width : 1e9;
    const auto lines = wrap(m_text, font, width, m_lines);
    double widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, measureText(line, font).width);
    double height = lineHeight(font) * double(lines.size());
    if (box.height > 0) height = std::min(height, box.height);
    return {std::min(widest, width), height};
}

void Label::draw(Renderer& renderer) {
    drawTextInRect(renderer, bounds());
}

void Label::drawTextInRect(Renderer& renderer, Rect rect) {
    if (m_text.empty()) return;
    const Font font = fittedFont();
    const std::vector<std::string> lines =
        m_lines == 1 || !m_wordWrap ? std::vector<std::string>{m_text} : wrap(m_text, font, rect.width, m_lines);
    const double step = lineHeight(font);
    // Centres the block of lines vertically; one taller than the rectangle sticks out equally
    // above and below.
    double y = rect.y + (rect.height - step * double(lines.size())) / 2;
    for (const auto& line : lines) {
        const double w = measureText(line, font).width;
        double x = rect.x;
        if (m_alignment == TextAlignment::CENTER) x += (rect.width - w) / 2;
        if (m_alignment == TextAlignment::RIGHT) x += rect.width - w;
        renderer.drawText(line, font, m_color, {std::round(x), std::round(y)});
        y += step;
    }
}

} // namespace nbx::ui
