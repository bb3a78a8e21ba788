/*
 * Keeps the state of the elements on a promo overlay and moves it forward in time, without drawing
 * anything. An element waits in Loading until its image arrives, then goes through Appearing to
 * Shown, and a timer that runs out takes an animated one through Dismissing to removal. The caller
 * drives this with update and the touch calls, and reads the frames and alphas back through find.
 * A click or a tap outside stops the timers and closes the overlay once, reporting to the
 * delegate.
 */
#include "glimmo/channel/ChannelPromoElements.h"

#include "glimmo/channel/ChannelPromoAction.h"

#include <vector>

namespace glimmotv {

namespace {

// Element frames are relative to the overlay, so the container starts at 0, 0 whatever the
// position of the bounds. The result refers to the caller's own variable, which must outlive its
// use.
const PromoRect& content(const PromoRect& bounds, PromoRect& inside) {
    inside = {0, 0, bounds.width, bounds.height};
    return inside;
}

} // namespace

ChannelPromoElements::ChannelPromoElements(PromoRect bounds, ChannelPromoViewControllerDelegate* delegate)
    : m_bounds(bounds), m_delegate(delegate) {}

bool ChannelPromoElements::add(const ChannelPromoViewParams& params) {
    if (params.imageUrl.empty() || m_closed) return false;
    Element element;
    element.params = params;
    element.frame = params.rect;
    element.order = m_nextOrder++;
    // A name already present is replaced, and the new element starts over in Loading with a higher
    // order.
    m_elements[params.name] = element;
    return true;
}

void ChannelPromoElements::imageArrived(const std::string& name) {
    const auto it = m_elements.find(name);
    // An image for an element that is gone or already on its way is ignored, so the timer and the
    // animation start only once.
    if (it == m_elements.end() || it->second.phase != Phase::Loading) return;
    Element& element = it->second;
    // The time counts from the image's arrival, so it includes the appearing animation but not the
    // download.
    if (element.params.durationInSeconds > 0) element.timerLeft = element.params.durationInSeconds;
    element.phase = Phase::Appearing;
    element.animationTime = 0;
    PromoRect inside;
    const PromoAnimationFrame start = promoAppearFrame(element.params, element.params.rect, content(m_bounds, inside), 0);
    element.frame = start.frame;
    element.alpha = start.alpha;
    if (m_delegate) m_delegate->promoViewDidShown(name);
}

void ChannelPromoElements::imageFailed(const std::string& name) {
    const auto it = m_elements.find(name);
    if (it != m_elements.end() && it->second.phase == Phase::Loading) m_elements.erase(it);
}

void ChannelPromoElements::update(double dt) {
    // Also turns away NaN, which would otherwise spread into the timers and animation times.
    if (!(dt > 0)) return;
    PromoRect inside;
    content(m_bounds, inside);
    std::vector<std::string> removed;
    for (auto& [name, element] : m_elements) {
        if (element.phase == Phase::Loading) continue;
        const double seconds = promoAnimationSeconds(element.params.animationType);
        bool fired = false;
        if (element.timerLeft >= 0) {
            element.timerLeft -= dt;
            if (element.timerLeft <= 0) {
                // The dismissal starts when the timer ran out, inside this step.
                const double late = -element.timerLeft;
                // A negative value marks a timer that is not running. With 0.1 s left and a step
                // of 0.25 s, late is 0.15, so a 0.5 s slide begins at progress 0.3.
                element.timerLeft = -1;
                // Without an animation the element has no dismissal and stays.
                if (seconds > 0 && element.phase != Phase::Dismissing) {
                    element.phase = Phase::Dismissing;
                    element.animationTime = late;
                    // The timer can run out while the element is still sliding in, so the
                    // dismissal starts from wherever it is now.
                    element.dismissFrom = element.frame;
                    fired = true;
                }
            }
        }
        if (element.phase == Phase::Appearing) {
            element.animationTime += dt;
            // Without an animation the element is complete at its first update.
            const double progress = seconds > 0 ? element.animationTime / seconds : 1;
            const PromoAnimationFrame at = promoAppearFrame(element.params, element.params.rect, inside, progress);
            element.frame = at.frame;
            element.alpha = at.alpha;
            if (progress >= 1) element.phase = Phase::Shown;
        } else if (element.phase == Phase::Dismissing) {
            // In the step that fired the timer, animationTime already holds the part of dt after
            // the expiry, and adding dt would count it twice.
            if (!fired) element.animationTime += dt;
            // Never a division by zero: Dismissing is entered only when seconds is above 0.
            const double progress = element.animationTime / seconds;
            const PromoAnimationFrame at = promoDismissFrame(element.params, element.dismissFrom, inside, progress);
            element.frame = at.frame;
            element.alpha = at.alpha;
            if (progress >= 1) removed.push_back(name);
        }
    }
    // Erased after the loop, because erasing the current element would break the iteration.
    for (const std::string& name : removed) m_elements.erase(name);
}

void ChannelPromoElements::touchDown(const std::string& name) {
    const auto it = m_elements.find(name);
    if (it == m_elements.end()) return;
    it->second.pressed = true;
    // While the element is appearing or being dismissed, the next update sets the frame again.
    it->second.frame = it->second.params.rectPressed;
}

void ChannelPromoElements::touchUp(const std::string& name) {
    const auto it = m_elements.find(name);
    if (it == m_elements.end()) return;
    it->second.pressed = false;
    it->second.frame = it->second.params.rect;
}

void ChannelPromoElements::click(const std::string& name) {
    if (m_closed) return;
    // The timers stop even when the name turns out to be unknown or still loading; the overlay
    // then stays open.
    cancelAllTimers();
    const auto it = m_elements.find(name);
    if (it == m_elements.end() || it->second.phase == Phase::Loading) return;
    // A copy, so that the reports below do not depend on the element staying in the table.
    const std::string action = it->second.params.actionUrl;
    openPromoAction(action);
    if (m_delegate) {
        m_delegate->sentPromoLogEvent(name, action);
        m_delegate->promoViewClicked(name);
    }
    close();
}

void ChannelPromoElements::tapOutside() {
    if (m_closed) return;
    cancelAllTimers();
    close();
}

std::string ChannelPromoElements::elementAt(float x, float y) const {
    const std::string* found = nullptr;
    unsigned order = 0;
    for (const auto& [name, element] : m_elements) {
        if (element.phase == Phase::Loading) continue;
        const PromoRect& f = element.frame;
        // The left and top edges belong to the element, the right and bottom ones do not: at x 10
        // with width 20, 10 hits and 30 misses. Where elements overlap, the one added last wins.
        const bool inside = x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
        if (inside && (!found || element.order > order)) {
            found = &name;
            order = element.order;
        }
    }
    return found ? *found : std::string();
}

// The pointer refers into the table and must not be kept across calls that can remove or replace
// the element.
const ChannelPromoElements::Element* ChannelPromoElements::find(const std::string& name) const {
    const auto it = m_elements.find(name);
    return it == m_elements.end() ? nullptr : &it->second;
}

void ChannelPromoElements::cancelAllTimers() {
    for (auto& entry : m_elements) entry.second.timerLeft = -1;
}

void ChannelPromoElements::close() {
    // Set before the report, so a click or tap made from inside the delegate's handler does
    // nothing.
    m_closed = true;
    if (m_delegate) m_delegate->promoViewDidClose();
}

} // namespace glimmotv
