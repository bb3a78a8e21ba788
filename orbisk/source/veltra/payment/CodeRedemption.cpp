/*
 * Reads the reply to a code redemption: ok needs exactly "OK" under "result", the voucher id is
 * optional, and text that is no JSON throws.
 */
#include "veltra/payment/CodeRedemption.h"

#include "util/JSON.h"

namespace nbx::payment {

RedeemReply readRedeemReply(const std::string& body) {
    const util::JSON reply = util::JSON::parse(body);
    RedeemReply result;
    const auto status = reply.findString("result");
    result.ok = status && *status == "OK";
    if (const auto voucher = reply.findObject("voucher"))
        if (const auto id = voucher->find("id")) {
            id->expectType(util::JSON::String);
            result.voucherId = id->getString();
        }
    return result;
}

} // namespace nbx::payment
