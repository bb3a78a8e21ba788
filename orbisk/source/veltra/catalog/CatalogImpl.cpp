/*
 * Holds the part of a catalogue that doesn't depend on the service: running load, keeping its
 * products and reading a reply. A load runs on a worker for fetch or on the calling thread for
 * reload, and its list reaches m_products only through a callback posted by publish. CatalogFacade
 * passes its calls on to this object and gives it up in its destructor.
 */
#include "CatalogImpl.h"
#include "veltra/catalog/CatalogFacade.h"

#include "util/JSON.h"
#include "veltra/core/Exception.h"

namespace nbx {

using util::JSON;

CatalogImpl::CatalogImpl(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId)
    : ServiceImplBase(true, false, 3, 0), identity(std::move(identity)), bundleId(bundleId) {}

// What load throws goes to the caller. The list is only posted, so getProducts may still return
// the old one right after this returns.
void CatalogImpl::reload(const std::string& provider) {
    publish(std::make_shared<Products>(load(provider)), nullptr);
}

void CatalogImpl::fetch(const std::string& provider, const CatalogService::SuccessCallback& onSuccess,
                        const CatalogService::ErrorCallback& onError) {
    postTask([this, provider, onSuccess, onError] {
        if (shuttingDown) return;
        std::shared_ptr<Products> products;
        try {
            products = std::make_shared<Products>(load(provider));
        } catch (const std::exception& e) {
            fetchFailed(e, onSuccess, onError);
            return;
        }
        publish(std::move(products), onSuccess);
    });
}

void CatalogImpl::publish(std::shared_ptr<Products> products, const CatalogService::SuccessCallback& onSuccess) {
    // Callbacks run in posting order, so the list of the load that finished last stays.
    postCallback([this, products, onSuccess] {
        // The lambda holds the list by pointer, so copying the lambda doesn't copy the products.
        // The list is stored even when there is no callback.
        m_products = std::move(*products);
        if (onSuccess) onSuccess(m_products);
    });
}

void CatalogImpl::postProducts(const CatalogService::SuccessCallback& onSuccess) {
    if (onSuccess) postCallback([this, onSuccess] { onSuccess(m_products); });
}

CatalogImpl::Products CatalogImpl::readProducts(const JSON& reply) {
    const JSON* entries = &reply;
    if (auto products = reply.findArray("products")) entries = &*products;
    entries->expectType(JSON::Array);
    Products products;
    products.reserve(entries->getArray().size());
    for (const JSON& entry : entries->getArray())
        products.emplace_back(entry.toString());
    return products;
}

std::shared_ptr<IdentitySessionBase> requireIdentity(std::shared_ptr<IdentitySessionBase> identity) {
    if (!identity) throw Exception("Catalog: Identity is null.");
    return identity;
}

} // namespace nbx

namespace nbx {

// Queued tasks and callbacks hold a plain pointer to the object, so it goes to deleteLater instead
// of being deleted on the spot.
CatalogFacade::~CatalogFacade() {
    m_base->deleteLater();
}

void CatalogFacade::reload(const std::string& provider) {
    m_base->reload(provider);
}

void CatalogFacade::fetch(const std::string& provider, const SuccessCallback& onSuccess,
                          const ErrorCallback& onError) {
    m_base->fetch(provider, onSuccess, onError);
}

const CatalogFacade::Products& CatalogFacade::getProducts() const {
    return m_base->getProducts();
}

void CatalogFacade::shutdown() {
    m_base->shutdown();
}

} // namespace nbx
