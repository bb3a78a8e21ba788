/*
 * Runs GamerService against a fake Game Center provider and checks what reaches the platform and
 * what comes back to the caller. A test writes an encoded configuration into a temporary bundle,
 * builds a service from it, makes requests and then compares the fake's records with the
 * callbacks' arguments. Answers and events travel through queue 0, so nothing is delivered until
 * pump has run. The loaded configuration is kept for the whole process, which is why the fixture
 * forgets it around each test. Whether a callback runs depends on the Link its request returned,
 * or put in the caller's list, still being alive.
 */
#include "gamerservices/GamerService.h"
#include "data/DataFixture.h"
#include "gamerservices/Configuration.h"
#include "io/IOException.h"
#include "kestra/io/TempRoots.h"
#include "kestra/pf/FakeGameCenterProvider.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using gamerservices::GamerService;
using gamerservices::Link;
using kestra_test::FakeGameCenterProvider;

namespace {

// Maps game ids to platform ids, in separate sections for achievements and leaderboards. The tests
// lean on its variety: "off" and "retired" are disabled, "second" says "disabled": false outright,
// and "extra" carries a key the service does not use.
const char* const CONFIG = R"({
  "achievements": {
    "first": {"platformid": "com.game.first"},
    "second": {"platformid": "com.game.second", "disabled": false},
    "off": {"platformid": "com.game.off", "disabled": true},
    "extra": {"platformid": "com.game.extra", "note": "ignored"}
  },
  "leaderboards": {
    "main": {"platformid": "com.game.main"},
    "weekly": {"platformid": "com.game.weekly"},
    "retired": {"platformid": "com.game.retired", "disabled": true}
  }
})";

// Two runs of queue 0: the platform's notification comes through it, and the event it raises as well.
void pump() {
    lang::event::EventProcessor::updateDefault(0);
    lang::event::EventProcessor::updateDefault(0);
}

// Collects post answers in the order they arrive. The callback captures this, so a Posted must
// outlive each request whose Link is still held.
struct Posted {
    std::vector<std::pair<std::string, bool>> calls;
    GamerService::PostCallback callback() {
        return [this](const std::string& id, bool success) { calls.push_back({id, success}); };
    }
};

// The count belongs to a token shared by copies of a Link. Taking the token with getToken keeps it
// readable but does not add to the count, so the test can watch it from outside.
TEST(LinkTest, CountsTheLiveLinksOfOneRequest) {
    Link a;
    auto token = a.getToken();
    EXPECT_EQ(token->count, 1);
    {
        Link b = a;
        Link c;
        auto other = c.getToken();
        // Assignment lets go of c's own request and joins a's: a, b and c make 3, while the token
        // c had before falls to 0, still readable through other.
        c = b;
        EXPECT_EQ(token->count, 3);
        EXPECT_EQ(other->count, 0);
        Link& same = c;
        // Assigning a Link to itself must leave the count at 3. Letting go of the old token
        // without taking it again would lose one and silence a callback that is still wanted.
        c = same;
        EXPECT_EQ(token->count, 3);
    }
    // Leaving the block destroys b and c, so 3 goes back to 1.
    EXPECT_EQ(token->count, 1);
}

// Gives each test an empty configuration state, a bundle directory and a fake provider. The test
// body's locals are gone before TearDown runs, so what is still queued by then meets no service
// and no live Link.
class GamerServiceTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // Drains what earlier tests in the same process left in the shared queue, so that it
        // cannot arrive in the middle of this one.
        pump();
        // Without this, a configuration loaded by an earlier test would be used in place of the
        // file this test writes.
        gamerservices::Configuration::forget();
    }
    void TearDown() override {
        pump();
        gamerservices::Configuration::forget();
        TempRoots::TearDown();
    }

    // Writes the bytes exactly as given, so tests can store damaged files; the overload for text
    // encodes it first. The directories must be made beforehand because an ofstream does not
    // create them.
    void writeConfig(const std::vector<uint8_t>& bytes) const {
        const std::string path = bundle + gamerservices::Configuration::PATH;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a service reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writeConfig(const std::string& text) const { writeConfig(common_test::encode(text)); }

    // Writes no file: the service reads what the test left on disk, or nothing if the process
    // already holds a configuration. The default key fits the files written by the text overload
    // of writeConfig.
    std::unique_ptr<GamerService> makeService(const std::vector<uint8_t>& key = common_test::testKey()) {
        return std::make_unique<GamerService>(nullptr, "en-US", "kestra/gamerservices", key, true);
    }
    std::unique_ptr<GamerService> makeService(const std::string& config) {
        writeConfig(config);
        return makeService();
    }

    // As a member, the fake is in place from before SetUp until after TearDown, and so outlives
    // each service a test creates.
    kestra_test::ScopedFakeProvider provider;
    // Initialised from provider, so it has to stay declared after it.
    FakeGameCenterProvider& fake = *provider.fake;
};

TEST_F(GamerServiceTest, ConfigurationIsReadOncePerProcess) {
    auto first = makeService(std::string(CONFIG));
    // A second service neither reads the file again nor uses its own key.
    writeConfig(std::string("not json"));
    auto second = makeService(std::vector<uint8_t>(16, 0x42));
    Posted posted;
    // The returned Link is dropped at once. That silences the callback but does not withdraw the
    // post, which still reaches the fake.
    second->postAchievement(posted.callback(), "first");
    pump();
    ASSERT_EQ(fake.achievements.size(), 1u);
    EXPECT_EQ(fake.achievements[0].identifier, "com.game.first");
    // postAchievement takes no percentage; a post reports the achievement as fully done, 100.0.
    EXPECT_EQ(fake.achievements[0].value, 100.0);
}

TEST_F(GamerServiceTest, ConfigurationErrorsLeaveTheConstructor) {
    using util::JSON;
    struct Case {
        const char* name;
        std::string config;
        // EXPECT_THROW needs the exception type at compile time, so each case carries a function
        // that checks for its own type.
        std::function<void(const std::function<void()>&)> expect;
    };
    auto keyNotFound = [](const std::function<void()>& f) { EXPECT_THROW(f(), JSON::KeyNotFound); };
    auto badType = [](const std::function<void()>& f) { EXPECT_THROW(f(), JSON::BadType); };
    auto parseError = [](const std::function<void()>& f) { EXPECT_THROW(f(), JSON::ParseError); };
    // The truncated case keeps the first 60 characters of CONFIG, which end inside an open string,
    // right after "com.game. of the first platform id, so the parser fails before any section is
    // looked at.
    const Case cases[] = {
        {"no leaderboards", R"({"achievements": {}})", keyNotFound},
        {"no achievements", R"({"leaderboards": {}})", keyNotFound},
        {"no platformid", R"({"achievements": {"a": {}}, "leaderboards": {}})", keyNotFound},
        {"top level array", R"([1, 2])", badType},
        {"section not an object", R"({"achievements": [], "leaderboards": {}})", badType},
        {"entry not an object", R"({"achievements": {"a": 3}, "leaderboards": {}})", badType},
        {"platformid a number", R"({"achievements": {}, "leaderboards": {"b": {"platformid": 5}}})", badType},
        {"disabled a text",
         R"({"achievements": {"a": {"platformid": "p", "disabled": "yes"}}, "leaderboards": {}})", badType},
        {"disabled null",
         R"({"achievements": {"a": {"platformid": "p", "disabled": null}}, "leaderboards": {}})", badType},
        {"truncated text", std::string(CONFIG).substr(0, 60), parseError},
        {"empty text", "", parseError},
    };
    // A failed load keeps nothing, also when the text parsed: each construction reads the file again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.config);
        c.expect([&] { makeService(); });
    }
    // After eleven failed loads in the same process a good file still loads, so a failure leaves
    // nothing behind that blocks the next attempt.
    auto service = makeService(std::string(CONFIG));
    // The Link and the temporary Posted both end with this statement. The callback points at that
    // Posted, but with its Link gone it is not called.
    EXPECT_NO_THROW(service->postScore(Posted().callback(), "main", 1));
}

TEST_F(GamerServiceTest, DamagedConfigurationFilesThrow) {
    const std::vector<uint8_t> good = common_test::encode(CONFIG);
    // The entries break at different stages. Sixteen bytes are one whole cipher block, so that
    // file can be decrypted but is incomplete, while dropping 5 bytes leaves a length that is no
    // multiple of 16.
    const std::vector<std::vector<uint8_t>> files = {
        {},                                                 // empty
        {good.begin(), good.begin() + 16},                  // cut at a block
        {good.begin(), good.end() - 5},                     // not whole blocks
        common_test::encrypt(common_test::bytesOf(CONFIG)), // encrypted but not packed
        common_test::bytesOf(CONFIG),                       // neither
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        writeConfig(files[i]);
        // The damaged files are held to the base type alone, whereas the missing file below must
        // give an IOException.
        EXPECT_THROW(makeService(), std::exception);
    }
    // This works because no load above succeeded: a kept configuration would let the next
    // construction pass without any file.
    std::filesystem::remove(bundle + gamerservices::Configuration::PATH);
    EXPECT_THROW(makeService(), io::IOException);
}

TEST_F(GamerServiceTest, UnmappedAndDisabledIdsThrowWithoutReachingThePlatform) {
    auto service = makeService(std::string(CONFIG));
    Posted posted;
    struct Case {
        bool score;
        const char* id;
    };
    // "first" exists, but as an achievement. Posting it as a score fails like an unknown id,
    // because the two sections are looked up separately.
    for (const Case& c :
         {Case{false, "off"}, Case{false, "unknown"}, Case{true, "retired"}, Case{true, "first"}}) {
        SCOPED_TRACE(c.id);
        const std::string text = thrownText<std::range_error>([&] {
            if (c.score)
                service->postScore(posted.callback(), c.id, 1);
            else
                service->postAchievement(posted.callback(), c.id);
        });
        // Disabled and unknown ids give the same message, so a caller cannot tell them apart from
        // the text.
        EXPECT_EQ(text, std::string("id ") + c.id + " not found");
    }
    // In the list form the caller's list keeps the extra Link.
    std::list<Link> links;
    EXPECT_THROW(service->postAchievement(posted.callback(), links, "off"), std::range_error);
    EXPECT_EQ(links.size(), 1u);
    // "disabled": false is as absent.
    service->postAchievement(posted.callback(), links, "second");
    pump();
    EXPECT_TRUE(fake.scores.empty());
    ASSERT_EQ(fake.achievements.size(), 1u);
    EXPECT_EQ(fake.achievements[0].identifier, "com.game.second");
    EXPECT_EQ(posted.calls, (std::vector<std::pair<std::string, bool>>{{"second", true}}));
    // The list held two Links before the pump. The answer for "second" took its own away; the one
    // left by the throwing call belongs to no request, so no answer will remove it.
    EXPECT_EQ(links.size(), 1u);
}

TEST_F(GamerServiceTest, PostsReportTruncatedScoresTheBannerFlagAndTheRealOutcome) {
    auto service = makeService(std::string(CONFIG));
    Posted posted;
    // Scores lose their fraction towards zero: 12.9 becomes 12 and -3.7 becomes -3, where rounding
    // down would give -4. The four Links stay in scope past the pump, as the callbacks would not
    // run otherwise.
    Link a = service->postScore(posted.callback(), "main", 12.9);
    Link b = service->postScore(posted.callback(), "weekly", -3.7);
    Link c = service->postAchievement(posted.callback(), "first");
    // The flag counts from the next post on: "first", already requested, goes out without a banner
    // and "extra" with one.
    service->setShowsCompletionBanner(true);
    // Set after three posts and before the pump, yet only "extra" fails: an answer's outcome is
    // settled when the request is made, not when it is delivered.
    fake.error = "The network is down";
    Link d = service->postAchievement(posted.callback(), "extra");
    // Never from inside the request call.
    EXPECT_TRUE(posted.calls.empty());
    pump();
    ASSERT_EQ(fake.scores.size(), 2u);
    EXPECT_EQ(fake.scores[0].value, 12);
    EXPECT_EQ(fake.scores[1].value, -3);
    ASSERT_EQ(fake.achievements.size(), 2u);
    EXPECT_FALSE(fake.achievements[0].showsBanner);
    EXPECT_TRUE(fake.achievements[1].showsBanner);
    // Answers carry the game's ids, not the platform's, and come in the order of the requests.
    EXPECT_EQ(posted.calls, (std::vector<std::pair<std::string, bool>>{
                                {"main", true}, {"weekly", true}, {"first", true}, {"extra", false}}));
}

TEST_F(GamerServiceTest, LinksDecideWhetherTheCallbackRuns) {
    auto service = makeService(std::string(CONFIG));
    // The fake now keeps its answers back until release or takeHeld, so Links can be dropped while
    // their requests are still open.
    fake.deferred = true;
    Posted posted;
    service->postAchievement(posted.callback(), "first"); // its Link is gone at once
    Link kept;
    {
        Link copy = service->postScore(posted.callback(), "main", 5);
        // One living copy is enough: the request has two Links here and one after the block, so
        // its callback still runs.
        kept = copy;
    }
    { Link dropped = service->postScore(posted.callback(), "weekly", 6); }
    // An empty callback is never called.
    Link empty = service->postScore(GamerService::PostCallback(), "main", 7);
    // Four answers go out and one callback runs. "first" and "weekly" have lost their Links, and
    // the last "main" has a Link but nothing to call.
    fake.release();
    pump();
    EXPECT_EQ(posted.calls, (std::vector<std::pair<std::string, bool>>{{"main", true}}));
}

TEST_F(GamerServiceTest, TheListHoldsEachOpenRequestUntilItsAnswer) {
    auto service = makeService(std::string(CONFIG));
    fake.deferred = true;
    std::list<Link> links;
    std::vector<size_t> sizesSeen;
    // Records the list's length as seen from inside the callback, which shows whether the answered
    // request's Link has already been taken out.
    auto callback = [&](const std::string&, bool) { sizesSeen.push_back(links.size()); };
    service->postAchievement(callback, links, "first");
    service->retrieveLeaderboardList([&](const std::vector<gamerservices::Leaderboard>&, bool) {}, links);
    EXPECT_EQ(links.size(), 2u);
    // Only the first answer comes: its Link leaves before the callback, the other stays.
    auto held = fake.takeHeld();
    held[0]();
    pump();
    // Two Links were open and the callback saw 1, so the removal comes before the call.
    EXPECT_EQ(sizesSeen, std::vector<size_t>{1});
    EXPECT_EQ(links.size(), 1u);
    // A callback may open the next request: its own record is gone by then.
    service->postScore([&](const std::string&, bool) { service->postAchievement(callback, links, "extra"); },
                       links, "main", 2);
    // The score is the one answer held at this point. Its callback posts "extra" into the same
    // list while the answer is being handled, so the service must not be relying on the removed
    // entry then.
    fake.takeHeld()[0]();
    pump();
    // The leaderboard request and "extra" are open; the score's own Link has gone.
    EXPECT_EQ(links.size(), 2u);

    // Clearing the list cancels every open request.
    service->postScore(callback, links, "main", 1);
    // 99 is a marker that no list length in this test reaches, so a stray call would show up in
    // sizesSeen.
    service->retrieveAchievementProgress([&](const auto&, bool) { sizesSeen.push_back(99); }, links);
    // Four requests are open here: the leaderboard list, "extra", "main" and the progress. Their
    // answers still arrive below but find no Link.
    links.clear();
    held[1]();
    fake.release();
    pump();
    EXPECT_EQ(sizesSeen, std::vector<size_t>{1});
}

TEST_F(GamerServiceTest, RetrievalsKeepMappedEntriesInTheProvidersOrder) {
    auto service = makeService(std::string(CONFIG));
    // The provider returns more than the configuration maps: "com.game.retired" is disabled and
    // "com.other" is unknown. Both must drop out, while "weekly" stays ahead of "main" although
    // CONFIG lists them the other way round.
    fake.leaderboards = {{"com.game.weekly", "Weekly", 3},
                         {"com.game.retired", "Old", 0},
                         {"com.other", "Other", 0},
                         {"com.game.main", "Main", 9}};
    fake.progress = {
        {"com.game.off", true, 100}, {"com.game.second", false, 40}, {"com.game.first", true, 100}};
    fake.descriptions = {{"com.game.extra", "Extra", "g1", "got it", "get it", true, false, 25},
                         {"nope", "", "", "", "", false, false, 0}};

    std::vector<gamerservices::Leaderboard> boards;
    std::vector<gamerservices::AchievementProgress> progress;
    std::vector<gamerservices::AchievementDescription> descriptions;
    std::vector<bool> success;
    Link l1 = service->retrieveLeaderboardList([&](const auto& list, bool ok) {
        boards = list;
        success.push_back(ok);
    });
    Link l2 = service->retrieveAchievementProgress([&](const auto& list, bool ok) {
        progress = list;
        success.push_back(ok);
    });
    Link l3 = service->retrieveAchievementDescriptions([&](const auto& list, bool ok) {
        descriptions = list;
        success.push_back(ok);
    });
    pump();
    EXPECT_EQ(success, (std::vector<bool>{true, true, true}));
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].id, "weekly");
    EXPECT_EQ(boards[0].title, "Weekly");
    EXPECT_EQ(boards[1].id, "main");
    // The fake supplies no variants; each board gets a single default one.
    for (const auto& board : boards)
        EXPECT_EQ(board.variants, (std::vector<std::pair<std::string, std::string>>{{"default", "Default"}}));
    // "off" drops out because it is disabled, even though the provider reports progress for it.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].id, "second");
    EXPECT_EQ(progress[0].percentComplete, 40);
    EXPECT_FALSE(progress[0].completed);
    EXPECT_EQ(progress[1].id, "first");
    ASSERT_EQ(descriptions.size(), 1u);
    // The texts differ from field to field, so two swapped fields would be noticed: "got it" is
    // the achieved text and "get it" the unachieved one.
    const auto& d = descriptions[0];
    EXPECT_EQ(d.id, "extra");
    EXPECT_EQ(d.title, "Extra");
    EXPECT_EQ(d.groupId, "g1");
    EXPECT_EQ(d.achievedDescription, "got it");
    EXPECT_EQ(d.unachievedDescription, "get it");
    EXPECT_TRUE(d.hidden);
    EXPECT_FALSE(d.replayable);
    EXPECT_EQ(d.maximumPoints, 25);
}

TEST_F(GamerServiceTest, AProviderErrorFailsTheRetrievalAndIsLogged) {
    auto service = makeService(std::string(CONFIG));
    fake.error = "boom";
    fake.leaderboards = {{"com.game.main", "Main", 0}};
    common_test::LogRecorder log;
    std::vector<bool> success;
    size_t delivered = 0;
    Link link = service->retrieveLeaderboardList([&](const auto& list, bool ok) {
        success.push_back(ok);
        delivered = list.size();
    });
    pump();
    EXPECT_EQ(success, std::vector<bool>{false});
    // The mapped board is delivered along with the failure, so a caller has to test the flag; a
    // list with entries does not mean success.
    EXPECT_EQ(delivered, 1u);
    EXPECT_TRUE(log.has(lang::log::ERROR, "Error getting leaderboards: boom"));
}

TEST_F(GamerServiceTest, SharedPlatformIdsAreLoggedAndTheLaterEntryWins) {
    // Must exist before the service, because the messages are logged while the constructor loads
    // the configuration.
    common_test::LogRecorder log;
    auto service = makeService(std::string(R"({
      "achievements": {"a": {"platformid": "p"}, "b": {"platformid": "p"}, "p": {"platformid": "p"}},
      "leaderboards": {"x": {"platformid": "a"}}})"));
    // Three entries share "p". The first is taken silently, and the second and third each log a
    // message, which makes 2.
    EXPECT_EQ(log.count("Duplicate achievement platform id: p"), 2);
    // A leaderboard's platform id equal to an achievement's game id is another map: no message.
    EXPECT_EQ(log.lines.size(), 2u);
    Posted posted;
    Link a = service->postAchievement(posted.callback(), "a");
    Link p = service->postAchievement(posted.callback(), "p");
    Link x = service->postScore(posted.callback(), "x", 1);
    pump();
    // Each game id still reaches the platform; answers come back under the id read last for "p".
    EXPECT_EQ(fake.achievements[0].identifier, "p");
    // "a", "b", "p" is both the written and the sorted order, so "p" is the last entry whichever
    // way the object is walked.
    EXPECT_EQ(posted.calls,
              (std::vector<std::pair<std::string, bool>>{{"p", true}, {"p", true}, {"x", true}}));
    EXPECT_EQ(fake.scores[0].identifier, "a");
}

TEST_F(GamerServiceTest, EventsArriveThroughQueueZero) {
    std::vector<int> auth, overlay;
    auto* events = lang::event::EventProcessor::getDefault();
    auto l1 = events->doListen(
        GamerService::EVENT_AUTHENTICATION_STATUS,
        [&](GamerService::AuthenticationStatus s) { auth.push_back(s); }, true);
    auto l2 = events->doListen(
        GamerService::EVENT_OVERLAY_STATE, [&](GamerService::OverlayState s) { overlay.push_back(s); }, true);
    // The player is signed in before the service exists, so the first status event comes from
    // start-up and not from a change.
    fake.player = pf::linux::GameCenterPlayer{"G:1", "Ann"};
    auto service = makeService(std::string(CONFIG));
    // The constructor delivers nothing itself; the status waits in the queue for pump.
    EXPECT_TRUE(auth.empty());
    pump();
    // The status is stored as an int: 1 for signed in, 0 for signed out. The overlay state below
    // likewise uses 1 for shown and 0 for closed.
    EXPECT_EQ(auth, std::vector<int>{1});
    EXPECT_TRUE(service->isSignedIn());
    EXPECT_EQ(service->getLocalPlayer(), (std::pair<std::string, std::string>{"G:1", "Ann"}));
    EXPECT_TRUE(GamerService::isSupported());
    EXPECT_FALSE(service->signIn());
    fake.changePlayer(std::nullopt);
    pump();
    EXPECT_EQ(auth, (std::vector<int>{1, 0}));
    // With nobody signed in the result is a pair of empty strings, not an error.
    EXPECT_EQ(service->getLocalPlayer(), (std::pair<std::string, std::string>{}));

    service->showLeaderboards();
    pump();
    EXPECT_EQ(overlay, std::vector<int>{1});
    EXPECT_TRUE(pf::linux::GameCenterScreens::closeOpen("com.game.weekly", 0));
    pump();
    EXPECT_EQ(overlay, (std::vector<int>{1, 0}));
}

TEST_F(GamerServiceTest, LateAnswersAfterTheServiceIsGoneAreDropped) {
    auto service = makeService(std::string(CONFIG));
    fake.deferred = true;
    bool called = false;
    Link link = service->retrieveAchievementProgress([&](const auto&, bool) { called = true; });
    Link post = service->postAchievement([&](const std::string&, bool) { called = true; }, "first");
    // Both Links are still alive here, so it is the missing service alone that must keep the
    // callbacks from running.
    service.reset();
    // One answer from another thread, one on this one; both after the service is gone.
    auto held = fake.takeHeld();
    std::thread other(held[0]);
    // Joining before the pump makes sure that whatever this answer queued is already there, so the
    // final check does not depend on timing.
    other.join();
    held[1]();
    pump();
    EXPECT_FALSE(called);
}

TEST_F(GamerServiceTest, AnswersFromAnotherThreadRunOnTheMainLoop) {
    auto service = makeService(std::string(CONFIG));
    fake.deferred = true;
    std::thread::id ranOn;
    Link link = service->postAchievement(
        [&](const std::string&, bool) { ranOn = std::this_thread::get_id(); }, "first");
    std::thread other([this] { fake.release(); });
    other.join();
    // A default id stands for no thread, so this shows that the callback did not run on the
    // releasing thread. The join above makes reading ranOn here free of a race.
    EXPECT_EQ(ranOn, std::thread::id());
    pump();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
