#pragma once

#include <memory>

namespace nbx::payment {

class PaymentTransaction;

// What a transaction asks of the payment queue as its machine moves.
class PaymentTransactionListener {
public:
    virtual ~PaymentTransactionListener() = default;

    // Store the transaction's recovery record.
    virtual void onTransactionStore(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    // Finish the store transaction and forget the transaction.
    virtual void onTransactionClose(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    virtual void onTransactionValidate(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    // Register the purchase as pending with the purchase handler.
    virtual void onTransactionPending(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    // Fail the pending purchase when its status is FAILED or CANCELED, confirm it otherwise.
    virtual void onTransactionClosePending(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    virtual void onTransactionStatusChanged(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
};

} // namespace nbx::payment
