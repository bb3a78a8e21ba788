/*
 * Connects the game's products and purchases to the platform store. loadStoreProducts() requests
 * the store's catalogue, and storeCatalogLoaded() merges the answer into the product list and only
 * then registers the transaction observer. From then on the observer turns queue reports into
 * statuses and passes them to storePurchaseDone(), which reports them through the base class. A
 * transaction stays in the store's queue until finishTransaction() removes it. The delegate and
 * the observer point back at the provider without owning it, so both are detached before they are
 * destroyed.
 */
#include "veltra/payment/StorePaymentProvider.h"

#include "icu/PriceFormatter.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/BaseN.h"
#include "veltra/payment/PaymentTransaction.h"

#include <algorithm>
#include <cstdio>

namespace nbx::payment {

using store::Transaction;

// Carries, in order, the price, the currency code, the transaction state as a number, the raw
// receipt and the transaction identifier.
const lang::event::Event<void(std::string, std::string, long, std::string, std::string)>
    StorePaymentProvider::StorePurchaseTrackingEvent(lang::event::newEventId(), "StorePurchaseTrackingEvent");

namespace {

constexpr const char* DELEGATE_TAG = "StoreKitDelegate";
constexpr const char* OBSERVER_TAG = "StoreKitObserver";

// Two texts give "(a, b)", and an empty list gives "()".
std::string joined(const std::vector<std::string>& texts) {
    std::string all = "(";
    for (size_t i = 0; i < texts.size(); ++i)
        all += (i ? ", " : "") + texts[i];
    return all + ")";
}

// Codes 0 to 7 index the table; anything else, negative codes included, is ErrorOther.
const char* storeErrorName(int32_t code) {
    static const char* const NAMES[] = {
        "ErrorUnknown",           "ErrorClientInvalid",
        "ErrorPaymentCancelled",  "ErrorPaymentInvalid",
        "ErrorPaymentNotAllowed", "ErrorStoreProductNotAvailable",
        "ErrorCloudServicePermissionDenied", "ErrorCloudServiceNetworkConnectionFailed",
    };
    return code >= 0 && code < 8 ? NAMES[code] : "ErrorOther";
}

} // namespace

// Carries the products request's answer to the provider.
class StoreRequestDelegate : public store::ProductsRequestDelegate {
public:
    explicit StoreRequestDelegate(StorePaymentProvider* provider) : m_provider(provider) {}

    void productsReceived(const store::ProductsResponse& response) override {
        if (m_provider) m_provider->storeCatalogLoaded(response.products);
        // Rejected identifiers are only logged here. storeCatalogLoaded() marks them unavailable
        // because they are absent from the products.
        if (!response.invalidIdentifiers.empty())
            KESTRA_LOG(DELEGATE_TAG, lang::log::WARNING, "Product identifiers rejected by the store : %s",
                       joined(response.invalidIdentifiers).c_str());
    }
    void requestFailed(const std::string& error) override {
        KESTRA_LOG(DELEGATE_TAG, lang::log::WARNING, "The store is unavailable : %s", error.c_str());
        // No value means that the store could not answer, which ends in STORE_ERROR. An empty list
        // would instead be a valid answer in which no product is available.
        if (m_provider) m_provider->storeCatalogLoaded(std::nullopt);
    }

private:
    StorePaymentProvider* m_provider;
};

// Maps the payment queue's reports to purchase statuses.
class StoreTransactionObserver : public store::TransactionObserver {
public:
    explicit StoreTransactionObserver(StorePaymentProvider* provider) : m_provider(provider) {}

    // Also fed by reprocessTransactions(), so the same transaction can pass through here more than
    // once until it is finished.
    void updatedTransactions(const std::vector<Transaction>& transactions) override {
        for (const Transaction& t : transactions) {
            switch (t.state) {
            case Transaction::PURCHASED:
                successful(t, Purchase::SUCCEEDED);
                break;
            case Transaction::FAILED:
                failed(t);
                break;
            case Transaction::RESTORED:
                successful(t, Purchase::RESTORED);
                break;
            case Transaction::DEFERRED:
                // A deferred purchase still awaits approval, so it is passed on as PENDING;
                // storePurchaseDone() adds no receipt to it because it looks at the transaction's
                // own state.
                successful(t, Purchase::PENDING);
                break;
            default:
                break;
            }
        }
    }
    void restoreFinished() override {
        if (m_provider) m_provider->restoreFinished(true);
    }
    void restoreFailed(const std::string&) override {
        if (m_provider) m_provider->restoreFinished(false);
    }

    // Searches the queue by identifier and does nothing if the transaction is no longer there.
    // Tracking comes before finishing because it needs the queue's entry, and a status other than
    // SUCCEEDED, such as RESTORED, is finished without tracking.
    void finishTransaction(const std::string& identifier, int32_t status) {
        const std::shared_ptr<store::Store> store = m_provider->getStore();
        for (const Transaction& t : store->getTransactions()) {
            if (t.identifier != identifier) continue;
            if (status == Purchase::SUCCEEDED) m_provider->trackPurchase(t);
            store->finishTransaction(identifier);
            // Leaves at once, so the loop does not go on over a queue that finishing may have
            // changed.
            return;
        }
    }

private:
    void successful(const Transaction& t, Purchase::Status status) {
        if (m_provider) m_provider->storePurchaseDone(t, status);
    }
    void failed(const Transaction& t) {
        KESTRA_LOG(OBSERVER_TAG, lang::log::WARNING, "failed transaction '%s' with error code: '%s'",
                   t.identifier.c_str(), storeErrorName(t.errorCode));
        // Code 2 is ErrorPaymentCancelled in the table above, which separates a user's
        // cancellation from a real failure.
        if (m_provider) m_provider->storePurchaseDone(t, t.errorCode == 2 ? Purchase::CANCELED : Purchase::FAILED);
    }

    StorePaymentProvider* m_provider;
};

StorePaymentProvider::StorePaymentProvider(std::shared_ptr<CatalogService> catalog)
    : PaymentProvider(std::move(catalog)), m_store(store::getInstalledStore()) {}

StorePaymentProvider::~StorePaymentProvider() {
    cancelRequest();
    m_requestDelegate.reset();
    removeObserver();
}

// The store holds a plain pointer to the observer, so it is unregistered before it is destroyed.
void StorePaymentProvider::removeObserver() {
    if (!m_observer) return;
    m_store->removeObserver(m_observer.get());
    m_observer.reset();
}

// The delegate is detached before the cancellation, so that nothing the cancelled request still
// reports can reach the provider.
void StorePaymentProvider::cancelRequest() {
    if (!m_request) return;
    m_request->setDelegate(nullptr);
    m_request->cancel();
    m_request.reset();
}

// The returned string is empty on both paths; the outcome arrives later through
// storePurchaseDone(), or at once through purchaseFailed() when the store's catalogue lacks the
// product.
std::string StorePaymentProvider::purchase(const std::shared_ptr<PaymentTransaction>& transaction) {
    const auto found = m_storeProducts.find(transaction->getProduct().getProductId());
    if (found == m_storeProducts.end()) {
        purchaseFailed(transaction->getProduct(), Purchase::FAILED);
        return std::string();
    }
    // Held weakly, so a transaction dropped in the meantime is simply not found when the store
    // reports.
    m_purchasing = transaction;
    // The identifier is present, because storeCatalogLoaded() stores a product only after checking
    // it.
    m_store->addPayment(*found->second.identifier);
    return std::string();
}

void StorePaymentProvider::finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction) {
    if (m_observer) m_observer->finishTransaction(transaction->getPurchaseId(), transaction->getStatus());
}

// Replays the store's whole queue as if it had just been reported. Without an observer, that is
// before a catalogue has loaded, it does nothing.
void StorePaymentProvider::reprocessTransactions() {
    if (m_observer) m_observer->updatedTransactions(m_store->getTransactions());
}

bool StorePaymentProvider::canMakePayments() {
    return m_store->canMakePayments();
}

// storePurchaseDone() collects the restored ids until restoreFinished() hands them over. Ids still
// here belong to an earlier request and must not be mixed into this one.
void StorePaymentProvider::restorePurchases() {
    if (!m_restoredIds.empty()) {
        KESTRA_LOG(NAME, lang::log::WARNING,
                   "Start restore purchases, but previous restore request is not finished yet.");
        m_restoredIds.clear();
    }
    m_store->restoreCompletedTransactions();
}

void StorePaymentProvider::restoreFinished(bool succeeded) {
    if (succeeded) {
        // The list is emptied before restoreDone() runs, so a restore started from there collects
        // into a fresh list.
        const std::vector<std::string> ids = std::move(m_restoredIds);
        m_restoredIds.clear();
        restoreDone(ids);
    } else {
        restoreFailed();
    }
}

void StorePaymentProvider::loadStoreProducts() {
    // Without an observer no transaction is reported while the product list is being rebuilt;
    // storeCatalogLoaded() registers a new one.
    removeObserver();
    m_initialising = true;
    // A set, so two products that share a store identifier ask for it once.
    std::set<std::string> ids;
    for (const Payment::Product& product : getProducts())
        ids.insert(product.getProviderProductId());
    // Has to come before the delegate is replaced below, since the old request still points at the
    // old delegate.
    cancelRequest();
    m_request = m_store->makeProductsRequest(ids);
    m_requestDelegate = std::make_unique<StoreRequestDelegate>(this);
    m_request->setDelegate(m_requestDelegate.get());
    m_request->start();
}

void StorePaymentProvider::storeCatalogLoaded(const std::optional<std::vector<store::Product>>& products) {
    // The request that answered is done; the delegate goes with the next request or the provider.
    if (m_request) m_request->setDelegate(nullptr);
    m_request.reset();
    if (!products) {
        KESTRA_LOG(NAME, lang::log::WARNING, "No products received from the store");
        initializationDone(STORE_ERROR);
        return;
    }
    // Works on a copy, so the provider's list stays unchanged until setProducts(), also when a
    // corrupt product ends the load early.
    Products catalogue = getProducts();
    Products result;
    for (const store::Product& sp : *products) {
        const std::optional<FormattedPrice> price =
            sp.price ? formatPrice(*sp.price, sp.priceLocale) : std::optional<FormattedPrice>();
        // A single product without an identifier, title, description or formattable price fails
        // the whole load, and no observer is registered.
        if (!sp.identifier || !price || !sp.title || !sp.description) {
            KESTRA_LOG(NAME, lang::log::WARNING, "Received a corrupt product from the store");
            initializationDone(STORE_ERROR);
            return;
        }
        auto match = std::find_if(catalogue.begin(), catalogue.end(), [&](const Payment::Product& p) {
            return p.getProviderProductId() == *sp.identifier;
        });
        // Products that the game did not list are passed over.
        if (match == catalogue.end()) continue;
        match->setProviderInfo(*sp.title, price->localized, *sp.description, *sp.price, price->currencyCode, "");
        m_storeProducts[match->getProductId()] = sp;
        result.push_back(*match);
    }
    // If three products are listed and the store answers for two, the third is marked unavailable
    // and is missing from the new list.
    if (result.size() < catalogue.size()) {
        for (const Payment::Product& p : catalogue) {
            const bool found = std::any_of(result.begin(), result.end(), [&](const Payment::Product& r) {
                return r.getProviderProductId() == p.getProviderProductId();
            });
            if (!found) addUnavailableProductId(p.getProviderProductId());
        }
    }
    setProducts(result);
    // Registered after setProducts(), because storePurchaseDone() looks up reported transactions
    // in that list and leaves those it cannot find unfinished.
    m_observer = std::make_unique<StoreTransactionObserver>(this);
    m_store->addObserver(m_observer.get());
    // Cleared after addObserver(), so a deferred transaction reported from within that call is
    // still dropped by storePurchaseDone().
    m_initialising = false;
    initializationDone(INITIALIZED);
}

// The pointer refers into the provider's product list and must not be used after the list is
// replaced.
const Payment::Product* StorePaymentProvider::findByStoreId(const std::string& storeProductId) const {
    for (const Payment::Product& p : getProducts())
        if (p.getProviderProductId() == storeProductId) return &p;
    return nullptr;
}

// Passes one store transaction on as a purchase result. Reports without a product identifier or
// for an unlisted product end here, with only a log entry.
void StorePaymentProvider::storePurchaseDone(const Transaction& transaction, Purchase::Status status) {
    if (m_initialising && status == Purchase::PENDING) return;
    const std::shared_ptr<PaymentTransaction> purchasing = m_purchasing.lock();
    // The waiting transaction gets its store id before purchaseDone(), so the id is in place when
    // the pending purchase is reported.
    if (status == Purchase::PENDING && purchasing) purchasing->setPurchaseId(transaction.identifier);
    m_purchasing.reset();
    if (!transaction.productIdentifier) {
        KESTRA_LOG(NAME, lang::log::WARNING, "Received a corrupt product from the store");
        return;
    }
    const std::string& storeId = *transaction.productIdentifier;
    if (status == Purchase::RESTORED) m_restoredIds.push_back(transaction.identifier);
    const Payment::Product* product = findByStoreId(storeId);
    if (!product) {
        // Left unfinished in the store's queue: finishing it would lose a paid purchase.
        if (m_unlistedReported.insert(storeId).second)
            KESTRA_LOG(NAME, lang::log::WARNING, "Store transaction for unlisted product '%s' left unfinished",
                       storeId.c_str());
        return;
    }
    Data data;
    // Only a paid or restored transaction carries a receipt; failed and deferred ones are reported
    // with empty data.
    if (transaction.state == Transaction::PURCHASED || transaction.state == Transaction::RESTORED) {
        data["receipt-data"] = getBase64Receipt();
        data["product_id"] = storeId;
    }
    // The product is copied: the listener may reload the provider's list.
    const Payment::Product reported = *product;
    purchaseDone(reported, status, transaction.identifier, data);
    if (status == Purchase::PENDING) lang::analytics::logEvent("fs_purchase_approval_sent", {{"product_id", storeId}});
}

std::string StorePaymentProvider::getBase64Receipt() {
    const std::optional<std::string> receipt = m_store->getReceipt();
    if (!receipt || receipt->empty()) {
        KESTRA_LOG(NAME, lang::log::WARNING, "getBase64Receipt(): No local receipt");
        return std::string();
    }
    return util::Base64Standard::encode(*receipt);
}

// Queues an analytics event for a real purchase; restored transactions, unlisted products and a
// missing receipt produce none.
void StorePaymentProvider::trackPurchase(const Transaction& transaction) {
    if (transaction.state != Transaction::PURCHASED || !transaction.productIdentifier) return;
    const Payment::Product* product = findByStoreId(*transaction.productIdentifier);
    if (!product) return;
    std::string price = product->getUnformattedPrice();
    std::string currency = product->getCurrencyCode();
    // Price and currency are replaced together, so that an amount is never paired with the wrong
    // currency. A reference price of 4.5 becomes "4.500000" in USD.
    if (price.empty() || currency.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(product->getReferencePrice()));
        price = text;
        currency = "USD";
    }
    const std::optional<std::string> receipt = m_store->getReceipt();
    if (!receipt || receipt->empty()) {
        KESTRA_LOG(NAME, lang::log::WARNING, "trackPurchase(): No local receipt");
        return;
    }
    lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, StorePurchaseTrackingEvent, price, currency,
                                                       static_cast<long>(transaction.state), *receipt,
                                                       transaction.identifier);
}

} // namespace nbx::payment
