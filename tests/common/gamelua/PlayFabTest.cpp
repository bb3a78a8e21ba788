/*
 * Tests the PlayFab client's session handling against a fake backend: the choice of title, logins,
 * display names and account linking. Logins run in the background and answer through a callback as
 * framesUntil lets events pass, whereas naming and linking block and return their result. A
 * successful login stores the ticket that the blocking calls need, so these tests log in first
 * unless the lack of a ticket is the point. Failures are checked on several sides: the return
 * value or callback, the recorded script calls and, in places, the log. The last test covers
 * leaderboard notices, which wait for physics to stop.
 */
#include "PlayFabFixture.h"

#include "gamelua/Login.h"
#include "playfab/Client.h"

#include <gmock/gmock.h>

namespace {

using nbx::test::Answer;
using nbx::test::PlayFabService;
using playfab_test::PlayFabTest;
using playfab_test::TITLE;
using testing::HasSubstr;

const char* const LOGIN = "/Client/LoginWithCustomID";
const char* const FACEBOOK_LOGIN = "/Client/LoginWithFacebook";
const char* const DISPLAY_NAME = "/Client/UpdateUserTitleDisplayName";
const char* const LINK = "/Client/LinkFacebookAccount";

TEST_F(PlayFabTest, theTitleIdFollowsTheBuildFlags) {
    playfab::Settings settings = playfab::settings();
    settings.releaseTitleId = "REL";
    playfab::setSettings(settings);
    // The release title needs releaseBuild to be the boolean true and cheatsEnabled not to be
    // true. The string 'yes' is truthy in Lua but still gives the test title.
    const struct {
        const char* flags;
        const char* title;
    } cases[] = {
        {"gamelua.releaseBuild = nil gamelua.cheatsEnabled = nil", TITLE},
        {"gamelua.releaseBuild = false", TITLE},
        {"gamelua.releaseBuild = true gamelua.cheatsEnabled = nil", "REL"},
        {"gamelua.releaseBuild = true gamelua.cheatsEnabled = false", "REL"},
        {"gamelua.releaseBuild = true gamelua.cheatsEnabled = true", TITLE},
        {"gamelua.releaseBuild = 'yes' gamelua.cheatsEnabled = nil", TITLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        run(c.flags);
        // The flags are set first, so that the new object is created with them in place.
        renew();
        EXPECT_EQ(playFab->getTitleId(), c.title);
        // A base address in the settings wins over the title, so it is the same for all flags.
        EXPECT_EQ(playFab->getBaseUrl(), backend.base());
    }
    // With no base address the client builds one from the title id and the domain. No renew() is
    // needed in between: the settings are read when the address is asked for.
    settings.baseUrl.clear();
    settings.apiDomain = ".example.test";
    playfab::setSettings(settings);
    EXPECT_EQ(playFab->getBaseUrl(), "https://" + std::string(TITLE) + ".example.test");
}

TEST_F(PlayFabTest, aCustomIdLoginStoresTheSessionAndNamesANewAccount) {
    Heard heard;
    EXPECT_EQ(value("PlayFab.isLoggingIn()"), "false");
    playFab->startSession("C", false, heard.callback());
    // Set as soon as startSession returns, long before a reply, so scripts can't take a login
    // under way for none.
    EXPECT_EQ(value("PlayFab.isLoggingIn()"), "true");
    ASSERT_TRUE(framesUntil([&] { return !heard.answers.empty(); }));
    EXPECT_EQ(value("PlayFab.isLoggingIn()"), "false");

    const std::vector<nbx::test::Seen> logins = backend.seen("POST", LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    // CreateAccount is sent as a string, not as a JSON boolean.
    EXPECT_EQ(logins[0].body, R"({"TitleId": "T1TLE","CustomId":"C","CreateAccount": "true"})");
    EXPECT_EQ(logins[0].header("Content-Type"), "application/json");
    const std::string id = service.accountOf("C");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(playFab->getPlayFabId(), id);
    EXPECT_EQ(value("PlayFab.getPlayerPlayFabId()"), id);
    // A new account is named after the first six characters of its id: "ABCDEF99" would become
    // "GuestABCDEF".
    const std::string guest = "Guest" + id.substr(0, 6);
    EXPECT_EQ(heard.answers, (std::vector<std::pair<bool, std::string>>{{true, guest}}));
    // The callback hears the bare name, while the backend and the saved setting hold it with "$"
    // and the identifier.
    EXPECT_EQ(service.displayName(id), guest + "$ab34");
    EXPECT_EQ(value("gamelua.settings.nameSet"), guest + "$ab34");

    // Later blocking calls carry the ticket.
    EXPECT_TRUE(playFab->linkFacebook("FB-TOKEN"));
    const std::vector<nbx::test::Seen> links = backend.seen("POST", LINK);
    ASSERT_EQ(links.size(), 1u);
    // The ticket from the login reply is what proves the session to the backend, so it must arrive
    // unchanged in this header.
    EXPECT_EQ(links[0].header("X-Authentication"), playFab->getSessionTicket());
    EXPECT_EQ(links[0].body, R"({"TitleId": "T1TLE","AccessToken":"FB-TOKEN"})");
    EXPECT_EQ(service.linkedTokens(id), std::vector<std::string>{"FB-TOKEN"});
    EXPECT_EQ(calls(), "");
}

TEST_F(PlayFabTest, loginOutcomes) {
    // 10 << 20 is 10485760 spaces. They come before a valid login reply, and JSON allows leading
    // white space, so the size is the sole reason for this case to fail.
    const std::string big(10 << 20, ' ');
    // Both kinds of login go through every case. They differ on a 401 with a numeric errorCode:
    // the scripts are told either way, but the custom-id login then leaves its callback uncalled,
    // while the Facebook login calls it with false. A 401 without a usable errorCode is treated
    // like any other bad reply.
    const struct {
        const char* name;
        std::vector<Answer> answers;
        // Sends the login to a local port that refuses connections, instead of scripting an
        // answer.
        bool refused;
        // What the custom-id and the Facebook login tell the scripts and their callbacks.
        const char* customScripts;
        // The callback's results as one string, "true" or "false" followed by the text; empty
        // means it was never called.
        const char* customHeard;
        const char* facebookScripts;
        const char* facebookHeard;
    } cases[] = {
        {"401 1002", {{401, R"({"code":401,"errorCode":1002})"}}, false, "handleAuthenticationFailure true", "",
         "handleAuthenticationFailure true", "false"},
        {"401 1000", {{401, R"({"code":401,"errorCode":1000})"}}, false, "handleAuthenticationFailure false", "",
         "handleAuthenticationFailure false", "false"},
        {"500", {{500, R"({"code":500})"}}, false, "", "false", "", "false"},
        {"refused", {}, true, "handleConnectionError LoginWithCustomID", "false",
         "handleConnectionError LoginWithCustomID", "false"},
        {"200 not JSON", {{200, "<html>"}}, false, "", "false", "", "false"},
        {"200 data an Array", {{200, R"({"code":200,"data":[]})"}}, false, "", "false", "", "false"},
        {"200 ticket a Number", {{200, R"({"code":200,"data":{"SessionTicket":5,"PlayFabId":"P"}})"}}, false, "",
         "false", "", "false"},
        {"401 without errorCode", {{401, R"({"code":401})"}}, false, "", "false", "", "false"},
        {"401 errorCode a String", {{401, R"({"code":401,"errorCode":"1002"})"}}, false, "", "false", "", "false"},
        {"401 not JSON", {{401, "denied"}}, false, "", "false", "", "false"},
        {"JSON cut", {{200, R"({"code":200,"data":{"SessionTick)"}}, false, "", "false", "", "false"},
        {"connection cut", {{200, PlayFabService::ok(R"({"SessionTicket":"t","PlayFabId":"P"})"), false, 0, 20}},
         false, "handleConnectionError LoginWithCustomID", "false", "handleConnectionError LoginWithCustomID", "false"},
        {"10 MB body", {{200, big + PlayFabService::ok(R"({"SessionTicket":"t","PlayFabId":"P"})")}}, false,
         "handleConnectionError LoginWithCustomID", "false", "handleConnectionError LoginWithCustomID", "false"},
    };
    const std::string base = backend.base();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool custom : {true, false}) {
            // A fresh object for each login, so that no ticket or login state carries over from
            // the round before.
            renew();
            clearCalls();
            playfab::Settings settings = playfab::settings();
            // Set again each round, because the "refused" case leaves the address of a dead port
            // behind.
            settings.baseUrl = c.refused ? "http://127.0.0.1:" + std::to_string(playfab_test::refusedPort()) : base;
            playfab::setSettings(settings);
            backend.script("POST", custom ? LOGIN : FACEBOOK_LOGIN, c.answers);
            Heard heard;
            bool done = false;
            if (custom)
                playFab->startSession("C", false, heard.callback());
            else
                playFab->loginWithFacebook("TOKEN", heard.callback());
            // Some cases end with a callback and others with a script call, so either counts as an
            // outcome. The login must also have ended, or the next round would start beside it.
            ASSERT_TRUE(framesUntil([&] {
                done = !heard.answers.empty() || calls() != "";
                return done && !playFab->lua_isLoggingIn();
            }));
            // A login that calls back nothing has nothing more to give.
            for (int i = 0; i < 3; ++i)
                lang::event::EventProcessor::updateDefault(0.0f);
            EXPECT_EQ(calls(), custom ? c.customScripts : c.facebookScripts);
            std::string said;
            for (const auto& [ok, text] : heard.answers)
                said += std::string(ok ? "true" : "false") + text;
            EXPECT_EQ(said, custom ? c.customHeard : c.facebookHeard);
            // No failed login may leave a ticket behind, or later blocking calls would go out as
            // if logged in.
            EXPECT_EQ(playFab->getSessionTicket(), "");
        }
    }
}

TEST_F(PlayFabTest, aFacebookLoginStoresTheSessionWithoutAName) {
    service.addFacebookToken("FB", "FBPLAYER1");
    Heard heard;
    playFab->loginWithFacebook("FB", heard.callback());
    ASSERT_TRUE(framesUntil([&] { return !heard.answers.empty(); }));
    // The name is empty: unlike a new custom-id account, a Facebook login gets no guest name, and
    // so no display name request follows.
    EXPECT_EQ(heard.answers, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
    EXPECT_EQ(backend.seen("POST", FACEBOOK_LOGIN)[0].body,
              R"({"TitleId": "T1TLE","AccessToken":"FB","CreateAccount": "false"})");
    EXPECT_EQ(playFab->getPlayFabId(), "FBPLAYER1");
    EXPECT_FALSE(playFab->getSessionTicket().empty());
    EXPECT_EQ(requests(DISPLAY_NAME), 0u);
}

TEST_F(PlayFabTest, displayNamesCarryTheAvatarAndAnIdentifier) {
    logIn();
    // The name sent is name$avatar:id, or name$id without an avatar. The avatar may be a number or
    // a string, but true is ignored. An empty id is replaced by the default, ab34. For the first
    // cut, 22 bytes of name and the 8 of "$12:ab34" make 30; keeping 25 leaves the name and "$12".
    const struct {
        // A Lua assignment that is appended to "gamelua.settings.", so it must start with the
        // field's name.
        const char* settings;
        const char* name;
        const char* id;
        const char* sent;
    } cases[] = {
        {"tournamentAvatar = 12", "Bob", "", "Bob$12:ab34"},
        {"tournamentAvatar = nil", "Bob", "", "Bob$ab34"},
        {"tournamentAvatar = 12", "Bob", "cd56", "Bob$12:cd56"},
        {"tournamentAvatar = '7b'", "Ann", "", "Ann$7b:ab34"},
        {"tournamentAvatar = true", "Ann", "", "Ann$ab34"},
        // 30 bytes are cut to 25.
        {"tournamentAvatar = 12", "Bartholomew Longnamexx", "", "Bartholomew Longnamexx$12"},
        // ... on a whole character: the two bytes of e-acute would straddle the cut.
        {"tournamentAvatar = nil", "aaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA9", "", "aaaaaaaaaaaaaaaaaaaaaaaa"},
        // Quotation marks and backslashes travel escaped.
        {"tournamentAvatar = nil", "a\"b\\c", "", "a\"b\\c$ab34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Clearing nameSet makes the name count as new; one equal to the saved value would not be
        // sent.
        run(std::string("gamelua.settings.nameSet = nil gamelua.settings.") + c.settings);
        const size_t before = requests(DISPLAY_NAME);
        // The caller gets back the name as given, without avatar, identifier or cut.
        EXPECT_EQ(playFab->lua_setUserName(c.name, c.id), c.name);
        ASSERT_EQ(requests(DISPLAY_NAME), before + 1);
        EXPECT_EQ(service.displayName(playFab->getPlayFabId()), c.sent);
        EXPECT_EQ(value("gamelua.settings.nameSet"), c.sent);
    }
    EXPECT_EQ(calls(), "");
}

TEST_F(PlayFabTest, anAcceptedNameIsSavedAndNotSentAgain) {
    logIn();
    run("gamelua.settings.nameSet = nil gamelua.settings.tournamentAvatar = nil");
    backend.script("POST", DISPLAY_NAME, {{500, R"({"code":500})"}});
    const size_t before = requests(DISPLAY_NAME);
    // The name comes back although the backend refused it, so the return value says nothing about
    // success; nameSet does, and it stays nil.
    EXPECT_EQ(playFab->lua_setUserName("Bob", ""), "Bob");
    EXPECT_TRUE(log.has(lang::log::WARNING, "PlayFab returned: 500"));
    EXPECT_EQ(value("gamelua.settings.nameSet"), "nil");
    // Refused before: sent again, accepted and saved.
    EXPECT_EQ(playFab->lua_setUserName("Bob", ""), "Bob");
    EXPECT_EQ(requests(DISPLAY_NAME), before + 2);
    EXPECT_EQ(value("gamelua.settings.nameSet"), "Bob$ab34");
    EXPECT_TRUE(exists(appData + "settings.lua"));
    // The full name "Bob$ab34" equals the saved one, so the call returns without a request.
    EXPECT_EQ(playFab->lua_setUserName("Bob", ""), "Bob");
    EXPECT_EQ(requests(DISPLAY_NAME), before + 2);
    // A 401 reports and still gives the name.
    backend.script("POST", DISPLAY_NAME, {{401, R"({"code":401,"errorCode":1002})"}});
    EXPECT_EQ(playFab->lua_setUserName("Eve", ""), "Eve");
    EXPECT_EQ(calls(), "handleAuthenticationFailure true");
    // The refused Eve must not replace the last name that the backend accepted.
    EXPECT_EQ(value("gamelua.settings.nameSet"), "Bob$ab34");
}

TEST_F(PlayFabTest, blockingCallsWithoutATicketSendNothing) {
    // Without a ticket the result is empty, whereas a name that was sent and refused is still
    // returned.
    EXPECT_EQ(playFab->lua_setUserName("Bob", ""), "");
    EXPECT_EQ(calls(), "handleConnectionError setHeaders");
    clearCalls();
    EXPECT_FALSE(playFab->linkFacebook("FB"));
    EXPECT_EQ(calls(), "handleConnectionError setHeaders");
    clearCalls();
    playFab->unlinkFacebook();
    EXPECT_EQ(calls(), "handleConnectionError setHeaders");
    // Nothing at all may arrive: the ticket is checked before a connection is made.
    EXPECT_TRUE(backend.seen().empty());
}

TEST_F(PlayFabTest, linkAndUnlinkOutcomes) {
    logIn();
    // Of the failures the 401 alone reaches the scripts. Even the cut connection stays silent
    // here, although a login reports it through handleConnectionError.
    const struct {
        const char* name;
        Answer answer;
        bool linked;
        const char* scripts;
    } cases[] = {
        {"200", {0, "", true}, true, ""},
        {"401", {401, R"({"code":401,"errorCode":1002})"}, false, "handleAuthenticationFailure true"},
        {"400", {400, R"({"code":400,"errorCode":1011})"}, false, ""},
        {"500", {500, "oops"}, false, ""},
        {"cut", {200, PlayFabService::ok("{}"), false, 0, 3}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearCalls();
        backend.script("POST", LINK, {c.answer});
        EXPECT_EQ(playFab->linkFacebook("FB"), c.linked);
        EXPECT_EQ(calls(), c.scripts);
    }
    // The first case left a token linked to the account, so the empty list below shows that the
    // unlink took effect.
    playFab->unlinkFacebook();
    const std::vector<nbx::test::Seen> unlinks = backend.seen("POST", "/Client/UnlinkFacebookAccount");
    ASSERT_EQ(unlinks.size(), 1u);
    EXPECT_EQ(unlinks[0].body, "");
    EXPECT_TRUE(service.linkedTokens(playFab->getPlayFabId()).empty());
}

TEST_F(PlayFabTest, aBlockingCallThatCannotConnectLogsAndFails) {
    logIn();
    playfab::Settings settings = playfab::settings();
    // Changed after the login, so the ticket is there and the calls fail at connecting, not at the
    // check for a ticket.
    settings.baseUrl = "http://127.0.0.1:" + std::to_string(playfab_test::refusedPort());
    playfab::setSettings(settings);
    EXPECT_FALSE(playFab->linkFacebook("FB"));
    EXPECT_EQ(playFab->lua_setUserName("Bob", "x"), "Bob");
    // One line for each of the two calls. The scripts hear nothing, unlike for a login that can't
    // connect.
    EXPECT_EQ(log.count(playfab::Client::NO_CONNECTION), 2);
    EXPECT_EQ(calls(), "");
}

// The guest login of the login area, over this client and the backend.
TEST_F(PlayFabTest, theGuestNameReplacesNoChosenName) {
    // A name counts as chosen if something stands before the "$" in nameSet. 'Ann$ab34' gives Ann
    // and sends nothing, while '$ab34' has an empty name and is treated like nil, even on an
    // account that already exists.
    const struct {
        const char* name;
        bool known;
        // Lua source, not a plain value: nil stays bare and strings bring their own quotes.
        const char* nameSet;
        bool sent;
        // "guest" marks the generated name, which isn't known until the account has its id.
        const char* userName;
    } cases[] = {
        {"new account", false, "nil", true, "guest"},
        {"chosen name", true, "'Ann$ab34'", false, "Ann"},
        {"no name before $", true, "'$ab34'", true, "guest"},
        {"no name saved", true, "nil", true, "guest"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new custom id per round keeps the accounts apart, so a name given in one round can't
        // be found in the next.
        const std::string customId = "cid-" + std::to_string(++round);
        // The digit falls within the first six characters, so guest names differ by round:
        // "KNOWN2XYZ" gives "GuestKNOWN2".
        if (c.known) service.addAccount(customId, "KNOWN" + std::to_string(round) + "XYZ");
        run("gamelua.uid_data.uniqueId = '" + customId + "' gamelua.settings.loggedIn = nil gamelua.settings.nameSet = " +
            c.nameSet);
        renew();
        clearCalls();
        const size_t before = requests(DISPLAY_NAME);
        game().login->loginWithCustomId(false);
        ASSERT_TRUE(framesUntil([&] { return calls() != ""; }));
        // Comparing the whole record shows that the login succeeded once and reported no failure
        // beside it.
        EXPECT_EQ(calls(), "guestLoginSucceeded");
        EXPECT_EQ(value("gamelua.settings.loggedIn"), "guest");
        EXPECT_EQ(requests(DISPLAY_NAME), before + (c.sent ? 1 : 0));
        const std::string guest = "Guest" + playFab->getPlayFabId().substr(0, 6);
        EXPECT_EQ(game().facebookUserName, std::string(c.userName) == "guest" ? guest : c.userName);
        if (c.sent) {
            EXPECT_EQ(service.displayName(playFab->getPlayFabId()), guest + "$ab34");
        }
    }
}

TEST_F(PlayFabTest, theScriptObjectChecksItsArguments) {
    EXPECT_EQ(value("PlayFab.getPlayerPlayFabId()"), "");
    // Lua would turn a number into a string by itself; here 42 is refused.
    EXPECT_THAT(scriptError("PlayFab.setUserName(42, '')"), HasSubstr("Excepted type STRING at stack position 1"));
    // A call with a colon passes the PlayFab object as the first argument, so the name moves to
    // position 2. Scripts have to use the dot.
    EXPECT_THAT(scriptError("PlayFab:setUserName('Bob', '')"), HasSubstr("Excepted type STRING at stack position 1"));
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(backend.seen().empty());
    // rawequal compares without metamethods, so both names must refer to the very same object.
    EXPECT_EQ(value("rawequal(PlayFab, native.PlayFab)"), "true");
}

TEST_F(PlayFabTest, noticesWaitWhilePhysicsRuns) {
    playfab::Leaderboards& boards = playFab->getLeaderboards();
    // The two notices for S become one, and the scripts hear the last argument inverted: the later
    // S with false is told as true, F with true as false. The second argument picks the friend
    // notice.
    boards.notice("S", false, true);
    boards.notice("S", false, false);
    boards.notice("F", true, true);
    boards.addPending("Sx", {"S", false, {util::JSON::parse(R"({"PlayFabId":"abcdef1","DisplayName":"Bob$12:x"})")}});
    // While physics runs, two frames must neither tell the scripts anything nor start the worker
    // on the pending rows.
    game().physicsEnabled = true;
    frame();
    frame();
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(boards.workerRunning());
    game().physicsEnabled = false;
    // The first frame after physics stops tells the waiting notices and puts the worker on the
    // pending rows.
    frame();
    EXPECT_EQ(calls(), "notifyLeaderboardAvailable S true, notifyFriendLeaderboardAvailable F false");
    boards.waitForWorker();
    clearCalls();
    // The worker doesn't call the scripts itself: its result for S is told on the next frame after
    // it has finished.
    frame();
    EXPECT_EQ(calls(), "notifyLeaderboardAvailable S true");
    size_t rows = 0;
    // The callback gets a null pointer if nothing is cached. The 99 keeps that apart from a cached
    // board with no rows, which would give 0.
    boards.readCache(false, "Sx", [&](const playfab::Leaderboards::Rows* cached) { rows = cached ? cached->size() : 99; });
    EXPECT_EQ(rows, 1u);
}

} // namespace
