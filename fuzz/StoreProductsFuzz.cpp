#include "FuzzSupport.h"
#include "veltra/payment/StorePaymentProvider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A catalogue that never answers: the provider's product list is set by hand.
class QuietCatalog : public nbx::CatalogService {
public:
    void reload(const std::string&) override {}
    void fetch(const std::string&, const SuccessCallback&, const ErrorCallback&) override {}
    const Products& getProducts() const override { return m_products; }
    void updateStoreProducts(const std::string&, const Products&, const std::vector<std::string>&) override {}
    bool isUpdateRequested() const override { return false; }
    void shutdown() override {}

private:
    Products m_products;
};

// Lines: identifier, price, price locale, title, description; a missing line is an absent value.
nbx::payment::store::Product productOf(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    const auto line = [&](size_t i) { return i < lines.size() ? std::optional<std::string>(lines[i]) : std::nullopt; };
    return {line(0), line(1), line(2).value_or(""), line(3), line(4)};
}

} // namespace

// Whatever the store says of a product, the load ends in INITIALIZED with the product priced, or in
// a store error with the catalogue unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nbx::payment::store::Product product = productOf(std::string(reinterpret_cast<const char*>(data), size));
    auto provider = std::make_unique<nbx::payment::StorePaymentProvider>(std::make_shared<QuietCatalog>());
    provider->setProducts(
        {nbx::Payment::Product(R"({"productId":"a","providerProductId":"p","productType":"CONSUMABLE"})")});
    nbx::payment::store::Product named = product;
    if (named.identifier) named.identifier = "p";
    provider->storeCatalogLoaded(std::vector<nbx::payment::store::Product>{named});
    // Loaded or refused, the one catalogue product stays; priced only by a load that was accepted.
    fuzz::check(provider->getProducts().size() == 1, "the catalogue product stays");
    const std::string& price = provider->getProducts()[0].getUnformattedPrice();
    fuzz::check(price.empty() || price == *named.price, "a priced product has the store's price");
    provider->shutdown();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("de", std::string_view("p\n0.99\nde_DE\nTitle\nDescription"));
    seeds.add("long", std::string_view("p\n1234567890123456789012345678901234567890\nen_US\nT\nD"));
    seeds.add("odd", std::string_view("p\n-1\n@@x=;\nT"));
    for (const char* word : {"\n", ".", "_", "@currency=", "ja_JP", "ar_EG"})
        seeds.word(word);
}
