#include "glimmo/channel/ChannelPromoViewParams.h"

#include <algorithm>
#include <cmath>

namespace glimmotv {

namespace {

bool isFraction(float value) {
    return value > 0.0f && value < 1.0f; // false for NaN
}

// The part of the rectangle on the screen; false when nothing of it is.
bool clip(PromoRect& rect, float width, float height) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || rect.width <= 0 || rect.height <= 0)
        return false;
    const float left = std::max(rect.x, 0.0f);
    const float top = std::max(rect.y, 0.0f);
    const float right = std::min(rect.x + rect.width, width);
    const float bottom = std::min(rect.y + rect.height, height);
    if (right <= left || bottom <= top) return false;
    rect = {left, top, right - left, bottom - top};
    return true;
}

// One axis of a named position: the margin from the start, 2 percent from the end, or centred.
void place(const std::string& position, const char* start, const char* end, float extent, float margin,
           float normalSize, float pressedSize, float& normal, float& pressed) {
    if (position == start) {
        normal = pressed = margin;
    } else if (position == end) {
        normal = 0.98f * extent - normalSize;
        pressed = 0.98f * extent - pressedSize;
    } else {
        normal = (extent - normalSize) / 2;
        pressed = (extent - pressedSize) / 2;
    }
}

PromoRect divided(const PromoRect& rect, float scale) {
    return {rect.x / scale, rect.y / scale, rect.width / scale, rect.height / scale};
}

} // namespace

std::string promoScreenClass(int width, int height) {
    if (width > 1900 || height > 1900) return "High";
    if (width < 900 && height < 900) return "Low";
    return "Medium";
}

std::optional<ChannelPromoViewParams> convertPromoViewParams(const PromoViewParams& record, const PromoScreen& screen) {
    if (screen.width <= 0 || screen.height <= 0 || !std::isfinite(screen.scale) || screen.scale <= 0)
        return std::nullopt;
    const float W = static_cast<float>(screen.width);
    const float H = static_cast<float>(screen.height);

    PromoRect normal;
    PromoRect pressed;
    if (isFraction(record.normalWidth)) {
        normal.width = record.normalWidth * W;
        pressed.width = record.pressedWidth * W;
    } else {
        normal.width = pressed.width = W;
    }
    if (isFraction(record.normalHeight)) {
        // The reference layout's height at the screen's width.
        const float base = record.refWidth > 0 && record.refHeight > 0
                               ? W / static_cast<float>(record.refWidth) * static_cast<float>(record.refHeight) / H * H
                               : H;
        normal.height = base * record.normalHeight;
        pressed.height = base * record.pressedHeight;
    } else {
        normal.height = pressed.height = H;
    }

    if (!record.positionX.empty() || !record.positionY.empty()) {
        const float margin = 0.02f * W; // both axes take it from the width
        place(record.positionX, "left", "right", W, margin, normal.width, pressed.width, normal.x, pressed.x);
        place(record.positionY, "top", "bottom", H, margin, normal.height, pressed.height, normal.y, pressed.y);
    } else {
        normal.x = pressed.x = static_cast<float>(record.x);
        normal.y = pressed.y = static_cast<float>(record.y);
    }

    // Clipped in points, so that a sliver the scale rounds away to nothing is no element.
    ChannelPromoViewParams params;
    params.rect = divided(normal, screen.scale);
    params.rectPressed = divided(pressed, screen.scale);
    if (!clip(params.rect, W / screen.scale, H / screen.scale)) return std::nullopt;
    // A pressed frame that cannot be drawn presses nothing: the element keeps its normal frame.
    if (!clip(params.rectPressed, W / screen.scale, H / screen.scale)) params.rectPressed = params.rect;
    params.durationInSeconds = record.durationSeconds;
    params.type = record.type;
    params.name = record.name;
    params.animationType = record.animationType;
    params.animationFromDirection = record.animationDirection;
    const std::string screenClass = promoScreenClass(screen.width, screen.height);
    params.imageUrl = screenClass == "High"     ? record.highResImageUrl
                      : screenClass == "Medium" ? record.mediumResImageUrl
                                                : record.lowResImageUrl;
    params.actionUrl = record.redirectUrl.empty() ? record.appStoreUrl : record.redirectUrl;
    return params;
}

} // namespace glimmotv
