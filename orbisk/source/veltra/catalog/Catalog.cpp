/*
 * Fetches a provider's products from the catalog service, with CatalogImpl doing the threading and
 * keeping the list. Its Impl supplies just the request and the answer to a failure. Store updates
 * have no counterpart here: updateStoreProducts does nothing and isUpdateRequested is false.
 */
#include "veltra/catalog/Catalog.h"

#include "CatalogImpl.h"
#include "util/JSON.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceRequest.h"

namespace nbx {

class Catalog::Impl : public CatalogImpl {
public:
    using CatalogImpl::CatalogImpl;

protected:
    Products load(const std::string& provider) override {
        ServiceRequest request("catalog", "3.0", "products");
        request.addParameter({"provider", provider});
        if (!bundleId.empty()) request.addParameter({"clientBundleId", bundleId});
        // A reply that is not JSON is a failure too, never an empty catalogue.
        return readProducts(util::JSON::parse(HttpCloudClient().get(*identity, request).body));
    }

    // Each failed fetch is told to the caller, even when an earlier one filled the list; the
    // success callback is unnamed because it isn't used.
    void fetchFailed(const std::exception& error, const CatalogService::SuccessCallback&,
                     const CatalogService::ErrorCallback& onError) override {
        if (!onError) return;
        const std::string message = std::string("Failed to fetch catalog: ") + error.what();
        postCallback([onError, message] { onError(message); });
    }
};

Catalog::Catalog(std::shared_ptr<IdentitySessionBase> identity, const std::string& bundleId)
    : CatalogFacade(new Impl(requireIdentity(std::move(identity)), bundleId)) {}

void Catalog::updateStoreProducts(const std::string&, const Products&, const std::vector<std::string>&) {}

bool Catalog::isUpdateRequested() const {
    return false;
}

} // namespace nbx
