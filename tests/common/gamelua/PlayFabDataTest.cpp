/*
 * Drives the client's Lua calls for leaderboards, scores and player data against a fake backend,
 * and compares the request that left, the values the call returned and the callbacks the scripts
 * recorded. A test first puts data into the service or scripts the answers of a path, then makes
 * the call through Lua. Blocking calls can be judged as soon as they return, while asynchronous
 * ones need frames until their callback is recorded. Recorded callbacks pile up in one Lua table,
 * so a test clears it before it waits for the next one.
 */
#include "PlayFabFixture.h"

#include <gmock/gmock.h>

namespace {

using nbx::test::Answer;
using nbx::test::PlayFabService;
using playfab_test::PlayFabTest;
using testing::HasSubstr;

const char* const USER_DATA = "/Client/GetUserData";
const char* const UPDATE_DATA = "/Client/UpdateUserData";

// The rows of a board table, one "id name avatar score position" line each, after their count.
const char* const BOARD_TEXT = R"(
function boardText(t)
    if t == nil then return 'nil' end
    local lines = {}
    for _, r in ipairs(t) do
        lines[#lines + 1] = table.concat({tostring(r.playFabId), tostring(r.displayName), tostring(r.AvatarIcon),
                                          tostring(r.score), tostring(r.position)}, ' ')
    end
    return #t .. ': ' .. table.concat(lines, '; ')
end
)";

// Adds a printable form of board tables and two ways to wait: heardSomething for a callback that
// must come, settle for a reply that should cause none.
class PlayFabDataTest : public PlayFabTest {
protected:
    void SetUp() override {
        PlayFabTest::SetUp();
        // The helper is defined in the game's Lua state, which exists only after the base SetUp
        // has built the app.
        run(BOARD_TEXT);
    }
    // A call that returns nil gives "nil", and a table without rows gives "0: ", so a missing
    // board and an empty one stay distinguishable.
    std::string board(const std::string& call) { return value("boardText(" + call + ")"); }
    // Frames until the scripts heard something.
    bool heardSomething() {
        // An entry left from an earlier call ends the wait at once, so clearCalls has to come
        // first when something was already recorded. The condition steps the client itself because
        // framesUntil does not call frame.
        return framesUntil([&] {
            frame();
            return calls() != "";
        });
    }
    // Frames until a reply that tells the scripts nothing has surely been handled: a later board's
    // notice has arrived.
    void settle() {
        // The name Zz is used by no test, so its notice cannot be mistaken for one that a test
        // expects.
        service.setLeaderboard("Zz", R"([{"PlayFabId":"z1","StatValue":1}])");
        run("PlayFab.getLeaderboardAsync('Zz', 0, 1, '')");
        ASSERT_TRUE(framesUntil([&] {
            frame();
            return calls().find("notifyLeaderboardAvailable Zz true") != std::string::npos;
        }));
        // Takes out the helper's own notice and leaves the rest for the test to compare. The loop
        // runs from the end because table.remove shifts the later entries down: going forwards,
        // the entry after a removed one would be skipped.
        run("for i = #gamelua.calls, 1, -1 do if gamelua.calls[i] == 'notifyLeaderboardAvailable Zz true' then "
            "table.remove(gamelua.calls, i) end end");
    }
};

// A negative start asks for the rows around the player, and a start of 0 or more asks for a page.
// Fractions are cut towards zero, so -3.7 and 5.9 are sent as -3 and 5, and a quote in the name is
// escaped in the body.
TEST_F(PlayFabDataTest, boardPagesChooseTheirPathByStart) {
    const struct {
        const char* call;
        const char* path;
        const char* body;
    } cases[] = {
        {"PlayFab.getLeaderboardAsync('S', -1, 10, 'x')", "/Client/GetLeaderboardAroundPlayer",
         R"({"StatisticName":"S", "StartPosition":-1,"MaxResultsCount":10})"},
        {"PlayFab.getLeaderboardAsync('S', 0, 10, 'x')", "/Client/GetLeaderboard",
         R"({"StatisticName":"S", "StartPosition":0,"MaxResultsCount":10})"},
        {"PlayFab.getFriendLeaderboardAsync('F', -3.7, 5.9, '')", "/Client/GetFriendLeaderboardAroundPlayer",
         R"({"StatisticName":"F", "StartPosition":-3,"MaxResultsCount":5})"},
        {"PlayFab.getFriendLeaderboardAsync('F\"', 20, 5, '')", "/Client/GetFriendLeaderboard",
         R"({"StatisticName":"F\"", "StartPosition":20,"MaxResultsCount":5})"},
    };
    logIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The backend keeps its requests for the whole test, so the wait is for a count above this
        // one. After it, back() is the request of this call.
        const size_t before = requests(c.path);
        run(c.call);
        ASSERT_TRUE(framesUntil([&] { return requests(c.path) > before; }));
        const nbx::test::Seen seen = backend.seen("POST", c.path).back();
        EXPECT_EQ(seen.body, c.body);
        // The ticket that the login received has to travel with the board request.
        EXPECT_EQ(seen.header("X-Authentication"), playFab->getSessionTicket());
    }
    // Lua would convert the string '1' to a number by itself, but the binding checks the type and
    // raises an error.
    EXPECT_THAT(scriptError("PlayFab.getLeaderboardAsync('S', '1', 10, 'x')"), HasSubstr("Excepted type NUMBER"));
}

// Follows a board from the reply to the cached table that scripts read. Nothing is cached before
// the notice, and the rows can be read once it has been heard.
TEST_F(PlayFabDataTest, aBoardTravelsThroughTheWorkerToTheCache) {
    logIn();
    service.setLeaderboard("S", R"([
        {"PlayFabId":"p1","DisplayName":"Bob$12:abc","StatValue":30,"Position":0},
        {"PlayFabId":"p2","DisplayName":"Al","StatValue":0,"Position":1},
        {"PlayFabId":"p3","StatValue":-5,"Position":2},
        {"PlayFabId":"p4","DisplayName":"Cy$x","StatValue":10,"Position":3},
        {"PlayFabId":"p5","DisplayName":"Di$y","Position":4},
        {"PlayFabId":"p6","DisplayName":"Ed$y","StatValue":1e12,"Position":5}
    ])");
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard('S')"), "nil");
    run("PlayFab.getLeaderboardAsync('S', 0, 10, '')");
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(calls(), "notifyLeaderboardAvailable S true");
    // Six rows become four. p2 with score 0 and p3 with -5 are dropped, while p5, which has no
    // score at all, stays with nil. "Bob$12:abc" is split into the name Bob and the avatar 12,
    // "Cy$x" has no number and gives nil, and 1e12 is capped at 2147483647.
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard('S')"),
              "4: p1 Bob 12 30 0; p4 Cy nil 10 3; p5 Di nil nil 4; p6 Ed nil 2147483647 5");
    // An empty suffix names the same cache entry as no suffix.
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard('S', '')"), board("PlayFab.getCachedLeaderboard('S')"));
    // Friend boards have a cache of their own, so loading the global board S leaves the friend
    // board S absent.
    EXPECT_EQ(board("PlayFab.getCachedFriendLeaderboard('S')"), "nil");
    // A missing name or a number gives nil here, where the request functions raise an error for a
    // wrong type.
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard()"), "nil");
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard(5)"), "nil");
}

// The suffix separates cache entries but is not part of the notice, so scripts hear S for both
// loads.
TEST_F(PlayFabDataTest, twoSuffixesKeepTwoCachesAndOneNotice) {
    logIn();
    service.setLeaderboard("S", R"([{"PlayFabId":"p1","DisplayName":"A$1","StatValue":3}])");
    run("PlayFab.getFriendLeaderboardAsync('S', 0, 10, 'week')");
    ASSERT_TRUE(heardSomething());
    // The row changes between the two loads, so the checks at the end can tell which reply each
    // cache entry holds.
    service.setLeaderboard("S", R"([{"PlayFabId":"p2","DisplayName":"B$1","StatValue":4}])");
    // Without this the wait below would end on the first load's notice, before the second reply is
    // in.
    clearCalls();
    run("PlayFab.getFriendLeaderboardAsync('S', 0, 10, 'all')");
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(calls(), "notifyFriendLeaderboardAvailable S true");
    EXPECT_EQ(board("PlayFab.getCachedFriendLeaderboard('S', 'week')"), "1: p1 A nil 3 nil");
    // Name and suffix are simply joined into the key: 'S' with 'all' is stored under 'Sall' and
    // can be read by that name without a suffix.
    EXPECT_EQ(board("PlayFab.getCachedFriendLeaderboard('Sall')"), "1: p2 B nil 4 nil");
}

// Sends one board request for each kind of reply and checks both the notice and the caches. A
// reply whose Leaderboard is missing or no array tells the scripts nothing, and an unreadable or
// failed one tells them false. A 401 with a JSON error goes to the authentication callback instead
// of the board's, while a 401 without JSON counts as a failed board.
TEST_F(PlayFabDataTest, boardRepliesOfEveryKind) {
    const char* const CACHED = "1: p1 A nil 3 nil";
    const struct {
        const char* name;
        std::vector<Answer> answers;
        bool refused;
        const char* call;
        const char* heard;
    } cases[] = {
        {"empty", {{200, PlayFabService::ok(R"({"Leaderboard":[]})")}}, false, "getLeaderboardAsync('S', 0, 9, '')",
         "notifyLeaderboardAvailable S true"},
        {"no Leaderboard", {{200, PlayFabService::ok("{}")}}, false, "getLeaderboardAsync('S', 0, 9, '')", ""},
        {"Leaderboard null", {{200, PlayFabService::ok(R"({"Leaderboard":null})")}}, false,
         "getLeaderboardAsync('S', 0, 9, '')", ""},
        {"Leaderboard a String", {{200, PlayFabService::ok(R"({"Leaderboard":"rows"})")}}, false,
         "getLeaderboardAsync('S', 0, 9, '')", ""},
        {"rows of other shapes", {{200, PlayFabService::ok(R"({"Leaderboard":[5,"x",{"PlayFabId":3}]})")}}, false,
         "getLeaderboardAsync('S', 0, 9, '')", "notifyLeaderboardAvailable S true"},
        {"500", {{500, "{}"}}, false, "getLeaderboardAsync('S', 0, 9, '')", "notifyLeaderboardAvailable S false"},
        {"200 not JSON", {{200, "<html>"}}, false, "getLeaderboardAsync('S', 0, 9, '')",
         "notifyLeaderboardAvailable S false"},
        {"200 data an Array", {{200, R"({"data":[]})"}}, false, "getLeaderboardAsync('S', 0, 9, '')",
         "notifyLeaderboardAvailable S false"},
        {"401", {{401, R"({"errorCode":1002})"}}, false, "getFriendLeaderboardAsync('S', 0, 9, '')",
         "handleAuthenticationFailure true"},
        {"401 not JSON", {{401, "no"}}, false, "getFriendLeaderboardAsync('S', 0, 9, '')",
         "notifyFriendLeaderboardAvailable S false"},
        {"cut", {{200, PlayFabService::ok(R"({"Leaderboard":[]})"), false, 0, 5}}, false,
         "getLeaderboardAsync('S', 0, 9, '')", "handleConnectionError /Client/GetLeaderboard, notifyLeaderboardAvailable S false"},
        {"refused, friends around", {}, true, "getFriendLeaderboardAsync('S', -1, 9, '')",
         "handleConnectionError /Client/GetFriendLeaderboardAroundPlayer, notifyFriendLeaderboardAvailable S false"},
        {"refused, friends page", {}, true, "getFriendLeaderboardAsync('S', 0, 9, '')",
         "handleConnectionError /Client/GetFriendLeaderboard, notifyFriendLeaderboardAvailable S false"},
        {"refused, global around", {}, true, "getLeaderboardAsync('S', -1, 9, '')",
         "handleConnectionError GetLeaderboardAroundCurrentUser, notifyLeaderboardAvailable S false"},
    };
    logIn();
    service.setLeaderboard("S", R"([{"PlayFabId":"p1","DisplayName":"A$1","StatValue":3}])");
    // Both caches start with the same row, so every case can show whether its reply touched either
    // of them.
    for (const char* call : {"getLeaderboardAsync", "getFriendLeaderboardAsync"}) {
        run(std::string("PlayFab.") + call + "('S', 0, 10, '')");
        ASSERT_TRUE(heardSomething());
        clearCalls();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that start at -1 use another path, but they have no answers to script and are
        // refused before a path matters. The cases with answers start at 0, so these two paths are
        // enough.
        const std::string path = std::string(c.call).find("Friend") != std::string::npos
                                     ? "/Client/GetFriendLeaderboard"
                                     : "/Client/GetLeaderboard";
        backend.script("POST", path, c.answers);
        refuseConnections(c.refused);
        // Requests of earlier cases are still counted, so a silent case has to wait for a total
        // above this one.
        const size_t before = backend.seen().size();
        run(std::string("PlayFab.") + c.call);
        // A case that expects no callback has nothing to wait for but the request itself. That its
        // reply has been handled is settled further down.
        if (*c.heard) {
            ASSERT_TRUE(heardSomething());
            // Both of a failure's reports are in by the next frame.
            frame();
        } else {
            ASSERT_TRUE(framesUntil([&] { return backend.seen().size() > before; }));
        }
        // The backend has to be reachable again before settle, which sends a request of its own.
        refuseConnections(false);
        // Gives an unexpected callback the time to arrive, so the comparison below also catches
        // one too many.
        settle();
        EXPECT_EQ(calls(), c.heard);
        // A board that failed or came back empty keeps its rows.
        EXPECT_EQ(board("PlayFab.getCachedLeaderboard('S')"), std::string(c.name) == "rows of other shapes" ? "0: " : CACHED);
        EXPECT_EQ(board("PlayFab.getCachedFriendLeaderboard('S')"), CACHED);
        service.setLeaderboard("S", R"([{"PlayFabId":"p1","DisplayName":"A$1","StatValue":3}])");
        // Here the array had entries but none became a row, so the cache was replaced by an empty
        // board. The row is loaded again because the later cases compare with it.
        if (std::string(c.name) == "rows of other shapes") {
            // The notice of the case is still recorded and would end the next wait at once.
            clearCalls();
            run("PlayFab.getLeaderboardAsync('S', 0, 10, '')");
            ASSERT_TRUE(heardSomething());
        }
        clearCalls();
    }
}

// Pins what each blocking call returns and reports for six outcomes. Results are written as their
// count followed by the values: "2 120 7" is a size of 120 and a position of 7, "0" is no result
// at all, and "1 " is one empty string.
TEST_F(PlayFabDataTest, blockingCallsInEveryOutcome) {
    const struct {
        const char* call;
        const char* path;
        // No ticket, 200, 401, 500, 200 not JSON, refused: the results, then what the scripts heard.
        const char* results[6];
        // Has the same order as the results. The two vary independently: a 500 on
        // getLeaderboardHighscore returns an empty string and reports nothing, while a 200 that is
        // not JSON returns the same string and reports an error.
        const char* heard[6];
    } cases[] = {
        {"PlayFab.getLeaderboardSizeAndPosition('L')", "/Client/ExecuteCloudScript",
         {"0", "2 120 7", "0", "0", "0", "0"},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true",
          "handleConnectionError GetLeaderboardSize", "handleConnectionError GetLeaderboardSize",
          "handleConnectionError GetLeaderboardSize"}},
        {"PlayFab.getLeaderboardHighscore('L')", "/Client/GetPlayerStatistics",
         {"1 ", "1 42", "1 ", "1 ", "1 ", "1 "},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true", "",
          "handleConnectionError GetPlayerStatistics", "handleConnectionError GetPlayerStatistics"}},
        {"PlayFab.setLeaderboardHighscore('L', 500, false)", "/Client/ExecuteCloudScript",
         {"0", "1 table", "1 nil", "1 nil", "1 nil", "1 nil"},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true", "", "", ""}},
        {"PlayFab.getUserData('a', true)", USER_DATA,
         {"0", "1 table", "0", "0", "0", "0"},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true", "handleConnectionError GetUserData",
          "handleConnectionError GetUserData", "handleConnectionError GetUserData"}},
        {"PlayFab.setUserData('a', 'v', true)", UPDATE_DATA,
         {"1 0", "1 1", "0", "1 0", "1 1", "1 0"},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true",
          "handleConnectionError UpdateUserData", "", "handleConnectionError UpdateUserData"}},
        {"PlayFab.resetUserData()", USER_DATA,
         {"1 false", "1 true", "1 false", "1 false", "1 false", "1 false"},
         {"handleConnectionError setHeaders", "", "handleAuthenticationFailure true",
          "handleConnectionError resetUserData", "handleConnectionError resetUserData",
          "handleConnectionError resetUserData"}},
    };
    // This round runs before the login. Without a ticket the calls report setHeaders and give up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        clearCalls();
        EXPECT_EQ(results(c.call), c.results[0]);
        EXPECT_EQ(calls(), c.heard[0]);
    }
    // None of the six calls sent a request without a ticket.
    EXPECT_TRUE(backend.seen().empty());
    logIn();
    const std::string id = playFab->getPlayFabId();
    // The empty list scripts nothing, so the service answers from its own data with 200. The
    // refused connection is no answer and is added in the loop as a fifth outcome.
    const std::vector<Answer> outcomes[] = {{}, {{401, R"({"errorCode":1002})"}}, {{500, "{}"}}, {{200, "<html>"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Earlier cases write scores and user data or remove them, so the values are set anew for
        // each call.
        service.setStatistic(id, "L", 42);
        service.setSizeAndPosition(120, 7);
        service.setUserData(id, "a", "v1");
        // Outcome i belongs to column i + 1, because column 0 was checked before the login. For
        // example, i = 1 is the 401 and is compared with results[2] and heard[2].
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i + 1);
            clearCalls();
            const bool refused = i == 4;
            backend.script("POST", c.path, refused ? std::vector<Answer>{} : outcomes[i]);
            refuseConnections(refused);
            EXPECT_EQ(results(c.call), c.results[i + 1]);
            // Restored inside the loop, since the next call's first outcome needs the backend
            // again.
            refuseConnections(false);
            EXPECT_EQ(calls(), c.heard[i + 1]);
        }
    }
    EXPECT_EQ(log.count(playfab::Client::NO_CONNECTION), 11);
}

// Reads scores first, then submits them. A player without the statistic, a stored 0 and a stored
// -4 all read as 0.
TEST_F(PlayFabDataTest, highScoresAndTheirSubmission) {
    logIn();
    const std::string id = playFab->getPlayFabId();
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "0");
    service.setStatistic(id, "L", 0);
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "0");
    service.setStatistic(id, "L", -4);
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "0");
    // The three answers are used up in order by the three reads below. The first finds L behind
    // another statistic and caps 1e15 at 2147483647, the second has an object where an array
    // belongs and reads as 0, and the third has a string as its value and gives an empty string.
    backend.script("POST", "/Client/GetPlayerStatistics",
                   {{200, PlayFabService::ok(R"({"Statistics":[{"StatisticName":"M","Value":1},{"StatisticName":"L","Value":1e15}]})")},
                    {200, PlayFabService::ok(R"({"Statistics":{"StatisticName":"L"}})")},
                    {200, PlayFabService::ok(R"({"Statistics":[{"StatisticName":"L","Value":"9"}]})")}});
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "2147483647");
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "0");
    EXPECT_EQ(value("PlayFab.getLeaderboardHighscore('L')"), "");
    // Just the third answer caused a report; the object in place of the array passed silently.
    EXPECT_EQ(calls(), "handleConnectionError GetPlayerStatistics");

    run("r = PlayFab.setLeaderboardHighscore('L', 500, false)");
    // The old score comes back as -4, although reading the same statistic gave 0: the cut at zero
    // belongs to the read alone.
    EXPECT_EQ(value("r.oldScore .. ' ' .. tostring(r.isHighscore)"), "-4 true");
    run("r = PlayFab.setLeaderboardHighscore('L', 300, true, 3)");
    // 300 is below the 500 stored by the submission before it, so it is no high score.
    EXPECT_EQ(value("r.oldScore .. ' ' .. tostring(r.isHighscore)"), "500 false");
    const std::vector<nbx::test::Seen> sent = backend.seen("POST", "/Client/ExecuteCloudScript");
    ASSERT_EQ(sent.size(), 2u);
    // Score and index travel as strings and the weekend flag as a boolean. Without a fourth
    // argument the index is "0".
    EXPECT_EQ(sent[0].body, R"({"FunctionName": "UpdateLeaderboardScore", "FunctionParameter":{"leaderboardId":"L","index":"0","score":"500","weekend":false},"RevisionSelection":"Live","GeneratePlayStreamEvent":true})");
    EXPECT_THAT(sent[1].body, HasSubstr(R"("index":"3","score":"300","weekend":true})"));
    EXPECT_THAT(scriptError("PlayFab.setLeaderboardHighscore('L', 1, false, '3')"), HasSubstr("Excepted type NUMBER"));
    EXPECT_THAT(scriptError("PlayFab.setLeaderboardHighscore('L', 1, 'no')"), HasSubstr("Excepted type BOOLEAN"));
    // A name that is a number returns nothing and raises no error.
    EXPECT_EQ(results("PlayFab.getLeaderboardSizeAndPosition(5)"), "0");
    // Still two, so the calls with wrong arguments sent no request.
    EXPECT_EQ(backend.seen("POST", "/Client/ExecuteCloudScript").size(), 2u);
    // Both answers are valid JSON but do not fit: isHighscore is a string, and the position is
    // missing. The first gives nil, the second no result.
    backend.script("POST", "/Client/ExecuteCloudScript",
                   {{200, PlayFabService::ok(R"({"FunctionResult":{"oldScore":1,"isHighscore":"yes"}})")},
                    {200, PlayFabService::ok(R"({"FunctionResult":{"leaderboardSize":3}})")}});
    EXPECT_EQ(results("PlayFab.setLeaderboardHighscore('L', 1, false)"), "1 nil");
    EXPECT_EQ(results("PlayFab.getLeaderboardSizeAndPosition('L')"), "0");
}

TEST_F(PlayFabDataTest, playerDataIsReadByKey) {
    logIn();
    const std::string id = playFab->getPlayFabId();
    service.setUserData(id, "a", "one");
    service.setUserData(id, "5", "five");
    // The number 5 is sent as the string "5". The boolean ends the list, so 'd' behind it is not
    // sent either.
    run("t = PlayFab.getUserData({'a', 5, true, 'd'})");
    EXPECT_EQ(backend.seen("POST", USER_DATA).back().body, R"({"Keys":["a","5"]})");
    // The table is keyed by the strings that were sent, so 5 is found under '5'. 'd' was not asked
    // for and stays nil.
    EXPECT_EQ(value("t.a .. ',' .. t['5'] .. ',' .. tostring(t.d)"), "one,five,nil");
    run("t = PlayFab.getUserData('never')");
    // A key that was asked for but is not stored gives an empty string instead of nil.
    EXPECT_EQ(value("'[' .. t.never .. ']'"), "[]");
    run("t = PlayFab.getUserData({})");
    EXPECT_EQ(backend.seen("POST", USER_DATA).back().body, R"({"Keys":[]})");
    EXPECT_EQ(value("next(t)"), "nil");
    // In the first answer an entry without a Value stays nil, and one that is no object gives an
    // empty string. In the second the Value is a number, which makes the whole call return
    // nothing.
    backend.script("POST", USER_DATA,
                   {{200, PlayFabService::ok(R"({"Data":{"a":{"LastUpdated":"x"},"b":"flat","c":{"Value":"3"}}})")},
                    {200, PlayFabService::ok(R"({"Data":{"a":{"Value":3}}})")}});
    run("t = PlayFab.getUserData({'a', 'b', 'c'})");
    EXPECT_EQ(value("tostring(t.a) .. ',' .. t.b .. ',' .. t.c"), "nil,,3");
    EXPECT_EQ(results("PlayFab.getUserData('a')"), "0");
    EXPECT_EQ(results("PlayFab.getUserData(nil)"), "0");
    // A number is accepted as an element of the key table but not as the single key.
    EXPECT_THAT(scriptError("PlayFab.getUserData(5)"), HasSubstr("Excepted type STRING"));
    EXPECT_EQ(calls(), "");
}

// Keys and values given as tables are paired by position. The number 1 becomes "1", and b, which
// has no partner, is written as an empty string.
TEST_F(PlayFabDataTest, playerDataIsWritten) {
    logIn();
    const std::string id = playFab->getPlayFabId();
    EXPECT_EQ(value("PlayFab.setUserData({'a', 'b'}, {1})"), "1");
    EXPECT_EQ(backend.seen("POST", UPDATE_DATA).back().body, R"({"Data":{"a":"1","b":""},"Permission":"Public"})");
    EXPECT_EQ(service.userData(id), (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}));
    const size_t sent = requests(UPDATE_DATA);
    // A single key needs a string value and a key table needs a value table; mixing them raises an
    // error before a request is made.
    EXPECT_THAT(scriptError("PlayFab.setUserData('a', 5)"), HasSubstr("Excepted type STRING"));
    EXPECT_THAT(scriptError("PlayFab.setUserData({'a'}, 'x')"), HasSubstr("Excepted type TABLE"));
    EXPECT_EQ(value("PlayFab.setUserData(nil, 'x')"), "0");
    EXPECT_EQ(value("PlayFab.setUserDataAsync(nil, 'x')"), "0");
    // Neither the wrong types nor the nil keys led to a request.
    EXPECT_EQ(requests(UPDATE_DATA), sent);

    backend.script("POST", UPDATE_DATA, {{500, "{}"}});
    EXPECT_EQ(value("PlayFab.setUserData('a', 'x', true)"), "0");
    EXPECT_EQ(calls(), "handleConnectionError UpdateUserData");
    clearCalls();
    // Error code 1000 reaches the scripts as false, while the 1002 used in the other tests reaches
    // them as true. The call itself returns no value.
    backend.script("POST", UPDATE_DATA, {{401, R"({"errorCode":1000})"}});
    EXPECT_EQ(results("PlayFab.setUserData('a', 'x')"), "0");
    EXPECT_EQ(calls(), "handleAuthenticationFailure false");
    // The scripted answers stood in for the service, so the first value is still stored.
    EXPECT_EQ(service.userData(id).at("a"), "1");
}

// The returned 1 means no more than that the request was started; its outcome arrives later
// through a callback.
TEST_F(PlayFabDataTest, asynchronousWritesReportThroughTheirReply) {
    // Without a ticket the request goes and its 401 comes back.
    EXPECT_EQ(value("PlayFab.setUserDataAsync('a', 'x')"), "1");
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(calls(), "handleAuthenticationFailure true");
    EXPECT_TRUE(log.has(lang::log::WARNING, "PlayFabWrapper::lua_setDataAsync: FAILED to sync data to cloud!"));
    logIn();
    const std::string id = playFab->getPlayFabId();
    EXPECT_EQ(value("PlayFab.setUserDataAsync({'k'}, {'v'}, true)"), "1");
    // A successful write makes no callback, so the test watches the service's data instead.
    ASSERT_TRUE(framesUntil([&] { return service.userData(id).count("k") == 1; }));
    // One answer for each of the next three writes: the first two ask for reports, the third does
    // not.
    backend.script("POST", UPDATE_DATA, {{500, "{}"}, {200, "<html>"}, {500, "{}"}});
    run("PlayFab.setUserDataAsync('k', 'w', true)");
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(calls(), "handleConnectionError UpdateUserDataAsync");
    clearCalls();
    run("PlayFab.setUserDataAsync('k', 'w', true)");
    ASSERT_TRUE(heardSomething());
    // A 200 that is not JSON counts as a failure here, while the blocking setUserData returns 1
    // for it and reports nothing.
    EXPECT_EQ(calls(), "handleConnectionError UpdateUserDataAsync");
    EXPECT_EQ(log.count("PlayFabWrapper::lua_setDataAsync: FAILED to sync data to cloud (doException)!"), 2);
    clearCalls();
    // Without doException a refused answer says nothing, a refused connection still does.
    run("PlayFab.setUserDataAsync('k', 'w')");
    // Silence is the expected outcome, so a later board's notice has to show that the reply was
    // handled.
    settle();
    EXPECT_EQ(calls(), "");
    refuseConnections(true);
    run("PlayFab.setUserDataAsync('k', 'w')");
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(calls(), "handleConnectionError UpdateUserDataAsync");
}

// A reset takes two requests: a read with an empty body to learn the stored keys, then an update
// that removes them by name.
TEST_F(PlayFabDataTest, resetRemovesEveryKey) {
    logIn();
    const std::string id = playFab->getPlayFabId();
    EXPECT_EQ(value("PlayFab.resetUserData()"), "true");
    EXPECT_EQ(backend.seen("POST", USER_DATA).back().body, "");
    // With nothing stored the second request is still sent, with an empty list.
    EXPECT_EQ(backend.seen("POST", UPDATE_DATA).back().body, R"({"KeysToRemove":[]})");
    service.setUserData(id, "b", "2");
    service.setUserData(id, "a", "1");
    EXPECT_EQ(value("PlayFab.resetUserData()"), "true");
    // The keys are listed in sorted order, although b was stored before a.
    EXPECT_EQ(backend.seen("POST", UPDATE_DATA).back().body, R"({"KeysToRemove":["a","b"]})");
    EXPECT_TRUE(service.userData(id).empty());
    const size_t sent = requests(UPDATE_DATA);
    // Neither answer has an object under Data, so the reset stops after the read and returns
    // false.
    backend.script("POST", USER_DATA, {{200, PlayFabService::ok("{}")}, {200, PlayFabService::ok(R"({"Data":[]})")}});
    EXPECT_EQ(value("PlayFab.resetUserData()"), "false");
    EXPECT_EQ(value("PlayFab.resetUserData()"), "false");
    EXPECT_EQ(requests(UPDATE_DATA), sent);
    EXPECT_EQ(calls(), "handleConnectionError resetUserData");
    clearCalls();
    // This time the read succeeds and the removal fails: the result is false, and the scripts hear
    // nothing.
    backend.script("POST", UPDATE_DATA, {{500, "{}"}});
    EXPECT_EQ(value("PlayFab.resetUserData()"), "false");
    EXPECT_EQ(calls(), "");
}

// Board notices are held back while physics is enabled and delivered after it ends.
TEST_F(PlayFabDataTest, nothingIsReportedWhilePhysicsRuns) {
    logIn();
    service.setLeaderboard("S", R"([{"PlayFabId":"p1","StatValue":3}])");
    game().physicsEnabled = true;
    run("PlayFab.getLeaderboardAsync('S', 0, 10, '') PlayFab.getLeaderboardAsync('T', 0, 10, '')");
    ASSERT_TRUE(framesUntil([&] { return requests("/Client/GetLeaderboard") == 2; }));
    // Gives both replies ample frames to be processed, so the silence comes from physics and not
    // from a slow worker.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(playFab->getLeaderboards().workerRunning());
    game().physicsEnabled = false;
    // The two notices may come in either order, so both are searched for in the recorded text.
    ASSERT_TRUE(framesUntil([&] {
        frame();
        const std::string heard = calls();
        return heard.find("T true") != std::string::npos && heard.find("S true") != std::string::npos;
    }));
    // The row has no DisplayName, so its name is made of Guest and the player id.
    EXPECT_EQ(board("PlayFab.getCachedLeaderboard('S')"), "1: p1 Guestp1 nil 3 nil");
}

} // namespace
