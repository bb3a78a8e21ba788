/*
 * Keeps one wallet voucher as a value whose fields sit behind m_impl, so a copy owns its own Impl
 * and shares nothing with its source. Field values come in through the constructor, which also
 * turns the client data text into a map, or through fromJson, which checks an element's types and
 * then calls that constructor. The getters for strings and for the map return references into the
 * Impl, so these last no longer than the voucher.
 */
#include "veltra/wallet/Voucher.h"

#include "util/JSON.h"

#include <algorithm>
#include <cctype>

namespace nbx {

using util::JSON;

struct Payment::Voucher::Impl {
    std::string id;
    std::string productId;
    bool consumable = false;
    std::map<std::string, std::string> clientDataMap;
    std::string clientData;
    SourceType sourceType = OTHER;
    std::string sourceId;
};

namespace {

// Text that is empty or holds something other than an object, such as [1], gives an empty map,
// while text that is not JSON throws out of the constructor. A String member is stored without its
// quotes; a member of another type is stored as its toString text.
std::map<std::string, std::string> clientDataMapOf(const std::string& text) {
    std::map<std::string, std::string> map;
    if (text.empty()) return map;
    const JSON value = JSON::parse(text);
    if (value.getType() != JSON::Object) return map;
    for (const JSON::Member& member : value.getObject()) {
        if (member.key.empty()) continue;
        map[member.key] = member.value.getType() == JSON::String ? member.value.getString() : member.value.toString();
    }
    return map;
}

} // namespace

Payment::Voucher::Voucher(const std::string& id, const std::string& productId, bool consumable,
                          const std::string& clientData, SourceType sourceType, const std::string& sourceId)
    : m_impl(new Impl{id, productId, consumable, clientDataMapOf(clientData), clientData, sourceType, sourceId}) {}

// The source's fields were checked when it was made, so its map is taken as it is.
Payment::Voucher::Voucher(const Voucher& other) : m_impl(new Impl(*other.m_impl)) {}

Payment::Voucher& Payment::Voucher::operator=(const Voucher& other) {
    // Assigning into the existing Impl keeps references handed out by the getters valid; they then
    // show the new values.
    if (this != &other) *m_impl = *other.m_impl;
    return *this;
}

Payment::Voucher::~Voucher() = default;

const std::string& Payment::Voucher::getId() const {
    return m_impl->id;
}

const std::string& Payment::Voucher::getProductId() const {
    return m_impl->productId;
}

bool Payment::Voucher::isConsumable() const {
    return m_impl->consumable;
}

const std::string& Payment::Voucher::getClientData() const {
    return m_impl->clientData;
}

const std::map<std::string, std::string>& Payment::Voucher::getClientDataMap() const {
    return m_impl->clientDataMap;
}

int32_t Payment::Voucher::getSourceType() const {
    return m_impl->sourceType;
}

const std::string& Payment::Voucher::getSourceId() const {
    return m_impl->sourceId;
}

Payment::Voucher Payment::Voucher::fromJson(const JSON& element) {
    // An absent clientData becomes empty text and so an empty map; a present one is written back
    // to text, which the constructor parses again.
    const JSON& productId = element.at("productId");
    productId.expectType(JSON::String);
    const JSON& consumable = element.at("consumable");
    consumable.expectType(JSON::Bool);
    const auto clientData = element.findObject("clientData");
    const auto sourceType = element.findString("sourceType");
    return Voucher(element.at("id").getString(), productId.getString(), consumable.getBool(),
                   clientData ? clientData->toString() : std::string(),
                   sourceType ? sourceTypeOf(*sourceType) : OTHER, element.findString("sourceId").valueOr(""));
}

Payment::Voucher::SourceType Payment::Voucher::sourceTypeOf(const std::string& text) {
    std::string lower = text;
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Indexed by the enum's value, so the order must match the enumerators below OTHER: "Reward"
    // becomes "reward", equals NAMES[1] and returns the enumerator of value 1.
    static const char* const NAMES[] = {"purchase", "reward", "donation", "codes"};
    for (int32_t type = PURCHASE; type < OTHER; ++type)
        if (lower == NAMES[type]) return static_cast<SourceType>(type);
    return OTHER;
}

} // namespace nbx
