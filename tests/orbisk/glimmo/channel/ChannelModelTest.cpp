/*
 * Checks ChannelModel, which keeps the channel's state as one JSON object: watched videos, and for
 * each group its content, new video count and timestamps. The tests write through the setters and
 * read back through the getters or by parsing serialize(), and a second model built from that text
 * must answer the same. Times come from a test clock in a fixed zone. Empty ids, reserved names
 * and replies without content change nothing, while damaged saved text reads as defaults until new
 * writes repair it.
 */
#include "glimmo/channel/ChannelModel.h"
#include "TestWallClock.h"
#include "ZoneGuard.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace glimmotv {
namespace {

using util::JSON;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first entry has the id but no address and the second has both, so a lookup of "a" must pass
// over the first. The category without an id plays the same part for findCategory.
const std::string CONTENT = R"({"content": [{"id": "a"}, {"id": "a", "contentUrl": "u1", "title": "A"},
                                             {"id": "b", "contentUrl": "u2"}],
                                "categories": [{"name": "x"}, {"id": "c1", "title": "T"}], "extra": 1})";

class ChannelModelTest : public ::testing::Test {
protected:
    // Declared before the clock, so the zone is already set when localTime works out the starting
    // time, and is released only after the clock is gone.
    test::ZoneGuard zone{"Europe/Berlin"};
    nbx::test::TestWallClock clock{test::localTime(2026, 5, 4, 10, 0, 0)};
};

TEST_F(ChannelModelTest, AFreshModelHasOnlyDefaults) {
    const ChannelModel model("");
    EXPECT_EQ(model.getNewVideosCount("g"), 0);
    EXPECT_FALSE(model.hasNewVideosInfo("g"));
    EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "1350747588");
    EXPECT_EQ(model.getLastOpenedTimestamp("g"), "1350747588");
    EXPECT_FALSE(model.hasWatchedVideos(""));
    EXPECT_FALSE(model.hasWatchedVideos("g"));
    EXPECT_TRUE(model.getWatchedVideos("").empty());
    EXPECT_FALSE(model.isVideoWatched("g", "v"));
    EXPECT_EQ(model.getGroupContent("g").getType(), JSON::Null);
    EXPECT_TRUE(model.getVideos("g").empty());
    EXPECT_EQ(model.getVideosBeforeAd(), 1);
}

TEST_F(ChannelModelTest, AWatchedVideoIsRecordedAndTheFirstOfEachLocalDayIsFlagged) {
    ChannelModel model("");
    bool first = false;
    model.setVideoWatched("g", "v", first);
    EXPECT_TRUE(first);
    const std::string stamp = std::to_string(clock.read());
    JSON state = JSON::parse(model.serialize());
    // The group's entry holds the time alone; the entry under allWatchedVideos also names the
    // group, which is what getWatchedVideos("") pairs the video with.
    EXPECT_EQ(state.at("g").at("watchedVideos").at("v").toString(), R"({"ts":")" + stamp + R"("})");
    EXPECT_EQ(state.at("allWatchedVideos").at("v").at("ts").getString(), stamp);
    EXPECT_EQ(state.at("allWatchedVideos").at("v").at("groupId").getString(), "g");
    EXPECT_EQ(state.at("lastWatchedVideo").at("ts").getString(), stamp);
    EXPECT_TRUE(model.isVideoWatched("g", "v"));
    EXPECT_FALSE(model.isVideoWatched("h", "v"));

    // The flag follows the local date, not the hours passed: 23:59:59 is almost 14 hours after the
    // first video but still 4 May, while 00:00:01, two seconds on, is 5 May.
    clock.set(test::localTime(2026, 5, 4, 23, 59, 59));
    model.setVideoWatched("g", "w", first);
    EXPECT_FALSE(first);
    clock.set(test::localTime(2026, 5, 5, 0, 0, 1));
    model.setVideoWatched("h", "x", first);
    EXPECT_TRUE(first);

    // Empty ids record nothing and leave the flag alone.
    const std::string before = model.serialize();
    first = false;
    model.setVideoWatched("", "v", first);
    model.setVideoWatched("g", "", first);
    EXPECT_FALSE(first);
    EXPECT_EQ(model.serialize(), before);

    // The saved text brings back the same answers.
    const ChannelModel restored(model.serialize());
    EXPECT_EQ(restored.serialize(), before);
    EXPECT_EQ(restored.getWatchedVideos(""), (Pairs{{"v", "g"}, {"w", "g"}, {"x", "h"}}));
    EXPECT_TRUE(restored.isVideoWatched("h", "x"));
}

TEST_F(ChannelModelTest, WatchedVideosArePairedWithTheirGroupOrTheGivenOne) {
    ChannelModel model("");
    bool first = false;
    model.setVideoWatched("g", "v", first);
    model.setVideoWatched("h", "w", first);
    EXPECT_EQ(model.getWatchedVideos(""), (Pairs{{"v", "g"}, {"w", "h"}}));
    // A group with watched videos of its own yields just those. An unknown group such as k gets
    // the videos of all groups, paired with k itself, and so hasWatchedVideos is true for it as
    // well.
    EXPECT_EQ(model.getWatchedVideos("g"), (Pairs{{"v", "g"}}));
    EXPECT_EQ(model.getWatchedVideos("k"), (Pairs{{"v", "k"}, {"w", "k"}}));
    EXPECT_TRUE(model.hasWatchedVideos("k"));
    ASSERT_EQ(model.getWatchedVideoEntries("h").size(), 1u);
    EXPECT_EQ(model.getWatchedVideoEntries("h")[0].key, "w");
}

TEST_F(ChannelModelTest, GroupContentIsKeptOnlyFromAReplyWithContent) {
    ChannelModel model("");
    model.setGroupContent("g", CONTENT, "100");
    EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "100");
    EXPECT_EQ(model.getGroupContent("g").at("extra").getInt(), 1);
    EXPECT_EQ(model.getVideos("g").size(), 3u);
    EXPECT_EQ(model.getCategories("g").size(), 2u);
    const std::string stored = model.serialize();
    // In turn: no content member, no JSON at all, JSON cut short, empty text, and an array at the
    // top. Each must leave the stored reply and its timestamp untouched.
    for (const std::string reply : {R"({"categories": []})", "not json", R"({"content": [)", "", "[1]"}) {
        model.setGroupContent("g", reply, "200");
        EXPECT_EQ(model.serialize(), stored) << reply;
    }
    model.setGroupContent("", CONTENT, "300");
    EXPECT_EQ(model.serialize(), stored);
    EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "100");

    // A video needs an id and an address; a category only an id.
    EXPECT_EQ(model.findVideo("g", "a").at("title").getString(), "A");
    EXPECT_EQ(model.findVideo("g", "b").at("contentUrl").getString(), "u2");
    EXPECT_EQ(model.findVideo("g", "c").getType(), JSON::Null);
    EXPECT_EQ(model.findVideo("", "a").getType(), JSON::Null);
    EXPECT_EQ(model.findVideo("g", "").getType(), JSON::Null);
    EXPECT_EQ(model.findCategory("g", "c1").at("title").getString(), "T");
    EXPECT_EQ(model.findCategory("g", "x").getType(), JSON::Null);
    EXPECT_EQ(model.findVideo("h", "a").getType(), JSON::Null);
}

TEST_F(ChannelModelTest, ContentOfTheWrongShapeThrowsOnlyWhereItIsRead) {
    ChannelModel model("");
    // The member content exists, which is enough for the reply to be stored and stamped; its type
    // matters only once a getter walks it. The category whose id is the number 7 fails in the same
    // late way.
    model.setGroupContent("g", R"({"content": 5, "categories": [{"id": 7}]})", "1");
    EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "1");
    EXPECT_THROW(model.getVideos("g"), JSON::BadType);
    EXPECT_THROW(model.findVideo("g", "a"), JSON::BadType);
    EXPECT_THROW(model.findCategory("g", "c"), JSON::BadType);
    model.setGroupContent("g", R"({"content": [5, {"id": 1, "contentUrl": "u"}]})", "2");
    EXPECT_THROW(model.findVideo("g", "a"), JSON::BadType);
    // The second reply has no categories, and those of the first are gone: a new reply replaces
    // the old one as a whole.
    EXPECT_TRUE(model.getCategories("g").empty());
}

TEST_F(ChannelModelTest, NewVideosAreCountedAndStamped) {
    ChannelModel model("");
    // The last argument decides whether the time of the change is stored: with false no timestamp
    // is written, with true the clock's reading goes in beside the count.
    model.setNewVideosCount("g", 4, false);
    EXPECT_TRUE(model.hasNewVideosInfo("g"));
    EXPECT_EQ(model.getNewVideosCount("g"), 4);
    EXPECT_FALSE(JSON::parse(model.serialize()).at("g").at("newVideos").hasKey("lastNewVideoUpdatedTimestamp"));
    model.setNewVideosCount("g", 5, true);
    EXPECT_EQ(JSON::parse(model.serialize()).at("g").at("newVideos").at("lastNewVideoUpdatedTimestamp").getString(),
              std::to_string(clock.read()));
    model.setLastOpenedTimestamp("g", "77");
    EXPECT_EQ(model.getLastOpenedTimestamp("g"), "77");
    EXPECT_EQ(model.getNewVideosCount("g"), 5);
    model.setNewVideosCount("", 3, true);
    model.setLastOpenedTimestamp("", "1");
    EXPECT_EQ(JSON::parse(model.serialize()).getObject().size(), 1u);
}

// Each reading is taken before the video is counted. With ratio 3 the countdown starts at 2 and
// falls to 0, and counting the video at 0 sets it back to 2. The ratios of 1 and below read 0
// every time.
TEST_F(ChannelModelTest, TheAdCountdownRestartsFromTheRatio) {
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {3, {2, 1, 0, 2, 1, 0}},
        {1, {0, 0, 0}},
        {0, {0, 0, 0}},
        {-2, {0, 0}},
    };
    for (const auto& [ratio, readings] : cases) {
        ChannelModel model("");
        model.setVideoAdsRatio(ratio);
        std::vector<int> seen;
        for (size_t i = 0; i < readings.size(); ++i) {
            seen.push_back(model.getVideosBeforeAd());
            model.countVideoForAds();
        }
        EXPECT_EQ(seen, readings) << ratio;
    }
}

// Groups are stored at the top level beside allWatchedVideos and lastWatchedVideo, so a group of
// either name would write over the model's own records. The setters ignore these names and the
// getters answer with their defaults.
TEST_F(ChannelModelTest, TheStateMembersAreNoGroups) {
    ChannelModel model("");
    bool first = false;
    model.setVideoWatched("g", "v", first);
    const std::string before = model.serialize();
    for (const std::string reserved : {"allWatchedVideos", "lastWatchedVideo"}) {
        first = false;
        model.setVideoWatched(reserved, "w", first);
        model.setGroupContent(reserved, CONTENT, "1");
        model.setNewVideosCount(reserved, 3, true);
        model.setLastOpenedTimestamp(reserved, "1");
        EXPECT_FALSE(first);
        EXPECT_EQ(model.serialize(), before) << reserved;
        EXPECT_FALSE(model.isVideoWatched(reserved, "v"));
        EXPECT_FALSE(model.hasNewVideosInfo(reserved));
        EXPECT_EQ(model.getLastOpenedTimestamp(reserved), "1350747588");
        EXPECT_EQ(model.getGroupContent(reserved).getType(), JSON::Null);
        // Here a reserved name acts like the empty one: the video keeps the group it was watched
        // in, instead of being paired with the name asked for as an unknown group would be.
        EXPECT_EQ(model.getWatchedVideos(reserved), (Pairs{{"v", "g"}}));
    }
}

// Saved texts as a damaged file or another version may hold them: readers give their defaults, writes
// repair the members on their path.
TEST_F(ChannelModelTest, DamagedSavedStatesReadAsDefaultsAndTakeNewWrites) {
    // The texts go from ones that do not parse, through top levels that are no object, down to
    // single members of the wrong type. Each gets a new model, so a repair in one case cannot help
    // another.
    const std::vector<std::string> saved = {
        "",
        "not json",
        R"({"g": {"watchedVideos": {"v": {"ts": "1"}})",
        "[1, 2]",
        "5",
        "null",
        R"({"g": 5, "allWatchedVideos": 5, "lastWatchedVideo": 5})",
        R"({"g": {"newVideos": 5, "watchedVideos": [1], "contentVideos": "x"}})",
        R"({"g": {"newVideos": {"num": "4", "lastOpenedTimestamp": 5,
                                "lastNewVideoUpdatedTimestamp": []},
                  "watchedVideos": {"v": 1}, "contentVideos": {"lastGroupContentUpdatedTimestamp": 7}},
            "lastWatchedVideo": {"ts": 5}})",
        R"({"g": {"newVideos": {"num": 1e300}}})",
    };
    for (const std::string& text : saved) {
        ChannelModel model(text);
        EXPECT_FALSE(model.isVideoWatched("g", "v")) << text;
        EXPECT_EQ(model.getLastOpenedTimestamp("g"), "1350747588") << text;
        EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "1350747588") << text;
        EXPECT_TRUE(model.getVideos("g").empty()) << text;
        // A count too large for an int, 1e300 here, is capped at INT32_MAX; the text "4" is no
        // number and reads as 0.
        EXPECT_TRUE(model.getNewVideosCount("g") == 0 || model.getNewVideosCount("g") == INT32_MAX) << text;
        bool first = false;
        model.setVideoWatched("g", "v", first);
        EXPECT_TRUE(first) << text;
        model.setNewVideosCount("g", 2, true);
        model.setLastOpenedTimestamp("g", "9");
        model.setGroupContent("g", CONTENT, "8");
        EXPECT_TRUE(model.isVideoWatched("g", "v")) << text;
        EXPECT_EQ(model.getNewVideosCount("g"), 2) << text;
        EXPECT_EQ(model.getLastOpenedTimestamp("g"), "9") << text;
        EXPECT_EQ(model.getLastGroupContentUpdatedTimestamp("g"), "8") << text;
        EXPECT_EQ(model.getWatchedVideos(""), (Pairs{{"v", "g"}})) << text;
    }
    // Entries that were not written by the model may lack their group: the JSON error reaches the caller.
    EXPECT_THROW(ChannelModel(R"({"allWatchedVideos": {"v": {"ts": "1"}}})").getWatchedVideos(""),
                 JSON::KeyNotFound);
    EXPECT_THROW(ChannelModel(R"({"allWatchedVideos": {"v": 1}})").getWatchedVideos(""), JSON::BadType);
}

TEST_F(ChannelModelTest, LargeRepliesAreKeptWhole) {
    // 50 << 20 is 52,428,800 characters, which must come through storing uncut; the state must
    // then also survive serialize() and a new parse.
    const std::string big(50 << 20, 'x');
    ChannelModel model("");
    model.setGroupContent("g", R"({"content": [{"id": "v", "contentUrl": "u"}], "blob": ")" + big + "\"}", "1");
    EXPECT_EQ(model.findVideo("g", "v").at("contentUrl").getString(), "u");
    EXPECT_EQ(model.getGroupContent("g").at("blob").getString().size(), big.size());
    EXPECT_EQ(ChannelModel(model.serialize()).getLastGroupContentUpdatedTimestamp("g"), "1");
}

} // namespace
} // namespace glimmotv
