/*
 * Computes where a promo element is drawn and how opaque it is at a given progress of its
 * appearance or dismissal. Both public frame functions go through animate, which eases the
 * progress and then slides, fades or leaves the element in place. Nothing is stored here, so the
 * caller keeps the time and divides it by promoAnimationSeconds.
 */
#include "glimmo/channel/ChannelPromoAnimation.h"


namespace glimmotv {

namespace {

// The frame beyond the container's side that the direction names; the frame itself for another direction.
PromoRect outside(const PromoRect& frame, const std::string& direction, const PromoRect& container) {
    PromoRect moved = frame;
    if (direction == "top")
        moved.y = container.y - container.height;
    else if (direction == "bottom")
        moved.y = container.y + container.height;
    else if (direction == "left")
        moved.x = container.x - container.width;
    else if (direction == "right")
        moved.x = container.x + container.width;
    return moved;
}

PromoRect between(const PromoRect& from, const PromoRect& to, double t) {
    const auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return {mix(from.x, to.x), mix(from.y, to.y), mix(from.width, to.width), mix(from.height, to.height)};
}

PromoAnimationFrame animate(const ChannelPromoViewParams& element, const PromoRect& inside,
                            const PromoRect& container, double progress, bool appearing) {
    const double t = promoEaseInOut(progress);
    if (element.animationType == "slide") {
        // With a container at x 0, 320 wide, and an element at x 20 coming from the left, the far
        // position is x -320, and halfway through it is at -150.
        const PromoRect away = outside(inside, element.animationFromDirection, container);
        return {appearing ? between(away, inside, t) : between(inside, away, t), 1.0f};
    }
    if (element.animationType == "fade")
        return {inside, static_cast<float>(appearing ? t : 1.0 - t)};
    return {inside, 1.0f};
}

} // namespace

double promoAnimationSeconds(const std::string& animationType) {
    if (animationType == "slide") return 0.5;
    if (animationType == "fade") return 1.0;
    // Zero means no animation, so callers must test it before dividing by it.
    return 0.0;
}

double promoEaseInOut(double progress) {
    // Written as a negation so that NaN also ends up at 0.
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 1;
    // The cubic Bezier through (0.42, 0) and (0.58, 1): solve x(s) = progress for s, then take y(s).
    const auto curve = [](double s, double p1, double p2) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // x(s) rises steadily over 0 to 1, so halving the interval 40 times closes in on the one s
    // that fits.
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (curve(mid, 0.42, 0.58) < progress ? low : high) = mid;
    }
    // For progress 0.5 the search settles at s = 0.5, and y is 0.375 + 0.125 = 0.5.
    return curve((low + high) / 2, 0.0, 1.0);
}

PromoAnimationFrame promoAppearFrame(const ChannelPromoViewParams& element, const PromoRect& target,
                                     const PromoRect& container, double progress) {
    return animate(element, target, container, progress, true);
}

PromoAnimationFrame promoDismissFrame(const ChannelPromoViewParams& element, const PromoRect& current,
                                      const PromoRect& container, double progress) {
    return animate(element, current, container, progress, false);
}

} // namespace glimmotv
