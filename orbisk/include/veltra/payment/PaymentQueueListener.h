#pragma once

namespace nbx::payment {

struct Purchase;

// Hears a payment queue, on the main thread (the payment service).
class PaymentQueueListener {
public:
    virtual ~PaymentQueueListener() = default;
    // The provider is ready and every restored transaction has been prompted to go on.
    virtual void onProviderReady() = 0;
    virtual void onPurchaseStatusChanged(const Purchase& purchase) = 0;
};

} // namespace nbx::payment
