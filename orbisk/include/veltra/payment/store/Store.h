#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nbx::payment::store {

// A product as the store sells it; a value the store left out is absent.
struct Product {
    std::optional<std::string> identifier;
    // Decimal text, such as "0.99".
    std::optional<std::string> price;
    // The locale the price is shown in, such as "de_DE".
    std::string priceLocale;
    std::optional<std::string> title;
    std::optional<std::string> description;
};

struct ProductsResponse {
    std::vector<Product> products;
    std::vector<std::string> invalidIdentifiers;
};

// The store's answer to a products request, on the main thread.
class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsReceived(const ProductsResponse& response) = 0;
    virtual void requestFailed(const std::string& error) = 0;
};

// One products request; after cancel, or without a delegate, it answers nobody.
class ProductsRequest {
public:
    virtual ~ProductsRequest() = default;
    void setDelegate(ProductsRequestDelegate* delegate) { m_delegate = delegate; }
    ProductsRequestDelegate* getDelegate() const { return m_delegate; }
    virtual void start() = 0;
    virtual void cancel() = 0;

private:
    ProductsRequestDelegate* m_delegate = nullptr;
};

// One payment in the store's queue.
struct Transaction {
    enum State : int32_t { PURCHASING = 0, PURCHASED = 1, FAILED = 2, RESTORED = 3, DEFERRED = 4 };

    std::string identifier;
    // The product of the payment; absent when the store lost it.
    std::optional<std::string> productIdentifier;
    int32_t state = PURCHASING;
    // The store's error code of a failed payment.
    int32_t errorCode = 0;
};

// Receives the payment queue's reports, on the main thread.
class TransactionObserver {
public:
    virtual ~TransactionObserver() = default;
    virtual void updatedTransactions(const std::vector<Transaction>& transactions) = 0;
    virtual void restoreFinished() = 0;
    virtual void restoreFailed(const std::string& error) = 0;
};

// The platform's store: products, the payment queue and the receipt. Main thread only; every
// answer comes later, through the engine's global queue.
class Store {
public:
    virtual ~Store() = default;

    virtual std::shared_ptr<ProductsRequest> makeProductsRequest(const std::set<std::string>& identifiers) = 0;

    virtual void addPayment(const std::string& productIdentifier) = 0;
    // An observer added is told at once (through the queue) of every unfinished transaction.
    virtual void addObserver(TransactionObserver* observer) = 0;
    virtual void removeObserver(TransactionObserver* observer) = 0;
    // The transactions not finished yet.
    virtual std::vector<Transaction> getTransactions() const = 0;
    virtual void finishTransaction(const std::string& identifier) = 0;
    virtual void restoreCompletedTransactions() = 0;

    virtual bool canMakePayments() const = 0;
    // The application's receipt, absent when there is none.
    virtual std::optional<std::string> getReceipt() const = 0;
};

// The store payment providers use. Until one is installed, the platform's own.
std::shared_ptr<Store> getInstalledStore();
// Providers made afterwards use that store; an empty pointer puts the platform's back.
void installStore(std::shared_ptr<Store> store);

} // namespace nbx::payment::store
