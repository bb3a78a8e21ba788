#pragma once

#include "veltra/ui/Geometry.h"

#include <functional>
#include <string>

namespace nbx::ui {

// The two faces of the account screens: body texts, and titles and main buttons.
inline constexpr const char* BODY_FACE = "DejaVuSans";
inline constexpr const char* TITLE_FACE = "DejaVuSansCondensed-Bold";

struct Font {
    std::string name = BODY_FACE;
    double size = 12;
    bool operator==(const Font&) const = default;
};

// The size of one line of text in a font, in points. The engine measures in whole pixels; tests put
// a metric of their own in its place (an empty function restores the engine's).
using TextMeasure = std::function<Size(const std::string& text, const Font& font)>;
void setTextMeasure(TextMeasure measure);
Size measureText(const std::string& text, const Font& font);
// The font made smaller, down to half its size, until the text fits the width.
Font fitFontToWidth(const std::string& text, const Font& font, double width);
// Line height, and the descender as a negative number, in points.
double lineHeight(const Font& font);
double descender(const Font& font);

} // namespace nbx::ui
