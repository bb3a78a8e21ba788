#pragma once

#include <string>

namespace nbx::payment {

// What the codes service said of a redeemed code.
struct RedeemReply {
    // "result" was the String "OK".
    bool ok = false;
    // "voucher"."id", empty when the reply names no voucher.
    std::string voucherId;
};

// Throws util::JSON::ParseError for text that is not JSON and util::JSON::BadType for a voucher
// "id" that is not a String.
RedeemReply readRedeemReply(const std::string& body);

} // namespace nbx::payment
