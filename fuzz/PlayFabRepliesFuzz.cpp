/*
 * Feeds one reply body to one of eleven readers and checks what each successful read promises. The
 * first byte picks the reader and the rest is the body. Selectors 0 to 2 work on the whole reply
 * text; the higher ones first need replyData to yield a data Object and then read from that. No
 * exception is caught, so a throw from a reader ends the run as a failure. The seeds carry the
 * same selector byte, which ties their order to the switch.
 */
#include "FuzzSupport.h"
#include "playfab/Leaderboards.h"
#include "playfab/Replies.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every reader of the PlayFab client's replies, chosen by the first byte, takes any body without
// throwing; what it reads keeps its promised types.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Bytes above 10 wrap, so 11 picks reader 0 again. Remainders 3 to 9 have their own case and
    // 10 lands in the default one; a new reader needs the modulus, the switch and the seeds
    // changed together.
    const unsigned reader = data[0] % 11;
    if (reader == 0) {
        if (playfab::readLogin(body))
            fuzz::check(playfab::replyData(body).has_value(), "a login is read from a data Object");
        return 0;
    }
    if (reader == 1) {
        playfab::errorCode(body);
        return 0;
    }
    if (reader == 2) {
        if (playfab::readDisplayNameAccepted(body))
            fuzz::check(playfab::replyData(body)->findString("DisplayName").hasValue(), "the name is a String");
        return 0;
    }
    // The others read the data Object of a 200 reply.
    const std::optional<util::JSON> reply = playfab::replyData(body);
    if (!reply) return 0;
    switch (reader) {
    case 3: {
        const playfab::BoardReply board = playfab::readBoard(*reply);
        // The check runs both ways: ROWS with an empty list fails just as rows under another kind
        // do.
        fuzz::check((board.kind == playfab::BoardReply::ROWS) == !board.rows.empty(), "rows only for ROWS");
        for (const util::JSON& row : playfab::Leaderboards::prepare(board.rows))
            fuzz::check(row.findString("DisplayName").hasValue(), "a prepared row has a name");
        break;
    }
    case 4: playfab::readSizeAndPosition(*reply); break;
    case 5:
        // "L" is the statistic named in the third data seed. The emptiness test comes first so
        // that index 0 is read only from a score with a character in it.
        if (const auto score = playfab::readHighScore(*reply, "L"))
            fuzz::check(!score->empty() && (*score)[0] != '-', "a score is 0 or more");
        break;
    case 6: playfab::readScoreSubmit(*reply); break;
    case 7: playfab::readUserData(*reply, {"a", "b"}); break;
    case 8: {
        bool hasData = false;
        playfab::readDataKeys(*reply, hasData);
        break;
    }
    case 9: {
        size_t skipped = 0;
        playfab::readFriendIds(*reply, skipped);
        break;
    }
    default: {
        bool malformed = false;
        // The flag is checked only when an id came back; a malformed reply without an id is an
        // accepted outcome.
        if (playfab::readFacebookId(*reply, malformed)) fuzz::check(!malformed, "an id read is well formed");
        break;
    }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The zero selector is built by count, because a string made from a literal that begins with a
    // NUL would end before its first character.
    seeds.add("login", std::string(1, '\0') +
                           R"({"code":200,"data":{"SessionTicket":"t","PlayFabId":"P","NewlyCreated":true}})");
    seeds.add("error", std::string_view("\x01" R"({"code":401,"errorCode":1002})"));
    seeds.add("name", std::string_view("\x02" R"({"code":200,"data":{"DisplayName":"Bob$12:ab"}})"));
    // Order matters: entry i is stored behind selector 3 + i, so the Leaderboard reply goes to
    // reader 3, the Statistics one at index 2 to reader 5, and the FacebookInfo one at index 7 to
    // reader 10, the default case.
    const char* const data[] = {
        R"({"data":{"Leaderboard":[{"PlayFabId":"abcdef","DisplayName":"Bob$12:ab","StatValue":3,"Position":0}]}})",
        R"({"data":{"FunctionResult":{"leaderboardSize":3,"playerPosition":1}}})",
        R"({"data":{"Statistics":[{"StatisticName":"L","Value":42}]}})",
        R"({"data":{"FunctionResult":{"oldScore":1,"isHighscore":true}}})",
        R"({"data":{"Data":{"a":{"Value":"1"},"b":{}}}})",
        R"({"data":{"Data":{"a":{"Value":"1"}}}})",
        R"({"data":{"Friends":[{"FriendPlayFabId":"F1"}]}})",
        R"({"data":{"AccountInfo":{"FacebookInfo":{"FacebookId":"42"}}}})",
    };
    for (int i = 0; i < 8; ++i)
        seeds.add("data" + std::to_string(i), std::string(1, static_cast<char>(3 + i)) + data[i]);
    for (const char* word : {"\"data\"", "\"SessionTicket\"", "\"PlayFabId\"", "\"NewlyCreated\"", "\"errorCode\"",
                             "\"DisplayName\"", "\"Leaderboard\"", "\"StatValue\"",
                             "\"FunctionResult\"", "\"Statistics\"", "\"Value\"", "\"Data\"", "\"Friends\"",
                             "\"AccountInfo\"", "\"FacebookInfo\"", "true", "null", "[]", "{}"})
        seeds.word(word);
}
