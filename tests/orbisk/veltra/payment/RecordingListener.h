#pragma once

#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/PaymentTransactionListener.h"
#include "util/JSON.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx::payment::test {

// Stands in for the payment queue: keeps each call in order ("store", "close", "validate",
// "pending", "close-pending", "status <code>") and can be told to act inside a call.
class RecordingListener : public PaymentTransactionListener {
public:
    using Hook = std::function<void(const std::string& call, PaymentTransaction& transaction)>;

    std::vector<std::string> calls;
    // The records written by "store", in order.
    std::vector<std::string> stored;
    // Runs inside every call, after it is recorded.
    Hook hook;
    // Dropped at "close", as the queue drops a closed transaction.
    std::shared_ptr<PaymentTransaction> owned;

    std::vector<std::string> take() {
        std::vector<std::string> result;
        result.swap(calls);
        return result;
    }

    void onTransactionStore(const std::shared_ptr<PaymentTransaction>& t) override {
        stored.push_back(t->toJson().toString());
        record("store", *t);
    }
    void onTransactionClose(const std::shared_ptr<PaymentTransaction>& t) override {
        record("close", *t);
        owned.reset();
    }
    void onTransactionValidate(const std::shared_ptr<PaymentTransaction>& t) override { record("validate", *t); }
    void onTransactionPending(const std::shared_ptr<PaymentTransaction>& t) override { record("pending", *t); }
    void onTransactionClosePending(const std::shared_ptr<PaymentTransaction>& t) override {
        record("close-pending", *t);
    }
    void onTransactionStatusChanged(const std::shared_ptr<PaymentTransaction>& t) override {
        record("status " + std::to_string(t->getStatus()), *t);
    }

private:
    void record(const std::string& call, PaymentTransaction& t) {
        calls.push_back(call);
        if (hook) hook(call, t);
    }
};

} // namespace nbx::payment::test
