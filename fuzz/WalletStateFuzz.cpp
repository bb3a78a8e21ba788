/*
 * Exercises the pending-consume record and the wallet reply reader together. The record goes into
 * a registry, is read into pending, written back and read again; pending is then handed to
 * readWalletReply, and no voucher that comes back may have an id from it. A record that is absent,
 * not JSON or of the wrong type does not stop the run: the reply is still read, with whatever
 * pending holds by then.
 */
#include "FuzzSupport.h"
#include "WalletState.h"
#include "util/JSON.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// A registry holding the record text as its wallet node, or nothing when it is not JSON.
bool readRegistry(std::string_view text, util::JSON& registry) {
    try {
        // The right side of the assignment is evaluated first, so a parse error leaves the
        // registry without a wallet node.
        registry["com.veltra.wallet"] = util::JSON::parse(text.data(), text.data() + text.size());
        return true;
    } catch (const util::JSON::ParseError&) {
        return false;
    }
}

} // namespace

// Input: a pending-consume record, a newline, a wallet reply. Either reader gives its result or one of
// util::JSON's errors; no voucher of the record is listed, and what the reader lists copies whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, '\n', 2);
    util::JSON registry(util::JSON::Object);
    std::vector<std::string> pending;
    if (parts.size() == 2 && readRegistry(parts[0], registry)) {
        try {
            // If this read throws BadType, the assignment never happens and pending stays empty,
            // so no voucher counts as recorded.
            pending = nbx::readPendingConsumes(registry);
            nbx::writePendingConsumes(registry, pending);
            fuzz::check(nbx::readPendingConsumes(registry) == pending, "a written record reads back");
        } catch (const util::JSON::BadType&) {
        }
    }
    // Without a newline there is no record and the single part is the reply, as in the "reply"
    // seed.
    const std::string body(parts.back());
    try {
        if (const auto vouchers = nbx::readWalletReply(body, pending)) {
            for (const nbx::Payment::Voucher& voucher : *vouchers) {
                fuzz::check(std::find(pending.begin(), pending.end(), voucher.getId()) == pending.end(),
                            "a recorded voucher is hidden", "", voucher.getId());
                const nbx::Payment::Voucher copy(voucher);
                fuzz::check(copy.getClientDataMap() == voucher.getClientDataMap() &&
                                copy.getClientData() == voucher.getClientData(),
                            "a voucher copies whole");
            }
        }
    } catch (const util::JSON::JSONException&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("reply", std::string_view(R"({"vouchers":[{"id":"a","productId":"p","consumable":true,)"
                                        R"("clientData":{"n":1,"s":"x"},"sourceType":"Reward","sourceId":"r"},)"
                                        R"({"id":1},{"id":"b","productId":"q","consumable":false}]})"));
    // The record lists a as pending and the reply offers only a, so no voucher may be listed. The
    // record is an ordinary literal because a raw one would keep \n as two characters and the
    // input would not split.
    seeds.add("record", std::string_view("{\"recovery\":{\"version\":1,\"consume\":[\"a\",\"\"]}}\n"
                                         R"({"vouchers":[{"id":"a","productId":"p","consumable":true}]})"));
    seeds.add("old_record", std::string_view("{\"recovery\":{\"version\":2,\"consume\":[3]}}\n{}"));
    for (const char* word : {"\"vouchers\"", "\"id\"", "\"productId\"", "\"consumable\"", "\"clientData\"",
                             "\"sourceType\"", "\"sourceId\"", "\"recovery\"", "\"version\"", "\"consume\""})
        seeds.word(word);
}
