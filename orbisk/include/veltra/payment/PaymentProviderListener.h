#pragma once

#include "veltra/catalog/Product.h"

namespace nbx::payment {

class PurchaseResult;

// Receives what the store did with purchases (the payment queue).
class PaymentProviderListener {
public:
    virtual ~PaymentProviderListener() = default;
    // The store's purchase sheet for the product closed.
    virtual void onProviderPurchaseUIDismissed(const Payment::Product& product) = 0;
    virtual void onProviderPurchase(const PurchaseResult& result) = 0;
};

} // namespace nbx::payment
