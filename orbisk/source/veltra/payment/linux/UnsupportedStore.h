#pragma once

#include "veltra/payment/store/Store.h"

namespace nbx::payment::store {

// This platform has no store: every products request fails, nothing can be paid, no receipt.
class UnsupportedStore : public Store {
public:
    static constexpr const char* ERROR_TEXT = "store purchases are not supported on this platform";

    std::shared_ptr<ProductsRequest> makeProductsRequest(const std::set<std::string>& identifiers) override;
    // With nothing to buy, no transaction ever reaches an observer.
    void addPayment(const std::string&) override {}
    void addObserver(TransactionObserver*) override {}
    void removeObserver(TransactionObserver*) override {}
    std::vector<Transaction> getTransactions() const override { return {}; }
    void finishTransaction(const std::string&) override {}
    void restoreCompletedTransactions() override;
    bool canMakePayments() const override { return false; }
    std::optional<std::string> getReceipt() const override { return std::nullopt; }
};

} // namespace nbx::payment::store
