/*
 * Holds the channel's saved state as one JSON object: a member per group with its content,
 * new-video data and watched videos, and two members that cover all groups. Reads pass through
 * helpers that accept null, so a missing or mistyped part ends in a default, while writes create
 * the parts they need. The constructor takes the state as text and serialize gives it back;
 * storing that text is up to the caller. The count of videos before an ad is kept apart and is not
 * serialized.
 */
#include "glimmo/channel/ChannelModel.h"

#include "glimmo/channel/ChannelUtils.h"
#include "veltra/core/Tokens.h"

#include <exception>
#include <limits>

namespace glimmotv {

using util::JSON;

// Returned for a group that has no content stamp or no opening stamp of its own.
const char* const ChannelModel::DEFAULT_TIMESTAMP = "1350747588";

namespace {

const char* const ALL_WATCHED = "allWatchedVideos";
const char* const LAST_WATCHED = "lastWatchedVideo";
const char* const CONTENT_VIDEOS = "contentVideos";
const char* const NEW_VIDEOS = "newVideos";
const char* const WATCHED_VIDEOS = "watchedVideos";
const char* const CONTENT_STAMP = "lastGroupContentUpdatedTimestamp";

// Ids that would address the state's own members are no group.
bool isGroupId(const std::string& groupId) {
    return !groupId.empty() && groupId != ALL_WATCHED && groupId != LAST_WATCHED;
}

// The member of an Object, or null when the value is no Object or lacks it.
const JSON* member(const JSON* value, const char* key) {
    // Null is accepted and returned, so lookups can be nested without a check at each level.
    if (!value || value->getType() != JSON::Object) return nullptr;
    const auto found = value->find(key);
    return found ? &*found : nullptr;
}

const JSON* objectMember(const JSON* value, const char* key) {
    const JSON* found = member(value, key);
    return found && found->getType() == JSON::Object ? found : nullptr;
}

// A value of another type counts as missing and gives the fallback.
std::string stringOr(const JSON* value, const std::string& fallback) {
    return value && value->getType() == JSON::String ? value->getString() : fallback;
}

// The member, replaced by an empty Object when it is missing or of another type.
JSON& ensureObject(JSON& parent, const std::string& key) {
    JSON& value = parent[key];
    if (value.getType() != JSON::Object) value = JSON(JSON::Object);
    return value;
}

std::string now() {
    return timestampToString(static_cast<long>(nbx::wallClockSeconds()));
}

// A plain cast of a larger value would not keep it; 3000000000 becomes 2147483647.
int32_t clampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

ChannelModel::ChannelModel(const std::string& savedState) {
    try {
        JSON state = JSON::parse(savedState);
        // Valid JSON that is no Object is dropped like unreadable text, and m_state stays as it
        // was constructed.
        if (state.getType() == JSON::Object) m_state = std::move(state);
    } catch (const std::exception&) {
        // An unreadable state starts the channel afresh.
    }
}

std::string ChannelModel::serialize() const {
    return m_state.toString(false);
}

// The two members shared by all groups are not reachable as groups, so every read through here
// gives null for their names.
const JSON* ChannelModel::group(const std::string& groupId) const {
    return isGroupId(groupId) ? member(&m_state, groupId.c_str()) : nullptr;
}

// Callers check isGroupId first. Without that, a group named like a shared member would be written
// into the watch history.
JSON& ChannelModel::groupForWriting(const std::string& groupId) {
    // A model that started without a usable state becomes an Object at its first write.
    if (m_state.getType() != JSON::Object) m_state = JSON(JSON::Object);
    return ensureObject(m_state, groupId);
}

JSON ChannelModel::getGroupContent(const std::string& groupId) const {
    const JSON* content = objectMember(group(groupId), CONTENT_VIDEOS);
    return content ? *content : JSON();
}

// Replaces the group's content as a whole. A reply that cannot be parsed or has no "content"
// member leaves the old content and its stamp in place.
void ChannelModel::setGroupContent(const std::string& groupId, const std::string& reply,
                                   const std::string& timestamp) {
    if (!isGroupId(groupId)) return;
    JSON content;
    try {
        content = JSON::parse(reply);
    } catch (const std::exception&) {
        return;
    }
    if (!content.hasKey("content")) return;
    // The stamp is stored inside the content, so both are replaced together;
    // getLastGroupContentUpdatedTimestamp reads it from there.
    content["lastGroupContentUpdatedTimestamp"] = timestamp;
    groupForWriting(groupId)[CONTENT_VIDEOS] = std::move(content);
}

std::string ChannelModel::getLastGroupContentUpdatedTimestamp(const std::string& groupId) const {
    return stringOr(member(objectMember(group(groupId), CONTENT_VIDEOS), CONTENT_STAMP), DEFAULT_TIMESTAMP);
}

// The pointer leads into the stored state and must not be kept across a write; getVideos and
// getCategories return copies.
const JSON::ArrayType* ChannelModel::contentArray(const std::string& groupId, const char* name) const {
    const JSON* elements = member(objectMember(group(groupId), CONTENT_VIDEOS), name);
    return elements ? &elements->getArray() : nullptr;
}

JSON::ArrayType ChannelModel::getVideos(const std::string& groupId) const {
    const JSON::ArrayType* videos = contentArray(groupId, "content");
    return videos ? *videos : JSON::ArrayType();
}

JSON::ArrayType ChannelModel::getCategories(const std::string& groupId) const {
    const JSON::ArrayType* categories = contentArray(groupId, "categories");
    return categories ? *categories : JSON::ArrayType();
}

// An entry without a "contentUrl" is passed over even if its id matches. The first match wins, and
// a null JSON means not found.
JSON ChannelModel::findVideo(const std::string& groupId, const std::string& videoId) const {
    if (groupId.empty() || videoId.empty()) return JSON();
    if (const JSON::ArrayType* videos = contentArray(groupId, "content"))
        for (const JSON& video : *videos)
            if (video.hasKey("id") && video.hasKey("contentUrl") && video.at("id").getString() == videoId)
                return video;
    return JSON();
}

JSON ChannelModel::findCategory(const std::string& groupId, const std::string& categoryId) const {
    if (groupId.empty() || categoryId.empty()) return JSON();
    if (const JSON::ArrayType* categories = contentArray(groupId, "categories"))
        for (const JSON& category : *categories)
            if (category.hasKey("id") && category.at("id").getString() == categoryId) return category;
    return JSON();
}

// Tests for the record, not for a count: setLastOpenedTimestamp creates the same record, and after
// that this is true while the count still reads 0.
bool ChannelModel::hasNewVideosInfo(const std::string& groupId) const {
    return member(group(groupId), NEW_VIDEOS) != nullptr;
}

int32_t ChannelModel::getNewVideosCount(const std::string& groupId) const {
    const JSON* count = member(objectMember(group(groupId), NEW_VIDEOS), "num");
    return count && count->getType() == JSON::Number ? clampToInt32(count->getInt()) : 0;
}

void ChannelModel::setNewVideosCount(const std::string& groupId, int32_t count, bool stamp) {
    if (!isGroupId(groupId)) return;
    JSON& newVideos = ensureObject(groupForWriting(groupId), NEW_VIDEOS);
    newVideos["num"] = count;
    // Without the stamp, an earlier update time stays as it is.
    if (stamp) newVideos["lastNewVideoUpdatedTimestamp"] = now();
}

std::string ChannelModel::getLastOpenedTimestamp(const std::string& groupId) const {
    return stringOr(member(objectMember(group(groupId), NEW_VIDEOS), "lastOpenedTimestamp"), DEFAULT_TIMESTAMP);
}

void ChannelModel::setLastOpenedTimestamp(const std::string& groupId, const std::string& timestamp) {
    if (!isGroupId(groupId)) return;
    ensureObject(groupForWriting(groupId), NEW_VIDEOS)["lastOpenedTimestamp"] = timestamp;
}

// Looks at this group's own record; a video watched under another group does not count here.
bool ChannelModel::isVideoWatched(const std::string& groupId, const std::string& videoId) const {
    if (videoId.empty()) return false;
    return objectMember(objectMember(group(groupId), WATCHED_VIDEOS), videoId.c_str()) != nullptr;
}

// Sets firstOfDay when the video is recorded. An invalid group or an empty video id returns before
// that, so the caller has to give it a value beforehand.
void ChannelModel::setVideoWatched(const std::string& groupId, const std::string& videoId, bool& firstOfDay) {
    if (!isGroupId(groupId) || videoId.empty()) return;
    const int64_t seconds = nbx::wallClockSeconds();
    const std::string stamp = timestampToString(static_cast<long>(seconds));

    JSON entry(JSON::Object);
    entry["ts"] = stamp;
    // The group's record gets a copy with the time alone. The group id is added afterwards for the
    // shared list, where getWatchedVideos needs it to tell the groups apart.
    ensureObject(groupForWriting(groupId), WATCHED_VIDEOS)[videoId] = entry;
    entry["groupId"] = groupId;
    ensureObject(m_state, ALL_WATCHED)[videoId] = std::move(entry);

    // Covers all groups: a second video on the same day is not the first, even in another group.
    // The old stamp must be compared before it is overwritten at the end.
    JSON& last = m_state[LAST_WATCHED];
    if (last.getType() == JSON::Object) {
        const JSON* previous = member(&last, "ts");
        firstOfDay = !(previous && previous->getType() == JSON::String &&
                       isSameDay(stringToLong(previous->getString()), static_cast<long>(seconds)));
    } else {
        firstOfDay = true;
        last = JSON(JSON::Object);
    }
    last["ts"] = stamp;
}

// A group without a record of its own gets the entries of all groups, so hasWatchedVideos can be
// true for a group in which nothing was watched.
JSON::ObjectType ChannelModel::getWatchedVideoEntries(const std::string& groupId) const {
    const JSON* entries = objectMember(group(groupId), WATCHED_VIDEOS);
    if (!entries) entries = objectMember(&m_state, ALL_WATCHED);
    return entries ? entries->getObject() : JSON::ObjectType();
}

bool ChannelModel::hasWatchedVideos(const std::string& groupId) const {
    return !getWatchedVideoEntries(groupId).empty();
}

std::vector<std::pair<std::string, std::string>> ChannelModel::getWatchedVideos(const std::string& groupId) const {
    std::vector<std::pair<std::string, std::string>> videos;
    const JSON* all = objectMember(&m_state, ALL_WATCHED);
    // An empty or reserved id asks for all groups, and each video is then paired with the group
    // stored in its entry.
    if (!isGroupId(groupId) && all) {
        for (const JSON::Member& entry : all->getObject())
            videos.emplace_back(entry.key, entry.value.at("groupId").getString());
        return videos;
    }
    for (const JSON::Member& entry : getWatchedVideoEntries(groupId)) videos.emplace_back(entry.key, groupId);
    return videos;
}

void ChannelModel::setVideoAdsRatio(int32_t ratio) {
    m_videoAdsRatio = ratio;
    // A ratio of 3 starts the count at 2; a ratio of 1, 0 or less starts it at 0.
    m_videosBeforeAd = ratio > 0 ? ratio - 1 : 0;
}

void ChannelModel::countVideoForAds() {
    // Counts down and starts over after 0: with a ratio of 3 it runs 2, 1, 0, 2, so it is at 0
    // once in three videos. With a ratio of 1 or less it stays at 0.
    if (m_videosBeforeAd != 0)
        --m_videosBeforeAd;
    else
        m_videosBeforeAd = m_videoAdsRatio > 0 ? m_videoAdsRatio - 1 : 0;
}

// Text without a slash is returned whole, and text that ends in one gives an empty string: "a/b"
// gives "b", "a/" gives "".
std::string getLastPathComponent(const std::string& text) {
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace glimmotv
