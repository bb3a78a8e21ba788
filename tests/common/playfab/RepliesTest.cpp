/*
 * Feeds well-formed, incomplete and wrongly typed replies to the readers of the PlayFab service's
 * JSON. Login and error replies go in as raw text, the others as parsed JSON. Most readers return
 * an optional value, so a reply they can't use shows up as an empty result, and some also report
 * through an output argument. The tables pair each body with the result it must give.
 */
#include "playfab/Replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The data object must be there, and a ticket or id that is present must be text, but either may
// be missing. A created flag that is not a boolean, such as "yes", reads as false without spoiling
// the reply.
TEST(PlayFabReplies, loginRepliesOfOtherShapesGiveNothing) {
    const struct {
        const char* body;
        bool read;
        const char* ticket;
        bool created;
    } cases[] = {
        {R"({"code":200,"data":{"SessionTicket":"t","PlayFabId":"P","NewlyCreated":true}})", true, "t", true},
        {R"({"data":{"PlayFabId":"P","NewlyCreated":"yes"}})", true, "", false},
        {R"({"data":{}})", true, "", false},
        {R"({"data":{"SessionTicket":5}})", false, "", false},
        {R"({"data":{"PlayFabId":null}})", false, "", false},
        {R"({"data":[]})", false, "", false},
        {R"({"data":"x"})", false, "", false},
        {R"({"code":200})", false, "", false},
        {R"([1,2])", false, "", false},
        {R"({"data":{"SessionTicket":"t")", false, "", false},
        {"", false, "", false},
        {"\xFF\xFE", false, "", false},
        {"{\"data\":{\"SessionTicket\":\"t\u0000\"}}", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto login = playfab::readLogin(c.body);
        ASSERT_EQ(login.has_value(), c.read);
        // A reply that was rightly refused has no fields to compare.
        if (!login) continue;
        EXPECT_EQ(login->sessionTicket, c.ticket);
        EXPECT_EQ(login->newlyCreated, c.created);
    }
    // A hundred thousand nested arrays must be refused without using up the stack, which a parser
    // that recurses once per bracket could do.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(playfab::readLogin(deep));
}

TEST(PlayFabReplies, errorCodesAreNumbers) {
    EXPECT_EQ(playfab::errorCode(R"({"errorCode":1002})"), 1002);
    // The number is far beyond 32 bits, so only the presence of a code is checked, not its value.
    EXPECT_EQ(playfab::errorCode(R"({"errorCode":1e300})").has_value(), true);
    EXPECT_FALSE(playfab::errorCode(R"({"errorCode":"1002"})"));
    EXPECT_FALSE(playfab::errorCode(R"({"code":401})"));
    EXPECT_FALSE(playfab::errorCode("denied"));
    EXPECT_FALSE(playfab::errorCode("[1002]"));
    // Values outside 32 bits stop at the nearest limit instead of wrapping: 2 to the power 40
    // gives 2147483647. The lower limit is written as a subtraction because 2147483648 does not
    // fit an int literal.
    EXPECT_EQ(playfab::toInt32(int64_t(1) << 40), 2147483647);
    EXPECT_EQ(playfab::toInt32(-(int64_t(1) << 40)), -2147483647 - 1);
}

} // namespace

namespace {

// Parses the text first, because the readers below take JSON values and not raw bodies.
util::JSON data(const char* text) {
    return util::JSON::parse(text);
}

TEST(PlayFabReplies, boardAndScoreRepliesOfOtherShapes) {
    using playfab::BoardReply;
    // An empty array is a valid board without rows, while a missing or differently typed one is no
    // board at all.
    const struct {
        const char* data;
        BoardReply::Kind kind;
    } boards[] = {
        {R"({"Leaderboard":[{"PlayFabId":"a"}]})", BoardReply::ROWS}, {R"({"Leaderboard":[]})", BoardReply::EMPTY},
        {R"({"Leaderboard":null})", BoardReply::NONE},               {R"({"Leaderboard":{"a":1}})", BoardReply::NONE},
        {R"({"Leaderboard":"rows"})", BoardReply::NONE},             {"{}", BoardReply::NONE},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.data);
        EXPECT_EQ(playfab::readBoard(data(b.data)).kind, b.kind);
    }
    // The size 3e12 is held to the 32-bit limit, and a position of -1 passes through unchanged.
    EXPECT_EQ(playfab::readSizeAndPosition(data(R"({"FunctionResult":{"leaderboardSize":3e12,"playerPosition":-1}})")),
              std::make_pair(2147483647, -1));
    // Both numbers are needed; a missing one or one given as text voids the whole result.
    for (const char* bad : {R"({"FunctionResult":{"leaderboardSize":3}})", R"({"FunctionResult":"x"})",
                            R"({"FunctionResult":{"leaderboardSize":"3","playerPosition":1}})", "{}"})
        EXPECT_FALSE(playfab::readSizeAndPosition(data(bad))) << bad;
    // A null score means no result. A statistic that is not listed gives "0", and so does a
    // negative one such as -3; entries of another shape are passed over. A listed statistic
    // without a numeric value gives no result.
    const struct {
        const char* data;
        const char* score;
    } scores[] = {
        {R"({"Statistics":[{"StatisticName":"L","Value":42}]})", "42"},
        {R"({"Statistics":[{"StatisticName":"L","Value":0}]})", "0"},
        {R"({"Statistics":[{"StatisticName":"M","Value":5},"x",{"StatisticName":"L","Value":-3}]})", "0"},
        {R"({"Statistics":[]})", "0"},
        {R"({"Statistics":{}})", "0"},
        {"{}", "0"},
        {R"({"Statistics":[{"StatisticName":"L"}]})", nullptr},
        {R"({"Statistics":[{"StatisticName":"L","Value":"7"}]})", nullptr},
    };
    for (const auto& s : scores) {
        SCOPED_TRACE(s.data);
        const auto score = playfab::readHighScore(data(s.data), "L");
        EXPECT_EQ(score.value_or("none"), s.score ? s.score : "none");
    }
    const auto submitted = playfab::readScoreSubmit(data(R"({"FunctionResult":{"oldScore":9,"isHighscore":true}})"));
    ASSERT_TRUE(submitted);
    EXPECT_EQ(submitted->oldScore, 9);
    // The flag must be a real boolean; the number 1 is refused.
    EXPECT_FALSE(playfab::readScoreSubmit(data(R"({"FunctionResult":{"oldScore":9,"isHighscore":1}})")));
    EXPECT_FALSE(playfab::readScoreSubmit(data(R"({"FunctionResult":null})")));
}

TEST(PlayFabReplies, playerDataAndFriendsOfOtherShapes) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Results follow the order of the requested keys. An entry object without a value is left out,
    // while an entry that is no object, or is missing, gives an empty text.
    EXPECT_EQ(playfab::readUserData(data(R"({"Data":{"a":{"Value":"1"},"b":{},"c":5}})"), {"a", "b", "c", "d"}),
              (Pairs{{"a", "1"}, {"c", ""}, {"d", ""}}));
    EXPECT_EQ(playfab::readUserData(data(R"({"Data":[]})"), {"a"}), (Pairs{{"a", ""}}));
    // A value that is present but not text voids the whole reply, not just its key.
    EXPECT_FALSE(playfab::readUserData(data(R"({"Data":{"a":{"Value":1}}})"), {"a"}));
    bool hasData = false;
    // The keys come back sorted, not in the order of the text.
    EXPECT_EQ(playfab::readDataKeys(data(R"({"Data":{"b":{},"a":{}}})"), hasData), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(hasData);
    EXPECT_FALSE(playfab::readDataKeys(data(R"({"Data":"x"})"), hasData));
    // Missing data is an empty list with the flag cleared, unlike data of the wrong type, which
    // gives no result.
    EXPECT_EQ(playfab::readDataKeys(data("{}"), hasData), std::vector<std::string>());
    EXPECT_FALSE(hasData);

    size_t skipped = 0;
    EXPECT_EQ(playfab::readFriendIds(data(R"({"Friends":[{"FriendPlayFabId":"a"},{"FriendPlayFabId":7},"b",{},{"FriendPlayFabId":"c"}]})"),
                                     skipped),
              (std::vector<std::string>{"a", "c"}));
    // The number 7, the bare "b" and the empty object are the three skipped entries.
    EXPECT_EQ(skipped, 3u);
    EXPECT_TRUE(playfab::readFriendIds(data(R"({"Friends":{"FriendPlayFabId":"a"}})"), skipped).empty());
    // Starts as true so that the check below proves the reader clears it.
    bool malformed = true;
    EXPECT_EQ(playfab::readFacebookId(data(R"({"AccountInfo":{"FacebookInfo":{"FacebookId":"42"}}})"), malformed), "42");
    EXPECT_FALSE(malformed);
    // None of these accounts yields an id. An absent or null Facebook part just means no linked
    // account; a part or id of the wrong type is malformed.
    const struct {
        const char* data;
        bool malformed;
    } accounts[] = {
        {R"({"AccountInfo":{"FacebookInfo":"42"}})", true}, {R"({"AccountInfo":{"FacebookInfo":{"FacebookId":42}}})", true},
        {R"({"AccountInfo":[]})", true},                    {R"({"AccountInfo":{}})", false},
        {R"({"AccountInfo":{"FacebookInfo":null}})", false}, {"{}", false},
    };
    for (const auto& a : accounts) {
        SCOPED_TRACE(a.data);
        EXPECT_FALSE(playfab::readFacebookId(data(a.data), malformed));
        EXPECT_EQ(malformed, a.malformed);
    }
}

} // namespace
