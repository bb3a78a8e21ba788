/*
 * Gives one body to both reply readers of AdRequester. What flattenReply returns is compared with
 * a separate util::JSON parse of the same body. readTrackingReply runs outside the try, so it also
 * sees the bodies that flattenReply refuses, and an exception from it would end the run.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/ads/AdRequester.h"

#include <cstdint>
#include <string>

// Any body is an ad reply or a clear util::JSON error; a flattened reply holds one entry per member;
// the tracking-reply reader never throws and gives a count only when one was there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto reply = nbx::ads::AdRequester::flattenReply(body);
        const util::JSON parsed = util::JSON::parse(body);
        fuzz::check(reply.size() == parsed.getObject().size(), "one entry per member");
        // String members are left out because their flattened text need not be JSON. The other
        // types must survive the round trip: 60 has to come back as text that parses to a number.
        for (const auto& member : parsed.getObject())
            if (member.value.getType() != util::JSON::String)
                fuzz::check(util::JSON::parse(reply.at(member.key)).getType() == member.value.getType(),
                            "other values read back as their own JSON", member.key, reply.at(member.key));
    } catch (const lang::Exception&) {
    }
    const auto tracking = nbx::ads::AdRequester::readTrackingReply(body);
    // -1 stands for "no count", so a reply that itself says -1 skips this check.
    if (tracking.unseenAds != -1)
        fuzz::check(body.find("unseenAds") != std::string::npos, "a count comes from the reply");
    if (!tracking.voucherId.empty())
        fuzz::check(body.find("voucher") != std::string::npos, "a voucher comes from the reply");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("ad", std::string_view(R"({"type":"ad","category":"direct-ad","nextAvailableSeconds":60,)"
                                     R"("trackingLinks":{"impression":["http://t/i"],"click":[]},"passback":"p"})"));
    seeds.add("no_ad", std::string_view(R"({"nextAvailableSeconds":"30"})"));
    seeds.add("voucher", std::string_view(R"({"voucher":{"id":"abc"},"unseenAds":2})"));
    // A number where the voucher's object belongs, and a count beyond the range of a double.
    seeds.add("bad_voucher", std::string_view(R"({"voucher":5,"unseenAds":1e400})"));
    seeds.add("ok", std::string_view("OK"));
    // The last word is one below the smallest signed 64-bit integer.
    for (const char* word : {"\"type\"", "\"voucher\"", "\"id\"", "\"unseenAds\"", "\"passback\"", "null", "true",
                             "1e400", "-9223372036854775809"})
        seeds.word(word);
}
