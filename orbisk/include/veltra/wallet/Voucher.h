#pragma once

#include "veltra/payment/Payment.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace util {
class JSON;
}

namespace nbx {

// An entitlement the wallet service holds for the player, still to be delivered by the game.
class Payment::Voucher {
public:
    enum SourceType : int32_t { PURCHASE = 0, REWARD = 1, DONATION = 2, CODES = 3, OTHER = 4 };

    // The client data is compact JSON text or empty; text that is not JSON throws
    // util::JSON::ParseError.
    Voucher(const std::string& id, const std::string& productId, bool consumable, const std::string& clientData,
            SourceType sourceType, const std::string& sourceId);
    Voucher(const Voucher& other);
    Voucher& operator=(const Voucher& other);
    ~Voucher();

    const std::string& getId() const;
    const std::string& getProductId() const;
    bool isConsumable() const;
    const std::string& getClientData() const;
    // The client data's members with non-empty keys: texts as they are, other values as compact JSON.
    const std::map<std::string, std::string>& getClientDataMap() const;
    int32_t getSourceType() const;
    const std::string& getSourceId() const;

    // One voucher of a wallet reply: "id" and "productId" Strings and a Bool "consumable" (else
    // util::JSON::KeyNotFound or util::JSON::BadType); "clientData", "sourceType" and "sourceId" of
    // another type count as absent.
    static Voucher fromJson(const util::JSON& element);
    // The source type of a wallet reply's "sourceType" text, in any letter case; OTHER for the rest.
    static SourceType sourceTypeOf(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
