#pragma once

#include "veltra/ui/Font.h"
#include "veltra/ui/View.h"

#include <string>
#include <vector>

namespace nbx::ui {

enum class TextAlignment { LEFT, CENTER, RIGHT };

// Text in a font and colour, vertically centred in its bounds; with more than one line allowed it
// wraps at word boundaries, and shrinking to fit lowers the font size until the text fits the width.
class Label : public View {
public:
    Label() { setUserInteractionEnabled(false); }
    const char* className() const override { return "Label"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    // Keeps the size, changes the face.
    void setFontName(const std::string& name) { m_font.name = name; }
    Color textColor() const { return m_color; }
    void setTextColor(Color color) { m_color = color; }
    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment alignment) { m_alignment = alignment; }
    // 0: as many as needed.
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int lines) { m_lines = lines < 0 ? 0 : lines; }
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap) { m_wordWrap = wrap; }
    bool adjustsFontSizeToFitWidth() const { return m_shrink; }
    void setAdjustsFontSizeToFitWidth(bool shrink) { m_shrink = shrink; }

    // The lines the text breaks into within width, at most maxLines (0: no limit).
    static std::vector<std::string> wrap(const std::string& text, const Font& font, double width, int maxLines);
    // The size of the wrapped text within a box.
    Size textSize(Size box) const;
    // The font the label draws with: its own, or smaller when shrinking to fit.
    Font fittedFont() const;

    Size sizeThatFits(Size box) const override { return textSize(box); }
    void draw(Renderer& renderer) override;
    // Draws the text into rect, the label's own coordinates.
    virtual void drawTextInRect(Renderer& renderer, Rect rect);

private:
    std::string m_text;
    Font m_font;
    Color m_color = Color::black();
    TextAlignment m_alignment = TextAlignment::LEFT;
    int m_lines = 1;
    bool m_wordWrap = false;
    bool m_shrink = false;
};

} // namespace nbx::ui
