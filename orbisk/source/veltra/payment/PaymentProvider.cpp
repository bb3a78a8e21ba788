/*
 * Takes a provider from catalogue fetch to a reported status, and passes purchase and restore
 * results on to whoever asked for them. initialize stores a callback and fetches the products,
 * loadStoreProducts takes over once they arrive, and initializationDone writes the outcome back to
 * the catalogue before reporting. Initialisation and restore answers are posted as callbacks,
 * while purchase results reach the listener by a direct call. The callbacks and the listener are
 * members, so they have to be set before the step that answers through them.
 */
#include "veltra/payment/PaymentProvider.h"

#include "lang/Log.h"
#include "veltra/core/Exception.h"
#include "veltra/payment/PaymentProviderListener.h"
#include "veltra/payment/PurchaseResult.h"

namespace nbx::payment {

// The token in m_alive dies with the provider, so a weak_ptr to it tells a late catalogue answer
// whether the captured pointer may still be used.
PaymentProvider::PaymentProvider(std::shared_ptr<CatalogService> catalog)
    : m_catalog(std::move(catalog)), m_alive(std::make_shared<const PaymentProvider*>(this)) {}

PaymentProvider::~PaymentProvider() = default;

bool PaymentProvider::requiresManualRestore() {
    throw Exception("Restore not supported for " + getName());
}

void PaymentProvider::restorePurchases() {
    throw Exception("Restore not supported for " + getName());
}

void PaymentProvider::initialize(std::shared_ptr<IdentitySessionBase> identity, const InitCallback& callback) {
    m_identity = std::move(identity);
    m_initCallback = callback;
    std::weak_ptr<const PaymentProvider*> alive = m_alive;
    // The answers come on the main thread, where the provider is shut down and deleted too.
    m_catalog->fetch(
        getName(),
        [this, alive](const Products& products) {
            // The expiry test has to come first: shuttingDown is a member and may not be read once
            // the provider is gone.
            if (!alive.expired() && !shuttingDown) onCatalogProducts(products);
        },
        [this, alive](const std::string& message) {
            if (!alive.expired() && !shuttingDown) onCatalogError(message);
        });
}

void PaymentProvider::setListener(std::weak_ptr<PaymentProviderListener> listener) {
    m_listener = std::move(listener);
}

void PaymentProvider::restore(const RestoreDoneCallback& onDone, const RestoreFailedCallback& onFailed) {
    m_restoreDoneCallback = onDone;
    m_restoreFailedCallback = onFailed;
    restorePurchases();
}

void PaymentProvider::addUnavailableProductId(const std::string& storeProductId) {
    m_unavailableProductIds.push_back(storeProductId);
}

void PaymentProvider::onCatalogProducts(const Products& products) {
    m_products = products;
    loadStoreProducts();
}

void PaymentProvider::onCatalogError(const std::string&) {
    initializationDone(CATALOG_ERROR);
}

void PaymentProvider::initializationDone(PaymentProviderStatus status) {
    m_catalog->updateStoreProducts(getName(), m_products, m_unavailableProductIds);
    const InitCallback callback = m_initCallback;
    postOrComplain(static_cast<bool>(callback), [callback, status] { callback(status); });
}

// The listener runs inside this call, so a provider that fails at once reports before its own
// purchase function has returned.
void PaymentProvider::purchaseDone(const Payment::Product& product, Purchase::Status status,
                                   const std::string& purchaseId, const Data& data) {
    const std::shared_ptr<PaymentProviderListener> listener = m_listener.lock();
    if (!listener) {
        KESTRA_LOG(getName(), lang::log::ERROR, "purchase listener not set");
        return;
    }
    listener->onProviderPurchase(PurchaseResult(status, product, purchaseId, data));
}

// The empty purchase id marks a failure for which the store gave no id.
void PaymentProvider::purchaseFailed(const Payment::Product& product, Purchase::Status status) {
    purchaseDone(product, status, std::string(), Data());
}

void PaymentProvider::restoreDone(const std::vector<std::string>& purchaseIds) {
    const RestoreDoneCallback callback = m_restoreDoneCallback;
    postOrComplain(static_cast<bool>(callback), [callback, purchaseIds] { callback(purchaseIds); });
}

void PaymentProvider::restoreFailed() {
    const RestoreFailedCallback callback = m_restoreFailedCallback;
    postOrComplain(static_cast<bool>(callback), [callback] { callback(); });
}

// The flag is passed separately because the wrapping lambda is non-empty even when the callback
// inside it is not set.
void PaymentProvider::postOrComplain(bool set, const std::function<void()>& call) {
    if (set)
        postCallback(call);
    else
        KESTRA_LOG(getName(), lang::log::ERROR, "callback not set");
}

} // namespace nbx::payment
