/*
 * Checks how leaderboard rows are cleaned up and how replies pass from the pending list through a
 * background worker into the cache. A reply is added under a key, an update starts a worker for
 * it, and a later update reports the finished board and makes its rows readable. The tests drive
 * these steps by hand, once with two replies for one key and once with a hundred keys.
 */
#include "playfab/Leaderboards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using playfab::Leaderboards;

Leaderboards::Rows rows(const std::string& arrayJson) {
    const util::JSON parsed = util::JSON::parse(arrayJson);
    return Leaderboards::Rows(parsed.getArray().begin(), parsed.getArray().end());
}

TEST(PlayFabLeaderboards, displayNamesAreReadBack) {
    // A row without a text PlayFabId, or that is no object, is dropped, so 11 rows become 8. The
    // name ends at the dollar sign: "Bob$12:abcdef" gives Bob with avatar 12. A name with no
    // dollar sign, or none at all, becomes Guest plus at most six characters of the id, as in
    // Guestabcdef or Guestabcd.
    const Leaderboards::Rows prepared = Leaderboards::prepare(rows(R"([
        {"PlayFabId":"abcdefgh","DisplayName":"Bob$12:abcdef","StatValue":5},
        {"PlayFabId":"abcdefgh","DisplayName":"Bob$abcdef"},
        {"PlayFabId":"abcdefgh","DisplayName":"a:b$7"},
        {"PlayFabId":"abcdefgh"},
        {"PlayFabId":"abcdefgh","DisplayName":""},
        {"PlayFabId":"abcdefgh","DisplayName":"Bob"},
        {"PlayFabId":"abcd","DisplayName":5},
        {"PlayFabId":7,"DisplayName":"Lost$1:x"},
        {"DisplayName":"Lost$1:x"},
        "no row",
        {"PlayFabId":"abcdefgh","DisplayName":"$"}
    ])"));
    const struct {
        const char* name;
        const char* avatar;
    } expected[] = {{"Bob", "12"},       {"Bob", nullptr},       {"a:b", "7"}, {"Guestabcdef", nullptr},
                    {"Guestabcdef", nullptr}, {"Guestabcdef", nullptr}, {"Guestabcd", nullptr}, {"", nullptr}};
    ASSERT_EQ(prepared.size(), std::size(expected));
    for (size_t i = 0; i < prepared.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prepared[i].at("DisplayName").getString(), expected[i].name);
        const auto avatar = prepared[i].findString("AvatarIcon");
        // The word none stands for a missing avatar on both sides, so that a null pointer never
        // becomes a string.
        EXPECT_EQ(avatar ? *avatar : std::string("none"), expected[i].avatar ? expected[i].avatar : "none");
    }
    EXPECT_EQ(prepared[0].at("StatValue").getInt(), 5);
}

// Collects the notices of one update.
std::vector<std::string> update(Leaderboards& boards) {
    std::vector<std::string> heard;
    boards.update([&](const std::string& name, bool friends, bool ok) {
        heard.push_back(std::string(friends ? "friends " : "") + name + (ok ? " ok" : " failed"));
    });
    return heard;
}

TEST(PlayFabLeaderboards, oneWorkerAtATimeAndNewerRepliesWin) {
    Leaderboards boards;
    boards.addPending("Sa", {"S", false, rows(R"([{"PlayFabId":"old"}])")});
    // This update only starts the worker; there is nothing to report yet.
    EXPECT_TRUE(update(boards).empty());
    // A reply that arrives while its key is being prepared waits for the next worker.
    boards.addPending("Sa", {"S", false, rows(R"([{"PlayFabId":"new"}])")});
    boards.waitForWorker();
    // Reports the old reply and starts a worker for the new one, which is why a second wait and a
    // second notice follow.
    EXPECT_EQ(update(boards), std::vector<std::string>{"S ok"});
    boards.waitForWorker();
    EXPECT_EQ(update(boards), std::vector<std::string>{"S ok"});
    std::string cached;
    // The later reply has replaced the rows of the earlier one under the same key.
    boards.readCache(false, "Sa", [&](const Leaderboards::Rows* r) { cached = r ? r->at(0).at("PlayFabId").getString() : ""; });
    EXPECT_EQ(cached, "new");
    EXPECT_TRUE(update(boards).empty());
    EXPECT_FALSE(boards.workerRunning());
}

TEST(PlayFabLeaderboards, manyBoardsOfBothKinds) {
    const auto board = [](int i) { return std::string("B").append(std::to_string(i)); };
    Leaderboards boards;
    // The hundred keys share ten board names, and odd numbers are friends boards: key B13 carries
    // the name B3 and is read back with the friends flag set.
    for (int i = 0; i < 100; ++i)
        boards.addPending(board(i),
                          {board(i % 10), i % 2 == 1, rows(R"([{"PlayFabId":"p1","DisplayName":"x$1:y"}])")});
    int prepared = 0;
    // The loop ends once all boards are cached; the frame limit makes a lost board fail the final
    // check instead of hanging.
    for (int frames = 0; frames < 100000 && prepared < 100; ++frames) {
        update(boards);
        // Reads the cache while a worker may be busy, so lookups and preparation overlap.
        for (int i = 0; i < 100; ++i)
            boards.readCache(i % 2 == 1, board(i), [&](const Leaderboards::Rows*) {});
        prepared = 0;
        for (int i = 0; i < 100; ++i)
            boards.readCache(i % 2 == 1, board(i), [&](const Leaderboards::Rows* r) { prepared += r != nullptr; });
        boards.notice("N", frames % 2 == 0, false);
    }
    EXPECT_EQ(prepared, 100);
}

} // namespace
