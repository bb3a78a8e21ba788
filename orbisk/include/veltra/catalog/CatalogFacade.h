#pragma once

#include "veltra/catalog/CatalogService.h"

#include <string>

namespace nbx {

class CatalogImpl;

// The part both catalogue services share: an implementation with its own workers, which the
// facade hands to deleteLater when it goes.
class CatalogFacade : public CatalogService {
public:
    CatalogFacade(const CatalogFacade&) = delete;
    CatalogFacade& operator=(const CatalogFacade&) = delete;
    ~CatalogFacade() override;

    void reload(const std::string& provider) override;
    void fetch(const std::string& provider, const SuccessCallback& onSuccess, const ErrorCallback& onError) override;
    const Products& getProducts() const override;
    void shutdown() override;

protected:
    explicit CatalogFacade(CatalogImpl* impl) : m_base(impl) {}

private:
    CatalogImpl* m_base;
};

} // namespace nbx
