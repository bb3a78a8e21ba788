/*
 * Builds purchase records, in full or from just a status and a product id, and turns status
 * numbers into names for display.
 */
#include "veltra/payment/Purchase.h"

#include <iterator>

namespace nbx::payment {

Purchase::Purchase(int32_t status, const std::string& productId, const std::string& id, const std::string& receiptId,
                   const std::string& purchaseId, const std::string& voucherId)
    : status(status), id(id), productId(productId), receiptId(receiptId), purchaseId(purchaseId),
      voucherId(voucherId) {}

Purchase::Purchase(int32_t status, const std::string& productId) : status(status), productId(productId) {}

// The names are indexed by status value, so their order must follow it. A negative status becomes
// a huge unsigned index and yields PURCHASE_UNDEFINED, as 6 does.
std::string Purchase::statusToString(int32_t status) {
    static const char* const names[] = {"PURCHASE_SUCCEEDED", "PURCHASE_FAILED",   "PURCHASE_CANCELED",
                                        "PURCHASE_PENDING",   "PURCHASE_RESTORED", "PURCHASE_WAITING"};
    const auto index = static_cast<uint32_t>(status);
    return index < std::size(names) ? names[index] : "PURCHASE_UNDEFINED";
}

} // namespace nbx::payment
