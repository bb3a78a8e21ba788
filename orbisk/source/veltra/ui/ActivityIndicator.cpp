/*
 * Draws a busy spinner as a ring of fading dots. startAnimating() notes the start time and shows
 * the view, and draw() works out the leading dot from the time elapsed since then. No position is
 * stored between frames, so frames of uneven length don't change the speed.
 */
#include "veltra/ui/ActivityIndicator.h"

#include "veltra/ui/Animation.h"
#include "veltra/ui/Renderer.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {

namespace {

constexpr int DOTS = 8;
constexpr double DOTS_PER_SECOND = 8;

} // namespace

ActivityIndicator::ActivityIndicator() {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::startAnimating() {
    // A second start while running keeps the old start time, so the ring doesn't jump back.
    if (!m_animating) m_start = frameTime();
    m_animating = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    m_animating = false;
    setHidden(true);
}

int ActivityIndicator::leadingDot() const {
    // After 1.3 s, 10.4 floors to 10 steps, and 10 mod 8 makes dot 2 the leader.
    const double steps = std::floor(std::max(0.0, frameTime() - m_start) * DOTS_PER_SECOND);
    return static_cast<int>(std::fmod(steps, DOTS));
}

void ActivityIndicator::draw(Renderer& renderer) {
    const Rect box = bounds();
    const double radius = std::min(box.width, box.height) / 2;
    const double dot = radius * 0.22;
    const Point centre{box.width / 2, box.height / 2};
    const int lead = leadingDot();
    for (int i = 0; i < DOTS; ++i) {
        const double angle = 2 * M_PI * i / DOTS;
        const Point at{centre.x + (radius - dot) * std::sin(angle), centre.y - (radius - dot) * std::cos(angle)};
        // The dots behind the leading one fade out.
        const int behind = (lead - i + DOTS) % DOTS;
        renderer.fillCircle(at, dot, Color::white(1.0f - 0.8f * static_cast<float>(behind) / DOTS));
    }
}

} // namespace nbx::ui
