/*
 * Drives the Game Center side of the game's scripts from both ends. A test calls `gamelua`
 * functions or the Scores object, a real GamerService passes the requests to a fake provider, and
 * the answers come back through the global event queue into Lua tables and script hooks. The
 * checks read those tables, the list of hook calls and what the fake received. Because answers are
 * queued, a test has to call pump() after an action before its result can be seen.
 */
#include "GameLuaFixture.h"

#include "gamelua/Scores.h"
#include "gamerservices/Configuration.h"
#include "kestra/pf/FakeGameCenterProvider.h"
#include "lang/event/EventProcessor.h"

#include <string>
#include <vector>

namespace {

using gamerservices::GamerService;

// Maps the ids the scripts use to the provider's ids: 'main' goes out as "p.main", and an answer
// for "p.first" comes back as 'first'. The fake also reports progress for "p.unknown", which has
// no entry here and so must not reach the scripts.
const char* const CONFIG = R"({
  "achievements": {"first": {"platformid": "p.first"}, "second": {"platformid": "p.second"}},
  "leaderboards": {"main": {"platformid": "p.main"}, "weekly": {"platformid": "p.weekly"}}
})";

// The service's answers and events pass through the global queue, and what they start as well.
void pump() {
    // An event handled in one round may queue another, so one round is not enough. Six is a fixed
    // number of rounds, not a wait for an empty queue; a longer chain of events would need more.
    for (int i = 0; i < 6; ++i)
        lang::event::EventProcessor::updateDefault(0);
}

class ScoresTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        // Delivers what is still queued before this test's service exists to hear it.
        pump();
        gamerservices::Configuration::forget();
        data->writeEncoded(gamerservices::Configuration::PATH, CONFIG);
        fake.player = pf::linux::GameCenterPlayer{"G:1", "Ann"};
        // The provider's own ids are used here; the scripts see these boards as 'main' and
        // 'weekly'.
        fake.leaderboards = {{"p.main", "Main", 0}, {"p.weekly", "Weekly", 0}};
        fake.descriptions = {{"p.first", "First", "", "You did it", "", true, false},
                             {"p.second", "Second", "", "Twice", "", false, false}};
        // Makes 'first' completed from the start, while 'second' has no progress and stays open.
        // Tests that need an unlock to go out therefore use 'second'.
        fake.progress = {{"p.first", true, 100.0}, {"p.unknown", true, 50.0}};
        service =
            new GamerService(context.ptr(), "en-US", "kestra/gamerservices", common_test::testKey(), true);
        // scores() dereferences `game`, so the game has to be made before the service can be
        // handed to it.
        make();
        // The script hooks record their calls in order.
        run("calls = {}\n"
            "for _, name in ipairs({'enableGameCenter', 'disableGameCenter', 'postTotalHighScores',\n"
            "    'showAchievementPopUp', 'hideLoadingLeaderboards', 'hideLoadingAchievements',\n"
            "    'hideLoadingInitGameCenter'}) do\n"
            "  gamelua[name] = function() calls[#calls + 1] = name end\n"
            "end\n"
            "gamelua.achievements = {a = {id = 'first', icon = 'ICON_A'}, {id = 'second', icon = "
            "'NUMERIC'},\n"
            "    b = {id = 'second', icon = 3}}\n");
        // Comes after the hooks and the achievements table are in place, so that whatever it sets
        // off finds them.
        scores().setApplicationService(service);
    }
    // Pending events are delivered while the game and the service still exist; then the game goes
    // before the fixture gives up its reference to the service.
    void TearDown() override {
        pump();
        game.reset();
        service = nullptr;
        gamerservices::Configuration::forget();
        GameLuaTest::TearDown();
    }

    gamelua::Scores& scores() { return *game->scores; }
    // Joins the recorded hook names with single spaces in call order, so one string comparison
    // checks both which hooks ran and their order. An empty string means that no hook ran.
    std::string calls() {
        std::string all;
        const lua::LuaTable list = state->getGlobals()->getTable("calls");
        for (int i = 1; i <= list.getSize(); ++i)
            all.append(all.empty() ? "" : " ").append(list.get<std::string>(i));
        return all;
    }
    // Lua evaluates the whole expression and leaves the result in the global `checked`. Indexing a
    // table that is nil is a script error, not a false result.
    bool check(const std::string& expression) {
        run("checked = " + expression);
        return state->getGlobals()->isTrue("checked");
    }
    // Starts signed in with both lists loaded, then empties the record so that a test sees just
    // the hook calls it causes itself.
    void enable() {
        scores().setupGameCenter();
        pump();
        run("calls = {}");
    }

    // Must stay above `fake`, which is bound from it: members are initialised in the order they
    // are declared.
    kestra_test::ScopedFakeProvider provider;
    kestra_test::FakeGameCenterProvider& fake = *provider.fake;
    lang::Ptr<GamerService> service;
};

TEST_F(ScoresTest, enablingMirrorsTheListsIntoTheScripts) {
    run("gamelua.levelOrder_allLevels = {}");
    scores().setupGameCenter();
    // Checked before the first pump: the player's id and alias are written during the call itself,
    // while the lists arrive through the queue.
    EXPECT_TRUE(check("gamelua.gameCenterEnabled == true and gamelua.gameCenter.localPlayerID == 'G:1' and "
                      "gamelua.gameCenter.localPlayerAlias == 'Ann'"));
    pump();
    const char* expectations[] = {
        "gamelua.gameCenter.leaderboards.loading == false",
        "gamelua.gameCenter.leaderboards.main.title == 'Main'",
        "gamelua.gameCenter.leaderboards.weekly.posted == false",
        "gamelua.gameCenter.achievements.loading == false",
        "gamelua.gameCenter.achievements.first.title == 'First'",
        "gamelua.gameCenter.achievements.first.achievedText == 'You did it'",
        "gamelua.gameCenter.achievements.first.hidden == true",
        "gamelua.gameCenter.achievements.first.completed == true",
        "gamelua.gameCenter.achievements.first.percentComplete == 100",
        "gamelua.gameCenter.achievements.first.icon == 'ICON_A'",
        // Array entries and icons that are no strings are passed over.
        "gamelua.gameCenter.achievements.second.icon == nil",
        "gamelua.gameCenter.achievements.second.completed == false",
        "gamelua.gameCenter.achievements.unknown == nil",
    };
    for (const char* expectation : expectations)
        EXPECT_TRUE(check(expectation)) << expectation;
    // The service's own report of the signed-in player enables and loads once more.
    EXPECT_EQ(calls(), "enableGameCenter postTotalHighScores enableGameCenter hideLoadingInitGameCenter "
                       "postTotalHighScores");
}

// A failed request must still end the loading state, or scripts waiting on the flag would wait
// forever. The list tables exist even then, just without entries.
TEST_F(ScoresTest, failedListsClearTheirLoadingFlags) {
    fake.error = "offline";
    scores().setupGameCenter();
    pump();
    EXPECT_TRUE(check("gamelua.gameCenter.leaderboards.loading == false"));
    EXPECT_TRUE(check("gamelua.gameCenter.achievements.loading == false"));
    EXPECT_TRUE(check("gamelua.gameCenter.leaderboards.main == nil"));
}

TEST_F(ScoresTest, scoresArePostedOncePerLoadedList) {
    enable();
    // With true as the third argument nothing is sent, and the board is not marked as posted
    // either, since the posts below still go out.
    run("gamelua.postHighscore('main', 10, true)");
    pump();
    EXPECT_TRUE(fake.scores.empty());
    // Marked only on success: two posts before the answer both go out.
    fake.deferred = true;
    // The fake holds its answers back, so `posted` is still false when 12 follows 10.
    run("gamelua.postHighscore('main', 10, false) gamelua.postHighscore('main', 12, false)");
    fake.release();
    pump();
    ASSERT_EQ(fake.scores.size(), 2u);
    EXPECT_EQ(fake.scores[0].identifier, "p.main");
    EXPECT_EQ(fake.scores[1].value, 12.0);
    EXPECT_TRUE(check("gamelua.gameCenter.leaderboards.main.posted == true"));
    fake.deferred = false;
    // The answers have set `posted` to true by now, so 13 is refused with a log line.
    run("gamelua.postHighscore('main', 13, false)");
    EXPECT_EQ(
        log.count("Not posting score 13.000000 to leaderboard main because it has been already posted."), 1);
    // An entry the scripts made without `posted` never posts.
    run("gamelua.gameCenter.leaderboards.own = {} gamelua.postHighscore('own', 1, false)");
    // A board without any entry is passed over without a post.
    run("gamelua.postHighscore('absent', 1, false)");
    pump();
    EXPECT_EQ(fake.scores.size(), 2u);
    EXPECT_EQ(log.count("Not posting score 1.000000 to leaderboard own because it has been already posted."),
              1);
}

TEST_F(ScoresTest, achievementsUnlockOnce) {
    enable();
    run("gamelua.unlockAchievement('first')");
    // A missing `completed` blocks the unlock just as true does; 'second', where it is false, goes
    // through.
    run("gamelua.gameCenter.achievements.first.completed = nil gamelua.unlockAchievement('first')");
    pump();
    EXPECT_TRUE(fake.achievements.empty());
    EXPECT_TRUE(calls().empty());
    // The provider's answer sets `completed` and `showPopUpID` and then runs the pop-up hook.
    run("gamelua.unlockAchievement('second')");
    pump();
    ASSERT_EQ(fake.achievements.size(), 1u);
    EXPECT_EQ(fake.achievements[0].identifier, "p.second");
    EXPECT_TRUE(check("gamelua.gameCenter.achievements.showPopUpID == 'second' and "
                      "gamelua.gameCenter.achievements.second.completed == true"));
    EXPECT_EQ(calls(), "showAchievementPopUp");
    run("gamelua.unlockAchievement('second')");
    pump();
    EXPECT_EQ(fake.achievements.size(), 1u);
}

TEST_F(ScoresTest, bannerSettingReachesTheService) {
    enable();
    // The setting is made in the same script just before the unlock, and must already count for
    // that report.
    run("gamelua.setGCPopupAllowed(false) gamelua.unlockAchievement('second')");
    pump();
    ASSERT_EQ(fake.achievements.size(), 1u);
    EXPECT_FALSE(fake.achievements[0].showsBanner);
}

TEST_F(ScoresTest, overlayAndAuthenticationEvents) {
    enable();
    // Events fired directly reach their handlers at once, so the hook calls are read without a
    // pump.
    lang::event::EventProcessor::getDefault()->fire(GamerService::EVENT_OVERLAY_STATE,
                                                    GamerService::OVERLAY_OPENING);
    EXPECT_EQ(calls(), "");
    lang::event::EventProcessor::getDefault()->fire(GamerService::EVENT_OVERLAY_STATE,
                                                    GamerService::OVERLAY_CLOSED);
    EXPECT_EQ(calls(), "hideLoadingLeaderboards hideLoadingAchievements");
    run("calls = {}");
    // Signing out turns Game Center off and keeps the tables.
    lang::event::EventProcessor::getDefault()->fire(GamerService::EVENT_AUTHENTICATION_STATUS,
                                                    GamerService::NOT_SIGNED_IN);
    EXPECT_EQ(calls(), "disableGameCenter hideLoadingInitGameCenter");
    // Two different fields: `gamelua.localPlayerID` becomes 0, while the id inside the
    // `gameCenter` table stays 'G:1'.
    EXPECT_TRUE(check("gamelua.gameCenterEnabled == false and gamelua.localPlayerID == 0 and "
                      "gamelua.gameCenter.localPlayerID == 'G:1'"));
    run("calls = {}");
    lang::event::EventProcessor::getDefault()->fire(GamerService::EVENT_AUTHENTICATION_STATUS,
                                                    GamerService::SIGNED_IN);
    EXPECT_EQ(calls(), "enableGameCenter hideLoadingInitGameCenter");
    EXPECT_TRUE(check("gamelua.gameCenterEnabled == true"));
}

TEST_F(ScoresTest, disablingMarksGameCenterOff) {
    enable();
    scores().disableUnsupportedGameCenter();
    // The `gameCenter` table outlives the switch-off, so scripts can go on indexing it.
    EXPECT_TRUE(check("gamelua.gameCenterEnabled == false and gamelua.gameCenterSupported == false and "
                      "gamelua.localPlayerID == 0 and type(gamelua.gameCenter) == 'table'"));
    scores().hideLoadingInitGameCenter();
    EXPECT_EQ(calls(), "disableGameCenter hideLoadingInitGameCenter");
}

TEST_F(ScoresTest, nothingHappensBeforeGameCenterStarts) {
    // The adjacent literals join without a space, as in `(true)gamelua.postHighscore`, which Lua
    // still reads as two statements.
    run("gamelua.showLeaderboard() gamelua.showAchievements() gamelua.setGCPopupAllowed(true)"
        "gamelua.postHighscore('main', 1, false) gamelua.unlockAchievement('first')"
        "gamelua.getLeaderboardScoresForRange('main', 1, 10)");
    pump();
    EXPECT_TRUE(fake.scores.empty());
    EXPECT_TRUE(fake.achievements.empty());
    // None of these calls creates the `gameCenter` table on its own.
    EXPECT_TRUE(check("gamelua.gameCenter == nil"));
}

TEST_F(ScoresTest, signedOutStartAsksTheServiceToSignIn) {
    // The sign-out is pumped through first, so that initGameCenter starts with no player.
    fake.changePlayer(std::nullopt);
    pump();
    scores().initGameCenter();
    pump();
    // `gameCenterEnabled` is nil, not false: neither the enabling nor the disabling path has
    // written it.
    EXPECT_TRUE(check("gamelua.gameCenter == nil and gamelua.gameCenterEnabled == nil"));
    EXPECT_EQ(calls(), "");
}

} // namespace
