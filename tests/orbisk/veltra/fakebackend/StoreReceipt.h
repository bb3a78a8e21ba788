#pragma once

#include <string>

namespace nbx::test {

// The key under which the test store signs its receipts and the fake broker checks them.
inline constexpr const char* STORE_RECEIPT_KEY = "test-store-receipt-key";

// {"hmac": lowercase hex HMAC-SHA256 of the purchases' text, "purchases": that text parsed}.
std::string signStoreReceipt(const std::string& purchasesJson);
// True when the receipt's HMAC matches its purchases; false for any text that is not a receipt.
bool verifyStoreReceipt(const std::string& receipt);

} // namespace nbx::test
