#pragma once

#include "glimmo/channel/VideoInfo.h"
#include "lang/Object.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glimmotv {

// The channel's persisted state: per group the last content reply, the new-videos bookkeeping and the
// watched videos, and the last watched video of all groups; beside it the countdown to the next ratio ad.
// Main thread only. The group ids "allWatchedVideos" and "lastWatchedVideo" name members of the state
// itself and are treated as no group.
class ChannelModel : public lang::Object {
public:
    // The default of every timestamp that was never written.
    static const char* const DEFAULT_TIMESTAMP;

    // A text that does not parse, or is not an object, gives an empty state.
    explicit ChannelModel(const std::string& savedState);

    // Compact JSON.
    std::string serialize() const;

    // The cached reply; Null when there is none.
    util::JSON getGroupContent(const std::string& groupId) const;
    // Keeps a reply that parses and has "content"; anything else leaves the state as it was.
    void setGroupContent(const std::string& groupId, const std::string& reply, const std::string& timestamp);
    std::string getLastGroupContentUpdatedTimestamp(const std::string& groupId) const;
    // The elements of the cached reply's "content" / "categories"; throw util::JSON::BadType when the
    // member is there but no array.
    util::JSON::ArrayType getVideos(const std::string& groupId) const;
    util::JSON::ArrayType getCategories(const std::string& groupId) const;
    // The first video with an "id" and a "contentUrl" whose id matches; Null when none. Throws
    // util::JSON::BadType for a candidate whose "id" is no string.
    util::JSON findVideo(const std::string& groupId, const std::string& videoId) const;
    util::JSON findCategory(const std::string& groupId, const std::string& categoryId) const;

    bool hasNewVideosInfo(const std::string& groupId) const;
    int32_t getNewVideosCount(const std::string& groupId) const;
    void setNewVideosCount(const std::string& groupId, int32_t count, bool stamp);
    std::string getLastOpenedTimestamp(const std::string& groupId) const;
    void setLastOpenedTimestamp(const std::string& groupId, const std::string& timestamp);

    bool isVideoWatched(const std::string& groupId, const std::string& videoId) const;
    // firstOfDay becomes whether no video was watched before on this local day.
    void setVideoWatched(const std::string& groupId, const std::string& videoId, bool& firstOfDay);
    // The group's watched entries, or those of every group when it has none.
    util::JSON::ObjectType getWatchedVideoEntries(const std::string& groupId) const;
    bool hasWatchedVideos(const std::string& groupId) const;
    // (video id, group id) pairs: with no group each with the group it was watched in, else with the
    // given group. With no group, an entry without a string "groupId" throws the JSON errors.
    std::vector<std::pair<std::string, std::string>> getWatchedVideos(const std::string& groupId) const;

    void setVideoAdsRatio(int32_t ratio);
    int32_t getVideosBeforeAd() const { return m_videosBeforeAd; }
    // One more video towards the next ratio ad.
    void countVideoForAds();

private:
    const util::JSON* group(const std::string& groupId) const;
    util::JSON& groupForWriting(const std::string& groupId);
    const util::JSON::ArrayType* contentArray(const std::string& groupId, const char* member) const;

    util::JSON m_state;
    int32_t m_videosBeforeAd = 1;
    int32_t m_videoAdsRatio = 1;
};

// One video object of the content, parsed for a group. Members of another type than the format's
// throw util::JSON::BadType; promotion cue points are dropped unless promotions are enabled.
VideoInfo parseVideoInfo(const std::string& groupId, const util::JSON& video, bool promosEnabled, int32_t refWidth,
                         int32_t refHeight);

// The text after the last "/"; the whole text without one.
std::string getLastPathComponent(const std::string& text);

} // namespace glimmotv
