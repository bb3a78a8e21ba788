#pragma once

#include "veltra/catalog/CatalogFacade.h"

#include <memory>
#include <string>

namespace nbx {

class IdentitySessionBase;

// The products of a provider from the "catalog" service.
class Catalog : public CatalogFacade {
public:
    class Impl;

    // Throws nbx::Exception "Catalog: Identity is null." without an identity. The bundle id may be empty.
    Catalog(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId);
    void updateStoreProducts(const std::string& provider, const Products& products,
                             const std::vector<std::string>& notFoundStoreProductIds) override;
    bool isUpdateRequested() const override;
};

} // namespace nbx
