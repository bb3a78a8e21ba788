#pragma once

#include "gamelua/VeltraCloudManager.h"
#include "util/JSON.h"
#include "veltra/payment/Payment.h"
#include "veltra/wallet/Voucher.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace cloud {

class LuaCloudPayment;

// The "payment" service: the payment client made once the identity is logged in, its initialisation
// retried on a timer, purchases, restores and codes, and the wallet's vouchers delivered to the
// scripts through the director. Non-consumable vouchers delivered are remembered in the registry node
// "tides"/"payment". Main thread only.
class CloudPayment : public gamelua::IVeltraCloudService {
public:
    enum FailReason { PURCHASE_ERROR_UNKNOWN = 0, PURCHASE_ERROR_NOT_ALLOWED = 1, VOUCHER_ALREADY_HANDLED = 2 };

    // Where the service's reports go.
    class Director {
    public:
        virtual void onInitialized(const std::string& provider) = 0;
        virtual void onRedeemResult(const std::string& productId) = 0;
        virtual void onProductPurchased(const std::string& productId) = 0;
        virtual void onPurchaseLimitExceeded() = 0;
        virtual void onPurchaseCanceled(const std::string& productId) = 0;
        virtual void onPurchaseFailed(const std::string& productId, FailReason reason) = 0;
        virtual bool userHasNonConsumable(const std::string& productId) = 0;

    protected:
        ~Director() = default;
    };

    // The node's two values as the service reads them.
    struct WalletState {
        util::JSON handledVoucherIds{util::JSON::Object};
        float coinBalance = 0;
    };
    // Makes the registry's "tides"/"payment" complete: members missing or of another type become
    // their defaults; a "coins" Object is kept as it is.
    static void ensurePaymentNode(util::JSON& registry);
    // The node of a registry value (a copy, completed); a balance that is not a Number, or that no float
    // holds, reads as 0.
    static WalletState readWalletState(const util::JSON& registry);

    // Publishes NativeCloudPayment and reads the stored wallet state.
    CloudPayment(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game);
    // Detaches and destroys the scripts' object first.
    ~CloudPayment() override;
    CloudPayment(const CloudPayment&) = delete;
    CloudPayment& operator=(const CloudPayment&) = delete;

    void initialize() override {}
    void activate(bool active) override;
    std::string getName() override { return "payment"; }
    void update(float dt) override;

    void buyProduct(const std::string& productId);
    void restorePurchases();
    // onError hears failures only: 1 before initialisation, the client's code, 6 for a refused start.
    void redeemCode(const std::string& code, std::function<void(nbx::Payment::ErrorCode)>&& onError);
    bool hasAutomaticRestore() const;
    bool isInitialized() const { return m_initialized; }
    void registerProductReferencePrice(const std::string& productId, float price);
    std::map<std::string, std::string> getProductDescriptions() const;
    std::map<std::string, std::string> getLocalizedPrices() const;
    std::set<std::string> getAvailableProducts() const;
    // Leaves out products whose client data is "" or "{}".
    std::map<std::string, std::string> getProductDatas() const;
    float getCoinBalance() const { return m_coinBalance; }
    // Null detaches: vouchers are parked and reports skipped until one is attached again.
    void setDirector(Director* director);

    nbx::Payment* getClient() const { return m_payment.get(); }
    bool isBusy() const { return m_busy; }
    bool isInitializing() const { return m_initializing; }
    float getInitRetryTimer() const { return m_initRetryTimer; }

private:
    void initPaymentWithProvider(const std::string& provider);
    void onPurchaseProgress(const nbx::Payment::Info& info);
    void fetchWallet();
    void processWallet();
    void deliver(const nbx::Payment::Voucher& voucher);
    void loadWalletState();
    void saveWalletState();
    template <class F> std::map<std::string, std::string> productMap(F value) const;

    std::unique_ptr<nbx::Payment> m_payment;
    gamelua::GameLua* m_game;
    gamelua::VeltraCloudManager* m_manager;
    std::unique_ptr<LuaCloudPayment> m_luaPayment;
    Director* m_director = nullptr;
    float m_initRetryTimer = 0;
    bool m_initializing = false;
    bool m_initialized = false;
    std::map<std::string, float> m_referencePrices;
    // Keyed by voucher id, so each voucher is delivered once per pass.
    std::map<std::string, nbx::Payment::Voucher> m_parkedVouchers;
    bool m_busy = false;
    bool m_walletDirty = true;
    util::JSON m_handledVoucherIds{util::JSON::Object};
    float m_coinBalance = 0;
};

} // namespace cloud
