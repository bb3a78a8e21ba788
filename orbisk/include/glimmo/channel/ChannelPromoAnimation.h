#pragma once

#include "glimmo/channel/ChannelPromoViewParams.h"

#include <string>

namespace glimmotv {

// Where an element is drawn and how opaque at a moment of its appear or dismiss animation.
struct PromoAnimationFrame {
    PromoRect frame;
    float alpha = 1.0f;
};

// 0.5 s for "slide", 1 s for "fade", 0 for any other type: the element stands in place and is never
// dismissed by its timer.
double promoAnimationSeconds(const std::string& animationType);

// The appear animation of an element whose final frame is target, inside a container whose frame is
// container, at progress 0 (start) to 1 (end). Slides come from beyond the container's side named by the
// element's direction; another direction does not move.
PromoAnimationFrame promoAppearFrame(const ChannelPromoViewParams& element, const PromoRect& target,
                                     const PromoRect& container, double progress);
// The dismiss animation from the element's current frame: the way back out, or the fade to nothing.
PromoAnimationFrame promoDismissFrame(const ChannelPromoViewParams& element, const PromoRect& current,
                                      const PromoRect& container, double progress);

// The default ease-in-ease-out timing of the animations: 0 at 0, 1 at 1, symmetric about one half.
double promoEaseInOut(double progress);

} // namespace glimmotv
