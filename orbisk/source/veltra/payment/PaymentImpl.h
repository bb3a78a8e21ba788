#pragma once

#include "lang/Signal.h"
#include "veltra/catalog/CatalogService.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/payment/Info.h"
#include "veltra/payment/Payment.h"
#include "veltra/payment/PaymentProvider.h"
#include "veltra/payment/PaymentQueueListener.h"
#include "veltra/wallet/Voucher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class Catalog;
class IdentitySessionBase;
class Wallet;

namespace payment {
class PaymentQueue;
}

// The payment service: wires catalogue, provider, queue, handler and (with the broker) the wallet,
// runs the initialisation and restores, and hands every purchase update to the caller's callbacks.
// Main thread only, apart from isBusy and waitForTasks.
class Payment::Impl : public payment::PaymentQueueListener, public ServiceImplBase {
public:
    using Products = CatalogService::Products;

    // State bits.
    static constexpr int32_t RESTORE_SUPPORTED = 1;
    static constexpr int32_t MANUAL_RESTORE = 2;
    static constexpr int32_t BROKER = 4;
    static constexpr int32_t BACKEND_APCATALOG = 8;
    static constexpr int32_t BACKEND_CATALOG = 16;

    // How long a restore whose provider has reported waits for the purchases it named.
    static constexpr float RESTORE_RECORDS_WAIT = 120;

    // Throws nbx::Exception for a backend other than APCATALOG and CATALOG.
    Impl(std::shared_ptr<IdentitySessionBase> identity, int32_t backend, const std::string& bundleId,
         const std::string& providerName, bool useBroker);
    ~Impl() override;

    ErrorCode initialize(const TextCallback& onSuccess, const ErrorCallback& onError, const InfoCallback& onInfo);
    ErrorCode buy(const Product& product, const InfoCallback& onSuccess, const InfoErrorCallback& onError,
                  std::string& transactionId, const InfoCallback& onProgress);
    ErrorCode restore(const TextCallback& onSuccess, const ErrorCallback& onError, const InfoCallback& onProgress);
    const Products& getProducts() const;
    bool isEnabled() const;
    int32_t getState() const { return m_state; }

    // The wallet operations: 2 without the broker, 1 before the service is ready.
    ErrorCode fetchWallet(const TextCallback& onSuccess, const ErrorCallback& onError);
    ErrorCode consume(const Voucher& voucher, const TextCallback& onSuccess, const ErrorCallback& onError);
    const std::vector<Voucher>& getVouchers() const;
    // 3 for an empty callback; the request runs on the service's own workers.
    ErrorCode redeemCode(const std::string& code, const RedeemCallback& onSuccess, const ErrorCallback& onError);

    void onProviderReady() override;
    void onPurchaseStatusChanged(const payment::Purchase& purchase) override;

    bool isBusy() override;
    void waitForTasks() override;
    void onShutdown() override;

private:
    struct PurchaseCallbacks {
        InfoCallback onSuccess;
        InfoErrorCallback onError;
        InfoCallback onProgress;
    };

    void startProvider();
    // Ends the initialisation or restore with the error.
    void onPaymentError(ErrorCode code, const std::string& message, const ErrorCallback& onError);
    void onProviderInitialized(payment::PaymentProvider::PaymentProviderStatus status);
    void onPaymentProviderSelected(const std::string& name);
    // Sets the restoring flag and asks the provider; throws nbx::Exception while one runs.
    void startRestore();
    void onProviderRestoreDone(const std::vector<std::string>& purchaseIds);
    void onProviderRestoreFailed();
    void endRestore(bool ok);
    void onRestoreDone(bool ok);
    void onInitializeCompleted(const TextCallback& onSuccess);
    void onWalletFetched(const TextCallback& onSuccess);
    void onWalletError(const ErrorCallback& onError, ErrorCode code, const std::string& message);
    // repeat: an earlier attempt may have consumed it already.
    void startConsume(const std::string& voucherId, const TextCallback& onSuccess, const ErrorCallback& onError,
                      bool repeat);
    void onConsumeError(const ErrorCallback& onError, int32_t walletCode, const std::string& voucherId);
    // Repeats the consumptions a run started and never saw settled.
    void recoverPendingVouchers();
    void redeem(const std::string& code, const RedeemCallback& onSuccess, const ErrorCallback& onError);
    void cacheProducts();
    // Bookkeeping of a running restore; true when the update ended it (and was delivered).
    bool countRestored(const payment::Purchase& purchase);
    void deliver(const payment::Purchase& purchase);
    // Initialising flag false and the signal set.
    void settle();

    bool m_initialised = false;
    std::atomic<bool> m_initialising{false};
    int32_t m_state;
    lang::Signal m_completed{true};
    std::shared_ptr<IdentitySessionBase> m_identity;
    std::shared_ptr<CatalogService> m_catalog;
    std::unique_ptr<Catalog> m_rewardCatalog;
    std::unique_ptr<Wallet> m_wallet;
    std::string m_bundleId;
    std::string m_providerName;
    InfoCallback m_onInfo;
    TextCallback m_onInitSuccess;
    ErrorCallback m_onInitError;
    TextCallback m_onRestoreSuccess;
    ErrorCallback m_onRestoreError;
    std::map<std::string, PurchaseCallbacks> m_purchases;
    std::shared_ptr<payment::PaymentQueue> m_queue;
    std::shared_ptr<payment::PaymentProvider> m_provider;
    bool m_restoring = false;
    std::vector<std::string> m_expectedRestoreIds;
    std::vector<std::string> m_earlyRestoreIds;
    // Tells a late restore time-out from the restore it was set for.
    uint64_t m_restoreRun = 0;
    const Products m_noProducts;
    const std::vector<Voucher> m_noVouchers;
};

} // namespace nbx
