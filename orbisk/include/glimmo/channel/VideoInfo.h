#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace glimmotv {

// A point of a video's timeline at which the channel logs, shows an ad or a promotion.
struct CuePoint {
    std::string name;
    std::string type;
    float time = 0.0f; // seconds
};

// The layout, artwork and links of one promotion overlay, as the content's cue point metadata gives them.
struct PromoViewParams {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refWidth = 2048;
    int32_t refHeight = 1536;
    float durationSeconds = 0.0f;
    float normalWidth = -1.0f;
    float normalHeight = -1.0f;
    float pressedWidth = -1.0f;
    float pressedHeight = -1.0f;
    float timerShowPermanentElement = 10.0f; // seconds
    std::string type;
    std::string name;
    std::string positionX;
    std::string positionY;
    std::string lowResImageUrl;
    std::string mediumResImageUrl;
    std::string highResImageUrl;
    std::string animationType;
    std::string animationDirection;
    std::string appStoreUrl;
    std::string googlePlayUrl;
    std::string redirectUrl;
};

// One video of the channel's content, parsed for the group it was found in.
struct VideoInfo {
    std::string id;
    std::string contentUrl;
    std::string playbackStartUrl;
    std::string playbackProgressUrl;
    std::string category;
    std::string groupId;
    bool noAds = false;
    bool shareable = false; // the parse starts from true
    std::string title;
    std::string marketingName;
    std::string thumbnailUrl;
    std::string sharingDescription;
    std::string sharingUrl;
    std::string ageRating;
    std::vector<CuePoint> cuePoints;
    std::map<std::string, PromoViewParams> promos;
    int32_t length = 0; // milliseconds
};

} // namespace glimmotv
