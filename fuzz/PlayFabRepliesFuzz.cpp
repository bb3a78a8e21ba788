#include "FuzzSupport.h"
#include "playfab/Replies.h"

#include <cstdint>
#include <string>
#include <string_view>

// Every reader of the PlayFab client's replies, chosen by the first byte, takes any body without
// throwing; what it reads keeps its promised types.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        if (const auto login = playfab::readLogin(body))
            fuzz::check(playfab::replyData(body).has_value(), "a login is read from a data Object");
        break;
    case 1:
        playfab::errorCode(body);
        break;
    default:
        if (playfab::readDisplayNameAccepted(body))
            fuzz::check(playfab::replyData(body)->findString("DisplayName").hasValue(), "the name is a String");
        break;
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("login", std::string(1, '\0') +
                           R"({"code":200,"data":{"SessionTicket":"t","PlayFabId":"P","NewlyCreated":true}})");
    seeds.add("error", std::string_view("\x01" R"({"code":401,"errorCode":1002})"));
    seeds.add("name", std::string_view("\x02" R"({"code":200,"data":{"DisplayName":"Bob$12:ab"}})"));
    for (const char* word : {"\"data\"", "\"SessionTicket\"", "\"PlayFabId\"", "\"NewlyCreated\"", "\"errorCode\"",
                             "\"DisplayName\"", "true", "null", "[]", "{}"})
        seeds.word(word);
}
