/*
 * Makes a label act as a link: a touch changes the text colour, and a release inside the bounds
 * opens the URL if there is one.
 */
#include "veltra/identity/SLinkLabel.h"

#include "veltra/ui/Renderer.h"
#include "veltra/ui/Screen.h"

namespace nbx {

SLinkLabel::SLinkLabel(std::string url) : m_url(std::move(url)) {
    setBackgroundColor(ui::Color::clear());
    setUserInteractionEnabled(true);
}

void SLinkLabel::touchesBegan(const ui::Touch&) {
    m_color = textColor();
    m_down = true;
    setTextColor(m_highlightColor);
}

void SLinkLabel::touchesEnded(const ui::Touch& touch) {
    // m_color holds the colour to restore only after touchesBegan, hence the check.
    if (m_down) setTextColor(m_color);
    m_down = false;
    const ui::Point p = touch.locationIn(*this);
    const ui::Rect f = frame();
    if (p.x >= 0 && p.x <= f.width && p.y >= 0 && p.y <= f.height && !m_url.empty()) ui::openURL(m_url);
}

void SLinkLabel::touchesCancelled(const ui::Touch&) {
    if (m_down) setTextColor(m_color);
    m_down = false;
}

void SLinkLabel::draw(ui::Renderer& renderer) {
    ui::Label::draw(renderer);
    const ui::Rect b = bounds();
    // The underline takes the current text colour, so it is highlighted together with the text.
    renderer.fillRect({0, b.height + 0.5 + ui::descender(font()), b.width, 1}, textColor());
}

} // namespace nbx
