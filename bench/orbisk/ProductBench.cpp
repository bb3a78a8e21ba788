/*
 * Compares copying a vector of 1000 products with copying 1000 plain structs that hold comparable
 * fields. The products are constructed once from generated JSON entries, and the structs are then
 * filled from those products, mostly through their getters. Both lists are static and fetched
 * before the timed loop, so building them is not part of the figures.
 */
#include "veltra/catalog/Product.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Product = nbx::Payment::Product;

// The same fourteen fields as a plain value.
struct PlainProduct {
    std::string productId, providerProductId;
    int32_t type = 0;
    std::string productToken, clientData, providerData, title, referenceName;
    float referencePrice = 0;
    std::string description, localizedPrice, unformattedPrice, currencyCode, countryCode;
};

// The number is spliced in between raw string pieces, so i = 7 yields the product id
// com.game.gems7 and the token tok-7-0123456789abcdef.
std::string entryText(int i) {
    const std::string n = std::to_string(i);
    return R"({"productId":"com.game.gems)" + n + R"(","storeProductId":"store.gems)" + n +
           R"(","productToken":"tok-)" + n + R"(-0123456789abcdef","productType":"CONSUMABLE",)"
           R"("referenceName":"Gems )" + n + R"(","referencePrice":0.99,"localizedPrice":"0,99 €",)"
           R"("unformattedPrice":"0.99","currencyCode":"EUR","countryCode":"DE",)"
           R"("clientData":{"amount":100,"icon":"gems.png","bonus":true},"providerData":{"sku":"s)" + n + R"("},)"
           R"("providerInfo":{"name":"A pile of gems","description":"Gems to spend in the shop"}})";
}

const std::vector<Product>& products() {
    static const std::vector<Product> list = [] {
        std::vector<Product> result;
        for (int i = 0; i < 1000; ++i)
            result.emplace_back(entryText(i));
        return result;
    }();
    return list;
}

// The braces below fill PlainProduct by position, so the values must keep to the order of its
// members. Provider data and reference name are fixed texts here.
const std::vector<PlainProduct>& plainProducts() {
    static const std::vector<PlainProduct> list = [] {
        std::vector<PlainProduct> result;
        for (const Product& p : products())
            result.push_back({p.getProductId(), p.getProviderProductId(), p.getType(), p.getProductToken(),
                              p.getClientData(), R"({"sku":"s"})", p.getTitle(), "Gems", p.getReferencePrice(),
                              p.getDescription(), p.getLocalizedPrice(), p.getUnformattedPrice(),
                              p.getCurrencyCode(), p.getCountryCode()});
        return result;
    }();
    return list;
}

void BM_CopyProductsThroughJson(benchmark::State& state) {
    const auto& source = products();
    for (auto _ : state) {
        // The copy is also destroyed inside the iteration, so freeing its memory counts too.
        std::vector<Product> copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CopyProductsThroughJson);

// The same loop as for the products, so the difference lies in the element type.
void BM_CopyPlainStructs(benchmark::State& state) {
    const auto& source = plainProducts();
    for (auto _ : state) {
        std::vector<PlainProduct> copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CopyPlainStructs);

} // namespace

BENCHMARK_MAIN();
