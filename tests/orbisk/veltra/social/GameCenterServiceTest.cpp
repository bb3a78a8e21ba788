/*
 * Drives GameCenterService against a scripted game network, so that login, profile and friend
 * requests can be checked step by step. The fixture installs the script as the service's adapter,
 * and each test sets its public fields before asking, because the script answers inside the call.
 * Responses come back through ask(), which expects exactly one, and code() reduces them to an
 * error number. The adapter and the main screen stack are static state shared between tests, so
 * the fixture sets them up and clears them again.
 */
#include "RecordingService.h"

#include "orbisk/veltra/core/CoreTestSupport.h"

#include "pf/GameCenter.h"
#include "veltra/social/GameCenterService.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx {
namespace {

// The game network as the test scripts it.
class ScriptedGameCenter : public GameCenterAdapter {
public:
    bool isAuthenticated() override { return authenticated; }
    std::string playerId() override { return "G:1"; }
    std::string alias() override { return "Ace"; }
    void setAuthenticationHandler(const AuthenticationHandler& h) override { handler = h; }
    // Completes before returning, which is what lets ask() collect an answer at once. An unset
    // list plays a failed load, an empty one a player without friends.
    void loadFriendIds(const FriendIdsCompletion& completion) override { completion(friendIds); }
    // Answers with players whatever the ids are. The ids are kept so that a test can tell a lookup
    // of names from one that never happened.
    void loadPlayers(const std::vector<std::string>& ids, const PlayersCompletion& completion) override {
        requestedPlayers = ids;
        completion(players);
    }

    bool authenticated = false;
    // The handler the service installed last. Tests call it by hand to play the network's side of
    // a login.
    AuthenticationHandler handler;
    // G:3 is left out of players below, so a lookup of names covers only one of the two friends.
    std::optional<std::vector<std::string>> friendIds = std::vector<std::string>{"G:2", "G:3"};
    std::optional<std::vector<Player>> players = std::vector<Player>{{"G:2", "Bea B", "bee"}};
    std::vector<std::string> requestedPlayers;
};

class GameCenterServiceTest : public ::testing::Test {
protected:
    // The member initialisers have already run here, so network holds the script and services has
    // emptied the registry.
    GameCenterServiceTest() {
        ui::ScreenStack::main().reset();
        GameCenterService::setAdapter(network);
    }
    // This body runs before the members are destroyed, so the adapter is uninstalled while network
    // still exists.
    ~GameCenterServiceTest() override {
        GameCenterService::setAdapter(nullptr);
        ui::ScreenStack::main().reset();
    }
    // The one answer of a request, given before the call returns.
    SocialServiceResponse ask(GameCenterService& service, std::shared_ptr<SocialServiceRequest> request) {
        std::vector<SocialServiceResponse> answers;
        // The callback refers to the local vector, so this helper fits only requests that are
        // answered before startRequest returns.
        service.startRequest(request, [&](const SocialServiceResponse& r) { answers.push_back(r); });
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? SocialServiceResponse() : answers[0];
    }
    // Gives 0 for a response without an error, and checks the service name on the way.
    static int code(const SocialServiceResponse& response) {
        EXPECT_EQ(response.serviceName, "Platform");
        return response.error ? response.error->code : 0;
    }

    std::shared_ptr<ScriptedGameCenter> network = std::make_shared<ScriptedGameCenter>();
    test::SocialServiceScope services;
};

TEST_F(GameCenterServiceTest, UnavailableUntilTheGameServiceExistsAndAnAdapterIsInstalled) {
    Social::getInstance().configure({Social::Platform});
    EXPECT_EQ(Social::getInstance().getNumOfServices(), 0u);
    {
        // The braces bound the life of this object. When it is destroyed isCreated() turns false,
        // and availability ends with it although the adapter is installed again by then.
        pf::GameCenter gameCenter(nullptr);
        EXPECT_TRUE(GameCenterService::isAvailable());
        GameCenterService::setAdapter(nullptr);
        EXPECT_FALSE(GameCenterService::isAvailable());
        GameCenterService::setAdapter(network);
        Social::getInstance().configure({Social::Platform});
        EXPECT_EQ(Social::getInstance().getServices(), std::vector<Social::Service>{Social::Platform});
    }
    EXPECT_FALSE(pf::GameCenter::isCreated());
    EXPECT_FALSE(GameCenterService::isAvailable());
}

TEST_F(GameCenterServiceTest, LoginThroughTheAuthenticationHandler) {
    GameCenterService service;
    std::vector<std::optional<std::string>> ids;
    std::vector<int> codes;
    const auto record = [&](const std::optional<std::string>& id, const std::optional<SocialError>& error) {
        ids.push_back(id);
        codes.push_back(error ? error->code : 0);
        EXPECT_TRUE(!error || error->domain == "Platform");
    };
    // A player already signed in is reported within the call, and no handler is installed.
    network->authenticated = true;
    service.loginWithParams({}, record);
    EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"G:1"})); // before the call returned
    EXPECT_FALSE(network->handler);

    network->authenticated = false;
    service.loginWithParams({}, record);
    ASSERT_TRUE(network->handler);
    auto screen = std::make_shared<ui::ViewController>();
    // Being handed a screen is not yet an outcome: it goes on top of the main stack and nothing is
    // recorded, so ids still holds the one entry from the first login.
    network->handler(screen);
    EXPECT_EQ(&ui::ScreenStack::main().top(), screen.get());
    EXPECT_EQ(ids.size(), 1u);
    // Without a screen the attempt is over and isAuthenticated() decides the result. Signed out
    // gives no id and 2002; the same handler called again after signing in gives G:1 and no error.
    network->handler(nullptr); // ended unauthenticated
    network->authenticated = true;
    network->handler(nullptr);
    EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"G:1", std::nullopt, "G:1"}));
    EXPECT_EQ(codes, (std::vector<int>{0, 2002, 0}));
    EXPECT_FALSE(service.onOpenUrl(std::nullopt, nullptr, ""));
}

TEST_F(GameCenterServiceTest, RequestsWhileSignedInAndOut) {
    GameCenterService service;
    EXPECT_EQ(code(ask(service, std::make_shared<SocialGetUserProfileRequest>())), 2002);
    // The sign-in check comes before the check of the request's kind: sharing gives 2002 here and
    // 2003, as a kind not served, once signed in.
    EXPECT_EQ(code(ask(service, std::make_shared<SocialSharingRequest>())), 2002);
    network->authenticated = true;
    EXPECT_EQ(code(ask(service, std::make_shared<SocialSharingRequest>())), 2003);
    EXPECT_EQ(code(ask(service, std::make_shared<SocialAppInviteRequest>())), 2003);

    const auto profile = ask(service, std::make_shared<SocialGetUserProfileRequest>());
    // The result is held by its base type, so the cast proves its kind, and the assertion stops
    // the test before a null pointer is read.
    const auto* user = dynamic_cast<const SocialUserProfile*>(profile.result.get());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userId, "G:1");
    EXPECT_EQ(user->name, "Ace");
    EXPECT_EQ(user->userName, "Ace");
    EXPECT_FALSE(user->accessToken || user->profileImageURL);
}

TEST_F(GameCenterServiceTest, FriendsWithAndWithoutNames) {
    network->authenticated = true;
    GameCenterService service;
    const auto friendsOf = [&](int type) {
        auto request = std::make_shared<SocialGetFriendsRequest>();
        request->friendsType = type;
        return ask(service, request);
    };
    // Writes each friend as id/name/userName with "-" for an unset name. A response without a
    // friends result also gives an empty list, so the last case below checks the result itself as
    // well.
    const auto users = [](const SocialServiceResponse& r) {
        std::vector<std::string> out;
        if (const auto* result = dynamic_cast<const SocialGetFriendsResult*>(r.result.get()))
            for (const auto& user : result->friends)
                out.push_back(user.userId.value_or("").append("/").append(user.name.value_or("-")).append(
                    "/").append(user.userName.value_or("-")));
        return out;
    };
    // Type 0 answers with the bare ids and never asks for players.
    EXPECT_EQ(users(friendsOf(0)), (std::vector<std::string>{"G:2/-/-", "G:3/-/-"}));
    EXPECT_TRUE(network->requestedPlayers.empty());
    // Type 1 looks up both ids but lists only the players that came back, so G:3 drops out.
    EXPECT_EQ(users(friendsOf(1)), (std::vector<std::string>{"G:2/Bea B/bee"}));
    EXPECT_EQ(network->requestedPlayers, (std::vector<std::string>{"G:2", "G:3"}));
    // A failure of either step, players or ids, ends in the same code 2004.
    network->players = std::nullopt;
    EXPECT_EQ(code(friendsOf(1)), 2004);
    network->friendIds = std::nullopt;
    EXPECT_EQ(code(friendsOf(0)), 2004);
    // Having no friends is a success with an empty result, unlike the unset lists above.
    network->friendIds = std::vector<std::string>{};
    network->players = std::vector<GameCenterAdapter::Player>{};
    const auto none = friendsOf(1);
    EXPECT_EQ(code(none), 0);
    ASSERT_TRUE(none.result);
    EXPECT_TRUE(users(none).empty());
}

} // namespace
} // namespace nbx
