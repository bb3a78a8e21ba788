#pragma once

#include "veltra/core/ServiceImplBase.h"
#include "veltra/payment/PaymentProviderListener.h"
#include "veltra/payment/PaymentTransactionListener.h"
#include "veltra/payment/PurchaseHandler.h"
#include "veltra/payment/TransactionStatus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace nbx::payment {

class PaymentProvider;
class PaymentQueueListener;
class PaymentTransaction;

// The open purchases of one provider: matches the store's results to transactions, drives the
// purchase handler for them, and keeps their records in the registry until they close, so that
// they resume at the next start. Held by a shared pointer (the provider keeps a weak one). Main
// thread only.
class PaymentQueue : public PaymentTransactionListener,
                     public PaymentProviderListener,
                     public ServiceImplBase {
public:
    // Registry node and member of the records.
    static constexpr const char* NODE = "com.veltra.payment";
    static constexpr const char* RECOVERY = "recovery";
    // Where records that cannot be read are kept, by transaction id.
    static constexpr const char* UNREADABLE = "unreadable";

    PaymentQueue(PaymentQueueListener* listener, std::shared_ptr<PaymentProvider> provider,
                 std::unique_ptr<PurchaseHandler> handler);
    ~PaymentQueue() override;

    // Starts a store purchase of the product; returns the new transaction's id.
    std::string purchase(const Payment::Product& product);
    // Prompts every transaction to go on, except those already listed at the last recover, then
    // posts onProviderReady.
    void retryAll();
    // Adds the stored transactions of this provider that are not listed yet; listed transactions
    // stay as they are. A record that cannot be read moves to the unreadable node; records of other
    // providers stay stored.
    void recover();

    const std::vector<std::shared_ptr<PaymentTransaction>>& getTransactions() const { return m_transactions; }

    bool isBusy() override;
    void waitForTasks() override;
    void onShutdown() override;

    void onTransactionStore(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void onTransactionClose(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void onTransactionValidate(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void onTransactionPending(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void onTransactionClosePending(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void onTransactionStatusChanged(const std::shared_ptr<PaymentTransaction>& transaction) override;

    void onProviderPurchaseUIDismissed(const Payment::Product& product) override;
    void onProviderPurchase(const PurchaseResult& result) override;

private:
    void onHandlerResult(const std::shared_ptr<PaymentTransaction>& transaction, TransactionStatus result);
    void onPendingResult(const std::shared_ptr<PaymentTransaction>& transaction, TransactionStatus result);
    std::shared_ptr<PaymentTransaction> matchResult(const PurchaseResult& result) const;
    // Posts the transaction's record with that status to the listener.
    void report(const std::shared_ptr<PaymentTransaction>& transaction, int32_t status);
    bool isListed(const std::shared_ptr<PaymentTransaction>& transaction) const;
    bool isListedId(const std::string& id) const;
    void removeTransaction(const std::shared_ptr<PaymentTransaction>& transaction);
    // Runs one event of the transaction; one its state does not define is logged and dropped (false).
    bool raise(const std::shared_ptr<PaymentTransaction>& transaction, const char* event,
               const std::function<void()>& call);
    PurchaseHandler::Callback answer(void (PaymentQueue::*receive)(const std::shared_ptr<PaymentTransaction>&,
                                                                   TransactionStatus));

    static util::JSON loadRecovery();
    static void saveRecovery(const util::JSON& transactions);

    PaymentQueueListener* m_listener;
    std::unique_ptr<PurchaseHandler> m_handler;
    std::shared_ptr<PaymentProvider> m_provider;
    std::vector<std::shared_ptr<PaymentTransaction>> m_transactions;
    // The transaction whose store purchase is being started, while the provider's call runs.
    std::shared_ptr<PaymentTransaction> m_purchasing;
    // The transactions in flight when recover ran: their own requests and timers carry them on.
    std::vector<std::weak_ptr<PaymentTransaction>> m_inFlight;
};

} // namespace nbx::payment
