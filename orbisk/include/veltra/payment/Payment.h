#pragma once

#include <cstdint>

namespace nbx {

// The game's entry to purchases and the wallet. The records it hands out are nested here and
// defined in their own headers.
class Payment {
public:
    class Product;
    class Voucher;
    class Info;
    class Impl;

    // The result of every operation that starts something, and the code of every error callback.
    enum ErrorCode : int32_t {
        ERROR_NONE = 0,
        // No provider, or not initialised.
        ERROR_NOT_INITIALIZED = 1,
        // A wallet operation without the payment broker.
        ERROR_NOT_SUPPORTED = 2,
        ERROR_INVALID_ARGUMENT = 3,
        // An initialisation or restore is running.
        ERROR_BUSY = 4,
        ERROR_CANCELED = 5,
        ERROR_FAILED = 6,
    };

    // Which catalogue service supplies the products.
    enum CatalogBackend : int32_t { APCATALOG = 0, CATALOG = 1 };
};

} // namespace nbx
