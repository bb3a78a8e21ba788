#pragma once

#include "veltra/payment/TransactionStatus.h"

#include <functional>
#include <memory>

namespace nbx::payment {

class PaymentTransaction;

// Decides whether a store purchase is accepted and tells the backend about pending ones. Requests
// come on the main thread and return at once; answers arrive there later, never after shutdown.
class PurchaseHandler {
public:
    using Callback = std::function<void(const std::shared_ptr<PaymentTransaction>& transaction,
                                        TransactionStatus result)>;

    virtual ~PurchaseHandler() = default;

    virtual void validate(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) = 0;
    virtual void pending(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) = 0;
    virtual void confirm(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) = 0;
    virtual void fail(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) = 0;
    virtual void shutdown() = 0;
};

} // namespace nbx::payment
