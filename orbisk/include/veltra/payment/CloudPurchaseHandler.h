/*
 * Declares a purchase handler that owns its payment broker and takes a transaction and a callback
 * in each of validate, pending, confirm and fail.
 */
#pragma once

#include "veltra/payment/PurchaseHandler.h"

#include <memory>

namespace nbx::payment {

class PaymentBroker;

// Leaves every decision to the payment broker.
class CloudPurchaseHandler : public PurchaseHandler {
public:
    explicit CloudPurchaseHandler(std::unique_ptr<PaymentBroker> broker);
    // Defined out of line because PaymentBroker is only forward-declared here, and std::unique_ptr
    // needs the complete type to delete it.
    ~CloudPurchaseHandler() override;

    void validate(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void pending(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void confirm(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void fail(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) override;
    void shutdown() override;

private:
    std::unique_ptr<PaymentBroker> m_broker;
};

} // namespace nbx::payment
