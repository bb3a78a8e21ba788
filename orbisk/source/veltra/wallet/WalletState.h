#pragma once

#include "veltra/wallet/Voucher.h"

#include <optional>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace nbx {

using Vouchers = std::vector<Payment::Voucher>;

// The vouchers of a wallet reply's "vouchers" array in their order, less the elements without a
// String "id" and those whose ids are hidden; nothing when the reply holds no such array. Throws
// util::JSON::ParseError for text that is not JSON and the voucher reader's errors for a bad element.
// The hidden vouchers that read well go to held, when given.
std::optional<Vouchers> readWalletReply(const std::string& body, const std::vector<std::string>& hidden,
                                        Vouchers* held = nullptr);

// The non-empty ids of the registry's pending-consume record; none when the record is missing or of
// another version or shape. An id that is not a String throws util::JSON::BadType.
std::vector<std::string> readPendingConsumes(const util::JSON& registry);
// Stores the ids as the record of the current version, dropping whatever else an older record held.
void writePendingConsumes(util::JSON& registry, const std::vector<std::string>& ids);

} // namespace nbx
