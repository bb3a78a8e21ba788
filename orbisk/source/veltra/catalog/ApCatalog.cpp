/*
 * Fetches a provider's products from the apcatalog service and, when that service asks for it,
 * sends back what the store says about them. load reads the sendUpdate flag from the reply;
 * updateStoreProducts does nothing until that flag is true. ApCatalog forwards to its Impl, and
 * CatalogImpl supplies the worker tasks and the product list. The two atomic flags are shared
 * between the workers and the calling threads.
 */
#include "veltra/catalog/ApCatalog.h"

#include "CatalogImpl.h"
#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "util/JSON.h"
#include "veltra/core/Body.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceRequest.h"

#include <atomic>

namespace nbx {

using util::JSON;

namespace {

const char* const TAG = "ApCatalog";

// Used for both the GET and the POST: a provider "shop" gives the path "providers/shop/products".
AppRequest productsRequest(const std::string& provider) {
    return AppRequest("apcatalog", "1", "providers/" + provider + "/products");
}

// Text that leaves the process is well-formed UTF-8.
JSON text(const std::string& value) {
    return JSON(lang::toWellFormedUTF8(value));
}

} // namespace

class ApCatalog::Impl : public CatalogImpl {
public:
    using CatalogImpl::CatalogImpl;

    // Failures are logged; the products stay those of the last good load.
    void reloadQuietly(const std::string& provider) {
        try {
            reload(provider);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Failed to reload catalog: %s", e.what());
        }
    }

    bool isUpdateRequested() const { return m_updateRequested; }

    void updateStoreProducts(const std::string& provider, const Products& products,
                             const std::vector<std::string>& notFound) {
        if (products.empty() || !m_updateRequested) return;
        // The first product chooses the price form for the whole list. If it has "USD" and "4.99",
        // the body carries currencyCode and the entries their unformatted prices; if it has only
        // "US" and "$4.99", countryCode and localized prices. With neither pair complete nothing
        // is sent.
        const Payment::Product& first = products.front();
        const bool unformatted = !first.getCurrencyCode().empty() && !first.getUnformattedPrice().empty();
        const bool localized = !first.getCountryCode().empty() && !first.getLocalizedPrice().empty();
        if (!unformatted && !localized) return;

        JSON body(JSON::Object);
        if (!bundleId.empty()) body["bundleId"] = text(bundleId);
        if (unformatted)
            body["currencyCode"] = text(first.getCurrencyCode());
        else
            body["countryCode"] = text(first.getCountryCode());
        JSON& entries = body["products"];
        entries = JSON(JSON::Array);
        for (const Payment::Product& product : products) {
            JSON entry(JSON::Object);
            entry["storeProductId"] = text(product.getProviderProductId());
            entry["storeProductName"] = text(product.getTitle());
            entry["storeProductDescription"] = text(product.getDescription());
            entry["consumable"] = product.getType() == Payment::Product::CONSUMABLE;
            entry["storeProductPrice"] = text(unformatted ? product.getUnformattedPrice() : product.getLocalizedPrice());
            entries.getArray().push_back(std::move(entry));
        }
        // Set up as an array even when notFound is empty, so the key is present in the body either
        // way.
        JSON& ids = body["notFoundStoreProductIds"];
        ids = JSON(JSON::Array);
        for (const std::string& id : notFound)
            ids.getArray().push_back(text(id));

        // A worker sends it: the request may take its whole time-out, and its reply is not used.
        postTask([this, provider, body] {
            // A task can wait in the queue until after shutdown has begun; it then ends without a
            // request.
            if (shuttingDown) return;
            try {
                AppRequest request = productsRequest(provider);
                request.setBody(JsonBody(body));
                HttpCloudClient().post(*identity, request);
            } catch (const std::exception& e) {
                KESTRA_LOG(TAG, lang::log::WARNING, "Failed to update store products: %s", e.what());
            }
        });
    }

protected:
    // A reply without sendUpdate leaves the flag as it was. The flag is taken before the products
    // are read, so it counts even when a bad entry makes readProducts throw; m_loaded is set only
    // after that reading succeeded.
    Products load(const std::string& provider) override {
        AppRequest request = productsRequest(provider);
        if (!bundleId.empty()) request.addParameter({"bundleId", bundleId});
        const JSON reply = JSON::parse(HttpCloudClient().get(*identity, request).body);
        if (auto send = reply.findBool("sendUpdate")) m_updateRequested = *send;
        Products products = readProducts(reply);
        m_loaded = true;
        return products;
    }

    // Until a load has succeeded the caller hears of the failure; after one, it gets the last good
    // list and the failure is logged.
    void fetchFailed(const std::exception& error, const CatalogService::SuccessCallback& onSuccess,
                     const CatalogService::ErrorCallback& onError) override {
        if (m_loaded) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Failed to reload catalog: %s", error.what());
            postProducts(onSuccess);
            return;
        }
        if (!onError) return;
        const std::string message = error.what();
        postCallback([onError, message] { onError(message); });
    }

private:
    std::atomic<bool> m_updateRequested{false};
    std::atomic<bool> m_loaded{false};
};

ApCatalog::ApCatalog(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId)
    : ApCatalog(new Impl(requireIdentity(std::move(identity)), bundleId)) {}

// The base and m_impl get the same object: the base's destructor passes it to deleteLater, and
// m_impl gives access to the calls that CatalogImpl doesn't have.
ApCatalog::ApCatalog(Impl* impl) : CatalogFacade(impl), m_impl(impl) {}

// Runs the request on the calling thread, and a failure shows only in the log; fetch is the one
// that uses a worker.
void ApCatalog::reload(const std::string& provider) {
    m_impl->reloadQuietly(provider);
}

void ApCatalog::updateStoreProducts(const std::string& provider, const Products& products,
                                    const std::vector<std::string>& notFoundStoreProductIds) {
    m_impl->updateStoreProducts(provider, products, notFoundStoreProductIds);
}

bool ApCatalog::isUpdateRequested() const {
    return m_impl->isUpdateRequested();
}

} // namespace nbx
