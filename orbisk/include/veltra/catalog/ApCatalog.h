#pragma once

#include "veltra/catalog/CatalogFacade.h"

#include <memory>
#include <string>

namespace nbx {

class IdentitySessionBase;

// The products of a provider from the app-platform "apcatalog" service, which may ask to hear
// what the store reported about them.
class ApCatalog : public CatalogFacade {
public:
    class Impl;

    // Throws nbx::Exception "Catalog: Identity is null." without an identity. The bundle id may be empty.
    ApCatalog(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId);
    // Failures are logged; the products stay those of the last good load.
    void reload(const std::string& provider) override;
    void updateStoreProducts(const std::string& provider, const Products& products,
                             const std::vector<std::string>& notFoundStoreProductIds) override;
    bool isUpdateRequested() const override;

private:
    explicit ApCatalog(Impl* impl);

    Impl* m_impl;
};

} // namespace nbx
