/*
 * Tests FacebookService from both of its ends: a scripted adapter stands for the network's client,
 * and a scripted HTTP server stands for the Graph API. The fixture installs both before it makes
 * the service, then a test sets the adapter's fields and the server's replies, sends a request
 * through ask(), and compares the answer with what the adapter and the server recorded. The
 * adapter and the Graph host are set globally, outside the service object, so the fixture resets
 * them after each test. Logins, profiles, friends, posts, dialogs and opened URLs are covered in
 * turn.
 */
#include "RecordingService.h"

#include "orbisk/veltra/core/CloudClientSupport.h"
#include "orbisk/veltra/core/CoreTestSupport.h"

#include "veltra/core/Utils.h"
#include "veltra/social/FacebookService.h"
#include "veltra/social/SocialServiceUtils.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nbx {
namespace {

// The network's client as the test scripts it.
class ScriptedFacebook : public FacebookAdapter {
public:
    std::string appId() override { return id; }
    std::optional<std::string> sdkVersion() override { return version; }
    bool openUrl(const std::string& url, const std::string&) override {
        opened.push_back(url);
        return handlesUrls;
    }
    std::optional<std::pair<std::string, std::string>> currentProfile() override { return profile; }
    std::string currentToken() override { return token; }
    // Any permission other than publish_actions is reported as not granted, whatever the publish
    // flag says.
    bool hasGranted(const std::string& permission) override { return permission == "publish_actions" && publish; }
    void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                  const LoginCompletion& completion) override {
        asked.push_back(permissions);
        // A held login leaves before the token changes, so the client stays in its earlier state
        // until the test calls heldLogin itself.
        if (holdLogin) {
            heldLogin = completion;
            return;
        }
        // A cancelled or failed login leaves the earlier token in place; clearing it is left to
        // logOut().
        if (!loginResult.error && !loginResult.cancelled) token = loginResult.token;
        completion(loginResult);
    }
    void logInWithPublishPermissions(const std::vector<std::string>&, const LoginCompletion& completion) override {
        ++publishAsks;
        // The grant and the reported result are set apart, so a test can have the ask end without
        // an error and the permission still be missing.
        if (grantOnAsk) publish = true;
        completion(publishResult);
    }
    void logOut() override {
        ++logouts;
        token.clear();
    }
    void showGameRequest(const GameRequestContent& content, const DialogCompletion& completion) override {
        requests.push_back(content);
        // The dialog ends inside the call, so dialogEnd must be set before the request is started.
        completion(dialogEnd);
    }
    void showAppInvite(const std::optional<std::string>& link, const std::optional<std::string>&,
                       const DialogCompletion& completion) override {
        // A missing link is recorded as "none", which keeps the number of entries equal to the
        // number of invites.
        invites.push_back(link.value_or("none"));
        completion(dialogEnd);
    }

    // The URL tests depend on this id: with "123" the scheme fb123 is accepted, while fb1234 is
    // not.
    std::string id = "123";
    std::optional<std::string> version = "4.10";
    bool handlesUrls = false;
    std::optional<std::pair<std::string, std::string>> profile;
    std::string token = "SECRET-TOKEN";
    bool publish = true;
    bool grantOnAsk = true;
    LoginResult loginResult{false, "SECRET-TOKEN", std::nullopt};
    LoginResult publishResult;
    bool holdLogin = false;
    LoginCompletion heldLogin;
    DialogResult dialogEnd;
    std::vector<std::vector<std::string>> asked;
    std::vector<std::string> opened;
    int publishAsks = 0;
    int logouts = 0;
    std::vector<GameRequestContent> requests;
    std::vector<std::string> invites;
};

class FacebookServiceTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the server already has an address for the
    // Graph host. The slash is appended because the service puts paths such as v2.7/me straight
    // after the host.
    FacebookServiceTest() {
        FacebookService::setAdapter(network);
        setGraphApiHost(server.base().append("/"));
        service = std::make_shared<FacebookService>();
    }
    ~FacebookServiceTest() override {
        // The service goes first, while the adapter it works with is still installed.
        service.reset();
        FacebookService::setAdapter(nullptr);
        setGraphApiHost("");
    }
    // The one answer of a request, at once or from the main queue, on this thread either way.
    SocialServiceResponse ask(std::shared_ptr<SocialServiceRequest> request) {
        // The answer may come during startRequest or in a later frame, and a faulty one could come
        // on another thread. The mutex keeps the list sound in that case too, so the test reports
        // the wrong thread instead of racing with it.
        std::mutex mutex;
        std::vector<SocialServiceResponse> answers;
        bool elsewhere = false;
        const std::thread::id self = std::this_thread::get_id();
        service->startRequest(request, [&](const SocialServiceResponse& r) {
            std::lock_guard lock(mutex);
            elsewhere = elsewhere || std::this_thread::get_id() != self;
            answers.push_back(r);
        });
        EXPECT_TRUE(test::eventually([&] {
            // The frame runs before the lock is taken: it may call the answer callback, which
            // locks the same mutex and would block forever.
            test::frame();
            std::lock_guard lock(mutex);
            return !answers.empty();
        }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_FALSE(elsewhere);
        // The size check above does not stop the test, so an empty list must not be indexed here.
        return answers.empty() ? SocialServiceResponse() : answers[0];
    }
    // An answer without an error gives -1, so comparing with an expected code also fails when no
    // error came.
    static int code(const SocialServiceResponse& r) { return r.error ? r.error->code : -1; }
    // The text is optional because a missing text and a blank one are treated differently: the
    // first is refused, the second is posted as an empty message.
    static std::shared_ptr<SocialSharingRequest> sharing(int type, std::optional<std::string> text,
                                                         const std::string& url = "") {
        auto request = std::make_shared<SocialSharingRequest>();
        request->sharingType = type;
        request->text = std::move(text);
        request->url = SocialServiceUtils::convertUrl(url);
        return request;
    }

    test::ScriptServer server;
    std::shared_ptr<ScriptedFacebook> network = std::make_shared<ScriptedFacebook>();
    std::shared_ptr<FacebookService> service;
    test::SocialServiceScope services;
};

TEST_F(FacebookServiceTest, AvailableWithAnAppIdAndACompatibleClient) {
    // Versions are compared part by part as numbers, with 4.2 accepted and 4.1 not: 4.10 passes
    // although it sorts before 4.2 as text. A version without a minor part, such as "4", is
    // refused.
    const std::vector<std::pair<std::optional<std::string>, bool>> versions = {
        {"4.10", true}, {"4.2", true}, {"5.0.1", true}, {"4.1", false}, {"3.9", false},
        {"4", false},   {"", false},   {"x.y", false},  {std::nullopt, false}};
    for (const auto& [version, compatible] : versions) {
        network->version = version;
        EXPECT_EQ(FacebookService::isAvailable(), compatible) << version.value_or("UNKNOWN");
    }
    // A compatible version is put back so that the missing app id is the one reason left for the
    // refusal.
    network->version = "4.10";
    network->id.clear();
    test::LogRecorder log;
    EXPECT_FALSE(FacebookService::isAvailable());
    // With no adapter at all, configure() must leave the service out instead of failing, and the
    // last line logged names the app id.
    FacebookService::setAdapter(nullptr);
    Social::getInstance().configure({Social::Facebook});
    EXPECT_EQ(Social::getInstance().getNumOfServices(), 0u);
    ASSERT_FALSE(log.records().empty());
    EXPECT_NE(log.records().back().message.find("FacebookAppID not set"), std::string::npos);
}

TEST_F(FacebookServiceTest, LoginAsksTheReadPermissionsAndReportsCancelAsFailure) {
    using Params = std::map<std::string, std::string>;
    // The birthday permission is asked for by default: no parameter gives 4 permissions, "TRUE"
    // keeps the 4, and "no" leaves 3.
    const std::vector<std::pair<Params, size_t>> cases = {
        {{}, 4}, {{{"permission_request_birthday", "TRUE"}}, 4}, {{{"permission_request_birthday", "no"}}, 3}};
    for (const auto& [params, count] : cases) EXPECT_EQ(FacebookService::readPermissions(params).size(), count);

    // The double starts with a token, which must go so that the login below is what makes the
    // service logged in.
    network->token.clear();
    network->version = "4.10";
    // Social is given the fixture's own service, so its logins act on the object whose state is
    // checked below.
    services.enter(Social::Facebook, service);
    Social::getInstance().configure({Social::Facebook});
    test::LogRecorder log;
    std::vector<std::pair<bool, std::string>> logins;
    const auto record = [&](bool ok, const std::string& id) { logins.push_back({ok, id}); };
    Social::getInstance().login(Social::Facebook, record);
    EXPECT_TRUE(logins.empty()); // answered from the main queue
    test::frame();
    EXPECT_TRUE(service->isLoggedIn());
    network->loginResult = {true, "", std::nullopt};
    std::optional<SocialError> cancelled;
    // Asked directly, the service tells the reason through an error code; the callback of Social
    // carries just a flag and an id, where a cancel looks like any other failure.
    service->loginWithParams({}, [&](const auto&, const std::optional<SocialError>& e) { cancelled = e; });
    Social::getInstance().login(Social::Facebook, record);
    network->loginResult = {false, "", "bad network"};
    Social::getInstance().login(Social::Facebook, record);
    test::frame();
    EXPECT_EQ(logins, (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, ""}, {false, ""}}));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->code, 2001);
    // Three logins ended without success here, but the network is logged out once.
    EXPECT_EQ(network->logouts, 1);
    EXPECT_FALSE(service->isLoggedIn());
    // The token passed through the login above, so this checks that no log line shows it at any
    // level.
    for (const auto& r : log.records()) EXPECT_EQ(r.message.find("SECRET-TOKEN"), std::string::npos) << r.message;
}

TEST_F(FacebookServiceTest, ALoginAnsweredAfterTheServiceIsGoneReachesOnlyItsCaller) {
    network->holdLogin = true;
    int answers = 0;
    // The sum grows by one for each answer that carries an error, so 1 means a single answer, and
    // a failed one.
    service->loginWithParams({}, [&](const auto&, const auto& error) { answers += error.has_value(); });
    service.reset();
    // The adapter still holds the completion after the service is destroyed, so it must reach the
    // caller without touching the service. No logout follows, as no service is left to ask for it.
    network->heldLogin({false, "", "late failure"});
    test::frame();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(network->logouts, 0);
}

TEST_F(FacebookServiceTest, ProfileAndErrorsOverGraph) {
    // A request of the base type matches no known kind and is refused with 2003 before anything is
    // sent: the server has seen one request after the profile below.
    EXPECT_EQ(code(ask(std::make_shared<SocialServiceRequest>())), 2003);
    server.script({{200, R"({"id":"u5","name":"Ann"})"}, {500, R"({"error":{"message":"down"}})"}});
    const auto profile = ask(std::make_shared<SocialGetUserProfileRequest>());
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].path, "/v2.7/me");
    EXPECT_EQ(server.seen()[0].query, "fields=id,name");
    // The token travels in the header, and the query checked above is free of it.
    EXPECT_EQ(server.seen()[0].header("Authorization"), "Bearer SECRET-TOKEN");
    const auto* user = dynamic_cast<const SocialUserProfile*>(profile.result.get());
    ASSERT_TRUE(user);
    EXPECT_FALSE(profile.error);
    EXPECT_EQ(user->userId, "u5");
    EXPECT_EQ(user->name, "Ann");
    EXPECT_EQ(user->accessToken, "SECRET-TOKEN");
    // The picture address is built from the id in the reply, here u5, and not read from the reply
    // itself.
    EXPECT_EQ(user->profileImageURL, server.base().append("/v2.7/u5/picture?type=large"));

    // A Graph error is told even when a cached profile fills the result.
    network->profile = std::make_pair(std::string("u5"), std::string("Cached"));
    const auto failed = ask(std::make_shared<SocialGetUserProfileRequest>());
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, "down");
    // Error and result can both be set, so a caller has to look at the error even when a profile
    // is there.
    ASSERT_TRUE(failed.result);
    EXPECT_EQ(dynamic_cast<const SocialUserProfile*>(failed.result.get())->name, "Cached");

    // Without a token the request ends with 2002, a different code from the 2003 of an unknown
    // request.
    network->token.clear();
    EXPECT_EQ(code(ask(std::make_shared<SocialGetUserProfileRequest>())), 2002);
}

TEST_F(FacebookServiceTest, GraphRepliesThatAreNoObjectsAreErrors) {
    // The status is 200 throughout, so the body alone makes the error. "[1,2]" and "\"text\"" are
    // valid JSON and still refused, because a reply has to be an object.
    for (const std::string& body : {std::string("not json"), std::string(R"({"id":)"), std::string("[1,2]"),
                                    std::string(""), std::string("\"text\"")}) {
        const auto reply = FacebookService::readGraphReply(200, body);
        EXPECT_TRUE(reply.error && !reply.result) << body;
    }
    // When the body cannot be read the status becomes the message; a readable Graph error gives
    // its own text, like "down" in the profile test.
    EXPECT_EQ(FacebookService::readGraphReply(400, "<html>").error, "Graph status 400");
    // Wrong types read as empty members.
    const auto friends = FacebookService::readFriends(util::JSON::parse(R"({"data":[{"id":7},"x",{"id":"a"}]})"), true);
    // The entry "x" is no object but keeps its place as an empty friend, so the valid one after it
    // stays at index 2.
    ASSERT_EQ(friends->friends.size(), 3u);
    EXPECT_EQ(friends->friends[0].userId, "");
    EXPECT_EQ(friends->friends[2].userId, "a");
    EXPECT_TRUE(FacebookService::readFriends(util::JSON::parse(R"({"data":{}})"), false)->friends.empty());
}

TEST_F(FacebookServiceTest, FriendsPagesAndNames) {
    // Builds a reply with friends f0, f1 and so on. Each page offers a next link whatever its
    // size, so the tests can tell when the service ignores it.
    const auto page = [](size_t count) {
        std::string body = R"({"data":[)";
        for (size_t i = 0; i < count; ++i) body.append(i ? "," : "").append(R"({"id":"f)").append(std::to_string(i)).append(R"(","name":"N"})");
        return body.append(R"(],"paging":{"next":"https://next"}})");
    };
    const auto friendsOf = [&](size_t count, int type) {
        server.script({{200, page(count)}});
        auto request = std::make_shared<SocialGetFriendsRequest>();
        request->friendsType = type;
        const auto response = ask(request);
        return std::dynamic_pointer_cast<SocialGetFriendsResult>(response.result);
    };
    // The link is passed on when the page is as full as the limit of 500: 499 friends mean the
    // list has ended, 500 mean more may follow.
    EXPECT_FALSE(friendsOf(499, 0)->nextPage);
    const auto full = friendsOf(500, 0);
    EXPECT_EQ(full->nextPage, "https://next");
    // Type 0 leaves the name unset although the reply contains one; type 1 below fills in the name
    // and the picture address.
    EXPECT_FALSE(full->friends[0].name);
    EXPECT_EQ(server.seen().back().query, "limit=500&fields=id,name");
    const auto named = friendsOf(2, 1);
    EXPECT_EQ(named->friends[1].name, "N");
    EXPECT_EQ(named->friends[1].profileImageURL, server.base().append("/v2.7/f1/picture?type=normal"));
    // The limit is a wish sent to the server, not a cap on reading: a longer reply is kept whole.
    EXPECT_EQ(friendsOf(100000, 0)->friends.size(), 100000u);
}

TEST_F(FacebookServiceTest, PostsByKind) {
    struct Case {
        std::shared_ptr<SocialSharingRequest> request;
        std::string path;
        // A list of pairs and not a map, so the order of the form fields is checked as well.
        std::vector<std::pair<std::string, std::string>> form;
    };
    auto link = sharing(0, "hi", "https://x.com/a");
    link->title = "T";
    // Text is trimmed before posting, so "  status \n" becomes "status" and a single blank an
    // empty message that is still sent. With a link, type 0 sends the text as both description and
    // message, type 1 as description alone. Type 2 posts the text as a score to a path of its own.
    const std::vector<Case> cases = {
        {link, "/v2.7/me/feed", {{"name", "T"}, {"link", "https://x.com/a"}, {"description", "hi"}, {"message", "hi"}}},
        {sharing(0, "  status \n"), "/v2.7/me/feed", {{"message", "status"}}},
        {sharing(0, " "), "/v2.7/me/feed", {{"message", ""}}},
        {sharing(1, "watch", "https://v/1"), "/v2.7/me/feed", {{"link", "https://v/1"}, {"description", "watch"}}},
        {sharing(2, "42"), "/v2.7/me/scores", {{"score", "42"}}},
    };
    for (const Case& c : cases) {
        server.script({{200, R"({"id":"post1"})"}});
        const auto response = ask(c.request);
        EXPECT_EQ(std::dynamic_pointer_cast<SocialSharingResult>(response.result)->sharedPostId, "post1");
        EXPECT_EQ(server.seen().back().path, c.path);
        EXPECT_EQ(server.seen().back().form(), c.form);
    }
    // The refusals that follow must leave this count as it is.
    const size_t sent = server.seen().size();
    EXPECT_EQ(code(ask(sharing(0, std::nullopt))), 2003);
    // Without the permission it is asked for; refused or failed, nothing is posted.
    network->publish = false;
    network->grantOnAsk = false;
    // The ask ends without an error here, yet the permission is still missing, so the service has
    // to check it again afterwards and not rely on the result alone.
    EXPECT_EQ(code(ask(sharing(0, "x"))), 2005);
    network->publishResult.error = "denied";
    EXPECT_EQ(code(ask(sharing(0, "x"))), 2005);
    EXPECT_EQ(server.seen().size(), sent);
    // Two asks for two refusals also shows that the posts made while the permission was held did
    // not ask for it.
    EXPECT_EQ(network->publishAsks, 2);
    network->publishResult = {};
    network->grantOnAsk = true;
    server.script({{200, R"({"id":"p2"})"}});
    // Once granted, the waiting post goes out within the same request; the caller need not send it
    // again.
    EXPECT_FALSE(ask(sharing(0, "x")).error);
    EXPECT_EQ(server.seen().size(), sent + 1);
}

TEST_F(FacebookServiceTest, GameRequestsAndInvites) {
    using Content = FacebookAdapter::GameRequestContent;
    auto request = std::make_shared<SocialAppRequest>();
    request->userIds = {"a", "b"};
    request->customParams = std::map<std::string, std::string>{
        {"action_type", "askfor"}, {"object_id", "o1"}, {"filters", "app_non_users"}, {"data", "d"}, {"zz", "?"}};
    test::LogRecorder log;
    // Mode 0 names the users as recipients, 1 as suggestions, and 2 turns on frictionless sending.
    // The unknown 7 still opens the dialog, with neither list filled.
    for (int mode : {0, 1, 2, 7}) {
        request->interactionMode = mode;
        ask(request);
    }
    ASSERT_EQ(network->requests.size(), 4u);
    const Content& first = network->requests[0];
    EXPECT_EQ(first.actionType, Content::AskFor);
    EXPECT_EQ(first.objectId, "o1");
    EXPECT_EQ(first.filters, Content::AppNonUsers);
    EXPECT_EQ(first.data, "d");
    EXPECT_EQ(first.recipients, request->userIds);
    EXPECT_TRUE(network->requests[1].recipients.empty());
    EXPECT_EQ(network->requests[1].recipientSuggestions, request->userIds);
    EXPECT_TRUE(network->requests[2].frictionless);
    EXPECT_TRUE(network->requests[3].recipients.empty() && network->requests[3].recipientSuggestions.empty());
    // An unknown value is logged and the request goes on, as an unknown key did above. The request
    // keeps these parameters and mode 7 for the dialog cases below.
    request->customParams = std::map<std::string, std::string>{{"action_type", "wave"}, {"filters", "all"}};
    ask(request);
    std::vector<std::string> lines;
    for (const auto& r : log.records()) lines.push_back(r.message);
    for (const char* line : {"FacebookService: ### Unknown key 'zz'! ###",
                             "FacebookService: ### Invalid action_type: 'wave'! ###",
                             "FacebookService: ### Invalid filters: 'all'! ###"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    using End = FacebookAdapter::DialogResult;
    struct Case {
        End end;
        std::map<std::string, std::string> results;
        bool requestCanceled;
        bool inviteCanceled;
        bool failed;
    };
    // A completed dialog can still hide a cancel: the gesture "cancel" makes an invite count as
    // cancelled, while a game request does not look at it. A failure sets the error and not the
    // canceled flag; a real cancel does the reverse.
    const std::vector<Case> cases = {
        {{End::Completed, {{"didComplete", "1"}, {"completionGesture", "post"}}, ""}, {}, false, false, false},
        {{End::Completed, {{"didComplete", "1"}, {"completionGesture", "cancel"}}, ""}, {}, false, true, false},
        {{End::Failed, {}, "broken"}, {}, false, false, true},
        {{End::Cancelled, {}, ""}, {}, true, true, false},
    };
    auto invite = std::make_shared<SocialAppInviteRequest>();
    invite->appLinkUrl = SocialServiceUtils::convertUrl("https://app/link");
    for (const Case& c : cases) {
        // One ending serves both dialogs, so each row compares how the two kinds of request read
        // the same outcome.
        network->dialogEnd = c.end;
        const auto asked = ask(request);
        const auto invited = ask(invite);
        // The result is read in the failed case too, so it has to be there beside the error.
        EXPECT_EQ(std::dynamic_pointer_cast<SocialAppRequestResult>(asked.result)->canceled, c.requestCanceled);
        EXPECT_EQ(std::dynamic_pointer_cast<SocialAppRequestResult>(invited.result)->canceled, c.inviteCanceled);
        EXPECT_EQ(asked.error.has_value(), c.failed);
        EXPECT_EQ(invited.error.has_value(), c.failed);
    }
    EXPECT_EQ(network->invites.back(), "https://app/link");
}

TEST_F(FacebookServiceTest, UrlsAndAppLinks) {
    struct Case {
        std::string url;
        bool handled;
        bool withRecord;
        bool answer;
        Social::AppLinkData record;
    };
    // The values differ from any the service is expected to write, so a record that was changed by
    // mistake shows up.
    const Social::AppLinkData untouched{5, "old"};
    const std::vector<Case> cases = {
        {"fb123://x#target_url=https://v/1", true, true, true, untouched},
        {"fb123://x#target_url=https://v/1", false, false, false, untouched},
        {"fb123://x#target_url=https://v/1", false, true, true, {1, "https://v/1"}},
        {"fb123://x#target_url=https://v/2?fb_action_types=video.watches&a=b", false, true, true, {1, "https://v/2"}},
        {"fb123://x#target_url=https://v/3?fb_action_types=og.likes", false, true, true, {0, "https://v/3"}},
        // Our scheme without an app link: nothing was read, so the opening is not ours.
        {"fb123://x#nothing", false, true, false, untouched},
        {"fb123://x", false, true, false, untouched},
        {"fb123://x#target_url=a?b=%E2&fb_action_types=%E2", false, true, true, {0, "a"}},
        {"fb123://x#target_url=a?junk&fb_action_types=video.watches", false, true, true, {1, "a"}},
        {"fb123://x#target_url=https://v/%zz", false, true, false, untouched},
        {"glimmo://x#target_url=https://v/1", false, true, false, untouched},
        {"fb1234://x#target_url=https://v/1", false, true, false, untouched},
    };
    for (const Case& c : cases) {
        network->handlesUrls = c.handled;
        // Each case starts from a fresh copy, or a value written by an earlier row could pass for
        // this one's.
        Social::AppLinkData record = untouched;
        EXPECT_EQ(service->onOpenUrl(SocialServiceUtils::convertUrl(c.url), c.withRecord ? &record : nullptr, "src"),
                  c.answer)
            << c.url;
        EXPECT_EQ(record.type, c.record.type) << c.url;
        EXPECT_EQ(record.value, c.record.value) << c.url;
    }
    // A missing URL is answered with false, even with no record to fill.
    EXPECT_FALSE(service->onOpenUrl(std::nullopt, nullptr, ""));
}

} // namespace
} // namespace nbx
