/*
 * Reads the input as a code redemption reply and compares its ok flag with the result string found
 * by a separate parse of the same text. Text that fails with a JSON exception is an accepted
 * outcome.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/payment/CodeRedemption.h"

#include <cstdint>
#include <string>

// Any reply either reads or fails with one of the JSON errors that the redemption turns into
// (6, code); never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const nbx::payment::RedeemReply reply = nbx::payment::readRedeemReply(body);
        const util::JSON parsed = util::JSON::parse(body);
        const auto result = parsed.findString("result");
        // Without a result string the right side is false, so ok must be false too. INVALID gives
        // the same, and only the exact text OK makes both sides true.
        fuzz::check(reply.ok == (result && *result == "OK"), "success is exactly a result of \"OK\"");
    } catch (const util::JSON::JSONException&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("ok", std::string_view(R"({"result":"OK","voucher":{"id":"v","productId":"p","consumable":true}})"));
    seeds.add("invalid", std::string_view(R"({"result":"INVALID"})"));
    // Puts numbers where the other seeds have strings, for both result and the voucher id.
    seeds.add("number", std::string_view(R"({"result":1,"voucher":{"id":2}})"));
    seeds.add("bare", std::string_view(R"({"result":"OK"})"));
    for (const char* word : {"\"result\"", "\"OK\"", "\"voucher\"", "\"id\""})
        seeds.word(word);
}
