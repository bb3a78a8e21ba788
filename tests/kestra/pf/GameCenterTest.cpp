/*
 * Drives GameCenter through its public calls and compares the lines that a recording listener
 * writes down. Requests go from the service to the shared provider, and the answers wait in the
 * event queue until pump() runs it, so a test makes its calls, pumps and then looks. One group of
 * tests installs a fake provider whose lists, player and timing the test controls; the other
 * installs the local provider, which works on files under temporary roots. The shared provider is
 * process-wide, so both fixtures install theirs before a test and take it out afterwards.
 */
#include "pf/GameCenter.h"
#include "kestra/io/TempRoots.h"
#include "kestra/pf/FakeGameCenterProvider.h"
#include "kestra/pf/PfTestSupport.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>

using pf::GameCenter;
using pf::linux::GameCenterScreens;
using pf::linux::LocalGameCenterProvider;

namespace {

// Delivers what has been queued on the default event processor. Until it is called, the listener
// has seen no provider answer and no sign-in change.
void pump() {
    lang::event::EventProcessor::updateDefault(0);
}

// Writes each notification as one line: its name, what it carried and whether a context came.
class RecordingListener : public pf::GameCenterListener {
public:
    // Kept in order of arrival, so comparing the whole vector checks order and number of
    // notifications as well as their content.
    std::vector<std::string> lines;
    // Overwritten by each notification that goes through add(), so one without a context sets it
    // back to null.
    void* lastContext = nullptr;

    // The sign-in state takes the place of the success flag: signed in reads "auth ok" and signed
    // out reads "auth failed", without any error being involved.
    void onAuthenticationChanged(bool signedIn) override { add("auth", signedIn); }
    // The view notifications bypass add() and leave lastContext as it was.
    void onViewOpened() override { lines.push_back("opened"); }
    void onViewClosed() override { lines.push_back("closed"); }
    void onAchievementDescriptionsReceived(bool ok, const AchievementDescriptions& l) override {
        add("descriptions", ok, l.size());
    }
    // The service picks between the two forms by whether the caller gave a context. The pointer
    // goes into the line, so a test can tell which form arrived; a null sent through this one
    // would read like the plain form.
    void onAchievementDescriptionsReceived(bool ok, const AchievementDescriptions& l, void* c) override {
        add("descriptions", ok, l.size(), c);
    }
    void onAchievementProgressReceived(bool ok, const AchievementProgressList& l) override {
        add("progress", ok, l.size());
    }
    void onAchievementProgressReceived(bool ok, const AchievementProgressList& l, void* c) override {
        add("progress", ok, l.size(), c);
    }
    void onLeaderboardsReceived(bool ok, const Leaderboards& l) override { add("boards", ok, l.size()); }
    void onLeaderboardsReceived(bool ok, const Leaderboards& l, void* c) override {
        add("boards", ok, l.size(), c);
    }
    // The four pair callbacks write a line that no test expects, so a stray call breaks the
    // comparison of the whole vector.
    void onPairsReceived(bool, const Pairs&) override { lines.push_back("pairs"); }
    void onPairsReceived(bool, const Pairs&, void*) override { lines.push_back("pairs"); }
    void onOtherPairsReceived(bool, const Pairs&) override { lines.push_back("pairs"); }
    void onOtherPairsReceived(bool, const Pairs&, void*) override { lines.push_back("pairs"); }
    // The identifier becomes part of the line. No count is passed, so none is printed.
    void onAchievementReported(const std::string& id, bool ok) override { add("achievement " + id, ok); }
    void onAchievementReported(const std::string& id, bool ok, void* c) override {
        add("achievement " + id, ok, 0, c);
    }
    void onScoreReported(const std::string& id, bool ok) override { add("score " + id, ok); }
    void onScoreReported(const std::string& id, bool ok, void* c) override { add("score " + id, ok, 0, c); }

private:
    // For example, add("boards", true, 1, &token) writes "boards ok 1 with context". A count of
    // zero is left out, so an empty list that arrived well reads just "boards ok".
    void add(const std::string& what, bool ok, size_t count = 0, void* context = nullptr) {
        std::string line = what + (ok ? " ok" : " failed");
        if (count) line.append(" ").append(std::to_string(count));
        if (context) line += " with context";
        lastContext = context;
        lines.push_back(line);
    }
};

class GameCenterTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // Runs off events left in the queue by earlier code, so that they cannot mix with those of
        // the test. The roots are set up first, for handlers that touch files.
        pump();
    }
    void TearDown() override {
        // Anything still queued is delivered while the temporary roots exist, not in the middle of
        // a later test.
        pump();
        TempRoots::TearDown();
    }
};

class FakeGameCenterTest : public GameCenterTest {
protected:
    kestra_test::ScopedFakeProvider provider;
    // Bound to the object that provider owns, so provider has to be declared, and thereby
    // constructed, before it.
    kestra_test::FakeGameCenterProvider& fake = *provider.fake;
    RecordingListener listener;
};

TEST_F(FakeGameCenterTest, AnswersComeThroughTheQueueInTheFormOfTheirContext) {
    GameCenter center(&listener);
    // Only the address matters: it is a context pointer that can be recognised when it comes back.
    int token = 0;
    fake.leaderboards = {{"b", "B", 0}};
    center.reportAchievement("a", nullptr, 100);
    center.reportScore("b", &token, 3);
    center.retrieveLeaderboards(nullptr);
    center.retrieveLeaderboards(&token);
    center.retrieveAchievementProgress(&token);
    center.retrieveAchievementDescriptions(nullptr);
    // The fake is not deferred and has answered each call by now, yet nothing may reach the
    // listener before the queue runs.
    EXPECT_TRUE(listener.lines.empty());
    pump();
    // The leading "auth failed" comes from creating the service with no player set. The rest
    // follow in the order of the calls, each with a context exactly where its call gave one.
    EXPECT_EQ(listener.lines,
              (std::vector<std::string>{"auth failed", "achievement a ok", "score b ok with context",
                                        "boards ok 1", "boards ok 1 with context", "progress ok with context",
                                        "descriptions ok"}));
    // The descriptions were asked for last and without a context. The request after this checks
    // that the pointer itself comes back, not merely some pointer.
    EXPECT_EQ(listener.lastContext, nullptr);
    center.retrieveAchievementProgress(&token);
    pump();
    EXPECT_EQ(listener.lastContext, &token);
}

TEST_F(FakeGameCenterTest, SignInChangesReachTheListenerThroughTheQueue) {
    // Set before the service is created, so the first notification already reports a signed-in
    // player.
    fake.player = pf::linux::GameCenterPlayer{"G:7", "Bo"};
    GameCenter center(&listener);
    EXPECT_TRUE(GameCenter::isSupported());
    // False does not mean signed out here: the player is present and is returned by the next
    // check.
    EXPECT_FALSE(center.signIn());
    EXPECT_EQ(center.getLocalPlayer(), (std::pair<std::string, std::string>{"G:7", "Bo"}));
    pump();
    // Queries see the change at once; only the notification waits for the next pump.
    fake.changePlayer(std::nullopt);
    EXPECT_FALSE(center.isSignedIn());
    EXPECT_EQ(center.getLocalPlayer(), (std::pair<std::string, std::string>{}));
    pump();
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"auth ok", "auth failed"}));
}

TEST_F(FakeGameCenterTest, RetrievalsWithoutAListenerAreLoggedAndNotSent) {
    GameCenter center(nullptr);
    pf::test::LogCapture log;
    // With answers deferred, a request that did get through would stay visible in held.
    fake.deferred = true;
    center.retrieveLeaderboards(nullptr);
    center.retrieveAchievementProgress(nullptr);
    center.retrieveAchievementDescriptions(nullptr);
    EXPECT_TRUE(fake.held.empty());
    for (const char* what :
         {"retrieveLeaderboards", "retrieveAchievementProgress", "retrieveAchievementDescriptions"})
        EXPECT_TRUE(log.has(lang::log::ERROR, std::string("No listener for GameCenter::") + what + "()"));
}

TEST_F(FakeGameCenterTest, ScreensRememberTheBoardAndTimeScopeThePlayerLeft) {
    GameCenter center(&listener);
    pump();
    // Drops the "auth failed" of the start, so that only view notifications are left to compare.
    listener.lines.clear();
    center.showLeaderboards();
    ASSERT_NE(GameCenterScreens::getOpen(), nullptr);
    // View state 0 is the leaderboard screen and 1 the achievement screen. The missing board and
    // time scope 2 are what ScopedFakeProvider told the screens to remember.
    EXPECT_EQ(GameCenterScreens::getOpen()->viewState, 0);
    EXPECT_EQ(GameCenterScreens::getOpen()->leaderboard, std::nullopt);
    EXPECT_EQ(GameCenterScreens::getOpen()->timeScope, 2);
    // One screen at a time: a second is not shown and raises nothing.
    center.showAchievements();
    // The arguments are the board and time scope the player was looking at when leaving. Opening
    // and closing reach the listener without a pump, and the single "opened" shows that the second
    // request raised nothing.
    EXPECT_TRUE(GameCenterScreens::closeOpen("weekly", 0));
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"opened", "closed"}));

    center.showAchievements();
    ASSERT_NE(GameCenterScreens::getOpen(), nullptr);
    EXPECT_EQ(GameCenterScreens::getOpen()->viewState, 1);
    EXPECT_EQ(GameCenterScreens::getOpen()->leaderboard, "weekly");
    EXPECT_EQ(GameCenterScreens::getOpen()->timeScope, 0);
    // Leaving the achievement screen updates the remembered scope too, so the next leaderboard
    // screen starts with 1.
    GameCenterScreens::closeOpen("weekly", 1);
    center.showLeaderboards();
    EXPECT_EQ(GameCenterScreens::getOpen()->timeScope, 1);
    // The text comes from the fake, which shows that the remembered board was passed on to the
    // provider. This screen stays open and is closed by the fixture's ScopedFakeProvider.
    EXPECT_EQ(GameCenterScreens::getOpen()->lines, std::vector<std::string>{"board weekly"});
}

// Leaves one of each kind of late call behind: the queued sign-in state, two held answers, an open
// screen and a player change. Each is set off after the service is gone and must neither touch it
// nor reach the listener.
TEST_F(FakeGameCenterTest, NothingReachesADestroyedService) {
    auto center = std::make_unique<GameCenter>(&listener);
    fake.deferred = true;
    center->retrieveLeaderboards(nullptr);
    center->reportScore("b", nullptr, 1);
    center->showLeaderboards();
    // Forgets the "opened" line, which came while the service still existed.
    listener.lines.clear();
    center.reset();
    fake.release();
    fake.changePlayer(pf::linux::GameCenterPlayer{"G:1", ""});
    // True means that the screen was still open: destroying the service does not close it, so its
    // closing handler also runs without the service.
    EXPECT_TRUE(GameCenterScreens::closeOpen(std::nullopt, 2));
    pump();
    EXPECT_TRUE(listener.lines.empty());
}

// The local provider over the app-data and bundle files.
class LocalGameCenterTest : public GameCenterTest {
protected:
    void SetUp() override {
        GameCenterTest::SetUp();
        // Installed after the base class has prepared the roots, and taken out in TearDown before
        // they go.
        pf::linux::GameCenterProvider::setShared(local);
    }
    void TearDown() override {
        pf::linux::GameCenterProvider::setShared(nullptr);
        GameCenterTest::TearDown();
    }
    // Writes the player file and tells a living GameCenter about the change, as setPlayer does
    // both.
    void signIn() { local->setPlayer(pf::linux::GameCenterPlayer{"L:1", "Kim"}); }
    std::string progressFile() const { return appData + LocalGameCenterProvider::PROGRESS_PATH; }
    // The catalogue belongs to the bundle root, while the player and progress files lie under the
    // app-data root.
    void writeCatalogue(const std::string& text) const {
        writeFile(bundle + LocalGameCenterProvider::CATALOGUE_PATH, text);
    }

    std::shared_ptr<LocalGameCenterProvider> local = std::make_shared<LocalGameCenterProvider>();
    RecordingListener listener;
};

TEST_F(LocalGameCenterTest, ThePlayerFileSignsIn) {
    GameCenter center(&listener);
    EXPECT_FALSE(center.isSignedIn());
    signIn();
    EXPECT_EQ(center.getLocalPlayer(), (std::pair<std::string, std::string>{"L:1", "Kim"}));
    EXPECT_TRUE(exists(appData + LocalGameCenterProvider::PLAYER_PATH));
    local->setPlayer(std::nullopt);
    EXPECT_FALSE(center.isSignedIn());
    // Both changes were made before this single pump, yet each gets its own line after the one for
    // the starting state; they are not merged into the final state.
    pump();
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"auth failed", "auth ok", "auth failed"}));
}

TEST_F(LocalGameCenterTest, ABadPlayerFileIsLoggedAndSignedOut) {
    // Covers empty and cut-off text, a root that is not an object, a missing or non-string
    // playerId, a non-string alias and bytes that are not JSON.
    const char* files[] = {"",
                           "{",
                           "[]",
                           "{\"alias\": \"x\"}",
                           "{\"playerId\": 4}",
                           "{\"playerId\": \"p\", \"alias\": 1}",
                           "{\"playerId\": \"p\"",
                           "\x01\x02"};
    for (const char* text : files) {
        SCOPED_TRACE(text);
        writeFile(appData + LocalGameCenterProvider::PLAYER_PATH, text);
        // Created anew for each file, so a message logged for an earlier one cannot satisfy the
        // check.
        pf::test::LogCapture log;
        EXPECT_EQ(local->getPlayer().has_value(), false);
        EXPECT_TRUE(log.has(lang::log::ERROR, "Unreadable player file"));
    }
}

TEST_F(LocalGameCenterTest, ProgressAndBestScoresAreKeptAcrossRuns) {
    signIn();
    // Board c has no title and never gets a score, for the fallbacks checked at the end.
    writeCatalogue(R"({"leaderboards": [{"identifier": "b", "title": "Best"}, {"identifier": "c"}]})");
    {
        GameCenter center(&listener);
        // The lower second report must not win: 50 then 30 stays at 50. For scores, 40.7 loses its
        // fraction and becomes 40, and 12 does not replace it.
        center.reportAchievement("a", nullptr, 50);
        center.reportAchievement("a", nullptr, 30);
        center.reportAchievement("z", nullptr, 100);
        center.reportScore("b", nullptr, 40.7);
        center.reportScore("b", nullptr, 12);
        pump();
    }
    std::vector<pf::gamecenter::AchievementProgress> progress;
    // A new provider object plays the part of a later run, so the values have to come from the
    // progress file. The callback runs before the call returns, which is why progress can be read
    // right after it.
    LocalGameCenterProvider().loadAchievementProgress([&](const std::string& error, const auto& list) {
        EXPECT_EQ(error, "");
        progress = list;
    });
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].identifier, "a");
    EXPECT_EQ(progress[0].percentComplete, 50);
    EXPECT_FALSE(progress[0].completed);
    EXPECT_TRUE(progress[1].completed);
    std::vector<pf::gamecenter::Leaderboard> boards;
    LocalGameCenterProvider().loadLeaderboards([&](const std::string&, const auto& list) { boards = list; });
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].title, "Best");
    EXPECT_EQ(boards[0].localPlayerScore, 40);
    // A board without a score of the player carries 0.
    EXPECT_EQ(boards[1].localPlayerScore, 0);
    // With no board named, the screen shows b, the first in the catalogue. Board c, lacking a
    // title, is headed by its identifier.
    EXPECT_EQ(local->leaderboardScreenLines(std::nullopt), (std::vector<std::string>{"Best", "Kim: 40"}));
    EXPECT_EQ(local->leaderboardScreenLines("c"), (std::vector<std::string>{"c", "No scores"}));
}

TEST_F(LocalGameCenterTest, WithoutAPlayerReportsAndProgressFail) {
    GameCenter center(&listener);
    center.reportAchievement("a", nullptr, 100);
    center.reportScore("b", nullptr, 1);
    center.retrieveAchievementProgress(nullptr);
    pump();
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"auth failed", "achievement a failed",
                                                        "score b failed", "progress failed"}));
    // A refused report must not even create the file.
    EXPECT_FALSE(exists(progressFile()));
}

TEST_F(LocalGameCenterTest, ADamagedProgressFileIsNeitherUsedNorOverwritten) {
    signIn();
    // Cut-off text, a root of the wrong type, a section of the wrong type and a score that is not
    // a number. The last has nothing wrong among achievements, but loading progress fails all the
    // same: the file is judged as a whole.
    const char* files[] = {"{\"achievements\": {\"a\": 5", "[]", "{\"achievements\": []}",
                           "{\"scores\": {\"b\": \"x\"}}"};
    for (const char* text : files) {
        SCOPED_TRACE(text);
        writeFile(progressFile(), text);
        std::string error;
        local->reportScore("b", 5, [&](const std::string& e) { error = e; });
        EXPECT_NE(error, "");
        // The text has to be unchanged to the byte, so that what the damaged file still holds is
        // not lost to a save.
        EXPECT_EQ(readFile(progressFile()), text);
        local->loadAchievementProgress([&](const std::string& e, const auto&) { error = e; });
        EXPECT_NE(error, "");
    }
}

TEST_F(LocalGameCenterTest, TheCatalogueGivesDescriptionsAndABadOneFails) {
    // The first entry sets each field to something other than its default, while the second has
    // only the identifier, the one field an entry cannot do without.
    writeCatalogue(R"({"achievements": [{"identifier": "a", "title": "A", "groupIdentifier": "g",
        "achievedDescription": "done", "unachievedDescription": "todo", "hidden": true, "replayable": true,
        "maximumPoints": 1e12}, {"identifier": "b"}]})");
    std::vector<pf::gamecenter::AchievementDescription> list;
    local->loadAchievementDescriptions([&](const std::string& error, const auto& l) {
        EXPECT_EQ(error, "");
        list = l;
    });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].groupIdentifier, "g");
    EXPECT_EQ(list[0].achievedDescription, "done");
    EXPECT_EQ(list[0].unachievedDescription, "todo");
    EXPECT_TRUE(list[0].hidden);
    EXPECT_TRUE(list[0].replayable);
    // 1e12 does not fit the field and is held at the largest 32-bit signed value instead of
    // wrapping.
    EXPECT_EQ(list[0].maximumPoints, 2147483647);
    EXPECT_EQ(list[1].title, "");

    // One fault anywhere spoils the whole catalogue: the last text is wrong only in its
    // leaderboards, and the descriptions are still expected to fail with them.
    const char* bad[] = {"",
                         "{\"achievements\": [",
                         "[]",
                         "{\"achievements\": {}}",
                         "{\"achievements\": [3]}",
                         "{\"achievements\": [{}]}",
                         "{\"achievements\": [{\"identifier\": 1}]}",
                         "{\"achievements\": [{\"identifier\": \"a\", \"hidden\": 1}]}",
                         "{\"achievements\": [{\"identifier\": \"a\", \"maximumPoints\": \"9\"}]}",
                         "{\"leaderboards\": [{\"identifier\": \"b\", \"title\": []}]}"};
    GameCenter center(&listener);
    // Delivers the sign-in notification of the start, so that the loop sees only answers to its
    // own requests.
    pump();
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        writeCatalogue(text);
        pf::test::LogCapture log;
        listener.lines.clear();
        center.retrieveAchievementDescriptions(nullptr);
        center.retrieveLeaderboards(nullptr);
        pump();
        EXPECT_EQ(listener.lines, (std::vector<std::string>{"descriptions failed", "boards failed"}));
        EXPECT_TRUE(log.has(lang::log::ERROR, "Error getting achievement descriptions: "));
    }
    // No catalogue at all is an empty one.
    std::filesystem::remove(bundle + LocalGameCenterProvider::CATALOGUE_PATH);
    listener.lines.clear();
    center.retrieveLeaderboards(nullptr);
    pump();
    EXPECT_EQ(listener.lines, std::vector<std::string>{"boards ok"});
}

} // namespace
