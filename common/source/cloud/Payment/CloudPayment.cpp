/*
 * Runs purchases through an nbx::Payment client and turns the vouchers in its wallet into reports
 * to a Director, at first the LuaCloudPayment made in the constructor. The update calls drive it:
 * they create the client once the cloud configuration is ready, start initialization, retry it by
 * timer and process a wallet marked dirty. A successful purchase is not reported straight away: it
 * starts a wallet fetch, which sets m_walletDirty, and a later update delivers the vouchers.
 * Handled voucher ids and the coin balance are kept in the registry under tides.payment.
 */
#include "cloud/Payment/CloudPayment.h"

#include "cloud/Payment/LuaCloudPayment.h"
#include "gamelua/GameLua.h"
#include "gamelua/Notifications.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "util/RegistryAccessor.h"
#include "veltra/catalog/Product.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/payment/Info.h"

#include <cmath>
#include <limits>
#include <optional>

namespace cloud {

namespace {

constexpr const char* TAG = "CloudPayment";
// Both waits are in the unit of the dt given to update. The first spaces ordinary attempts, the
// second replaces it when initialize refuses to start.
constexpr float INIT_INTERVAL = 60;
constexpr float REFUSED_RETRY = 10;

// The member of that name, made an Object when missing or of another type.
util::JSON& objectMember(util::JSON& parent, const char* key) {
    // The reference points into the parent, so callers can chain calls and write through the
    // result. A value of another type is discarded here, not converted.
    util::JSON& member = parent[key];
    if (member.getType() != util::JSON::Object) member = util::JSON(util::JSON::Object);
    return member;
}

// The script field cloudCatalogBundleId read raw; empty when it is not a string.
std::string catalogBundleId(gamelua::GameLua* game) {
    if (!game) return "";
    lua_State* L = game->getLuaState()->getState();
    lua::StackGuard guard(L);
    game->push();
    lua_pushliteral(L, "cloudCatalogBundleId");
    lua_rawget(L, -2);
    // The type is tested first because lua_tolstring would also accept a number and convert it in
    // place. The early return leaves values on the Lua stack for the guard to clear.
    if (lua_type(L, -1) != LUA_TSTRING) return "";
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

} // namespace

// Brings the registry into the shape that readWalletState and saveWalletState index without
// further checks. Calling it again changes nothing, and other members of the registry stay as they
// are.
void CloudPayment::ensurePaymentNode(util::JSON& registry) {
    if (registry.getType() != util::JSON::Object) registry = util::JSON(util::JSON::Object);
    util::JSON& payment = objectMember(objectMember(registry, "tides"), "payment");
    objectMember(payment, "handledVoucherIds");
    // An existing coins Object is left alone even without a balance, so a zero is written only
    // where the whole Object was missing or had another type.
    if (payment.findObject("coins")) return;
    objectMember(payment, "coins")["balance"] = util::JSON(util::JSON::NumberValue::fromInteger(0));
}

CloudPayment::WalletState CloudPayment::readWalletState(const util::JSON& registry) {
    // Works on a copy because the missing nodes have to be added before the lookups below, and
    // reading must not alter the caller's registry.
    util::JSON copy = registry;
    ensurePaymentNode(copy);
    const util::JSON& payment = copy.at("tides").at("payment");
    WalletState state;
    state.handledVoucherIds = payment.at("handledVoucherIds");
    // A "coins" Object without a numeric balance is kept as it is and reads as 0.
    // So is one that no float holds.
    if (auto balance = payment.at("coins").findNumber("balance");
        balance && std::isfinite(*balance) && std::fabs(*balance) <= std::numeric_limits<float>::max())
        state.coinBalance = static_cast<float>(*balance);
    return state;
}

// The game must not be null here: the LuaCloudPayment constructor takes its Lua state from it.
CloudPayment::CloudPayment(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game)
    : m_game(game), m_manager(manager) {
    m_luaPayment = std::make_unique<LuaCloudPayment>(manager, game);
    m_director = m_luaPayment.get();
    // Starts dirty, so the first update after initialization that finds the game in its payment
    // state looks at the wallet without waiting for a purchase.
    m_walletDirty = true;
    loadWalletState();
}

CloudPayment::~CloudPayment() {
    // The client first, so that none of its callbacks reaches what goes after it.
    m_payment.reset();
    // May point at the Lua object destroyed next, so it is cleared first.
    m_director = nullptr;
    m_luaPayment.reset();
}

// Coming to the foreground cancels the remaining wait, so the next update may try to initialize at
// once, unless an attempt is still running or one has already succeeded.
void CloudPayment::activate(bool active) {
    if (active) m_initRetryTimer = 0;
}

void CloudPayment::update(float dt) {
    if (m_initRetryTimer > 0) m_initRetryTimer -= dt;
    const auto configuration = gamelua::VeltraCloudManager::getCloudConfiguration();
    if (configuration->isReady()) {
        // Made once, at the first update that finds the configuration ready. The scripts must have
        // set cloudCatalogBundleId by then, because the field is not read again for this client.
        if (!m_payment)
            m_payment = std::make_unique<nbx::Payment>(configuration->getIdentitySession(), nbx::Payment::CATALOG,
                                                       catalogBundleId(m_game), "", true);
        if (!m_initialized && !m_initializing && m_initRetryTimer <= 0) {
            // Timer and flag are set before the call, so a callback that runs inside initialize
            // finds them in place and its own change to the flag is not overwritten. If the
            // attempt fails after 5 of the 60, the next one starts when the remaining 55 have run
            // out; if it fails after 70, the next update retries.
            m_initRetryTimer = INIT_INTERVAL;
            m_initializing = true;
            const auto started = m_payment->initialize(
                [this](const std::string& provider) {
                    m_busy = false;
                    if (m_initializing) initPaymentWithProvider(provider);
                    m_walletDirty = true;
                },
                [this](nbx::Payment::ErrorCode code, const std::string& text) {
                    KESTRA_LOG(TAG, lang::log::WARNING, "Payment initialization failed (%d): %s", int(code),
                               text.c_str());
                    m_busy = false;
                    if (!m_initialized) m_initializing = false;
                },
                [this](const nbx::Payment::Info& info) { onPurchaseProgress(info); });
            // The start itself was refused, so the flag is taken back here and the wait drops from
            // 60 to 10.
            if (started != nbx::Payment::ERROR_NONE) {
                m_initRetryTimer = REFUSED_RETRY;
                m_initializing = false;
            }
        }
    }
    // The dirty mark stays set until the game is in its payment state, so vouchers that arrive at
    // another moment wait for a later update instead of being lost.
    if (m_initialized && m_walletDirty && m_game && m_game->notifications->isInPaymentState()) processWallet();
}

// Reached from the success callbacks of both initialize and fetchWallet, whichever comes first
// while an attempt is running; the check on m_initialized makes a second arrival harmless.
void CloudPayment::initPaymentWithProvider(const std::string& provider) {
    if (m_initialized) return;
    if (!m_payment->isEnabled()) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to initialize payment because of m_payment->isEnabled(): false");
        // Idle again, so that the next attempt starts when its interval has run out.
        m_initializing = false;
        return;
    }
    // The flags change before the director is told, so a script that buys or restores from inside
    // onInitialized already passes the m_initialized checks.
    m_initialized = true;
    m_initializing = false;
    if (m_director) m_director->onInitialized(provider);
}

void CloudPayment::buyProduct(const std::string& productId) {
    if (!m_initialized) return;
    if (m_busy) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Purchase already in progress skipping purchase attempt");
        return;
    }
    try {
        const std::vector<nbx::Payment::Product> products = m_payment->getProducts();
        for (const auto& product : products) {
            if (product.getProductId() != productId) continue;
            // The success callback is empty because the outcome is handled in onPurchaseProgress,
            // which leads to the wallet fetch and the voucher.
            const auto started = m_payment->buy(
                product, [](const nbx::Payment::Info&) {},
                [this](nbx::Payment::ErrorCode, const nbx::Payment::Info&) {
                    m_busy = false;
                    if (!m_initialized) m_initializing = false;
                },
                [this](const nbx::Payment::Info& info) { onPurchaseProgress(info); });
            // Thrown to reach the handler below, so a refused start and an exception from the
            // client both end in onPurchaseFailed. It also skips the line that sets m_busy.
            if (started != nbx::Payment::ERROR_NONE) throw nbx::Exception("Payment initialization failed.", started);
            m_busy = true;
            // One purchase per call, of the first product with the id.
            break;
        }
    } catch (const nbx::Exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Purchase initialization failed: %s", e.what());
        if (m_director) m_director->onPurchaseFailed(productId, PURCHASE_ERROR_UNKNOWN);
    }
}

// Asks the client to refresh its wallet. Success just marks the wallet dirty; delivery is left to
// processWallet in a later update, which keeps it within the payment state.
void CloudPayment::fetchWallet() {
    m_payment->fetchWallet(
        [this](const std::string& text) {
            m_busy = false;
            if (m_initializing) initPaymentWithProvider(text);
            m_walletDirty = true;
        },
        [this](nbx::Payment::ErrorCode, const std::string&) {
            m_busy = false;
            if (!m_initialized) m_initializing = false;
        });
}

// Shared by initialize, buyProduct and restorePurchases as their progress callback, so it may
// report purchases that this run did not start through buyProduct.
void CloudPayment::onPurchaseProgress(const nbx::Payment::Info& info) {
    const std::string& productId = info.getProductId();
    switch (info.getStatus()) {
    case 0: // succeeded
    case 4: // restored
        if (!m_initialized) return;
        // Stays busy until the fetch has ended either way, which holds off another buyProduct in
        // the meantime. The director hears of the purchase when its voucher is delivered.
        m_busy = true;
        fetchWallet();
        break;
    case 1: // failed
        if (m_director) m_director->onPurchaseFailed(productId, PURCHASE_ERROR_UNKNOWN);
        m_busy = false;
        break;
    case 2: // cancelled
        if (m_director) m_director->onPurchaseCanceled(productId);
        m_busy = false;
        break;
    case 3: // pending
        // Goes straight to the Lua object, so the scripts hear of a pending purchase even when
        // another director has been set.
        if (m_luaPayment) m_luaPayment->onProductPurchasePending(productId);
        m_busy = false;
        break;
    default: // waiting: the outcome is still to come
        break;
    }
}

void CloudPayment::restorePurchases() {
    if (!m_initialized) return;
    m_payment->restore(
        [this](const std::string&) {
            if (m_luaPayment) m_luaPayment->onRestoreComplete(true);
            m_busy = false;
        },
        [this](nbx::Payment::ErrorCode, const std::string&) {
            if (m_luaPayment) m_luaPayment->onRestoreComplete(false);
            m_busy = false;
            if (!m_initialized) m_initializing = false;
        },
        [this](const nbx::Payment::Info& info) { onPurchaseProgress(info); });
}

// The handler hears about errors only. A redeemed code leads to a wallet fetch, and its voucher,
// whose source type is CODES, reaches the director as onRedeemResult.
void CloudPayment::redeemCode(const std::string& code, std::function<void(nbx::Payment::ErrorCode)>&& onError) {
    if (!m_initialized) {
        onError(nbx::Payment::ERROR_NOT_INITIALIZED);
        return;
    }
    // Held in a shared pointer because the error callback and the exception handler below both
    // need it after the original has been moved from.
    auto shared = std::make_shared<std::function<void(nbx::Payment::ErrorCode)>>(std::move(onError));
    try {
        m_payment->redeemCode(
            code, [this](const std::string&, const std::string&) { fetchWallet(); },
            [shared](nbx::Payment::ErrorCode errorCode, const std::string&) { (*shared)(errorCode); });
    } catch (const nbx::Exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Redeem code error: %s", e.what());
        (*shared)(nbx::Payment::ERROR_FAILED);
    }
}

bool CloudPayment::hasAutomaticRestore() const {
    if (!m_initialized) return false;
    try {
        // Tests a single bit of the state: 5 (binary 101) has it clear and gives true, 6 (binary
        // 110) has it set and gives false.
        return (m_payment->getState() & 2) == 0;
    } catch (const nbx::Exception&) {
        return false;
    }
}

void CloudPayment::registerProductReferencePrice(const std::string& productId, float price) {
    m_referencePrices[productId] = price;
}

// Calls the given function for each product and keys the texts by product id. An empty optional
// leaves the product out, and if two products share an id the later one wins. The map is empty
// before initialization, when there may be no client to ask.
template <class F> std::map<std::string, std::string> CloudPayment::productMap(F value) const {
    std::map<std::string, std::string> result;
    if (!m_initialized) return result;
    for (const auto& product : m_payment->getProducts())
        if (auto text = value(product)) result[product.getProductId()] = *text;
    return result;
}

std::map<std::string, std::string> CloudPayment::getProductDescriptions() const {
    return productMap([](const nbx::Payment::Product& p) { return std::optional<std::string>(p.getDescription()); });
}

std::map<std::string, std::string> CloudPayment::getLocalizedPrices() const {
    return productMap(
        [](const nbx::Payment::Product& p) { return std::optional<std::string>(p.getLocalizedPrice()); });
}

std::map<std::string, std::string> CloudPayment::getProductDatas() const {
    return productMap([](const nbx::Payment::Product& p) -> std::optional<std::string> {
        const std::string& data = p.getClientData();
        // Products without data are left out of the map, so callers need not parse an empty text
        // or an empty object.
        if (data.empty() || data == "{}") return std::nullopt;
        return data;
    });
}

std::set<std::string> CloudPayment::getAvailableProducts() const {
    std::set<std::string> ids;
    if (!m_initialized) return ids;
    for (const auto& product : m_payment->getProducts())
        ids.insert(product.getProductId());
    return ids;
}

// The director is not owned and may be null, in which case processWallet parks vouchers. Marking
// the wallet dirty makes a later update deliver them to the new director.
void CloudPayment::setDirector(Director* director) {
    m_director = director;
    m_walletDirty = true;
}

// Needs a director on entry. Consumables are consumed at the client first, while other vouchers
// are remembered by id: the first pass over a voucher v1 records it and reports the purchase, and
// a later pass that meets v1 again reports VOUCHER_ALREADY_HANDLED.
void CloudPayment::deliver(const nbx::Payment::Voucher& voucher) {
    const std::string& handledKey = voucher.getId();
    const std::string& productId = voucher.getProductId();
    const bool fromCode = voucher.getSourceType() == nbx::Payment::Voucher::CODES;
    if (voucher.isConsumable()) {
        // Reported once the wallet service took it; a failed consumption leaves it for a later pass.
        m_payment->consume(
            voucher,
            [this, productId, fromCode](const std::string&) {
                // Consumption may finish after setDirector has been called, so the director is
                // looked up again here. The product id is captured by copy because the voucher may
                // be gone by then.
                if (!m_director) return;
                if (fromCode)
                    m_director->onRedeemResult(productId);
                else
                    m_director->onProductPurchased(productId);
            },
            [](nbx::Payment::ErrorCode, const std::string&) {});
        return;
    }
    if (auto handled = m_handledVoucherIds.find(handledKey); handled && handled->getType() == util::JSON::Object) {
        m_director->onPurchaseFailed(productId, VOUCHER_ALREADY_HANDLED);
        return;
    }
    // The key alone carries the information; the empty Object is what the lookup above accepts as
    // a handled mark.
    m_handledVoucherIds[handledKey] = util::JSON(util::JSON::Object);
    // Recorded before the scripts hear it, so a kill inside their callback repeats nothing.
    saveWalletState();
    if (fromCode)
        m_director->onRedeemResult(productId);
    else
        m_director->onProductPurchased(productId);
}

void CloudPayment::processWallet() {
    // Cleared before anything is delivered, so a callback that calls setDirector marks the wallet
    // for another pass and the mark survives this one.
    m_walletDirty = false;
    loadWalletState();
    if (m_director) {
        // Moved into a local first, which leaves the member empty for the loop below to park into
        // and keeps this iteration apart from changes to it.
        auto parked = std::exchange(m_parkedVouchers, {});
        for (const auto& entry : parked) {
            const nbx::Payment::Voucher& voucher = entry.second;
            deliver(voucher);
            if (!m_director) break;
        }
    }
    const std::vector<nbx::Payment::Voucher> vouchers = m_payment->getVouchers();
    for (const auto& voucher : vouchers) {
        // Tested for each voucher, since a script called by the previous delivery may have removed
        // the director.
        if (!m_director) {
            // Keyed by id, and emplace keeps an existing entry, so a voucher seen in several
            // passes without a director is parked once.
            m_parkedVouchers.emplace(voucher.getId(), voucher);
            continue;
        }
        deliver(voucher);
    }
    saveWalletState();
}

void CloudPayment::loadWalletState() {
    util::RegistryAccessor accessor;
    WalletState state = readWalletState(accessor.getRegistry());
    m_handledVoucherIds = std::move(state.handledVoucherIds);
    m_coinBalance = state.coinBalance;
}

void CloudPayment::saveWalletState() {
    util::RegistryAccessor accessor;
    util::JSON& registry = accessor.getRegistry();
    // The node may be missing or malformed in the live registry, so it is repaired before the
    // indexing below. Other members of payment and coins are preserved.
    ensurePaymentNode(registry);
    util::JSON& payment = registry["tides"]["payment"];
    payment["handledVoucherIds"] = m_handledVoucherIds;
    payment["coins"]["balance"] = util::JSON(util::JSON::NumberValue::fromReal(m_coinBalance));
}

} // namespace cloud
