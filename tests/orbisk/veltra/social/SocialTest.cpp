/*
 * Runs Social, and the SocialServiceManager behind it, against two recording services. A test
 * enters the recorders under their service values and then configures Social, which registers
 * them; after that a call on Social reaches a recorder as a request, and the recorder's answer
 * comes back through the callback in Social's own response types. Callbacks run before the call
 * returns, so results are checked on the next line without waiting. Social and the manager are
 * singletons shared by the whole process, so tests reset them or empty what they set where a later
 * check depends on it.
 */
#include "RecordingService.h"

#include "orbisk/veltra/core/CoreTestSupport.h"

#include "veltra/core/Lifecycle.h"
#include "veltra/social/Social.h"
#include "veltra/social/SocialServiceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace nbx {
namespace {

using test::RecordingService;

class SocialTest : public ::testing::Test {
protected:
    // Facebook and Platform registered, each a recording service.
    void configureBoth() {
        // Entering only makes a service available; configure then registers it. A value configured
        // without having been entered registers nothing, so both steps are needed, in this order.
        services.enter(Social::Facebook, facebook);
        services.enter(Social::Platform, platform);
        social.configure({Social::Facebook, Social::Platform});
    }
    // Builds the answer a recorder gives. A null result means that there is no result object, and
    // failed adds an error beside whatever result there is, so a cancelled result and an error can
    // occur together.
    static SocialServiceResponse answerOf(const std::string& name, std::shared_ptr<SocialResult> result,
                                          bool failed = false) {
        SocialServiceResponse response;
        response.serviceName = name;
        response.result = std::move(result);
        // Without failed the error stays as constructed, and that alone counts as success: the
        // dialogs test expects 1 for a null result with no error.
        if (failed) response.error = SocialError{name, SocialError::NotLoggedIn, ""};
        return response;
    }

    test::SocialServiceScope services;
    // References to singletons, so unlike the recorders below, which are made anew for each test,
    // these two carry their state from one test to the next.
    Social& social = Social::getInstance();
    SocialServiceManager& manager = SocialServiceManager::sharedInstance();
    std::shared_ptr<RecordingService> facebook = std::make_shared<RecordingService>("Facebook");
    std::shared_ptr<RecordingService> platform = std::make_shared<RecordingService>("Platform");
};

// Duplicates register once, Others registers nothing but turns on the share flag, and Digits was
// never entered and so is left out. The place of a zero matters: Others followed by zero leaves
// the flag off, zero followed by Others leaves it on, while Facebook after Others does not clear
// it. getServices lists Facebook before Platform even though the last case configures them the
// other way round.
TEST_F(SocialTest, ConfigureRegistersTheAvailableServicesAndSetsTheShareFlag) {
    struct Case {
        std::vector<Social::Service> configured;
        std::vector<Social::Service> services;
        bool shareToOther;
    };
    // Zero names no service, so it takes a cast to put it into a list of services.
    const Social::Service none = Social::Service(0);
    const std::vector<Case> cases = {
        {{Social::Facebook, Social::Facebook}, {Social::Facebook}, false},
        {{Social::Others, none}, {}, false},
        {{none, Social::Others}, {}, true},
        {{Social::Digits}, {}, false},
        {{Social::Platform, Social::Others, Social::Facebook}, {Social::Facebook, Social::Platform}, true},
    };
    for (const Case& c : cases) {
        manager.reset();
        configureBoth();
        // Drops the registrations that configureBoth made but leaves both services entered, so the
        // next configure starts from none and registers just what its own list names.
        manager.reset();
        social.configure(c.configured);
        EXPECT_EQ(social.getServices(), c.services);
        EXPECT_EQ(social.getNumOfServices(), c.services.size());
        EXPECT_EQ(manager.isOtherEnabled(), c.shareToOther);
    }
    // An unavailable class registers nothing.
    manager.reset();
    // Takes the place of the available entry left by the loop; if that one still counted,
    // configure would register Facebook and the number would be 1.
    services.enter(Social::Facebook, facebook, false);
    social.configure({Social::Facebook});
    EXPECT_EQ(social.getNumOfServices(), 0u);
}

// Lookup by name is exact, so "platform" in lower case gives 0 just as an empty name does. The
// other way round, 5 and 0 give an empty name. Callers have to test for these two values to notice
// an unknown service.
TEST_F(SocialTest, ServiceNamesAndValues) {
    EXPECT_EQ(Social::serviceFromName("Platform"), Social::Platform);
    EXPECT_EQ(Social::serviceFromName("platform"), 0);
    EXPECT_EQ(Social::serviceFromName(""), 0);
    EXPECT_EQ(Social::nameFromService(Social::Digits), "Digits");
    EXPECT_EQ(Social::nameFromService(5), "");
    EXPECT_EQ(Social::nameFromService(0), "");
}

TEST_F(SocialTest, UnregisteredServicesAnswerAtOnce) {
    // Others has no service behind it, so nothing is registered and each request below has to be
    // answered by Social itself, inside the call.
    social.configure({Social::Others});
    // Neither value names a service, and the response reports service 0 for both, so the 5 is not
    // echoed back.
    for (int value : {0, 5}) {
        int calls = 0;
        social.getUserProfile(Social::Service(value), [&](const Social::GetUserProfileResponse& response) {
            ++calls;
            EXPECT_EQ(response.result, 2);
            EXPECT_EQ(response.service, 0);
            EXPECT_EQ(response.socialNetworkReturnCode, -32767);
            EXPECT_EQ(response.socialNetworkMessage, "");
        });
        EXPECT_EQ(calls, 1) << value;
    }
    int friendsCalls = 0;
    // Unlike 5 above, Others is a value that Social knows, so the response carries it back
    // although the request fails in the same way.
    social.getFriends({}, Social::Others, [&](const Social::GetFriendsResponse& response) {
        ++friendsCalls;
        EXPECT_EQ(response.result, 2);
        EXPECT_EQ(response.service, Social::Others);
    });
    EXPECT_EQ(friendsCalls, 1);
    int dialogs = 0;
    // Adds 1 for each answer with result 2, so a callback that is never called, or one that gets
    // another result, leaves the sum below short of 3.
    const auto failed = [&](const Social::Response& response) { dialogs += response.result == 2; };
    social.sendAppRequest({}, Social::Facebook, failed);
    social.sendAppInvite({}, Social::Facebook, failed);
    social.share({}, Social::Facebook, [&](const Social::SharingResponse& r) { dialogs += r.result == 2; });
    EXPECT_EQ(dialogs, 3);

    // Created right before the logins, so the two records counted below come from them alone.
    test::LogRecorder log;
    std::vector<std::pair<bool, std::string>> logins;
    social.login(Social::Facebook, [&](bool success, const std::string& id) { logins.push_back({success, id}); });
    // A login with no callback must still log its failure, which is why there are two log records
    // but only one entry in logins.
    social.login(Social::Facebook, nullptr);
    EXPECT_EQ(logins, (std::vector<std::pair<bool, std::string>>{{false, ""}}));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].message, "Service: 'Facebook' appears to be invalid or unavailable");
    // With no registered service this has to return normally and change nothing.
    social.logout(Social::Facebook);
    EXPECT_FALSE(social.isLoggedIn(Social::Facebook));
}

TEST_F(SocialTest, LoginReportsSuccessAsNoErrorAndHandsTheParameters) {
    configureBoth();
    social.setParams({{"permission_request_birthday", "false"}});
    // Feeds the current parameters back in: they must survive even if the getter hands out the
    // stored map itself.
    social.setParams(social.getParams());
    EXPECT_EQ(social.getParams(), (std::map<std::string, std::string>{{"permission_request_birthday", "false"}}));

    // userId is what the recorder gives and reported is what the callback receives. A missing id
    // becomes an empty text after success as after failure, so only the flag tells the two apart.
    struct Case {
        bool succeeds;
        std::optional<std::string> userId;
        bool success;
        std::string reported;
    };
    for (const Case& c : {Case{true, "u7", true, "u7"}, Case{true, std::nullopt, true, ""},
                          Case{false, std::nullopt, false, ""}}) {
        facebook->loginSucceeds = c.succeeds;
        facebook->loginUserId = c.userId;
        std::vector<std::pair<bool, std::string>> logins;
        social.login(Social::Facebook, [&](bool success, const std::string& id) { logins.push_back({success, id}); });
        EXPECT_EQ(logins, (std::vector<std::pair<bool, std::string>>{{c.success, c.reported}}));
    }
    EXPECT_EQ(facebook->loginParams, social.getParams());
    // Platform is registered too, so its empty call list shows that a login goes to the named
    // service alone.
    EXPECT_TRUE(platform->calls.empty());
    EXPECT_TRUE(social.isLoggedIn(Social::Facebook));
    social.logout(Social::Facebook);
    EXPECT_EQ(facebook->calls.back(), "logout");
    EXPECT_FALSE(social.isLoggedIn(Social::Facebook));
    // The parameters live in the singleton and would otherwise be handed to logins in later tests.
    social.setParams({});
}

TEST_F(SocialTest, RequestsGoToTheServiceAndComeBackConverted) {
    configureBoth();
    facebook->customParams = {{"k", "v"}};
    facebook->accessToken = "secret";
    std::vector<Social::GetUserProfileResponse> profiles;
    social.getUserProfile(Social::Facebook, [&](const auto& response) { profiles.push_back(response); });
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].result, 1);
    EXPECT_EQ(profiles[0].service, Social::Facebook);
    EXPECT_EQ(profiles[0].socialNetworkReturnCode, 0);
    EXPECT_EQ(profiles[0].user.userId, "u1");
    EXPECT_EQ(profiles[0].accessToken, "secret");
    EXPECT_EQ(profiles[0].user.customParams.at("k"), "v");

    // A failure reported by the service itself keeps the return code 0 and an empty message, in
    // contrast to the -32767 given when no service is registered.
    facebook->profileResult = 2;
    social.getUserProfile(Social::Facebook, [&](const auto& response) { profiles.push_back(response); });
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].result, 2);
    EXPECT_EQ(profiles[1].socialNetworkReturnCode, 0);
    EXPECT_EQ(profiles[1].socialNetworkMessage, "");

    // Sharing and friends: converted requests in, results out; other services untouched.
    platform->answer = [](const SocialServiceRequest& request) {
        // One lambda serves both kinds of request and tells them apart by their dynamic type;
        // whatever is not a sharing request gets the friends answer.
        if (dynamic_cast<const SocialSharingRequest*>(&request)) {
            auto result = std::make_shared<SocialSharingResult>();
            result->sharedPostId = "p9";
            return answerOf("Platform", result);
        }
        auto result = std::make_shared<SocialGetFriendsResult>();
        // Only the second of the two friends gets a name, so the check of friends[1] also shows
        // that their order is kept.
        result->friends.resize(2);
        result->friends[1].name = "Ann";
        result->nextPage = "n";
        return answerOf("Platform", result);
    };
    Social::SharingRequest post;
    post.text = "hi";
    post.url = "https://example.com/a";
    std::string postId;
    social.share(post, Social::Platform, [&](const Social::SharingResponse& r) { postId = r.sharedPostId; });
    EXPECT_EQ(postId, "p9");
    // at throws if no request arrived, which fails the test instead of reading past the end. The
    // pointer is borrowed from the recorder's list.
    const auto* sent = dynamic_cast<const SocialSharingRequest*>(platform->requests.at(0).get());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "hi");
    // The title was never set in the post and arrives as absent rather than as an empty text,
    // while the address arrives parsed, so that its host can be asked for.
    EXPECT_FALSE(sent->title);
    EXPECT_EQ(sent->url->getHost(), "example.com");
    Social::GetFriendsResponse friends;
    social.getFriends({1, ""}, Social::Platform, [&](const Social::GetFriendsResponse& r) { friends = r; });
    ASSERT_EQ(friends.friends.size(), 2u);
    EXPECT_EQ(friends.friends[1].name, "Ann");
    EXPECT_EQ(friends.nextPage, "n");
    // These are the two profile requests from above; sharing and friends added none.
    EXPECT_EQ(facebook->requests.size(), 2u);
}

// Cancelling wins: a cancelled result gives 0 even beside an error. An error with no result object
// gives 2. With no error and no cancelling the dialog counts as completed and gives 1, whether or
// not there is a result object.
TEST_F(SocialTest, DialogsTellCancelledCompletedAndFailed) {
    configureBoth();
    struct Case {
        std::optional<bool> canceled; // none: no result object
        bool failed;
        int result;
    };
    for (const Case& c : {Case{true, false, 0}, Case{false, false, 1}, Case{std::nullopt, true, 2},
                          Case{true, true, 0}, Case{std::nullopt, false, 1}}) {
        // c is captured by value because the recorder keeps this lambda: it is still set for the
        // request sent after the loop, when the list of cases no longer exists.
        facebook->answer = [c](const SocialServiceRequest&) {
            std::shared_ptr<SocialAppRequestResult> result;
            if (c.canceled) {
                result = std::make_shared<SocialAppRequestResult>();
                result->canceled = *c.canceled;
            }
            return answerOf("Facebook", result, c.failed);
        };
        std::vector<int> results;
        const auto record = [&](const Social::Response& response) { results.push_back(response.result); };
        // Requests and invites must convert the same answer alike, so each case expects its number
        // twice.
        social.sendAppRequest({}, Social::Facebook, record);
        social.sendAppInvite({"https://example.com/app", ""}, Social::Facebook, record);
        EXPECT_EQ(results, (std::vector<int>{c.result, c.result})) << c.result;
    }
    // An empty callback still sends the request.
    const size_t before = facebook->requests.size();
    social.sendAppRequest({}, Social::Facebook, nullptr);
    EXPECT_EQ(facebook->requests.size(), before + 1);
}

// The user's text is the base of the others. Custom parameters are added only when there are some,
// as JSON with quotes escaped, and a plain Response gives an empty text.
TEST_F(SocialTest, ToStringTexts) {
    Social::User user;
    user.userId = "1";
    user.userName = "jr";
    user.name = "John";
    user.profileImageURL = "https://p/1.png";
    Social::User withParams = user;
    withParams.customParams = {{"a", "b"}, {"q", "\"x\""}};
    Social::GetUserProfileResponse profile;
    profile.user = user;
    profile.accessToken = "TOKEN";
    profile.appId = "app";
    Social::SharingResponse sharing;
    sharing.sharedPostId = "p1";
    Social::GetFriendsResponse friends;
    // The second friend is an empty user, which shows that fields without a value still print
    // their labels.
    friends.friends = {user, Social::User()};
    friends.nextPage = "2";
    const std::string userText = "userId: 1, userName: jr, name: John, profileImageURL: https://p/1.png";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {user.toString(), userText},
        {withParams.toString(), std::string(userText).append(R"(, customParams: {"a":"b","q":"\"x\""})")},
        {profile.toString(), std::string(userText).append(", appId: app")},
        {sharing.toString(), "sharedPostId: p1"},
        {friends.toString(), std::string("friends: {")
                                 .append(userText)
                                 .append("} {userId: , userName: , name: , profileImageURL: } . Next page: 2")},
        {Social::Response().toString(), ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
    // accessToken was set above, so this fails as soon as toString prints it.
    EXPECT_EQ(profile.toString().find("TOKEN"), std::string::npos);
}

// The answers are combined without stopping at the first yes: Platform sees the URL although
// Facebook has already taken it.
TEST_F(SocialTest, OpenUrlReachesEveryServiceAndAnswersTheirOr) {
    configureBoth();
    facebook->appLink = Social::AppLinkData{1, "v/1"};
    Social::AppLinkData record;
    EXPECT_TRUE(social.onOpenUrl("fb1://x?y=1", &record, "app"));
    EXPECT_EQ(record.type, 1);
    ASSERT_EQ(facebook->opened.size(), 1u);
    ASSERT_EQ(platform->opened.size(), 1u);
    EXPECT_EQ(platform->opened[0].url, "fb1://x?y=1");
    EXPECT_EQ(platform->opened[0].sourceApplication, "app");

    // With Facebook refusing, Platform's yes is enough for true; once both refuse, the answer is
    // false.
    facebook->takesUrls = false;
    EXPECT_TRUE(social.onOpenUrl("a://b", &record, ""));
    platform->takesUrls = false;
    EXPECT_FALSE(social.onOpenUrl("a://b", &record, ""));
    // No URL reaches them as none.
    EXPECT_FALSE(social.onOpenUrl("not a url", &record, ""));
    EXPECT_EQ(platform->opened.back().url, std::nullopt);
    // With no service registered there is nobody to accept, so even a well-formed URL gives false.
    manager.reset();
    EXPECT_FALSE(social.onOpenUrl("a://b", &record, ""));
}

// The open-URL hook hands every service one empty record: what the first fills, the next reads.
TEST_F(SocialTest, TheOpenUrlHookPassesOneDefaultRecordThatTheServicesFillAndRead) {
    configureBoth();
    facebook->appLink = Social::AppLinkData{1, "v/1"};
    // The length of 12 covers 7 letters, the zero byte and 4 more letters, so the string really
    // holds the junk. The services must see the text only up to the zero.
    handleOpenUrl("fb123://authorize#target_url=v/1", std::string("browser\0junk", 12));
    ASSERT_EQ(facebook->opened.size(), 1u);
    ASSERT_EQ(platform->opened.size(), 1u);
    EXPECT_EQ(facebook->opened[0].url, "fb123://authorize#target_url=v/1");
    EXPECT_EQ(facebook->opened[0].sourceApplication, "browser");
    EXPECT_TRUE(facebook->opened[0].hadRecord);
    // The recorder notes the record as it stood on entry, before filling it. Facebook comes first
    // and sees type 0; by Platform's turn the same record holds type 1 and "v/1".
    EXPECT_EQ(facebook->opened[0].record.type, 0);
    EXPECT_EQ(facebook->opened[0].record.value, "");
    EXPECT_EQ(platform->opened[0].record.type, 1);
    EXPECT_EQ(platform->opened[0].record.value, "v/1");

    // Each opening gets a fresh record.
    facebook->appLink.reset();
    // Facebook no longer fills anything in, so a value seen by Platform now could only be left
    // over from the first opening.
    handleOpenUrl("a://b", "");
    ASSERT_EQ(platform->opened.size(), 2u);
    EXPECT_EQ(platform->opened[1].record.type, 0);
    EXPECT_EQ(platform->opened[1].record.value, "");
}

// Suspending arrives as false and resuming as true; the direct call to onActivate adds the third
// entry. Both services must see all three in the order they were made.
TEST_F(SocialTest, LifecycleEventsActivateEveryService) {
    configureBoth();
    applicationSuspended();
    applicationResumed();
    social.onActivate(false);
    EXPECT_EQ(facebook->activations, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(platform->activations, facebook->activations);
}

TEST_F(SocialTest, GetInstanceFromManyThreadsMakesOneObject) {
    std::vector<Social*> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed. i is captured by value since the loop goes on changing it,
    // and the joins must come before the addresses are read.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &Social::getInstance(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<Social*>(seen.begin(), seen.end()).size(), 1u);
}

} // namespace
} // namespace nbx
