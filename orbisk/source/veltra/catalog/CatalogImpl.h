#pragma once

#include "veltra/catalog/CatalogService.h"
#include "veltra/core/ServiceImplBase.h"

#include <memory>
#include <string>

namespace util {
class JSON;
}

namespace nbx {

class IdentitySessionBase;

// What both catalogue services share: the worker pool, the reply reader and the products of the
// main thread, which only main-thread calls replace.
class CatalogImpl : public ServiceImplBase {
public:
    using Products = CatalogService::Products;

    CatalogImpl(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId);

    void reload(const std::string& provider);
    void fetch(const std::string& provider, const CatalogService::SuccessCallback& onSuccess,
               const CatalogService::ErrorCallback& onError);
    const Products& getProducts() const { return m_products; }

    // The entries of a reply: its "products" array, or the reply itself when that is an array.
    // Throws util::JSON::BadType for another shape and the product reader's errors for a bad entry.
    static Products readProducts(const util::JSON& reply);

protected:
    // Requests and reads the provider's products on the calling thread; throws what fails.
    virtual Products load(const std::string& provider) = 0;
    // A fetch whose load threw: posts what the callers hear of it.
    virtual void fetchFailed(const std::exception& error, const CatalogService::SuccessCallback& onSuccess,
                             const CatalogService::ErrorCallback& onError) = 0;
    // Hands the list to the main thread, then runs the callback with it there.
    void publish(std::shared_ptr<Products> products, const CatalogService::SuccessCallback& onSuccess);
    // Runs the callback on the main thread with the products it has then.
    void postProducts(const CatalogService::SuccessCallback& onSuccess);

    const std::shared_ptr<IdentitySessionBase> identity;
    const std::string bundleId;

private:
    // Main thread only.
    Products m_products;
};

// Checks the identity before a catalogue is made on it.
std::shared_ptr<IdentitySessionBase> requireIdentity(std::shared_ptr<IdentitySessionBase> identity);

} // namespace nbx
