/*
 * Reads a store product from JSON, keeps it as plain fields and writes it back. Copying takes the
 * same path: the copy constructor writes the other product with toJson and reads that text, so a
 * field survives a copy only if both read and write handle it. read accepts several keys for some
 * fields, while write uses one that read knows. The fields sit in Impl, and the text getters
 * return references into it.
 */
#include "veltra/catalog/Product.h"

#include "lang/Log.h"
#include "util/JSON.h"

#include <cmath>
#include <utility>

namespace nbx {

using util::JSON;

namespace {

const char* const TAG = "Payment::Product";

// The member of the first key that has the expected type; a required key throws when none has.
const std::string& requiredString(const JSON& entry, const char* preferred, const char* required) {
    if (auto value = entry.findString(preferred)) return *value;
    const JSON& value = entry.at(required);
    value.expectType(JSON::String);
    return value.getString();
}

std::string optionalString(const JSON& entry, const char* key) {
    auto value = entry.findString(key);
    return value ? *value : std::string();
}

// Kept as compact text, which write parses again; a missing member or one that isn't an object
// gives an empty text, and write then leaves the key out.
std::string objectText(const JSON& entry, const char* key) {
    auto value = entry.findObject(key);
    return value ? value->toString() : std::string();
}

} // namespace

struct Payment::Product::Impl {
    std::string productId;
    std::string providerProductId;
    ProductType type = CONSUMABLE;
    std::string productToken;
    std::string clientData;
    std::string providerData;
    std::string title;
    std::string referenceName;
    float referencePrice = 0;
    std::string description;
    std::string localizedPrice;
    std::string unformattedPrice;
    std::string currencyCode;
    std::string countryCode;

    void read(const JSON& entry);
    JSON write() const;
};

void Payment::Product::Impl::read(const JSON& entry) {
    // With only {"productId":"gems","consumable":true}, both ids become "gems": clientProductId is
    // missing here, and the store id falls back through storeProductId and providerProductId to
    // productId.
    productId = requiredString(entry, "clientProductId", "productId");
    productToken = optionalString(entry, "productToken");
    if (auto store = entry.findString("storeProductId"))
        providerProductId = *store;
    else
        providerProductId = requiredString(entry, "providerProductId", "productId");
    if (auto name = entry.findString("referenceName"))
        referenceName = *name;
    else
        referenceName = optionalString(entry, "name");
    // The boolean wins over productType. Without it productType is required, and text other than
    // exactly "NONCONSUMABLE" counts as consumable.
    if (auto consumable = entry.findBool("consumable"))
        type = *consumable ? CONSUMABLE : NONCONSUMABLE;
    else
        type = requiredString(entry, "productType", "productType") == "NONCONSUMABLE" ? NONCONSUMABLE
                                                                                      : CONSUMABLE;
    localizedPrice = optionalString(entry, "localizedPrice");
    unformattedPrice = optionalString(entry, "unformattedPrice");
    currencyCode = optionalString(entry, "currencyCode");
    countryCode = optionalString(entry, "countryCode");
    // A price past the float range would be written as a number that no longer reads back.
    if (auto price = entry.findNumber("referencePrice"); price && std::isfinite(static_cast<float>(*price)))
        referencePrice = static_cast<float>(*price);
    providerData = objectText(entry, "providerData");
    clientData = objectText(entry, "clientData");
    // Read last, so a price here replaces the localizedPrice taken from the entry itself.
    if (auto info = entry.findObject("providerInfo")) {
        title = optionalString(*info, "name");
        if (auto price = info->findString("price")) localizedPrice = *price;
        description = optionalString(*info, "description");
    }
}

JSON Payment::Product::Impl::write() const {
    JSON json(JSON::Object);
    // These four are written even when empty: read throws without a product id or type, so a
    // product with no data can still be copied.
    json["productId"] = productId;
    json["providerProductId"] = providerProductId;
    json["productType"] = type == NONCONSUMABLE ? "NONCONSUMABLE" : "CONSUMABLE";
    json["productToken"] = productToken;
    // Both texts are the compact form of an object read from JSON, so they parse back.
    if (!providerData.empty()) json["providerData"] = JSON::parse(providerData);
    if (!clientData.empty()) json["clientData"] = JSON::parse(clientData);
    const std::pair<const char*, const std::string*> texts[] = {
        {"localizedPrice", &localizedPrice}, {"unformattedPrice", &unformattedPrice},
        {"currencyCode", &currencyCode},     {"countryCode", &countryCode},
        {"name", &referenceName}};
    for (const auto& [key, value] : texts)
        if (!value->empty()) json[key] = *value;
    if (referencePrice != 0) json["referencePrice"] = referencePrice;
    if (!title.empty() || !description.empty()) {
        JSON& info = json["providerInfo"];
        info = JSON(JSON::Object);
        if (!title.empty()) info["name"] = title;
        if (!description.empty()) info["description"] = description;
    }
    return json;
}

// Text that isn't JSON is logged and leaves a product with empty fields, while JSON without a
// required field throws from read, outside the try. m_impl is made first, so the getters work
// after the early return.
Payment::Product::Product(const std::string& text) : m_impl(std::make_unique<Impl>()) {
    JSON entry;
    try {
        entry = JSON::parse(text);
    } catch (const JSON::JSONException& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s failed to parse: %s", text.c_str(), e.what());
        return;
    }
    m_impl->read(entry);
}

Payment::Product::Product(const Product& other) : Product(other.toJson()) {}

// Copying comes first and may throw; the swap can't, so a failed assignment leaves this product as
// it was.
Payment::Product& Payment::Product::operator=(const Product& other) {
    Product copy(other);
    swap(copy);
    return *this;
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Payment::Product::~Product() = default;

void Payment::Product::swap(Product& other) noexcept {
    m_impl.swap(other.m_impl);
}

std::string Payment::Product::toJson() const {
    return m_impl->write().toString();
}

// The reference is valid until the product is assigned to or destroyed, as both free the Impl it
// points into.
const std::string& Payment::Product::getProductId() const {
    return m_impl->productId;
}
const std::string& Payment::Product::getProviderProductId() const {
    return m_impl->providerProductId;
}
Payment::Product::ProductType Payment::Product::getType() const {
    return m_impl->type;
}
const std::string& Payment::Product::getProductToken() const {
    return m_impl->productToken;
}
const std::string& Payment::Product::getTitle() const {
    return m_impl->title;
}
const std::string& Payment::Product::getDescription() const {
    return m_impl->description;
}
float Payment::Product::getReferencePrice() const {
    return m_impl->referencePrice;
}
const std::string& Payment::Product::getClientData() const {
    return m_impl->clientData;
}
const std::string& Payment::Product::getLocalizedPrice() const {
    return m_impl->localizedPrice;
}
const std::string& Payment::Product::getUnformattedPrice() const {
    return m_impl->unformattedPrice;
}
const std::string& Payment::Product::getCurrencyCode() const {
    return m_impl->currencyCode;
}
const std::string& Payment::Product::getCountryCode() const {
    return m_impl->countryCode;
}

// Replaces these six fields, also with empty texts, and leaves the ids, type and reference price
// alone. write carries each of them, so they survive a copy.
void Payment::Product::setProviderInfo(const std::string& title, const std::string& localizedPrice,
                                       const std::string& description, const std::string& unformattedPrice,
                                       const std::string& currencyCode, const std::string& countryCode) {
    m_impl->title = title;
    m_impl->localizedPrice = localizedPrice;
    m_impl->description = description;
    m_impl->unformattedPrice = unformattedPrice;
    m_impl->currencyCode = currencyCode;
    m_impl->countryCode = countryCode;
}

} // namespace nbx
