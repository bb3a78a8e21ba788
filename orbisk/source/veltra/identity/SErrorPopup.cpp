/*
 * Shows an error bubble at a control: an image holding one centred, wrapping label of up to two
 * lines. Screens create it hidden with addHidden; setTextAnchoredAt then sets the text, sizes the
 * bubble to it and places it near the control's bottom edge.
 */
#include "veltra/identity/SErrorPopup.h"

#include "veltra/identity/SUtils.h"

#include <algorithm>
#include <cmath>

namespace nbx {
namespace {

// The bubble's red when its artwork is missing.
constexpr ui::Color BUBBLE{0.78f, 0.16f, 0.16f, 0.95f};

} // namespace

SErrorPopup::SErrorPopup() {
    const bool phone = SUtils::isPhone();
    setImage({"error_popup_one_row", phone ? 40.0 : 60.0, phone ? 20.0 : 30.0, BUBBLE, {}});
    m_label = std::make_shared<SLabel>();
    m_label->setAlignment(ui::TextAlignment::CENTER);
    m_label->setWordWrap(true);
    m_label->setNumberOfLines(2);
    m_label->setBackgroundColor(ui::Color::clear());
    m_label->setTextColor(ui::Color::white());
    m_label->setFont({ui::BODY_FACE, phone ? 12.0 : 18.0});
    addSubview(m_label);
}

void SErrorPopup::layoutSubviews() {
    m_label->setFrame(bounds());
}

// The text is measured within the box and the margin added, so on a phone a text of 150 by 30
// gives 170 by 50.
ui::Size SErrorPopup::naturalSize() const {
    const bool phone = SUtils::isPhone();
    const ui::Size box = phone ? ui::Size{220, 90} : ui::Size{330, 135};
    const double margin = phone ? 20 : 30;
    const ui::Size text = m_label->textSize(box);
    return {text.width + margin, text.height + margin};
}

// The right edge lands 8 or 12 points past the rect's. On a phone, a rect ending at 300 and a
// natural width of 170 give the minimum width 211 and x = 300 + 8 - 211 = 97.
void SErrorPopup::anchorToRect(ui::Rect rect) {
    const bool phone = SUtils::isPhone();
    const ui::Size natural = naturalSize();
    const double width = std::max(natural.width, phone ? 211.0 : 312.0);
    double x = rect.maxX() + (phone ? 8 : 12) - width;
    // Written as a negated test so that NaN also becomes 0.
    if (!(x > 0)) x = 0;
    double y = rect.maxY() - 2;
    if (!(y > 0)) y = 0;
    setFrame(ui::Rect{x, y, width, natural.height}.integral());
}

std::shared_ptr<SErrorPopup> SErrorPopup::addHidden(ui::View& screen) {
    auto popup = std::make_shared<SErrorPopup>();
    popup->setHidden(true);
    screen.addSubview(popup);
    return popup;
}

void SErrorPopup::setTextAnchoredAt(const std::string& text, const ui::View& view) {
    setText(text);
    ui::Rect rect = view.frameOnScreen();
    // A frame is relative to the parent, so the parent's screen origin is subtracted; without a
    // parent the screen coordinates are used as they are.
    if (superview()) {
        const ui::Point origin = superview()->convertToScreen({});
        rect.x -= origin.x;
        rect.y -= origin.y;
    }
    anchorToRect(rect);
}

} // namespace nbx
