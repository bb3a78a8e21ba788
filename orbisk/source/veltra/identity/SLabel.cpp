/*
 * Lowers the text by 10 points on phones and 15 elsewhere, trimming the height equally so the
 * bottom edge stays put.
 */
#include "veltra/identity/SLabel.h"

#include "veltra/identity/SUtils.h"

namespace nbx {

ui::Rect SLabel::textRect(ui::Rect rect) {
    const double drop = SUtils::isPhone() ? 10 : 15;
    return {rect.x, rect.y + drop, rect.width, rect.height - drop};
}

void SLabel::drawTextInRect(ui::Renderer& renderer, ui::Rect rect) {
    ui::Label::drawTextInRect(renderer, textRect(rect));
}

} // namespace nbx
