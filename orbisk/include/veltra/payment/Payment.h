#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class IdentitySessionBase;

// The game's entry to purchases and the wallet: sells the store's products, restores earlier
// purchases, and reads, consumes and redeems the player's vouchers. Main thread only; every callback
// runs later on the main thread, never inside the call. The records it hands out are nested here
// and defined in their own headers.
class Payment {
public:
    class Product;
    class Voucher;
    class Info;
    class Impl;

    // The result of every operation that starts something, and the code of every error callback.
    // A nonzero result means no callback of that call will run.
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

    using TextCallback = std::function<void(const std::string& text)>;
    using ErrorCallback = std::function<void(ErrorCode code, const std::string& text)>;
    using InfoCallback = std::function<void(const Info& info)>;
    using InfoErrorCallback = std::function<void(ErrorCode code, const Info& info)>;
    using RedeemCallback = std::function<void(const std::string& code, const std::string& voucherId)>;

    // Starts nothing. Throws nbx::Exception without an identity and for a backend that is neither
    // APCATALOG nor CATALOG. An empty provider name is the store's provider; with the broker,
    // purchases are validated by the backend and the wallet operations are there.
    Payment(std::shared_ptr<IdentitySessionBase> identity, int32_t backend, const std::string& bundleId,
            const std::string& providerName, bool useBroker);
    // The service stops at once and goes once its work has ended; no callback runs afterwards.
    virtual ~Payment();
    Payment(const Payment&) = delete;
    Payment& operator=(const Payment&) = delete;

    // success: the provider's name (the wallet's with the broker); onInfo hears every purchase update
    // that has no progress callback of its own, purchases resumed from an earlier run among them.
    ErrorCode initialize(const TextCallback& onSuccess, const ErrorCallback& onError, const InfoCallback& onInfo);
    bool isEnabled() const;
    // Bits: 1 restores supported, 2 restores are started by the user, 4 broker, 8 APCATALOG, 16 CATALOG.
    int32_t getState() const;
    // Valid until the list changes; empty until initialised.
    const std::vector<Product>& getProducts() const;
    // onError gets (6, info) for a failed purchase and (5, info) for a cancelled one; onProgress (may
    // be empty) every update before them.
    ErrorCode buy(const Product& product, const InfoCallback& onSuccess, const InfoErrorCallback& onError,
                  const InfoCallback& onProgress);
    // onProgress replaces the initialisation's onInfo from here on.
    ErrorCode restore(const TextCallback& onSuccess, const ErrorCallback& onError, const InfoCallback& onProgress);

    ErrorCode fetchWallet(const TextCallback& onSuccess, const ErrorCallback& onError);
    // The wallet's last list, less the vouchers being consumed.
    const std::vector<Voucher>& getVouchers() const;
    // success: the voucher id; onError: (6, voucher id). A consumption the run does not see settled is
    // repeated at the next initialisation.
    ErrorCode consume(const Voucher& voucher, const TextCallback& onSuccess, const ErrorCallback& onError);
    // success: (code, voucher id, empty when the reply named none); onError: (6, code).
    ErrorCode redeemCode(const std::string& code, const RedeemCallback& onSuccess, const ErrorCallback& onError);

private:
    Impl* m_impl;
};

} // namespace nbx
