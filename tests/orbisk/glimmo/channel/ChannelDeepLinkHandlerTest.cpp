/*
 * Checks how links become video and channel ids, by feeding link strings to one handler and
 * comparing the records it returns. Each test starts with a model holding group g1, so a link can
 * be answered either from cached content or from its own text alone. A video link may be taken by
 * a social service, be answered by an app link record, or be read as a path, and the tests steer
 * between these with a replaceable reader and a configurable service. Channel links, JSON replies
 * and the stored pending link are checked separately.
 */
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "RecordingService.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "lang/Ptr.h"
#include "util/JSON.h"
#include "veltra/social/Social.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace glimmotv {
namespace {

using Ids = std::pair<std::string, std::string>;

// The host of a build setting's https address.
std::string host(const std::string& address) {
    const std::string rest = address.substr(std::string("https://").size());
    return rest.substr(0, rest.find('/'));
}

// GoogleTest builds a new fixture object for every test, so a reader, pending link or cached group
// set in one test does not reach the next.
class ChannelDeepLinkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Video v1 has a full record, while v2 is only listed in category c1. That gap lets tests
        // tell a cached video from one known by id alone, and the 5 and null entries test the
        // filtering of non-text content.
        model->setGroupContent("g1", R"({"content": [{"id": "v1", "contentUrl": "u1", "title": "T1",
            "cuePoints": [{"name": "Q25", "type": "quartile", "milliseconds": 1000}]}],
            "categories": [{"id": "c1", "title": "C", "marketingName": "M", "content": ["v1", 5, "v2", null]}]})",
                               "1");
    }

    // What the handler reads from an app link whose record a social service filled.
    void answerAppLinks(int type, std::string value) {
        // Both values are captured by copy because the handler calls the lambda after this method
        // has returned. Calling the method again replaces the reader, which the table test relies
        // on for each row.
        handler->setAppLinkReader([type, value](const std::string&, nbx::Social::AppLinkData& data) {
            data.type = type;
            data.value = value;
            return true;
        });
    }

    Ids ids(const VideoInfo& video) { return {video.id, video.groupId}; }

    // Members are built in declaration order, so the model must stay above the handler whose
    // initializer takes its pointer. Destruction runs in reverse, so the handler's reference goes
    // first.
    lang::Ptr<ChannelModel> model{new ChannelModel("")};
    lang::Ptr<ChannelDeepLinkHandler> handler{new ChannelDeepLinkHandler(model.get())};
};

TEST_F(ChannelDeepLinkHandlerTest, VideoPathsNameTheVideoAndTheGroup) {
    const std::string site = host(ChannelConfig::defaultRedirectUrl());
    const std::string cloud = host(ChannelConfig::defaultCloudBase());
    // After video/ the next segment is the id, and a group counts only behind the word group, so
    // other/g1 leaves it empty. After channels/ or channel/ the last segment is the id: c/s/v9
    // gives v9, and a trailing slash gives none. A foreign host gives nothing even when its path
    // has the right form.
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"glimmotv/video/v1/group/g1", {"v1", "g1"}},
        {"veltra://glimmotv/video/v1/group/g1/more", {"v1", "g1"}},
        {"glimmotv/video/v1/other/g1", {"v1", ""}},
        {"glimmotv/video/v1/group/", {"v1", ""}},
        {"glimmotv/video/v1", {"v1", ""}},
        {"glimmotv/video/", {"", ""}},
        {"glimmotv/channels/c/s/v9", {"v9", ""}},
        {"glimmotv/channels/v9", {"v9", ""}},
        {"https://" + site + "/channels/c/v8", {"v8", ""}},
        {"https://" + cloud + "/channel/c/x/v7", {"v7", ""}},
        {"https://" + cloud + "/channel/", {"", ""}},
        {"glimmotv/channels/c/", {"", ""}},
        {"https://elsewhere/video/v1", {"", ""}},
        {"", {"", ""}},
    };
    for (const auto& [link, expected] : cases) EXPECT_EQ(ChannelDeepLinkHandler::parseVideoPath(link), expected) << link;
}

TEST_F(ChannelDeepLinkHandlerTest, AVideoLinkGivesTheCachedVideoOrItsIds) {
    const VideoInfo cached = handler->parseVideoLink("glimmotv/video/v1/group/g1", false, false, 2048, 1536);
    EXPECT_EQ(ids(cached), Ids("v1", "g1"));
    EXPECT_EQ(cached.title, "T1");
    EXPECT_EQ(cached.contentUrl, "u1");
    ASSERT_EQ(cached.cuePoints.size(), 1u);

    // No record for v2 exists in g1, so the ids come from the link and the remaining fields stay
    // at their empty values.
    const VideoInfo unknown = handler->parseVideoLink("glimmotv/video/v2/group/g1", false, false, 2048, 1536);
    EXPECT_EQ(ids(unknown), Ids("v2", "g1"));
    EXPECT_EQ(unknown.contentUrl, "");
    EXPECT_EQ(unknown.sharingUrl, "");
    EXPECT_FALSE(unknown.shareable);

    // A video link without a group names nothing.
    const VideoInfo none = handler->parseVideoLink("glimmotv/video/v1", false, false, 2048, 1536);
    EXPECT_EQ(ids(none), Ids("", ""));
    EXPECT_EQ(none.length, 0);
}

TEST_F(ChannelDeepLinkHandlerTest, AppLinkTargetsNameTheVideoAndTheGroup) {
    // Only type 1 is read, and segments count from the end: the last is the group and the third
    // from last the video. In a/b/v9/x/g9 that gives g9 and v9, with x ignored. Two segments are
    // too few, and v9// has an empty group, so both ids are dropped.
    const std::vector<std::pair<std::pair<int, std::string>, Ids>> cases = {
        {{1, "a/b/v9/x/g9"}, {"v9", "g9"}},
        {{1, "a%2Fb%2fv9%2Fx%2Fg9"}, {"v9", "g9"}},
        {{1, "v1/x/g1"}, {"v1", "g1"}},
        {{1, "v9/g9"}, {"", ""}},
        {{1, ""}, {"", ""}},
        {{1, "v9//"}, {"", ""}},
        {{0, "a/b/v9/x/g9"}, {"", ""}},
        {{2, "a/b/v9/x/g9"}, {"", ""}},
    };
    for (const auto& [record, expected] : cases) {
        answerAppLinks(record.first, record.second);
        EXPECT_EQ(ids(handler->parseVideoLink("fb://applink", false, false, 2048, 1536)), expected) << record.second;
    }
    // A target found in the cached content comes back parsed.
    answerAppLinks(1, "v1/x/g1");
    EXPECT_EQ(handler->parseVideoLink("fb://applink", false, false, 2048, 1536).title, "T1");
}

// The social facade as it stands: a service that takes the link ends the path reading.
TEST_F(ChannelDeepLinkHandlerTest, ALinkTakenByASocialServiceIsNotReadAsAPath) {
    nbx::test::SocialServiceScope services;
    auto facebook = services.configure(nbx::Social::Facebook, "Facebook");
    const VideoInfo taken = handler->parseVideoLink("glimmotv/video/v1/group/g1", false, false, 2048, 1536);
    // The same link is sent again with only this flag changed, so the differing results come from
    // the service's answer.
    facebook->takesUrls = false;
    const VideoInfo read = handler->parseVideoLink("glimmotv/video/v1/group/g1", false, false, 2048, 1536);
    // A refused link is still offered to the service first, hence two entries. The assertion stops
    // the test before the indexing below if the list is shorter.
    ASSERT_EQ(facebook->opened.size(), 2u);
    EXPECT_EQ(facebook->opened[0].url, "glimmotv/video/v1/group/g1");
    EXPECT_EQ(facebook->opened[0].sourceApplication, "");
    EXPECT_TRUE(facebook->opened[0].hadRecord);
    EXPECT_EQ(ids(taken), Ids("", ""));
    EXPECT_EQ(ids(read), Ids("v1", "g1"));
}

TEST_F(ChannelDeepLinkHandlerTest, ChannelLinksNameTheChannelAndTheGroup) {
    struct Case {
        std::string link;
        std::string channel;
        std::string group;
    };
    // The glimmo: scheme, a group and a channel are all required; when one is missing, both ids
    // are empty, even if the group was readable. Escaped slashes work in either letter case, and
    // text after the channel id is ignored.
    const std::vector<Case> cases = {
        {"glimmo://glimmotv/group/g2/channel/c2", "c2", "g2"},
        {"glimmo://glimmotv/group/g2/channel/c2/more", "c2", "g2"},
        {"glimmo:%2F%2Fglimmotv%2Fgroup%2Fg2%2Fchannel%2Fc2", "c2", "g2"},
        {"glimmo:%2f%2fglimmotv%2fgroup%2fg2%2fchannel%2fc2", "c2", "g2"},
        {"glimmo://glimmotv/group/g2", "", ""},
        {"glimmo://glimmotv/group/", "", ""},
        {"glimmo://glimmotv/group/g2/", "", ""},
        {"glimmo://glimmotv/channel/c2", "", ""},
        {"glimmo://glimmotv/group/g2/channel/", "", ""},
        {"glimmotv/group/g2/channel/c2", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const ChannelInfo info = handler->parseChannelLink(c.link);
        EXPECT_EQ(info.id, c.channel) << c.link;
        EXPECT_EQ(info.groupId, c.group) << c.link;
        EXPECT_TRUE(info.content.empty()) << c.link;
    }
}

TEST_F(ChannelDeepLinkHandlerTest, ACachedChannelBringsItsDetailsAndOnlyItsTextEntries) {
    const ChannelInfo info = handler->parseChannelLink("glimmo://glimmotv/group/g1/channel/c1");
    EXPECT_EQ(info.id, "c1");
    EXPECT_EQ(info.groupId, "g1");
    EXPECT_EQ(info.title, "C");
    EXPECT_EQ(info.marketingName, "M");
    // The number and the null are skipped and the order is kept. An entry needs no video record to
    // stay, as v2 shows.
    EXPECT_EQ(info.content, (std::vector<std::string>{"v1", "v2"}));

    const auto read = [](const std::string& text) {
        return ChannelDeepLinkHandler::parseChannelInfo(util::JSON::parse(text));
    };
    // The id decides whether the record is read at all: a number there discards the valid title
    // too. With a text id, as in the loose case below, a field of the wrong type is just left
    // empty.
    EXPECT_EQ(read(R"({"id": 5, "title": "x"})").title, "");
    EXPECT_EQ(read("[1]").id, "");
    const ChannelInfo loose = read(R"({"id": "c", "title": 1, "marketingName": [], "content": "v"})");
    EXPECT_EQ(loose.id, "c");
    EXPECT_EQ(loose.title, "");
    EXPECT_TRUE(loose.content.empty());
}

TEST_F(ChannelDeepLinkHandlerTest, VideoContentRepliesParseOrGiveAnEmptyRecord) {
    // The reply carries no group, so the one passed as argument ends up in the record.
    const VideoInfo video = handler->parseVideoContent("g3", R"({"id": "v3", "title": "T3"})", false, false, 1, 1);
    EXPECT_EQ(ids(video), Ids("v3", "g3"));
    EXPECT_EQ(video.title, "T3");
    // The rows are an empty reply, plain text, a numeric id, an object without its closing brace,
    // and a number in an images list with no id. Each must give a wholly empty record, without
    // even the g3 argument.
    for (const std::string text : {"", "not json", R"({"id": 5})", R"({"id": "v3")",
                                   R"({"cuePoints": [{"metadata": {"images": [1]}}]})"}) {
        const VideoInfo empty = handler->parseVideoContent("g3", text, false, false, 1, 1);
        EXPECT_EQ(ids(empty), Ids("", "")) << text;
        EXPECT_FALSE(empty.shareable) << text;
    }
}

TEST_F(ChannelDeepLinkHandlerTest, ThePendingLinkIsKeptUntilCleared) {
    EXPECT_FALSE(handler->hasPendingLink());
    handler->setPendingLink({"glimmotv/video/v2/group/g1", 2048, 1536});
    EXPECT_TRUE(handler->hasPendingLink());
    EXPECT_EQ(handler->getPendingLink().url, "glimmotv/video/v2/group/g1");
    EXPECT_EQ(handler->getPendingLink().width, 2048);
    EXPECT_EQ(handler->getPendingLink().height, 1536);
    handler->clearPendingLink();
    EXPECT_FALSE(handler->hasPendingLink());
    // The getter may be called with nothing pending and then returns zero sizes.
    EXPECT_EQ(handler->getPendingLink().width, 0);
}

TEST_F(ChannelDeepLinkHandlerTest, MegabyteLinksAndBrokenEscapesEndWithEmptyOrPlainIds) {
    const std::string escapes(1 << 20, '%');
    EXPECT_EQ(handler->parseChannelLink(escapes).id, "");
    std::string slashes = "glimmo:";
    // Each round adds three characters that decode to one slash, so the link has 900,000 escaped
    // characters before its path. The channel must still be found behind them.
    for (int i = 0; i < 300000; ++i) slashes += "%2F";
    EXPECT_EQ(handler->parseChannelLink(slashes + "glimmotv/group/g/channel/c").id, "c");
    // An escape cut short at the end is kept as plain text, so the id is c%2 rather than empty.
    EXPECT_EQ(handler->parseChannelLink("glimmo:%2F%2Fglimmotv%2Fgroup%2Fg%2Fchannel%2Fc%2").id, "c%2");
    EXPECT_EQ(handler->parseChannelLink("glimmo:%2%2F%2Fglimmotv%2Fgroup%2Fg%2F").id, "");
    const std::string longId(1 << 20, 'v');
    // Group g is not in the model, so the id comes from the link and must return at its full
    // 1,048,576 characters.
    EXPECT_EQ(handler->parseVideoLink("glimmotv/video/" + longId + "/group/g", false, false, 1, 1).id, longId);
    // Slashes alone make only empty segments, so neither id can be filled despite the accepted
    // type.
    answerAppLinks(1, std::string(1 << 20, '/'));
    EXPECT_EQ(ids(handler->parseVideoLink("x", false, false, 1, 1)), Ids("", ""));
}

} // namespace
} // namespace glimmotv
