#pragma once

#include "veltra/payment/Payment.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nbx {

// One purchasable product of a catalogue. Its one serialised form is the JSON of toJson, and
// copies go through it, so a copy is always what a stored record reads back as.
class Payment::Product {
public:
    enum ProductType : int32_t { CONSUMABLE = 0, NONCONSUMABLE = 1 };

    // Text that is not JSON is logged and gives the empty record; a missing or mistyped
    // "productId" or type, or an entry that is not an object, throws util::JSON::KeyNotFound or
    // util::JSON::BadType.
    explicit Product(const std::string& text);
    Product(const Product& other);
    Product& operator=(const Product& other);
    ~Product();

    void swap(Product& other) noexcept;

    std::string toJson() const;

    const std::string& getProductId() const;
    const std::string& getProviderProductId() const;
    ProductType getType() const;
    const std::string& getProductToken() const;
    const std::string& getTitle() const;
    const std::string& getDescription() const;
    float getReferencePrice() const;
    // The entry's "clientData" object as compact JSON text, or empty.
    const std::string& getClientData() const;
    const std::string& getLocalizedPrice() const;
    const std::string& getUnformattedPrice() const;
    const std::string& getCurrencyCode() const;
    const std::string& getCountryCode() const;

    // What the store reports for the product.
    void setProviderInfo(const std::string& title, const std::string& localizedPrice,
                         const std::string& description, const std::string& unformattedPrice,
                         const std::string& currencyCode, const std::string& countryCode);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
