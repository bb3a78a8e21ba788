#pragma once

#include "lang/event/Event.h"
#include "veltra/payment/PaymentProvider.h"
#include "veltra/payment/store/Store.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nbx::payment {

class StoreRequestDelegate;
class StoreTransactionObserver;

// The provider over the installed store layer: store products for the catalogue's, store payments
// for transactions, and the store's reports mapped to purchase statuses. Main thread only.
class StorePaymentProvider : public PaymentProvider {
public:
    static constexpr const char* NAME = "iOSStore";

    // (price, currency, transaction state, receipt bytes, store transaction id), fired from the
    // default processor's queue once a succeeded purchase is finished.
    static const lang::event::Event<void(std::string, std::string, long, std::string, std::string)>
        StorePurchaseTrackingEvent;

    explicit StorePaymentProvider(std::shared_ptr<CatalogService> catalog);
    ~StorePaymentProvider() override;

    std::string getName() const override { return NAME; }
    std::string purchase(const std::shared_ptr<PaymentTransaction>& transaction) override;
    void finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction) override;
    bool requiresManualRestore() override { return true; }
    bool supportsRestore() override { return true; }
    void reprocessTransactions() override;
    bool canMakePayments() override;
    void restorePurchases() override;
    void loadStoreProducts() override;

    // Called by the store's delegate and observer.
    void storeCatalogLoaded(const std::optional<std::vector<store::Product>>& products);
    void storePurchaseDone(const store::Transaction& transaction, Purchase::Status status);
    std::string getBase64Receipt();
    void trackPurchase(const store::Transaction& transaction);
    void restoreFinished(bool succeeded);

    const std::shared_ptr<store::Store>& getStore() const { return m_store; }

private:
    void removeObserver();
    void cancelRequest();
    const Payment::Product* findByStoreId(const std::string& storeProductId) const;

    std::shared_ptr<store::Store> m_store;
    // Catalogue product id to the store's product.
    std::map<std::string, store::Product> m_storeProducts;
    std::unique_ptr<StoreRequestDelegate> m_requestDelegate;
    std::unique_ptr<StoreTransactionObserver> m_observer;
    std::shared_ptr<store::ProductsRequest> m_request;
    std::weak_ptr<PaymentTransaction> m_purchasing;
    bool m_initialising = true;
    std::vector<std::string> m_restoredIds;
    // Store products reported without a catalogue entry, warned about once.
    std::set<std::string> m_unlistedReported;
};

} // namespace nbx::payment
