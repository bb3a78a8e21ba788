/*
 * Turns the JSON description of a video into a VideoInfo with its cue points and promotions.
 * parseVideoInfo reads the plain fields first and then passes each cue point to readCuePoint,
 * which adds to the same VideoInfo and relies on the length being there already. Keys that are
 * absent leave the defaults in place, and unknown keys in cue points and their metadata are
 * ignored. Times in milliseconds become seconds on the way, except for the video's length, and
 * numbers are clamped to the range of the field's type.
 */
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace glimmotv {

using util::JSON;

namespace {

// A number as a float; finite values beyond the float range stay finite.
float toFloat(double value) {
    // The clamp has to come before the cast, as converting a double outside float's range is
    // undefined. Infinities end at the limits too, while NaN fails both comparisons and passes
    // through.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

float numberOf(const JSON& value) {
    return toFloat(value.getDouble());
}

// Cut toward zero into 32 bits, saturated; NaN gives 0.
int64_t truncated(float value) {
    if (std::isnan(value)) return 0;
    // As a float this constant rounds up to 2147483648, the first value that no longer fits, so >=
    // catches exactly the values the cast below couldn't take.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t integerOf(const JSON& value) {
    // The value is read in 64 bits and then limited, so 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    const int64_t integer = value.getInt();
    if (integer > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (integer < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(integer);
}

// Calls read with the member when the object has it.
template <class Read> void withMember(const JSON& object, const char* key, Read read) {
    if (const auto found = object.find(key)) read(*found);
}

void readString(const JSON& object, const char* key, std::string& out) {
    withMember(object, key, [&](const JSON& value) { out = value.getString(); });
}

// "images" and "actions": entries of an "id" and a "url"; an id named in the table gives its address.
struct Target {
    const char* id;
    // A pointer to member names the field to fill, which lets readLinks serve images and actions
    // with the same loop.
    std::string PromoViewParams::*url;
};

void readLinks(const JSON& entries, const Target* targets, size_t count, PromoViewParams& promo) {
    for (const JSON& entry : entries.getArray()) {
        entry.expectType(JSON::Object);
        const auto id = entry.find("id");
        const auto url = entry.find("url");
        // An entry lacking its id or url is passed over, while one that isn't an object fails the
        // type check above.
        if (!id || !url) continue;
        const std::string& name = id->getString();
        // An id that isn't in the table changes nothing, and when an id occurs twice the later url
        // wins.
        for (size_t i = 0; i < count; ++i)
            if (name == targets[i].id) promo.*targets[i].url = url->getString();
    }
}

const Target IMAGES[] = {
    {"low-res", &PromoViewParams::lowResImageUrl},
    {"medium-res", &PromoViewParams::mediumResImageUrl},
    {"high-res", &PromoViewParams::highResImageUrl},
};
const Target ACTIONS[] = {
    {"appstore", &PromoViewParams::appStoreUrl},
    {"google-play", &PromoViewParams::googlePlayUrl},
    {"redirect", &PromoViewParams::redirectUrl},
};

void readScale(const JSON& scale, float& width, float& height) {
    scale.expectType(JSON::Object);
    withMember(scale, "width", [&](const JSON& value) { width = numberOf(value); });
    withMember(scale, "height", [&](const JSON& value) { height = numberOf(value); });
}

void readMetadata(const JSON& metadata, int32_t refWidth, int32_t refHeight, PromoViewParams& promo) {
    metadata.expectType(JSON::Object);
    // The reference size comes from the caller, not from the JSON, and is set only for cue points
    // that have metadata.
    promo.refWidth = refWidth;
    promo.refHeight = refHeight;
    for (const JSON::Member& item : metadata.getObject()) {
        const std::string& key = item.key;
        const JSON& value = item.value;
        if (key == "name") {
            promo.name = value.getString();
        } else if (key == "type") {
            promo.type = value.getString();
        } else if (key == "position") {
            value.expectType(JSON::Object);
            readString(value, "x", promo.positionX);
            readString(value, "y", promo.positionY);
        } else if (key == "scaleFactor") {
            value.expectType(JSON::Object);
            withMember(value, "normal", [&](const JSON& s) { readScale(s, promo.normalWidth, promo.normalHeight); });
            withMember(value, "pressed",
                       [&](const JSON& s) { readScale(s, promo.pressedWidth, promo.pressedHeight); });
        } else if (key == "images") {
            readLinks(value, IMAGES, std::size(IMAGES), promo);
        } else if (key == "actions") {
            readLinks(value, ACTIONS, std::size(ACTIONS), promo);
        } else if (key == "animation") {
            value.expectType(JSON::Object);
            readString(value, "type", promo.animationType);
            readString(value, "direction", promo.animationDirection);
        } else if (key == "durationMillis") {
            const double millis = value.getDouble();
            // -1 is a marker, not a length of time, so it's carried over unchanged; scaling would
            // turn it into -0.001. An ordinary 5000 becomes 5 seconds.
            promo.durationSeconds = millis == -1.0 ? -1.0f : toFloat(millis * 0.001);
        } else if (key == "timerShowPermanentElementMillis") {
            promo.timerShowPermanentElement = toFloat(value.getDouble() * 0.001);
        }
    }
}

void readCuePoint(const JSON& element, bool promosEnabled, int32_t refWidth, int32_t refHeight, VideoInfo& info) {
    element.expectType(JSON::Object);
    CuePoint cue;
    bool timed = false;
    PromoViewParams promo;
    // The members may come in any order, so decisions that combine type, time and metadata wait
    // until the loop is done.
    for (const JSON::Member& item : element.getObject()) {
        if (item.key == "metadata") {
            readMetadata(item.value, refWidth, refHeight, promo);
        } else if (item.key == "milliseconds") {
            cue.time = toFloat(item.value.getDouble() * 0.001);
            timed = true;
        } else if (item.key == "name") {
            cue.name = item.value.getString();
        } else if (item.key == "type") {
            cue.type = item.value.getString();
        }
    }
    // A promotion this platform does not show leaves no trace; earlier promotions stay.
    if (cue.type == "promotion" && !promosEnabled) return;
    // A promotion that would end within a second of the video's end lasts as long as the video instead.
    const int64_t remaining = info.length / 1000 - truncated(promo.durationSeconds) - truncated(cue.time);
    // Without "milliseconds" there is no cue point, but the promotion is still stored below.
    if (timed) info.cuePoints.push_back(std::move(cue));
    // Both times are cut to whole seconds first. With a length of 60000, a cue at 50 seconds and a
    // duration of 9.5 seconds, 60 - 9 - 50 leaves 1, so the duration becomes -1. A negative
    // remainder, for a promotion running past the end, leaves the duration alone.
    if (remaining == 0 || remaining == 1) promo.durationSeconds = -1.0f;
    // A height of zero stands for not given and becomes half the width: a width of 0.4 gives 0.2.
    if (promo.normalHeight == 0.0f) promo.normalHeight = promo.normalWidth * 0.5f;
    if (promo.pressedHeight == 0.0f) promo.pressedHeight = promo.pressedWidth * 0.5f;
    const std::string name = promo.name;
    // Promotions are keyed by name, so a later one replaces an earlier one of the same name. The
    // entry is stored whatever the cue's type is.
    info.promos[name] = std::move(promo);
}

} // namespace

VideoInfo parseVideoInfo(const std::string& groupId, const JSON& video, bool promosEnabled, int32_t refWidth,
                         int32_t refHeight) {
    VideoInfo info;
    info.groupId = groupId;
    // A video can be shared unless its JSON says otherwise.
    info.shareable = true;
    // Input that isn't an object is no error: the result holds just the group, the defaults and a
    // sharing URL made from them.
    if (video.getType() != JSON::Object) {
        info.sharingUrl = getVideoSharingUrl(groupId, info);
        return info;
    }
    // The length must be read before the cue points, because readCuePoint measures promotions
    // against it.
    withMember(video, "length", [&](const JSON& value) { info.length = integerOf(value); });
    withMember(video, "shareable", [&](const JSON& value) { info.shareable = value.getBool(); });
    readString(video, "ageRating", info.ageRating);
    readString(video, "contentUrl", info.contentUrl);
    readString(video, "id", info.id);
    // "categories" takes precedence and its last name is used, so ["a", "b"] gives b. An empty
    // list leaves the category unset, and "category" isn't consulted then.
    if (const auto categories = video.find("categories")) {
        const JSON::ArrayType& names = categories->getArray();
        if (!names.empty()) info.category = names.back().getString();
    } else if (const auto category = video.find("category")) {
        info.category = getLastPathComponent(category->getString());
    }
    readString(video, "title", info.title);
    readString(video, "marketingName", info.marketingName);
    withMember(video, "noAds", [&](const JSON& value) { info.noAds = value.getBool(); });
    readString(video, "thumbnailUrl", info.thumbnailUrl);
    readString(video, "sharingDescription", info.sharingDescription);
    readString(video, "playbackProgressUrl", info.playbackProgressUrl);
    readString(video, "playbackStartUrl", info.playbackStartUrl);
    // The fallback URL is built from the fields filled in so far, so this has to stay behind the
    // reads of the id and the other plain fields.
    if (const auto sharing = video.find("sharingUrl"))
        info.sharingUrl = sharing->getString();
    else
        info.sharingUrl = getVideoSharingUrl(groupId, info);
    withMember(video, "cuePoints", [&](const JSON& cuePoints) {
        for (const JSON& element : cuePoints.getArray())
            readCuePoint(element, promosEnabled, refWidth, refHeight, info);
    });
    return info;
}

} // namespace glimmotv
