#pragma once

#include "glimmo/channel/VideoInfo.h"

#include <optional>
#include <string>

namespace glimmotv {

// The screen a promotion is laid out on: pixels in the interface orientation and the points-to-pixels scale.
struct PromoScreen {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
};

struct PromoRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// One promotion element laid out on the screen, in points.
struct ChannelPromoViewParams {
    PromoRect rect;
    PromoRect rectPressed;
    float durationInSeconds = 0;
    std::string type;
    std::string name;
    std::string animationType;
    std::string animationFromDirection;
    std::string imageUrl;  // the screen class's image; empty when the record has none for it
    std::string actionUrl; // redirectUrl when set, else appStoreUrl
};

// "High", "Medium" or "Low": which of a record's three images suits the screen.
std::string promoScreenClass(int width, int height);

// Lays a record out on the screen. Fractions outside (0, 1), NaN among them, take the whole screen side;
// a reference size that is not positive takes the screen height as the reference height. Both rectangles are
// clipped to the screen; empty when the screen is not usable or the normal rectangle lies wholly outside it.
std::optional<ChannelPromoViewParams> convertPromoViewParams(const PromoViewParams& record, const PromoScreen& screen);

} // namespace glimmotv
