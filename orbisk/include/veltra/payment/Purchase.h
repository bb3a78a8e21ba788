#pragma once

#include <cstdint>
#include <string>

namespace nbx::payment {

// Where a purchase stands, as the payment service reports it to the game.
struct Purchase {
    enum Status : int32_t {
        SUCCEEDED = 0,
        FAILED = 1,
        CANCELED = 2,
        PENDING = 3,
        RESTORED = 4,
        WAITING = 5,
    };

    // The product id comes before the transaction id, unlike the fields.
    Purchase(int32_t status, const std::string& productId, const std::string& id, const std::string& receiptId,
             const std::string& purchaseId, const std::string& voucherId);
    // A purchase that never had a transaction.
    Purchase(int32_t status, const std::string& productId);

    // "PURCHASE_UNDEFINED" for a value that is no status.
    static std::string statusToString(int32_t status);

    int32_t status;
    // The payment transaction's id.
    std::string id;
    std::string productId;
    // What the payment broker returned, empty until it answered.
    std::string receiptId;
    // The store's transaction id.
    std::string purchaseId;
    std::string voucherId;
};

} // namespace nbx::payment
