/*
 * Checks how JSON text becomes a VideoInfo with its ordered cue points and its promotion records,
 * which are keyed by metadata name. Most tests pass a literal through parsed, which calls
 * parseVideoInfo with a fixed group and reference size, and then look at the result or expect
 * BadType. Together they fix the defaults, the conversion from milliseconds to seconds, the
 * clamping of huge numbers and the handling of duplicates. getLastPathComponent is tested directly
 * at the end.
 */
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

using util::JSON;

// The fixed arguments reappear in the results: "g" as groupId and in default sharing URLs, 1024
// and 768 as the refWidth and refHeight of a record read from metadata.
VideoInfo parsed(const std::string& text, bool promos = true) {
    return parseVideoInfo("g", JSON::parse(text), promos, 1024, 768);
}

// A 60 s video with one promotion at 50 s lasting the given milliseconds.
float promoDuration(int millis) {
    const VideoInfo info = parsed(R"({"length": 60000, "cuePoints": [{"milliseconds": 50000, "type": "promotion",
        "metadata": {"name": "mainView", "durationMillis": )" +
                                  std::to_string(millis) + "}}]}");
    // The lookup with at() throws if no record was filed, so a lost promotion fails the test
    // instead of passing as a default value.
    return info.promos.at("mainView").durationSeconds;
}

TEST(VideoInfoTest, TheVideoMembersAreRead) {
    const VideoInfo info = parsed(R"({"id": "v1", "contentUrl": "https://c/v.m3u8", "playbackStartUrl": "s",
        "playbackProgressUrl": "p", "title": "T", "marketingName": "M", "length": 61500, "shareable": false,
        "noAds": true, "ageRating": "6", "thumbnailUrl": "th", "sharingDescription": "d",
        "sharingUrl": "https://share/x", "categories": ["a", "b"], "category": "q/r"})");
    EXPECT_EQ(info.id, "v1");
    EXPECT_EQ(info.groupId, "g");
    EXPECT_EQ(info.contentUrl, "https://c/v.m3u8");
    EXPECT_EQ(info.playbackStartUrl, "s");
    EXPECT_EQ(info.playbackProgressUrl, "p");
    EXPECT_EQ(info.title, "T");
    EXPECT_EQ(info.marketingName, "M");
    EXPECT_EQ(info.length, 61500);
    EXPECT_FALSE(info.shareable);
    EXPECT_TRUE(info.noAds);
    EXPECT_EQ(info.ageRating, "6");
    EXPECT_EQ(info.thumbnailUrl, "th");
    EXPECT_EQ(info.sharingDescription, "d");
    EXPECT_EQ(info.sharingUrl, "https://share/x");
    // The last entry of "categories" wins over "category", which would have given "r" from "q/r".
    EXPECT_EQ(info.category, "b");
    EXPECT_TRUE(info.cuePoints.empty());
    EXPECT_TRUE(info.promos.empty());
}

TEST(VideoInfoTest, AbsentMembersTakeTheirDefaults) {
    // Each row pairs a JSON text with the check for what it leaves out or pushes to a limit. An
    // empty "categories" list still overrides "category" and gives an empty result. A root that is
    // not an object, such as [1], yields defaults instead of throwing, and its empty id leaves a
    // double slash in the sharing URL. Lengths outside the 32-bit range are clamped to its ends.
    struct Case {
        std::string text;
        std::function<void(const VideoInfo&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"category": "x/y/z"})", [](const VideoInfo& v) { EXPECT_EQ(v.category, "z"); }},
        {R"({"category": "plain"})", [](const VideoInfo& v) { EXPECT_EQ(v.category, "plain"); }},
        {R"({"categories": [], "category": "x/y"})", [](const VideoInfo& v) { EXPECT_EQ(v.category, ""); }},
        {R"({"id": "v1"})",
         [](const VideoInfo& v) {
             EXPECT_EQ(v.sharingUrl, sharingBaseUrl + "glimmotv/video/v1/group/g");
             EXPECT_TRUE(v.shareable);
             EXPECT_FALSE(v.noAds);
             EXPECT_EQ(v.length, 0);
         }},
        {"[1]", [](const VideoInfo& v) { EXPECT_EQ(v.sharingUrl, sharingBaseUrl + "glimmotv/video//group/g"); }},
        {R"({"length": 1e20})", [](const VideoInfo& v) { EXPECT_EQ(v.length, INT32_MAX); }},
        {R"({"length": -1e20})", [](const VideoInfo& v) { EXPECT_EQ(v.length, INT32_MIN); }},
    };
    for (const Case& c : cases) c.check(parsed(c.text));
}

TEST(VideoInfoTest, CuePointsKeepTheirOrderAndTheirPromotionRecords) {
    const VideoInfo info = parsed(R"({"length": 120000, "cuePoints": [
        {"name": "Q50", "type": "quartile", "milliseconds": 60000},
        {"name": "Q25", "type": "quartile", "milliseconds": 30000},
        {"name": "ad", "type": "midroll"},
        {"name": "promo", "type": "promotion", "milliseconds": 45500, "metadata": {
            "name": "mainView", "type": "video", "position": {"x": "left", "y": "top", "z": "?"},
            "scaleFactor": {"normal": {"width": 0.4, "height": 0}, "pressed": {"width": 0.3}},
            "images": [{"id": "high-res", "url": "hi"}, {"id": "low-res", "name": "n", "url": "lo"},
                       {"id": "medium-res"}, {"url": "nothing"}, {"id": "high-res", "url": "hi2"}],
            "actions": [{"id": "appstore", "url": "as"}, {"id": "google-play", "url": "gp"},
                        {"id": "redirect", "url": "rd"}, {"id": "other", "url": "x"}],
            "animation": {"type": "slide", "direction": "up"},
            "durationMillis": 2500, "timerShowPermanentElementMillis": 3000, "unknown": [1]}}]})");
    // Four entries go in and three come out, because "ad" has no "milliseconds". The order is that
    // of the text, not of time: Q50 at 60 s stays ahead of Q25 at 30 s.
    ASSERT_EQ(info.cuePoints.size(), 3u);
    EXPECT_EQ(info.cuePoints[0].name, "Q50");
    EXPECT_FLOAT_EQ(info.cuePoints[0].time, 60.0f);
    EXPECT_EQ(info.cuePoints[1].name, "Q25");
    EXPECT_EQ(info.cuePoints[1].type, "quartile");
    EXPECT_FLOAT_EQ(info.cuePoints[1].time, 30.0f);
    EXPECT_EQ(info.cuePoints[2].name, "promo");
    EXPECT_FLOAT_EQ(info.cuePoints[2].time, 45.5f);
    // The untimed midroll still filed its (empty) record.
    ASSERT_EQ(info.promos.size(), 2u);
    ASSERT_EQ(info.promos.count(""), 1u);
    // A record filed without metadata keeps a refWidth of 2048 instead of taking the 1024 passed
    // to the parser.
    EXPECT_EQ(info.promos.at("").refWidth, 2048);
    const PromoViewParams& promo = info.promos.at("mainView");
    EXPECT_EQ(promo.type, "video");
    EXPECT_EQ(promo.positionX, "left");
    EXPECT_EQ(promo.positionY, "top");
    EXPECT_FLOAT_EQ(promo.normalWidth, 0.4f);
    // A height of 0 is replaced by half the width, here 0.4 * 0.5 = 0.2. The pressed height below
    // is absent, not 0, and reads as -1.
    EXPECT_FLOAT_EQ(promo.normalHeight, 0.2f);
    EXPECT_FLOAT_EQ(promo.pressedWidth, 0.3f);
    EXPECT_FLOAT_EQ(promo.pressedHeight, -1.0f);
    // Two images carry the id "high-res" and the later one wins. The "medium-res" entry has no
    // url, so its field stays empty.
    EXPECT_EQ(promo.highResImageUrl, "hi2");
    EXPECT_EQ(promo.lowResImageUrl, "lo");
    EXPECT_EQ(promo.mediumResImageUrl, "");
    EXPECT_EQ(promo.appStoreUrl, "as");
    EXPECT_EQ(promo.googlePlayUrl, "gp");
    EXPECT_EQ(promo.redirectUrl, "rd");
    EXPECT_EQ(promo.animationType, "slide");
    EXPECT_EQ(promo.animationDirection, "up");
    EXPECT_FLOAT_EQ(promo.durationSeconds, 2.5f);
    EXPECT_FLOAT_EQ(promo.timerShowPermanentElement, 3.0f);
    EXPECT_EQ(promo.refWidth, 1024);
    EXPECT_EQ(promo.refHeight, 768);
    // Position and scale factors are only stored by parsing; x and width are still 0 afterwards.
    EXPECT_EQ(promo.x, 0);
    EXPECT_EQ(promo.width, 0);
}

TEST(VideoInfoTest, APromotionEndingWithTheVideoLastsAsLongAsTheVideo) {
    // The cue at 50 s leaves 10 s of video. A promotion of 9 s ends at 59 s, close enough to the
    // end to count as lasting to it, which is stored as -1. With 8 s it ends at 58 s and with 12 s
    // at 62 s; both are 2 s off and keep their own duration.
    EXPECT_EQ(promoDuration(9000), -1.0f);
    EXPECT_EQ(promoDuration(10000), -1.0f);
    EXPECT_EQ(promoDuration(8000), 8.0f);
    EXPECT_EQ(promoDuration(12000), 12.0f);
    // An input of -1 ms comes back as -1, not as -0.001 s.
    EXPECT_EQ(promoDuration(-1), -1.0f);
}

TEST(VideoInfoTest, ADisabledPromotionIsDroppedAlone) {
    const std::string text = R"({"cuePoints": [
        {"name": "m", "type": "midroll", "milliseconds": 1000, "metadata": {"name": "first"}},
        {"name": "p", "type": "promotion", "milliseconds": 2000, "metadata": {"name": "promo"}},
        {"name": "q", "type": "quartile", "milliseconds": 3000, "metadata": {"name": "last"}}]})";
    // With promotions switched off, both the cue point and the record of the "promotion" entry go.
    // Its neighbours on either side keep theirs, whatever their type, so the loop must carry on
    // after the skipped entry.
    const VideoInfo disabled = parsed(text, false);
    ASSERT_EQ(disabled.cuePoints.size(), 2u);
    EXPECT_EQ(disabled.cuePoints[0].name, "m");
    EXPECT_EQ(disabled.cuePoints[1].name, "q");
    EXPECT_EQ(disabled.promos.size(), 2u);
    EXPECT_EQ(disabled.promos.count("first"), 1u);
    EXPECT_EQ(disabled.promos.count("last"), 1u);
    const VideoInfo enabled = parsed(text, true);
    EXPECT_EQ(enabled.cuePoints.size(), 3u);
    EXPECT_EQ(enabled.promos.count("promo"), 1u);
}

TEST(VideoInfoTest, MembersOfAnotherTypeThrowBadType) {
    // Each text has one value of the wrong JSON type, from the video's own members down to nested
    // metadata. There is no coercion: 1 is not a boolean, "5" is not a number, and an explicit
    // null is an error where an absent member would take its default.
    for (const std::string text : {
             R"({"id": 5})",
             R"({"length": "5"})",
             R"({"shareable": "yes"})",
             R"({"noAds": 1})",
             R"({"categories": "a"})",
             R"({"categories": ["a", 1]})",
             R"({"category": 5})",
             R"({"sharingUrl": null})",
             R"({"cuePoints": {}})",
             R"({"cuePoints": [5]})",
             R"({"cuePoints": [{"milliseconds": "1"}]})",
             R"({"cuePoints": [{"name": 1}]})",
             R"({"cuePoints": [{"metadata": []}]})",
             R"({"cuePoints": [{"metadata": {"name": 1}}]})",
             R"({"cuePoints": [{"metadata": {"position": 5}}]})",
             R"({"cuePoints": [{"metadata": {"position": {"x": 1}}}]})",
             R"({"cuePoints": [{"metadata": {"scaleFactor": {"normal": 5}}}]})",
             R"({"cuePoints": [{"metadata": {"scaleFactor": {"pressed": {"width": "1"}}}}]})",
             R"({"cuePoints": [{"metadata": {"images": {}}}]})",
             R"({"cuePoints": [{"metadata": {"images": [5]}}]})",
             R"({"cuePoints": [{"metadata": {"images": [{"id": 5, "url": "u"}]}}]})",
             R"({"cuePoints": [{"metadata": {"actions": [{"id": "redirect", "url": 5}]}}]})",
             R"({"cuePoints": [{"metadata": {"animation": []}}]})",
             R"({"cuePoints": [{"metadata": {"durationMillis": "1"}}]})",
             R"({"cuePoints": [{"metadata": {"timerShowPermanentElementMillis": true}}]})",
         })
        EXPECT_THROW(parsed(text), JSON::BadType) << text;
}

TEST(VideoInfoTest, ExtremeNumbersAndManyCuePointsStayInRange) {
    const VideoInfo info = parsed(R"({"length": 2147483647, "cuePoints": [{"milliseconds": 1e300,
        "metadata": {"name": "p", "durationMillis": -1e300, "timerShowPermanentElementMillis": 1e300,
                     "scaleFactor": {"normal": {"width": 1e300, "height": 0}}}}]})");
    ASSERT_EQ(info.cuePoints.size(), 1u);
    // The result is FLT_MAX and not a thousandth of it, so the division by 1000 has to come before
    // the clamp to float range.
    EXPECT_EQ(info.cuePoints[0].time, FLT_MAX);
    EXPECT_EQ(info.promos.at("p").durationSeconds, -FLT_MAX);
    // Here the order is the reverse: the width is clamped first and then halved. Halving 1e300
    // before the clamp would give FLT_MAX.
    EXPECT_EQ(info.promos.at("p").normalHeight, FLT_MAX * 0.5f);

    std::string many = R"({"cuePoints": [)";
    // Names repeat through i % 100, so 10000 cue points share 100 records. Cue points are not
    // merged by name; the last one, at 9999 ms, lands at 9.999 s.
    for (int i = 0; i < 10000; ++i)
        many += (i ? "," : "") + std::string(R"({"type": "quartile", "milliseconds": )") + std::to_string(i) +
                R"(, "metadata": {"name": "n)" + std::to_string(i % 100) + R"("}})";
    const VideoInfo crowded = parsed(many + "]}");
    EXPECT_EQ(crowded.cuePoints.size(), 10000u);
    EXPECT_FLOAT_EQ(crowded.cuePoints.back().time, 9.999f);
    EXPECT_EQ(crowded.promos.size(), 100u);
}

TEST(VideoInfoTest, TheLastPathComponentFollowsTheLastSlash) {
    EXPECT_EQ(getLastPathComponent("a/b/c"), "c");
    EXPECT_EQ(getLastPathComponent("abc"), "abc");
    // A trailing slash gives an empty component, while text without a slash is returned whole.
    EXPECT_EQ(getLastPathComponent("a/"), "");
    EXPECT_EQ(getLastPathComponent(""), "");
}

} // namespace
} // namespace glimmotv
