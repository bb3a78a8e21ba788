#pragma once

#include "veltra/catalog/Product.h"

#include <functional>
#include <string>
#include <vector>

namespace nbx {

// Where a payment provider learns which products it sells.
class CatalogService {
public:
    using Products = std::vector<Payment::Product>;
    using SuccessCallback = std::function<void(const Products& products)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    virtual ~CatalogService() = default;

    // Loads the provider's products on the calling thread, blocking for the request; getProducts
    // has them from the next frame on.
    virtual void reload(const std::string& provider) = 0;
    // Loads on a worker; one of the callbacks then runs on the main thread, unless the catalogue
    // shuts down first.
    virtual void fetch(const std::string& provider, const SuccessCallback& onSuccess,
                       const ErrorCallback& onError) = 0;
    // The products of the last load that reached the main thread. Main thread only.
    virtual const Products& getProducts() const = 0;
    // Sends the store's view of the products back, when the catalogue asked for it.
    virtual void updateStoreProducts(const std::string& provider, const Products& products,
                                     const std::vector<std::string>& notFoundStoreProductIds) = 0;
    virtual bool isUpdateRequested() const = 0;
    // No callback runs afterwards, and jobs not yet begun do nothing.
    virtual void shutdown() = 0;
};

} // namespace nbx
