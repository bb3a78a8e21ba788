/*
 * Replaces the catalogue with one that answers only when a test tells it to. Each fetch is stored
 * with its callbacks, and a later deliver call builds products and passes them to the stored
 * success callback on the calling thread. Store updates are kept as text for comparison.
 */
#pragma once

#include "veltra/catalog/CatalogService.h"

#include <string>
#include <vector>

namespace nbx::payment::test {

using CatalogService = nbx::CatalogService;

inline std::vector<std::string> idsOf(const CatalogService::Products& products) {
    std::vector<std::string> ids;
    for (const auto& p : products)
        ids.push_back(p.getProductId());
    return ids;
}

// A catalogue whose answers the test gives, on its own (main) thread.
class ScriptedCatalog : public CatalogService {
public:
    struct Fetch {
        std::string provider;
        SuccessCallback onSuccess;
        ErrorCallback onError;
    };
    std::vector<Fetch> fetches;
    std::vector<std::string> updates;

    void reload(const std::string&) override {}
    void fetch(const std::string& provider, const SuccessCallback& onSuccess, const ErrorCallback& onError) override {
        fetches.push_back({provider, onSuccess, onError});
    }
    const Products& getProducts() const override { return m_products; }
    void updateStoreProducts(const std::string& provider, const Products& products,
                             const std::vector<std::string>& notFound) override {
        // Found ids come first, then the missing ones marked with "!": provider "iOSStore" with
        // product a found and b not found gives "iOSStore: a !b".
        std::string entry = provider + ":";
        for (const auto& id : idsOf(products))
            entry += " " + id;
        for (const auto& id : notFound)
            entry += " !" + id;
        updates.push_back(entry);
    }
    bool isUpdateRequested() const override { return true; }
    void shutdown() override {}

    // The index counts fetches from 0 in call order, and at() throws if that fetch was never made.
    // The entry is not removed, so later indexes keep their meaning and one fetch can be answered
    // twice.
    void deliver(size_t fetch, const std::vector<std::string>& ids) {
        Products products;
        for (const auto& id : ids)
            products.emplace_back(R"({"productId":")" + id + R"(","productType":"CONSUMABLE"})");
        fetches.at(fetch).onSuccess(products);
    }
    // Products from their catalogue entries' JSON texts.
    void deliverEntries(size_t fetch, const std::vector<std::string>& entries) {
        Products products;
        for (const auto& entry : entries)
            products.emplace_back(entry);
        fetches.at(fetch).onSuccess(products);
    }

private:
    // Stays empty, since delivered products go only to the callback.
    Products m_products;
};

} // namespace nbx::payment::test
