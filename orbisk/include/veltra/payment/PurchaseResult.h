#pragma once

#include "veltra/catalog/Product.h"

#include <cstdint>
#include <map>
#include <string>

namespace nbx::payment {

// What the store did with a purchase, as a payment provider reports it. Holds its own copy of
// the product.
class PurchaseResult {
public:
    using Data = std::map<std::string, std::string>;

    PurchaseResult(int32_t status, const Payment::Product& product, const std::string& purchaseId, const Data& data);
    PurchaseResult(int32_t status, const Payment::Product& product);

    int32_t getStatus() const { return m_status; }
    const Payment::Product& getProduct() const { return m_product; }
    const std::string& getPurchaseId() const { return m_purchaseId; }
    // Provider data that travels with the transaction to the purchase handler.
    const Data& getData() const { return m_data; }

private:
    int32_t m_status;
    Payment::Product m_product;
    std::string m_purchaseId;
    Data m_data;
};

} // namespace nbx::payment
