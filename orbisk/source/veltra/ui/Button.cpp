/*
 * Keeps a button's titles, colours and images per state, lays them out, and turns touches into
 * actions. state() derives one state from the flags, and the lookups, sizing and drawing go by it.
 * contentSize() measures image and title side by side, and imageRect() and titleRect() both place
 * their part from that measure, so a change to one has to be matched in the others. Touches set
 * the highlight, and a release inside the bounds while highlighted runs the actions.
 */
#include "veltra/ui/Button.h"

#include "veltra/ui/Renderer.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {

Button::Button() {
    m_titleColors[NORMAL] = Color::white();
}

// Looks for the state's own value, then the NORMAL one, then the fallback. A button given just a
// NORMAL title shows it when held, selected or disabled too.
template <class T> T Button::forState(const std::map<int, T>& values, State state, T fallback) {
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(NORMAL); it != values.end()) return it->second;
    return fallback;
}

std::string Button::title(State state) const {
    return forState(m_titles, state, std::string());
}

Color Button::titleColor(State state) const {
    return forState(m_titleColors, state, Color::white());
}

Image Button::image(State state) const {
    return forState(m_images, state, Image());
}

Image Button::backgroundImage(State state) const {
    return forState(m_backgrounds, state, Image());
}

// The order of the tests is the precedence: a disabled button reports DISABLED even if selected,
// and a held one hides its selection until release.
Button::State Button::state() const {
    if (!m_enabled) return DISABLED;
    if (m_highlighted) return HIGHLIGHTED;
    return m_selected ? SELECTED : NORMAL;
}

void Button::sendActions() {
    // A copy: an action may replace the actions or drop the button.
    const auto actions = m_actions;
    // Holds a shared button alive until the loop ends, since each action is handed a reference to
    // it.
    auto keep = weak_from_this().lock();
    for (const auto& action : actions)
        action(*this);
}

Font Button::fittedTitleFont() const {
    if (!m_shrink) return m_font;
    return fitFontToWidth(title(state()), m_font, frame().width - contentEdgeInsets.left - contentEdgeInsets.right);
}

Size Button::contentSize() const {
    const std::string text = title(state());
    const Size titleSize = text.empty() ? Size{} : measureText(text, m_font);
    // Without artwork an image counts as a square of the title's height.
    const Image img = image(state());
    // A title 80 wide and 20 high, in a font of line height 20, with an image gives 100 by 20.
    // With no title the font's line height sets the side.
    const double imageSide = img.empty() ? 0 : std::max(titleSize.height, lineHeight(m_font));
    return {titleSize.width + imageSide, std::max(titleSize.height, imageSide)};
}

Size Button::sizeThatFits(Size) const {
    const Size content = contentSize();
    // At least the background's artwork, as it is drawn whole.
    const Size background = backgroundImage(state()).size;
    return {std::max(background.width, std::ceil(content.width + contentEdgeInsets.left + contentEdgeInsets.right)),
            std::max(background.height, std::ceil(content.height + contentEdgeInsets.top + contentEdgeInsets.bottom))};
}

Rect Button::imageRect() const {
    const Image img = image(state());
    if (img.empty()) return {};
    const Rect area = bounds().inset(contentEdgeInsets.top, contentEdgeInsets.left, contentEdgeInsets.bottom,
                                     contentEdgeInsets.right);
    // Without a title the image fills the content area, as an image button's artwork does.
    if (title(state()).empty())
        return area.inset(imageEdgeInsets.top, imageEdgeInsets.left, imageEdgeInsets.bottom, imageEdgeInsets.right);
    // The image square takes the left end of the content, which is centred as a whole in the area.
    const Size content = contentSize();
    const double side = content.height;
    const double x = area.x + (area.width - content.width) / 2;
    const Rect r{x, area.y + (area.height - side) / 2, side, side};
    return r.inset(imageEdgeInsets.top, imageEdgeInsets.left, imageEdgeInsets.bottom, imageEdgeInsets.right);
}

Rect Button::titleRect() const {
    const std::string text = title(state());
    if (text.empty()) return {};
    const Font font = fittedTitleFont();
    const Size titleSize = measureText(text, font);
    const Size content = contentSize();
    const Rect area = bounds().inset(contentEdgeInsets.top, contentEdgeInsets.left, contentEdgeInsets.bottom,
                                     contentEdgeInsets.right);
    const double imageSide = image(state()).empty() ? 0 : content.height;
    // With an area 200 wide and content of 120, 20 of it image, the title starts 40 + 20 = 60 from
    // the area's left. Content wider than the area starts at its left edge, not before it.
    const double start = area.x + std::max(0.0, (area.width - content.width) / 2) + imageSide;
    const double width = std::min(titleSize.width, area.width - imageSide);
    const Rect r{start, area.y + (area.height - titleSize.height) / 2, width, titleSize.height};
    return r.inset(titleEdgeInsets.top, titleEdgeInsets.left, titleEdgeInsets.bottom, titleEdgeInsets.right);
}

void Button::draw(Renderer& renderer) {
    const State s = state();
    const Image background = backgroundImage(s);
    if (!background.empty()) renderer.drawImage(background, bounds());
    const Image img = image(s);
    if (!img.empty()) {
        Image drawn = img;
        // Flat stand-ins darken when held, as a highlighted image would.
        if (m_highlighted && adjustsImageWhenHighlighted && !img.bitmap && !renderer.hasImage(img.name))
            drawn.fallback = {img.fallback.red * 0.6f, img.fallback.green * 0.6f, img.fallback.blue * 0.6f,
                              img.fallback.alpha};
        renderer.drawImage(drawn, imageRect());
    }
    const std::string text = title(s);
    if (!text.empty()) {
        const Rect r = titleRect();
        renderer.drawText(text, fittedTitleFont(), titleColor(s), {std::round(r.x), std::round(r.y)});
    }
}

void Button::touchesBegan(const Touch&) {
    if (m_enabled) m_highlighted = true;
}

void Button::touchesMoved(const Touch& touch) {
    // Sliding off the button drops the highlight and sliding back restores it, so the finger can
    // leave and return before release.
    if (m_enabled) m_highlighted = bounds().contains(touch.locationIn(*this));
}

void Button::touchesEnded(const Touch& touch) {
    const bool inside = m_highlighted && bounds().contains(touch.locationIn(*this));
    // Cleared before the actions run, so they see the button in its resting state, and cleared
    // even if it was disabled during the touch.
    m_highlighted = false;
    if (m_enabled && inside) sendActions();
}

void Button::touchesCancelled(const Touch&) {
    m_highlighted = false;
}

} // namespace nbx::ui
