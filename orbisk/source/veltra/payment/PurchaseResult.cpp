/*
 * Builds a purchase's outcome from its status and product; the shorter constructor leaves the
 * purchase id and data at their defaults.
 */
#include "veltra/payment/PurchaseResult.h"

namespace nbx::payment {

PurchaseResult::PurchaseResult(int32_t status, const Payment::Product& product, const std::string& purchaseId,
                               const Data& data)
    : m_status(status), m_product(product), m_purchaseId(purchaseId), m_data(data) {}

PurchaseResult::PurchaseResult(int32_t status, const Payment::Product& product)
    : m_status(status), m_product(product) {}

} // namespace nbx::payment
