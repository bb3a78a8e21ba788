#pragma once

#include "cloud/Payment/CloudPayment.h"
#include "lua/LuaObject.h"

#include <map>
#include <string>

namespace cloud {

// The scripts' global NativeCloudPayment and the payment service's director: each report becomes a
// call of the script function of its name in the object's table; a function the table lacks is
// skipped with a WARNING. The methods find the service by its name "payment" and do nothing without it.
class LuaCloudPayment : public CloudPayment::Director, public lua::LuaObject {
public:
    LuaCloudPayment(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game);
    virtual ~LuaCloudPayment();
    LuaCloudPayment(const LuaCloudPayment&) = delete;
    LuaCloudPayment& operator=(const LuaCloudPayment&) = delete;

    void onInitialized(const std::string& provider) override;
    void onRedeemResult(const std::string& productId) override;
    void onProductPurchased(const std::string& productId) override;
    void onPurchaseLimitExceeded() override;
    void onPurchaseCanceled(const std::string& productId) override;
    void onPurchaseFailed(const std::string& productId, CloudPayment::FailReason reason) override;
    bool userHasNonConsumable(const std::string& productId) override;

    void onProductPurchasePending(const std::string& productId);
    void onRestoreComplete(bool success);

    static const char* reasonName(CloudPayment::FailReason reason);
    // A product's client data into the table; throws util::JSON's errors for text that is not JSON and
    // lua::LuaException for a value nested too deeply, before the table changes.
    static void importClientData(const std::string& text, const lua::LuaTable& target);

private:
    static CloudPayment* service();
    // Pushes the script function of that name; false (with a WARNING, nothing pushed) when absent.
    bool pushCallback(const char* name);
    void callback(const char* name);
    void callback(const char* name, const std::string& text);

    void buyProduct(std::string productId);
    void restorePurchases();
    bool hasAutomaticRestore();
    bool isInitialized();
    void registerProductReferencePrice(std::string productId, float price);
    void ready() {}
    bool isProductAvailableForPurchase(std::string productId);
    float getCoinBalance();
    int redeemCode(lua::LuaState* state);
    int getProductDescriptions(lua::LuaState* state);
    int getLocalizedPrices(lua::LuaState* state);
    int getAvailableProducts(lua::LuaState* state);
    int getProductDatas(lua::LuaState* state);
    // nil before initialisation, else a new table of the query's texts.
    int textTable(lua::LuaState* state, std::map<std::string, std::string> (CloudPayment::*query)() const);

    gamelua::GameLua* m_game;
    gamelua::VeltraCloudManager* m_manager;
};

} // namespace cloud
