#include "FuzzSupport.h"
#include "veltra/social/FacebookService.h"
#include "veltra/social/SocialServiceUtils.h"

#include <cstdint>
#include <string>

// The first byte picks the reader: a Graph reply (profile and friends), or an address read for an app
// link. A reply is an object or an error, never both; an app link of type 1 or 0 comes with its target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const auto reply = nbx::FacebookService::readGraphReply(data[0] & 2 ? 500 : 200, text);
        fuzz::check(reply.result.has_value() != reply.error.has_value(), "a reply is a result or an error");
        if (reply.result) nbx::FacebookService::readFriends(*reply.result, data[0] & 4);
        return 0;
    }
    if (const nbx::SocialUrl url = nbx::SocialServiceUtils::convertUrl(text)) {
        nbx::Social::AppLinkData record{7, "untouched"};
        const bool read = nbx::FacebookService::parseUrl(*url, record);
        fuzz::check(record.type == 7 ? record.value == "untouched" : record.type == 0 || record.type == 1,
                    "an app link is of type 0 or 1");
        fuzz::check(read == (record.type != 7), "an app link is read exactly when the record was filled");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    seeds.add("profile", "\1{\"id\":\"u5\",\"name\":\"Ann\"}"sv);
    seeds.add("friends", "\5{\"data\":[{\"id\":\"a\",\"name\":\"b\"}],\"paging\":{\"next\":\"n\"}}"sv);
    seeds.add("error", "\3{\"error\":{\"message\":\"down\"}}"sv);
    seeds.add("applink", "\0fb123://x#target_url=https://v/2?fb_action_types=video.watches"sv);
    for (const char* word : {"target_url=", "fb_action_types=", "video.watches", "\"data\":", "\"paging\":", "#"})
        seeds.word(word);
}
