#pragma once

#include "veltra/payment/Payment.h"
#include "veltra/payment/Purchase.h"

#include <cstdint>
#include <string>

namespace nbx {

// One purchase as the game's callbacks see it: a copy of the record at the moment it was posted.
class Payment::Info {
public:
    explicit Info(const payment::Purchase& purchase) : m_purchase(purchase) {}

    // A payment::Purchase::Status.
    int32_t getStatus() const { return m_purchase.status; }
    const std::string& getProductId() const { return m_purchase.productId; }

private:
    payment::Purchase m_purchase;
};

} // namespace nbx
