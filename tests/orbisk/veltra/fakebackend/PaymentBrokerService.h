#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "util/JSON.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

// The payment broker of the backend, under "/wallet/3.0/paymentBroker/", each with a live access
// token. A "providerReceipt" is the test store's: "receipt-data" is its signed receipt in Base64,
// "product_id" the store product; the receipt must verify and list a purchase of that product.
// - "purchase" {productToken, provider, providerReceipt}: grants the purchase its voucher and
//   answers {"receipt": {"receiptId", "status": "Purchased"}, "voucher": {"id", "productId",
//   "consumable"}}. One voucher per store transaction: the first purchase of the product in the
//   receipt that has none gets a new one; when all have one, the answer of the latest is repeated.
// - "pending" {productToken, provider}: a new receipt in "PendingConfirmed".
// - "confirm" {provider, receiptId, providerReceipt}: the pending receipt gets its purchase's
//   voucher as "purchase" grants it, answered the same way; a receipt confirmed before repeats its
//   answer.
// - "failPending" {provider, receiptId}: the pending receipt is withdrawn; the answer acknowledges it
//   as "PendingConfirmed", so that the client closes the purchase with the store's own status.
// An unknown product token or receipt id 404, any other bad request 400.
class PaymentBrokerService {
public:
    static constexpr const char* PURCHASE = "/wallet/3.0/paymentBroker/purchase";
    static constexpr const char* PENDING = "/wallet/3.0/paymentBroker/pending";
    static constexpr const char* CONFIRM = "/wallet/3.0/paymentBroker/confirm";
    static constexpr const char* FAIL_PENDING = "/wallet/3.0/paymentBroker/failPending";

    struct Grant {
        std::string storeTransactionId;
        std::string receiptId;
        std::string voucherId;
        std::string productId;
        // The access token's subject.
        std::string subject;
        std::string provider;
    };
    using GrantListener = std::function<void(const Grant& grant)>;

    explicit PaymentBrokerService(FakeBackend& backend);
    // The backend's endpoints call into the service: when it goes, the backend answers no more
    // requests, and those it is answering end first.
    ~PaymentBrokerService();

    // A product the broker sells: its catalogue token, catalogue id and store product id.
    void addProduct(const std::string& productToken, const std::string& productId, const std::string& storeProductId);

    std::vector<Grant> grants() const;
    // Hears each new grant, inside the request (the wallet service adding its voucher).
    void setGrantListener(GrantListener listener);
    // Receipt id to "pending", "confirmed" or "failed".
    std::map<std::string, std::string> pendingReceipts() const;

private:
    struct Product {
        std::string productId;
        std::string storeProductId;
    };

    Reply purchase(const Seen& seen);
    Reply pending(const Seen& seen);
    Reply confirm(const Seen& seen);
    Reply failPending(const Seen& seen);
    // The grant of the receipt's purchase of that store product, made when due (under receiptId, or a
    // new one when empty); the error reply when the receipt does not prove such a purchase. Under the lock.
    const Grant* grantFor(const util::JSON& providerReceipt, const Product& product, const std::string& subject,
                          const std::string& provider, const std::string& receiptId, Reply& error);
    static Reply granted(const Grant& grant);

    FakeBackend& m_backend;
    mutable std::mutex m_mutex;
    // By product token.
    std::map<std::string, Product> m_products;
    std::vector<Grant> m_grants;
    struct PendingReceipt {
        std::string productToken;
        std::string state;
        // Index into m_grants once confirmed.
        size_t grant = 0;
    };
    std::map<std::string, PendingReceipt> m_pending;
    int m_receipts = 0;
    GrantListener m_grantListener;
};

} // namespace nbx::test
