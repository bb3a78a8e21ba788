#pragma once

#include "veltra/catalog/CatalogService.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/payment/Purchase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::payment {

class PaymentProviderListener;
class PaymentTransaction;

// What every store connector shares: the store's products as the catalogue delivers them, the
// listener of purchase results, and the initialisation and restore callbacks, which always run
// on the main thread and never after shutdown.
class PaymentProvider : public ServiceImplBase {
public:
    enum PaymentProviderStatus : int32_t {
        INITIALIZED = 0,
        STORE_ERROR = 2,
        CATALOG_ERROR = 3,
        LOGIN_CANCELED = 4,
        LOGIN_FAILED = 5,
    };

    using Products = CatalogService::Products;
    using InitCallback = std::function<void(PaymentProviderStatus status)>;
    using RestoreDoneCallback = std::function<void(const std::vector<std::string>& purchaseIds)>;
    using RestoreFailedCallback = std::function<void()>;
    using Data = std::map<std::string, std::string>;

    explicit PaymentProvider(std::shared_ptr<CatalogService> catalog);
    ~PaymentProvider() override;

    // The provider has no workers of its own.
    bool isBusy() override { return false; }
    void waitForTasks() override {}

    // The name transactions and registries know the provider by.
    virtual std::string getName() const = 0;
    // Starts the store purchase; a non-empty result replaces the transaction's id.
    virtual std::string purchase(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    virtual void finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction) = 0;
    // Throws nbx::Exception "Restore not supported for <name>".
    virtual bool requiresManualRestore();
    virtual bool supportsRestore() = 0;
    virtual bool reportsTransactionIds() { return false; }
    virtual void reprocessTransactions() {}
    virtual bool validatesLocally(const std::shared_ptr<PaymentTransaction>&) { return true; }
    virtual bool canMakePayments() { return true; }
    // Throws nbx::Exception "Restore not supported for <name>".
    virtual void restorePurchases();
    // Asks the store about every product in getProducts; ends with initializationDone.
    virtual void loadStoreProducts() = 0;

    // Keeps both (replacing earlier ones) and asks the catalogue for this provider's products.
    void initialize(std::shared_ptr<IdentitySessionBase> identity, const InitCallback& callback);
    void setListener(std::weak_ptr<PaymentProviderListener> listener);
    // Keeps both callbacks, then restores; what restorePurchases throws leaves here.
    void restore(const RestoreDoneCallback& onDone, const RestoreFailedCallback& onFailed);
    const Products& getProducts() const { return m_products; }
    void setProducts(const Products& products) { m_products = products; }
    void addUnavailableProductId(const std::string& storeProductId);
    const std::shared_ptr<CatalogService>& getCatalog() const { return m_catalog; }

protected:
    // Reports the store's products to the catalogue, then posts the status to the init callback.
    void initializationDone(PaymentProviderStatus status);
    // Hands the outcome to the listener at once, on the calling thread.
    void purchaseDone(const Payment::Product& product, Purchase::Status status, const std::string& purchaseId,
                      const Data& data);
    void purchaseFailed(const Payment::Product& product, Purchase::Status status);
    void restoreDone(const std::vector<std::string>& purchaseIds);
    void restoreFailed();

    const std::shared_ptr<IdentitySessionBase>& getIdentity() const { return m_identity; }
    const std::vector<std::string>& getUnavailableProductIds() const { return m_unavailableProductIds; }

private:
    void onCatalogProducts(const Products& products);
    void onCatalogError(const std::string& message);
    // Posts the call, or logs "callback not set" without one.
    void postOrComplain(bool set, const std::function<void()>& call);

    std::shared_ptr<CatalogService> m_catalog;
    Products m_products;
    std::vector<std::string> m_unavailableProductIds;
    std::weak_ptr<PaymentProviderListener> m_listener;
    std::shared_ptr<IdentitySessionBase> m_identity;
    InitCallback m_initCallback;
    RestoreDoneCallback m_restoreDoneCallback;
    RestoreFailedCallback m_restoreFailedCallback;
    // The catalogue answers through its own callbacks; they check this is still here.
    std::shared_ptr<const PaymentProvider*> m_alive;
};

} // namespace nbx::payment
