/*
 * Keeps the tree of views: parents own their children through shared pointers, and children point
 * back with bare ones, which are cleared on removal and destruction. Each frame is relative to the
 * superview, so screen positions are found by adding frames up to the root. Hit testing goes down
 * the tree, and touches a view does not handle go back up it. Layout is marked as needed here and
 * carried out by layoutIfNeeded.
 */
#include "veltra/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nbx::ui {

uint32_t Color::toARGB(float opacity) const {
    const auto byte = [](float v) {
        // NaN fails this test as well and becomes 0. Otherwise the value is rounded: 0.5 gives
        // 127.5 + 0.5 = 128.
        if (!(v > 0)) return 0u;
        if (v >= 1) return 255u;
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    return byte(alpha * opacity) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

bool Color::parse(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) return false;
    if (text[0] != '#') return false;
    unsigned values[4] = {0, 0, 0, 255};
    // Each turn reads the two digits after position i: in #FF8000, i = 2 reads 80, which is 8 * 16
    // + 0 = 128. Without a fourth pair, alpha stays 255. A bad digit returns before the colour is
    // touched.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        unsigned v = 0;
        for (size_t k = 1; k <= 2; ++k) {
            const char c = text[i + k];
            v *= 16;
            if (c >= '0' && c <= '9') v += unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v += unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v += unsigned(c - 'A' + 10);
            else return false;
        }
        values[i / 2] = v;
    }
    *this = {values[0] / 255.0f, values[1] / 255.0f, values[2] / 255.0f, values[3] / 255.0f};
    return true;
}

Point Touch::locationIn(const View& view) const {
    return view.convertFromScreen(point);
}

View::~View() {
    // Children and recognisers may have other owners and outlive this view, so their pointers to
    // it are cleared.
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
    for (auto& recognizer : m_recognizers)
        recognizer->m_view = nullptr;
}

void View::setFrame(Rect frame) {
    // A mere move needs no new layout, as the children's frames are relative to this view.
    if (frame.size() != m_frame.size()) m_needsLayout = true;
    m_frame = frame;
}

void View::setAlpha(float alpha) {
    m_alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // Refusing an ancestor keeps the tree free of cycles, which would make the walks up and down
    // it endless.
    if (!view || view.get() == this || isDescendantOf(*view)) return;
    // The argument may refer to an entry in the old parent's list, which the removal erases; the
    // copy keeps the view alive. Adding a view that is already a child moves it to the end, on top
    // of its siblings.
    const std::shared_ptr<View> keep = view;
    keep->removeFromSuperview();
    keep->m_superview = this;
    m_subviews.push_back(keep);
    m_needsLayout = true;
}

void View::removeFromSuperview() {
    View* parent = m_superview;
    if (!parent) return;
    m_superview = nullptr;
    auto& list = parent->m_subviews;
    // The list may hold the last reference to this view, so no member is used after the erase.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
}

bool View::isDescendantOf(const View& view) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == &view) return true;
    return false;
}

void View::layoutIfNeeded() {
    if (m_needsLayout) {
        // Cleared before the call, so a layout requested from within layoutSubviews is kept for
        // the next pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    // A copy: a layout may add or remove views.
    const auto children = m_subviews;
    for (auto& child : children)
        child->layoutIfNeeded();
}

void View::sizeToFit() {
    const Size size = sizeThatFits({m_frame.width, m_frame.height});
    setFrame({m_frame.x, m_frame.y, size.width, size.height});
}

// A point at x = 5 in a view at 10, whose superview is at 50 in a root at 0, comes out at 65.
Point View::convertToScreen(Point local) const {
    for (const View* v = this; v; v = v->m_superview) {
        local.x += v->m_frame.x;
        local.y += v->m_frame.y;
    }
    return local;
}

Point View::convertFromScreen(Point screen) const {
    const Point origin = convertToScreen({});
    return {screen.x - origin.x, screen.y - origin.y};
}

Rect View::frameOnScreen() const {
    const Point origin = convertToScreen({});
    return {origin.x, origin.y, m_frame.width, m_frame.height};
}

View* View::hitTest(Point local) {
    if (m_hidden || !m_interaction || m_alpha < 0.01f) return nullptr;
    // Without clipping the search goes on, since children may reach outside this view and still be
    // hit.
    if (!pointInside(local) && m_clips) return nullptr;
    // Goes from last to first: the last child is drawn on top, so it gets the touch first.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        View& child = **it;
        if (View* hit = child.hitTest({local.x - child.m_frame.x, local.y - child.m_frame.y})) return hit;
    }
    return pointInside(local) ? this : nullptr;
}

void View::touchesBegan(const Touch& touch) {
    // Climbs until a class overrides the handler; at the root an unhandled touch ends quietly.
    if (m_superview) m_superview->touchesBegan(touch);
}

void View::touchesMoved(const Touch& touch) {
    if (m_superview) m_superview->touchesMoved(touch);
}

void View::touchesEnded(const Touch& touch) {
    if (m_superview) m_superview->touchesEnded(touch);
}

void View::touchesCancelled(const Touch& touch) {
    if (m_superview) m_superview->touchesCancelled(touch);
}

void View::addGestureRecognizer(const std::shared_ptr<TapRecognizer>& recognizer) {
    if (!recognizer) return;
    recognizer->m_view = this;
    m_recognizers.push_back(recognizer);
}

void View::endEditing() {
    if (isFirstResponder()) resignFirstResponder();
    // Resigning runs the field's callback, which may change the subviews; the copy keeps this loop
    // valid.
    const auto children = m_subviews;
    for (auto& child : children)
        child->endEditing();
}

Point TapRecognizer::location() const {
    // Without a view the answer is the point in screen coordinates.
    return m_view ? m_touch.locationIn(*m_view) : m_touch.point;
}

Point TapRecognizer::locationIn(const View& view) const {
    return m_touch.locationIn(view);
}

void TapRecognizer::fire(const Touch& touch) {
    // Stored first, so that the action can ask for the location.
    m_touch = touch;
    if (m_action) m_action(*this);
}

} // namespace nbx::ui
