#pragma once

#include "lang/Mutex.h"
#include "veltra/core/TaskDispatcher.h"
#include "veltra/payment/PurchaseHandler.h"

namespace nbx::payment {

// Decides on the device: a purchase is accepted when its provider exists and validates it.
class LocalPurchaseHandler : public PurchaseHandler {
public:
    LocalPurchaseHandler();
    ~LocalPurchaseHandler() override;

    void validate(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void pending(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void confirm(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void fail(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void shutdown() override;

private:
    void validateTransaction(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback);
    // Unless stopped, posts the answer to the main thread with this handler as owner.
    void answer(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback,
                TransactionStatus result);

    TaskDispatcher m_dispatcher;
    bool m_stopped = false;
    // Makes the stopped check and the posting one step, so nothing is posted after shutdown.
    lang::Mutex m_mutex;
};

} // namespace nbx::payment
