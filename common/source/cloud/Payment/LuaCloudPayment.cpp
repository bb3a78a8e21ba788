/*
 * Exposes the payment service to the scripts as the global table NativeCloudPayment and carries
 * its reports back to them. Calls from Lua look up the CloudPayment service by name and forward to
 * it, giving a neutral result when there is none. In the other direction, the Director methods
 * fetch a function of the matching name from the same table and call it, so the scripts receive
 * reports by defining those functions on NativeCloudPayment. Product queries turn the service's
 * maps and sets into Lua tables, or nil before initialization.
 */
#include "cloud/Payment/LuaCloudPayment.h"

#include "gamelua/GameLua.h"
#include "gamelua/LevelFormat.h"
#include "lang/Log.h"
#include "lua/LuaFunction.h"
#include "lua/StackGuard.h"
#include "util/JSON.h"

#include <memory>

namespace cloud {

namespace {

constexpr const char* TAG = "CloudPayment";

} // namespace

// The game must not be null, as its Lua state is needed to create the table. The methods are bound
// to this object, so it has to outlive the scripts' calls to them.
LuaCloudPayment::LuaCloudPayment(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game)
    : lua::LuaObject(game->getLuaState()), m_game(game), m_manager(manager) {
    setMethod("buyProduct", this, &LuaCloudPayment::buyProduct);
    setMethod("restorePurchases", this, &LuaCloudPayment::restorePurchases);
    setMethod("hasAutomaticRestore", this, &LuaCloudPayment::hasAutomaticRestore);
    setMethod("isInitialized", this, &LuaCloudPayment::isInitialized);
    setMethod("registerProductReferencePrice", this, &LuaCloudPayment::registerProductReferencePrice);
    setMethod("ready", this, &LuaCloudPayment::ready);
    setMethod("redeemCode", this, &LuaCloudPayment::redeemCode);
    setMethod("isProductAvailableForPurchase", this, &LuaCloudPayment::isProductAvailableForPurchase);
    setMethod("getProductDescriptions", this, &LuaCloudPayment::getProductDescriptions);
    setMethod("getLocalizedPrices", this, &LuaCloudPayment::getLocalizedPrices);
    setMethod("getAvailableProducts", this, &LuaCloudPayment::getAvailableProducts);
    setMethod("getProductDatas", this, &LuaCloudPayment::getProductDatas);
    setMethod("getCoinBalance", this, &LuaCloudPayment::getCoinBalance);
    // Puts each reason into the table under its own name with that name as value, so a script can
    // compare the reason passed to onPurchaseFailed with
    // NativeCloudPayment.VOUCHER_ALREADY_HANDLED.
    for (auto reason : {CloudPayment::PURCHASE_ERROR_UNKNOWN, CloudPayment::PURCHASE_ERROR_NOT_ALLOWED,
                        CloudPayment::VOUCHER_ALREADY_HANDLED})
        set(reasonName(reason), reasonName(reason));
    // Published after the methods and reasons are in place. The global is this object's own table,
    // the one pushCallback searches for the scripts' handlers.
    getState()->getGlobals()->set("NativeCloudPayment", static_cast<const lua::LuaTable&>(*this));
}

// The service that owns this object detaches it itself before it goes.
LuaCloudPayment::~LuaCloudPayment() = default;

const char* LuaCloudPayment::reasonName(CloudPayment::FailReason reason) {
    switch (reason) {
    case CloudPayment::PURCHASE_ERROR_NOT_ALLOWED:
        return "PURCHASE_ERROR_NOT_ALLOWED";
    case CloudPayment::VOUCHER_ALREADY_HANDLED:
        return "VOUCHER_ALREADY_HANDLED";
    default:
        // A reason without a case of its own is reported as unknown, so the result is never null.
        return "PURCHASE_ERROR_UNKNOWN";
    }
}

// Fills the target in place and lets a parsing exception through; getProductDatas catches it for
// the product concerned.
void LuaCloudPayment::importClientData(const std::string& text, const lua::LuaTable& target) {
    gamelua::importJSON(util::JSON::parse(text), target);
}

// Looked up anew on each call instead of being stored. The result is null when no service has that
// name or it is of another type, so callers must test it.
CloudPayment* LuaCloudPayment::service() {
    return dynamic_cast<CloudPayment*>(gamelua::VeltraCloudManager::findService("payment"));
}

// On true the handler alone has been added to the stack, ready for its arguments; on false the
// stack is as it was. The raw lookup bypasses metatables, so a handler has to sit in the table
// itself.
bool LuaCloudPayment::pushCallback(const char* name) {
    lua_State* L = getState()->getState();
    push();
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    // The table lies below the value just read and is taken out, leaving the value on top.
    lua_remove(L, -2);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    KESTRA_LOG(TAG, lang::log::WARNING, "NativeCloudPayment.%s is not defined: its report is dropped", name);
    return false;
}

void LuaCloudPayment::callback(const char* name) {
    // Opened before anything is pushed, so the stack height it records is the one the caller had.
    lua::StackGuard guard(getState()->getState());
    if (pushCallback(name)) getState()->call(0, 0);
}

void LuaCloudPayment::callback(const char* name, const std::string& text) {
    lua::StackGuard guard(getState()->getState());
    if (!pushCallback(name)) return;
    // Passing both ends of the text gives Lua its length, so a zero byte inside it does not cut it
    // short.
    getState()->pushString(text.data(), text.data() + text.size());
    getState()->call(1, 0);
}

// The provider name is not passed on; the handler is called without arguments.
void LuaCloudPayment::onInitialized(const std::string&) {
    callback("onInitialized");
}
void LuaCloudPayment::onRedeemResult(const std::string& productId) {
    callback("onRedeemResult", productId);
}
void LuaCloudPayment::onProductPurchased(const std::string& productId) {
    callback("onProductPurchased", productId);
}
void LuaCloudPayment::onPurchaseLimitExceeded() {
    callback("onPurchaseLimitExceeded");
}
void LuaCloudPayment::onPurchaseCanceled(const std::string& productId) {
    callback("onPurchaseCanceled", productId);
}
void LuaCloudPayment::onProductPurchasePending(const std::string& productId) {
    callback("onProductPurchasePending", productId);
}

// Has its own push sequence because the handler takes two arguments, first the product id, then
// the reason as text. The text matches the constants set in the constructor.
void LuaCloudPayment::onPurchaseFailed(const std::string& productId, CloudPayment::FailReason reason) {
    lua::StackGuard guard(getState()->getState());
    if (!pushCallback("onPurchaseFailed")) return;
    getState()->pushString(productId.data(), productId.data() + productId.size());
    lua_pushstring(getState()->getState(), reasonName(reason));
    getState()->call(2, 0);
}

void LuaCloudPayment::onRestoreComplete(bool success) {
    lua::StackGuard guard(getState()->getState());
    if (!pushCallback("onRestoreComplete")) return;
    getState()->pushBoolean(success);
    getState()->call(1, 0);
}

// Asks the scripts instead of the service: it calls their userHasNonConsumable with the id and
// expects one result.
bool LuaCloudPayment::userHasNonConsumable(const std::string& productId) {
    lua::StackGuard guard(getState()->getState());
    lua::LuaFunction function = getFunction("userHasNonConsumable");
    lua::detail::pushFunction(getState()->getState(), function);
    getState()->pushString(productId.data(), productId.data() + productId.size());
    getState()->call(1, 1);
    // The result is read while it is still on the stack; the guard's destructor runs after the
    // return value has been formed.
    return getState()->toBoolean(-1);
}

void LuaCloudPayment::buyProduct(std::string productId) {
    if (auto* payment = service()) payment->buyProduct(productId);
}
void LuaCloudPayment::restorePurchases() {
    if (auto* payment = service()) payment->restorePurchases();
}
bool LuaCloudPayment::hasAutomaticRestore() {
    auto* payment = service();
    return payment && payment->hasAutomaticRestore();
}
bool LuaCloudPayment::isInitialized() {
    auto* payment = service();
    return payment && payment->isInitialized();
}
void LuaCloudPayment::registerProductReferencePrice(std::string productId, float price) {
    if (auto* payment = service()) payment->registerProductReferencePrice(productId, price);
}
// Builds the full set of ids for a single lookup. Before initialization that set is empty, so the
// answer is false.
bool LuaCloudPayment::isProductAvailableForPurchase(std::string productId) {
    auto* payment = service();
    return payment && payment->getAvailableProducts().count(productId) != 0;
}
float LuaCloudPayment::getCoinBalance() {
    auto* payment = service();
    return payment ? payment->getCoinBalance() : 0.0f;
}

// Takes the code and an error function from Lua and returns no values. A success does not call the
// function; it is reported through onRedeemResult.
int LuaCloudPayment::redeemCode(lua::LuaState* state) {
    const std::string code = state->toString(1);
    // Kept in a shared pointer because the reply may come long after this call has returned and
    // its arguments have left the stack.
    auto callback = std::make_shared<lua::LuaFunction>(state->toFunction(2));
    auto* payment = service();
    if (!payment) return 0;
    // The reply uses the object's own state, since the one passed in may belong to a coroutine
    // that has ended by then.
    lua::LuaState* main = getState();
    payment->redeemCode(code, [callback, main](nbx::Payment::ErrorCode errorCode) {
        lua::StackGuard guard(main->getState());
        lua::detail::pushFunction(main->getState(), *callback);
        main->pushNumber(static_cast<float>(errorCode));
        main->call(1, 0);
    });
    return 0;
}

int LuaCloudPayment::getProductDescriptions(lua::LuaState* state) {
    return textTable(state, &CloudPayment::getProductDescriptions);
}

int LuaCloudPayment::getLocalizedPrices(lua::LuaState* state) {
    return textTable(state, &CloudPayment::getLocalizedPrices);
}

// Common path of the two text queries, with the service method to run given as a member pointer.
// Nil tells the scripts that the service is not initialized, whereas an empty table means that it
// has no products. The returned 1 is the number of Lua results.
int LuaCloudPayment::textTable(lua::LuaState* state, std::map<std::string, std::string> (CloudPayment::*query)() const) {
    auto* payment = service();
    if (!payment || !payment->isInitialized()) {
        state->pushNil();
        return 1;
    }
    lua::LuaTable table(state);
    for (const auto& [key, value] : (payment->*query)())
        table.set(key.c_str(), value);
    lua::detail::pushTable(state->getState(), table);
    return 1;
}

// Returns an instance of the scripts' own Set class instead of a plain table, so it loads that
// class, creates an object and inserts the ids one by one through Lua calls.
int LuaCloudPayment::getAvailableProducts(lua::LuaState* state) {
    auto* payment = service();
    if (!payment || !payment->isInitialized()) {
        state->pushNil();
        return 1;
    }
    const auto& globals = *state->getGlobals();
    {
        lua::StackGuard guard(state->getState());
        lua::detail::pushFunction(state->getState(), globals.getFunction("requireFile"));
        lua_pushliteral(state->getState(), "lua/Set.lua");
        state->call(1, 0);
    }
    // Read after the requireFile call above, so that what lua/Set.lua defines can be found.
    const lua::LuaTable lua = globals.getTable("lua");
    const lua::LuaTable set = lua.getTable("Set");
    const lua::LuaTable classTable = lua.getTable("Class");
    const lua::LuaFunction make = classTable.getFunction("new");
    // Declared outside the block, so that the new object is still held once the guard has cleared
    // the stack.
    lua::LuaTable object;
    {
        lua::StackGuard guard(state->getState());
        lua::detail::pushFunction(state->getState(), make);
        lua::detail::pushTable(state->getState(), set);
        state->call(1, 1);
        object = state->toTable(-1);
    }
    const lua::LuaFunction insert = set.getFunction("insert");
    for (const auto& id : payment->getAvailableProducts()) {
        // One guard per id keeps the stack from growing with the number of products. The object
        // goes in first because insert is called as a method, with it as self.
        lua::StackGuard guard(state->getState());
        lua::detail::pushFunction(state->getState(), insert);
        lua::detail::pushTable(state->getState(), object);
        state->pushString(id.data(), id.data() + id.size());
        state->call(2, 0);
    }
    lua::detail::pushTable(state->getState(), object);
    return 1;
}

int LuaCloudPayment::getProductDatas(lua::LuaState* state) {
    auto* payment = service();
    if (!payment || !payment->isInitialized()) {
        state->pushNil();
        return 1;
    }
    lua::LuaTable result(state);
    for (const auto& [id, text] : payment->getProductDatas()) {
        // Caught per product, so one unreadable text costs only its own entry. With {"x":1} for a
        // and {bad for b, the result holds a alone.
        try {
            lua::LuaTable entry(state);
            importClientData(text, entry);
            // Added after the import has succeeded, so a half-filled entry does not reach the
            // scripts.
            result.set(id.c_str(), entry);
        } catch (const std::exception&) {
            KESTRA_LOG("", lang::log::ERROR, "Parsing product data for item %s failed!", id.c_str());
        }
    }
    lua::detail::pushTable(state->getState(), result);
    return 1;
}

} // namespace cloud
