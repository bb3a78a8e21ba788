/*
 * Checks the helpers that translate between the Social structs, with their plain strings, and the
 * service types, with their optional fields. On the way out, empty or unusable fields become
 * unset; on the way back, answers are written into an existing response and leave alone what they
 * do not carry. The text helpers beneath this, for queries and URLs, are run through tables of
 * inputs and expected results.
 */
#include "veltra/social/SocialServiceUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nbx {
namespace {

using Pairs = std::map<std::string, std::string>;
using U = SocialServiceUtils;

// A pair counts only with exactly one "=", so "e" and "d=1=2" are dropped while "=v" and "k="
// stay. The last of equal keys wins, and a value that does not decode costs only its own pair. In
// the last case the text ends at the zero byte, which leaves "b" without a "=".
TEST(SocialServiceUtils, ParseURLQueryString) {
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"a=1&b=x%20y&e&d=1=2", {{"a", "1"}, {"b", "x y"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"", {}},
        {"=v&k=", {{"", "v"}, {"k", ""}}},
        {"a=%E2%82%AC&b=%C3", {{"a", "\xE2\x82\xAC"}}},              // truncated sequence dropped
        {"a=%zz&b=%4&c=%&d=%41", {{"d", "A"}}},                          // broken escapes dropped
        {"a=%FF%FE&b=%ED%A0%80&c=ok", {{"c", "ok"}}},                   // no UTF-8, a surrogate
        {"k%20=v", {{"k%20", "v"}}},                                      // keys stay as they are
        {std::string("a=1&b\0=2", 8), {{"a", "1"}}},
    };
    // The query is printed on failure, since all cases share this one line.
    for (const auto& [query, expected] : cases) EXPECT_EQ(U::parseURLQueryString(query), expected) << query;
}

// A scheme is not required. Spaces, control characters, bytes beyond ASCII, braces, incomplete
// percent escapes and a second "#" each make a text invalid.
TEST(SocialServiceUtils, UrlsAreCheckedTexts) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/a?b=c#d", true},
        {"fb123://authorize#token=t", true},
        {"glimmotv/video/v1", true},
        {"mailto:x@y", true},
        {"", false},
        {"a b", false},
        {" https://example.com", false},
        {"https://example.com/\x01", false},
        {"https://example.com/\xC3\xA9", false},
        {"https://example.com/%2", false},
        {"https://example.com/%g0", false},
        {"https://example.com/{x}", false},
        {"a#b#c", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(U::convertUrl(text).has_value(), valid) << text;
    // Text holding NUL is cut at the first zero byte.
    const SocialUrl cut = U::convertUrl(std::string("https://a/b\0 c d", 16));
    // The tail after the zero byte has spaces, which would be refused, so a valid result shows
    // that the text is cut before it is checked.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->toString(), "https://a/b");
    // Cutting at a leading zero byte leaves an empty text, which is no URL.
    EXPECT_FALSE(U::convertUrl(std::string("\0https://a/", 11)));
}

TEST(SocialServiceUtils, RequestsLeaveEmptyFieldsUnset) {
    Social::SharingRequest share;
    share.sharingType = 2;
    EXPECT_EQ(U::convertSharingRequest(share)->sharingType, 2);
    EXPECT_FALSE(U::convertSharingRequest(share)->title || U::convertSharingRequest(share)->text ||
                 U::convertSharingRequest(share)->url || U::convertSharingRequest(share)->imageURL);
    // The length 8 is given because a plain literal would already end at the zero byte, and the
    // cut would go untested.
    share.title = std::string("T\0hidden", 8);
    share.url = "not a url";
    share.imageURL = "https://i/1.png";
    const auto converted = U::convertSharingRequest(share);
    EXPECT_EQ(converted->title, "T");
    // A bad URL leaves only its own field unset; the rest of the request is still converted.
    EXPECT_FALSE(converted->url);
    EXPECT_EQ(converted->imageURL->getPath(), "/1.png");

    EXPECT_FALSE(U::convertGetFriendsRequest({1, ""})->pagination);
    EXPECT_EQ(U::convertGetFriendsRequest({1, "p"})->pagination, "p");
    EXPECT_EQ(U::convertGetFriendsRequest({1, "p"})->friendsType, 1);

    Social::AppRequest app;
    app.interactionMode = 2;
    // An empty map becomes an unset field here, and a filled one is passed on unchanged.
    EXPECT_FALSE(U::convertAppRequest(app)->customParams);
    EXPECT_EQ(U::convertAppRequest(app)->interactionMode, 2);
    app.customParams = {{"data", "x"}};
    app.userIds = {"a", "b"};
    EXPECT_EQ(U::convertAppRequest(app)->customParams, app.customParams);
    EXPECT_EQ(U::convertAppRequest(app)->userIds, app.userIds);

    const auto invite = U::convertAppInviteRequest({"bad url", ""});
    EXPECT_FALSE(invite->appLinkUrl);
    EXPECT_FALSE(invite->previewImageUrl);
    EXPECT_TRUE(U::convertAppInviteRequest({"https://a/", "https://b/"})->previewImageUrl);
}

TEST(SocialServiceUtils, ResponsesFillInPlace) {
    SocialServiceResponse answer;
    answer.serviceName = "Platform";
    Social::Response response;
    // Without an error the result is 1, and the service name is turned back into its value.
    U::convertSocialServiceResponse(answer, response);
    EXPECT_EQ(response.result, 1);
    EXPECT_EQ(response.service, Social::Platform);
    EXPECT_EQ(response.socialNetworkReturnCode, 0);
    EXPECT_EQ(response.socialNetworkMessage, "");
    answer.serviceName = "Elsewhere";
    answer.error = SocialError{"Elsewhere", 2002, ""};
    // The wide code is 4294967303. Only its low 32 bits fit the response, which leaves 7.
    answer.socialNetworkReturnCode = (int64_t(1) << 32) + 7;
    answer.socialNetworkMessage = "m";
    U::convertSocialServiceResponse(answer, response);
    EXPECT_EQ(response.result, 2);
    // A name that matches no service gives 0, replacing the Platform value from the call before.
    EXPECT_EQ(response.service, 0);
    EXPECT_EQ(response.socialNetworkReturnCode, 7);
    EXPECT_EQ(response.socialNetworkMessage, "m");

    SocialGetFriendsResult friends;
    friends.friends.resize(3);
    friends.friends[2].userId = "c";
    Social::GetFriendsResponse five;
    five.friends.resize(5);
    five.friends[2].name = "kept";
    five.friends[4].userId = "gone";
    five.nextPage = "old";
    // The list is cut from five to the three friends of the answer, so "gone" disappears. Entry 2
    // takes the id "c" but keeps its name, since the answer has none, and nextPage stays for the
    // same reason.
    U::convertSocialGetFriendsResult(&friends, &five);
    ASSERT_EQ(five.friends.size(), 3u);
    EXPECT_EQ(five.friends[2].userId, "c");
    EXPECT_EQ(five.friends[2].name, "kept");
    EXPECT_EQ(five.nextPage, "old");
    // A null result changes nothing, so the list keeps its three entries.
    U::convertSocialGetFriendsResult(nullptr, &five);
    EXPECT_EQ(five.friends.size(), 3u);

    SocialUserProfile profile;
    profile.customParams = {{"k", "v"}};
    profile.accessToken = "t";
    Social::GetUserProfileResponse user;
    user.user.customParams = {{"j", "w"}};
    user.user.name = "n";
    user.appId = "a";
    U::convertSocialUserProfile(&profile, &user);
    // Custom parameters are merged into those already there and do not replace them.
    EXPECT_EQ(user.user.customParams, (Pairs{{"j", "w"}, {"k", "v"}}));
    EXPECT_EQ(user.user.name, "n");
    EXPECT_EQ(user.accessToken, "t");
    EXPECT_EQ(user.appId, "a");

    SocialSharingResult shared;
    Social::SharingResponse sharing;
    sharing.sharedPostId = "x";
    // An unset post id keeps the old "x"; once set to "y" it overwrites it.
    U::convertSocialSharingResult(&shared, &sharing);
    EXPECT_EQ(sharing.sharedPostId, "x");
    shared.sharedPostId = "y";
    U::convertSocialSharingResult(&shared, &sharing);
    EXPECT_EQ(sharing.sharedPostId, "y");
}

TEST(SocialServiceUtils, Grays) {
    // Colour channels are fractions of 255, so 102 becomes 0.4. One channel of each gray is
    // compared, with the small tolerance that float rounding needs.
    EXPECT_FLOAT_EQ(U::disabledGray().red, 102.0f / 255);
    EXPECT_FLOAT_EQ(U::textGray().green, 218.0f / 255);
    EXPECT_FLOAT_EQ(U::borderGray().blue, 113.0f / 255);
    EXPECT_FLOAT_EQ(U::borderGray().alpha, 1.0f);
}

} // namespace
} // namespace nbx
