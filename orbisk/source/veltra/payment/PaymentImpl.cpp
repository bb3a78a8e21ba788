/*
 * Runs initialisation, purchases, restores and vouchers for Payment. An initialisation goes from
 * the provider's start through the queue's retries to the product cache, then ends with a restore,
 * a wallet fetch or at once. m_initialising marks an initialisation or restore under way,
 * m_completed releases those waiting for it, and m_initialised opens the other operations.
 * Purchase statuses meet in onPurchaseStatusChanged, which also counts them towards a running
 * restore. Results reach the caller as posted callbacks.
 */
#include "PaymentImpl.h"

#include "lang/Log.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "veltra/catalog/ApCatalog.h"
#include "veltra/catalog/Catalog.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/payment/CodeRedemption.h"
#include "veltra/payment/CloudPurchaseHandler.h"
#include "veltra/payment/LocalPurchaseHandler.h"
#include "veltra/payment/PaymentBroker.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentQueue.h"
#include "veltra/payment/Purchase.h"
#include "veltra/wallet/Wallet.h"

#include <algorithm>

namespace nbx {

using payment::PaymentProvider;
using payment::Purchase;

namespace {

constexpr const char* TAG = "Payment";

// A backend value other than the two known ones throws, and with it the construction of the
// service.
std::shared_ptr<CatalogService> makeCatalog(const std::shared_ptr<IdentitySessionBase>& identity, int32_t backend,
                                            const std::string& bundleId) {
    if (backend == Payment::APCATALOG) return std::make_shared<ApCatalog>(identity, bundleId);
    if (backend == Payment::CATALOG) return std::make_shared<Catalog>(identity, bundleId);
    throw Exception("Invalid CatalogBackend value used in nbx::Payment initialization!");
}

// With the broker a server judges each transaction; without it the provider is asked locally. The
// same choice sets the BROKER bit, without which there is no wallet, consumption or code
// redemption.
std::unique_ptr<payment::PurchaseHandler> makeHandler(const std::shared_ptr<IdentitySessionBase>& identity,
                                                      bool useBroker) {
    if (useBroker)
        return std::make_unique<payment::CloudPurchaseHandler>(std::make_unique<payment::PaymentBroker>(identity));
    return std::make_unique<payment::LocalPurchaseHandler>();
}

// Removes one occurrence only, so an id named twice has to arrive twice before a restore counts as
// complete.
bool eraseFirst(std::vector<std::string>& ids, const std::string& id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return false;
    ids.erase(found);
    return true;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids)
        text += (text.empty() ? "" : ", ") + id;
    return text;
}

} // namespace

// m_rewardCatalog is built from m_identity, not from the parameter, which has been moved from by
// then. m_identity must therefore stay declared ahead of it in the class.
Payment::Impl::Impl(std::shared_ptr<IdentitySessionBase> identity, int32_t backend, const std::string& bundleId,
                    const std::string& providerName, bool useBroker)
    : ServiceImplBase(true, false, 3, 1), m_state(useBroker ? BROKER : 0), m_identity(std::move(identity)),
      m_rewardCatalog(std::make_unique<Catalog>(m_identity, "")), m_bundleId(bundleId), m_providerName(providerName) {
    m_catalog = makeCatalog(m_identity, backend, bundleId);
    m_state |= backend == APCATALOG ? BACKEND_APCATALOG : BACKEND_CATALOG;
    std::unique_ptr<payment::PurchaseHandler> handler = makeHandler(m_identity, useBroker);
    // The result may be null; construction goes on, and startProvider reports it once initialize
    // is called.
    m_provider = payment::PaymentProviderFactory::getProvider(providerName, m_catalog);
    // The provider receives this pointer as its listener too, so whichever holder lets go last
    // triggers deleteLater and not a plain delete.
    m_queue = std::shared_ptr<payment::PaymentQueue>(new payment::PaymentQueue(this, m_provider, std::move(handler)),
                                                     [](payment::PaymentQueue* queue) { queue->deleteLater(); });
}

// onShutdown clears m_provider after releasing it, so an orderly end does not release it twice
// here.
Payment::Impl::~Impl() {
    // A service deleted without its shutdown.
    if (m_provider) payment::PaymentProviderFactory::releaseProvider(m_provider);
}

// ERROR_NONE says only that the start was made: a missing provider or an exception inside
// startProvider is reported through onError. A second call is refused while an initialisation or
// restore runs, but is allowed afterwards.
Payment::ErrorCode Payment::Impl::initialize(const TextCallback& onSuccess, const ErrorCallback& onError,
                                             const InfoCallback& onInfo) {
    if (m_initialising) return ERROR_BUSY;
    if (!onSuccess || !onError || !onInfo) return ERROR_INVALID_ARGUMENT;
    try {
        m_initialised = false;
        m_initialising = true;
        m_completed.reset();
        // The restore callbacks are set as well, because a provider that restores automatically
        // ends the initialisation through onRestoreDone.
        m_onInitSuccess = m_onRestoreSuccess = onSuccess;
        m_onInitError = m_onRestoreError = onError;
        m_onInfo = onInfo;
        // The callbacks of purchases in flight stay: each still ends with its purchase's final status.
        startProvider();
        return ERROR_NONE;
    } catch (const std::exception&) {
        settle();
        return ERROR_FAILED;
    }
}

void Payment::Impl::startProvider() {
    if (!m_provider) {
        onPaymentError(ERROR_FAILED, "Payment provider is not available.", m_onInitError);
        return;
    }
    try {
        // Recovery comes before the listener is set and the provider starts; retryAll follows only
        // when the provider reports INITIALIZED.
        m_queue->recover();
        m_provider->setListener(m_queue);
        m_provider->initialize(m_identity, [this](PaymentProvider::PaymentProviderStatus status) {
            onProviderInitialized(status);
        });
    } catch (const std::exception& e) {
        onPaymentError(ERROR_FAILED, e.what(), m_onInitError);
    }
}

// Each path that sets m_initialising must end here. Otherwise later calls would keep getting
// ERROR_BUSY and waitForTasks would not return.
void Payment::Impl::settle() {
    m_initialising = false;
    m_completed.set();
}

// Settles before the callback is posted, so an error handler can call initialize again without
// meeting ERROR_BUSY.
void Payment::Impl::onPaymentError(ErrorCode code, const std::string& message, const ErrorCallback& onError) {
    settle();
    if (onError) postCallback([onError, code, message] { onError(code, message); });
}

// INITIALIZED is the one status that does not settle: the initialisation stays open while the
// queue retries its transactions. The others end it with an error.
void Payment::Impl::onProviderInitialized(PaymentProvider::PaymentProviderStatus status) {
    switch (status) {
    case PaymentProvider::INITIALIZED:
        try {
            m_queue->retryAll();
        } catch (const std::exception& e) {
            onPaymentError(ERROR_FAILED, e.what(), m_onInitError);
        }
        break;
    case PaymentProvider::CATALOG_ERROR:
        onPaymentError(ERROR_FAILED, "Failed to load catalog.", m_onInitError);
        break;
    case PaymentProvider::LOGIN_CANCELED:
        onPaymentError(ERROR_CANCELED, "Login canceled by user.", m_onInitError);
        break;
    case PaymentProvider::LOGIN_FAILED:
        onPaymentError(ERROR_FAILED, "Login failed", m_onInitError);
        break;
    default:
        onPaymentError(ERROR_FAILED, "Failed to select an initialized provider.", m_onInitError);
        break;
    }
}

void Payment::Impl::onProviderReady() {
    try {
        m_provider->reprocessTransactions();
        // The catch below also covers what this call lets through, such as a failure to cache the
        // products or create the wallet.
        onPaymentProviderSelected(m_provider->getName());
    } catch (const std::exception&) {
        onPaymentError(ERROR_NOT_INITIALIZED, "Failed to select provider.", m_onInitError);
    }
}

void Payment::Impl::onPaymentProviderSelected(const std::string& name) {
    // Stays false until the restore or wallet fetch below is done, so purchases are refused in the
    // meantime.
    m_initialised = false;
    cacheProducts();
    // A wallet is kept across initialisations as long as it belongs to the same provider.
    if (m_wallet && m_wallet->getProvider() != name) m_wallet.reset();
    if ((m_state & BROKER) && !m_wallet) m_wallet = std::make_unique<Wallet>(m_identity, name);
    if (m_provider->supportsRestore()) {
        m_state |= RESTORE_SUPPORTED;
        // A provider that needs a manual restore only gets the flag, and the initialisation goes
        // on with the wallet. Otherwise the restore starts here and onRestoreDone finishes the
        // job, hence the return.
        if (m_provider->requiresManualRestore()) {
            m_state |= MANUAL_RESTORE;
        } else {
            // The initialisation ends with this restore, whose callbacks are the initialisation's.
            try {
                startRestore();
            } catch (const std::exception& e) {
                m_restoring = false;
                onPaymentError(ERROR_FAILED, e.what(), m_onInitError);
            }
            return;
        }
    }
    // Without the broker nothing is left to load, so the service is ready at once.
    if (!m_wallet) {
        m_initialised = true;
        settle();
        if (m_onInitSuccess) postCallback([onSuccess = m_onInitSuccess, name] { onSuccess(name); });
        return;
    }
    try {
        m_wallet->fetch([this, onSuccess = m_onInitSuccess](const Wallet::Vouchers&) { onInitializeCompleted(onSuccess); },
                        [this, onError = m_onInitError](int32_t, const std::string& message) {
                            onWalletError(onError, ERROR_FAILED, message);
                        });
    } catch (const std::exception& e) {
        onPaymentError(ERROR_FAILED, e.what(), m_onInitError);
    }
}

void Payment::Impl::onInitializeCompleted(const TextCallback& onSuccess) {
    m_initialised = true;
    recoverPendingVouchers();
    // Settled before the reward products are requested, so neither waitForTasks nor a new restore
    // is held up by them.
    settle();
    // The caller hears of success once the reward products are known too. The service is ready
    // either way, so a failure of that catalogue is no failure of the initialisation.
    auto report = [this, onSuccess] {
        if (onSuccess) postCallback([this, onSuccess] { onSuccess(m_wallet ? m_wallet->getProvider() : ""); });
    };
    m_rewardCatalog->fetch(
        "Reward", [report](const Products&) { report(); },
        [report](const std::string& message) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Reward products not loaded: %s", message.c_str());
            report();
        });
}

// Ends a restore as well as a plain wallet fetch. m_initialised is still false only when the
// restore was part of an initialisation; only then are unfinished consumptions taken up, so a
// later fetch does not repeat them.
void Payment::Impl::onWalletFetched(const TextCallback& onSuccess) {
    if (!m_initialised) {
        m_initialised = true;
        recoverPendingVouchers();
    }
    settle();
    if (onSuccess) postCallback([this, onSuccess] { onSuccess(m_wallet ? m_wallet->getProvider() : ""); });
}

void Payment::Impl::onWalletError(const ErrorCallback& onError, ErrorCode code, const std::string& message) {
    onPaymentError(code, message, onError);
}

Payment::ErrorCode Payment::Impl::fetchWallet(const TextCallback& onSuccess, const ErrorCallback& onError) {
    // Missing broker support is told apart from a service not yet ready: the first cannot change
    // for this object, the second can.
    if (!(m_state & BROKER)) return ERROR_NOT_SUPPORTED;
    if (!m_provider || !m_wallet || !m_initialised) return ERROR_NOT_INITIALIZED;
    try {
        m_wallet->fetch([this, onSuccess](const Wallet::Vouchers&) { onWalletFetched(onSuccess); },
                        [this, onError](int32_t, const std::string& message) {
                            onWalletError(onError, ERROR_FAILED, message);
                        });
        return ERROR_NONE;
    } catch (const std::exception&) {
        return ERROR_FAILED;
    }
}

Payment::ErrorCode Payment::Impl::consume(const Voucher& voucher, const TextCallback& onSuccess,
                                          const ErrorCallback& onError) {
    if (!(m_state & BROKER)) return ERROR_NOT_SUPPORTED;
    if (!m_wallet || !m_initialised) return ERROR_NOT_INITIALIZED;
    try {
        // Recorded before the request, so that a run ending during it repeats it at the next start.
        m_wallet->addPendingConsume(voucher.getId());
        startConsume(voucher.getId(), onSuccess, onError, false);
        return ERROR_NONE;
    } catch (const std::exception&) {
        return ERROR_FAILED;
    }
}

// Both ways share the callbacks. repeat marks a consumption that an earlier run may already have
// sent, and goes to repeatConsume instead of consumeVoucher.
void Payment::Impl::startConsume(const std::string& voucherId, const TextCallback& onSuccess,
                                 const ErrorCallback& onError, bool repeat) {
    const Wallet::ConsumeCallback consumed = [this, onSuccess](const std::string& id, const Wallet::Vouchers&) {
        // The record goes before the caller is told, so a consumption reported as done is not
        // repeated at the next start.
        m_wallet->removePendingConsume(id);
        if (onSuccess) postCallback([onSuccess, id] { onSuccess(id); });
    };
    const Wallet::ErrorCallback failed = [this, onError](int32_t code, const std::string& id) {
        onConsumeError(onError, code, id);
    };
    if (repeat)
        m_wallet->repeatConsume(voucherId, consumed, failed);
    else
        m_wallet->consumeVoucher(voucherId, consumed, failed);
}

void Payment::Impl::onConsumeError(const ErrorCallback& onError, int32_t walletCode, const std::string& voucherId) {
    // The backend answered: the consumption is not to be repeated.
    if (walletCode >= 200 && walletCode <= 406) m_wallet->removePendingConsume(voucherId);
    // The wallet's code is not passed on: the caller gets ERROR_FAILED with the voucher's id in
    // place of a message.
    if (onError) postCallback([onError, voucherId] { onError(ERROR_FAILED, voucherId); });
}

// The reference may point into the wallet, which a new initialisation can replace, so it should
// not be kept across one.
const std::vector<Payment::Voucher>& Payment::Impl::getVouchers() const {
    return m_wallet ? m_wallet->getVouchers() : m_noVouchers;
}

Payment::ErrorCode Payment::Impl::redeemCode(const std::string& code, const RedeemCallback& onSuccess,
                                             const ErrorCallback& onError) {
    if (!(m_state & BROKER)) return ERROR_NOT_SUPPORTED;
    if (!m_wallet || !m_initialised) return ERROR_NOT_INITIALIZED;
    if (!onSuccess || !onError) return ERROR_INVALID_ARGUMENT;
    try {
        postTask([this, code, onSuccess, onError] { redeem(code, onSuccess, onError); });
        return ERROR_NONE;
    } catch (const std::exception&) {
        return ERROR_FAILED;
    }
}

// Runs on a worker. Unless the service is shutting down, exactly one of the two callbacks is
// posted: onSuccess for a reply marked ok, onError for any other reply or an exception.
void Payment::Impl::redeem(const std::string& code, const RedeemCallback& onSuccess, const ErrorCallback& onError) {
    if (shuttingDown) return;
    try {
        ServiceRequest request("codes", "1.0", "redeem");
        // The code travels in the form body alone, and the quiet send logs no line of the request.
        request.setBody(FormDataBody({{"code", code}}));
        const payment::RedeemReply reply =
            payment::readRedeemReply(HttpCloudClient().post(*m_identity, request, true).body);
        if (reply.ok) {
            postCallback([onSuccess, code, voucherId = reply.voucherId] { onSuccess(code, voucherId); });
            return;
        }
    } catch (const std::exception& e) {
        // The code itself is never logged.
        KESTRA_LOG(TAG, lang::log::WARNING, "Code redemption failed: %s", e.what());
    }
    postCallback([onError, code] { onError(ERROR_FAILED, code); });
}

// Needs a wallet fetch just before it, since it compares the recorded ids with the vouchers that
// fetch held back. With a and b recorded and only b held and consumable, a is struck off and b is
// repeated.
void Payment::Impl::recoverPendingVouchers() {
    std::vector<std::string> ids;
    try {
        // Copied into a list of its own, because the loop below removes entries from the wallet's
        // record.
        ids = m_wallet->getPendingConsumes();
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Unfinished voucher consumptions unreadable: %s", e.what());
        return;
    }
    // The fetch held the recorded vouchers back from its list; the reply still named those the server
    // holds. Such a consumption may or may not have reached the server: it is repeated as such.
    const Wallet::Vouchers& held = m_wallet->getHeldVouchers();
    for (const std::string& id : ids) {
        const auto found = std::find_if(held.begin(), held.end(),
                                        [&](const Voucher& v) { return v.getId() == id && v.isConsumable(); });
        // The server no longer offers this voucher for consumption, so there is nothing to repeat.
        if (found == held.end()) {
            m_wallet->removePendingConsume(id);
            continue;
        }
        try {
            // No caller waits for this, hence the null callbacks, which startConsume and
            // onConsumeError check for. An exception stops only this voucher and leaves its record
            // for the next start.
            startConsume(id, nullptr, nullptr, true);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Consumption of voucher %s not repeated: %s", id.c_str(), e.what());
        }
    }
}

void Payment::Impl::cacheProducts() {
    // The list is complete before the registry is touched, so a product that fails to parse leaves
    // the earlier cache as it was.
    util::JSON products(util::JSON::Array);
    for (const Product& product : m_provider->getProducts())
        products.getArray().push_back(util::JSON::parse(product.toJson()));
    util::RegistryAccessor access;
    util::JSON& node = access.getRegistry()[payment::PaymentQueue::NODE];
    if (node.getType() != util::JSON::Object) node = util::JSON(util::JSON::Object);
    // One entry per bundle and provider, such as "game:store". It is replaced as a whole while its
    // neighbours stay.
    util::JSON& cache = node[m_bundleId + ":" + m_provider->getName()];
    cache = util::JSON(util::JSON::Object);
    cache["products"] = std::move(products);
}

Payment::ErrorCode Payment::Impl::buy(const Product& product, const InfoCallback& onSuccess,
                                      const InfoErrorCallback& onError, std::string& transactionId,
                                      const InfoCallback& onProgress) {
    if (!m_provider || !m_initialised) return ERROR_NOT_INITIALIZED;
    if (!onSuccess || !onError) return ERROR_INVALID_ARGUMENT;
    try {
        if (!m_provider->canMakePayments()) return ERROR_FAILED;
        const Products& offered = m_provider->getProducts();
        // Products are matched by id alone, and the provider's own entry is bought, not the one
        // the caller passed in.
        const auto found = std::find_if(offered.begin(), offered.end(), [&](const Product& p) {
            return p.getProductId() == product.getProductId();
        });
        std::string id;
        if (found != offered.end()) {
            id = m_queue->purchase(*found);
        } else {
            // Reported before m_purchases has an entry for it, so deliver finds only m_onInfo to
            // call.
            onPurchaseStatusChanged(Purchase(Purchase::FAILED, product.getProductId()));
            id = product.getProductId();
        }
        // Not offered: the purchase information callback alone hears of it.
        if (id == product.getProductId()) return ERROR_FAILED;
        // Stored under the id the queue gave the purchase, the same one deliver looks up as
        // purchase.id.
        m_purchases[id] = {onSuccess, onError, onProgress};
        transactionId = id;
        return ERROR_NONE;
    } catch (const std::exception&) {
        return ERROR_FAILED;
    }
}

// Only a final status can count towards a restore; pending, waiting and canceled ones are
// delivered straight away. countRestored returning true means it has already delivered the
// purchase.
void Payment::Impl::onPurchaseStatusChanged(const Purchase& purchase) {
    const bool final = purchase.status == Purchase::SUCCEEDED || purchase.status == Purchase::FAILED ||
                       purchase.status == Purchase::RESTORED;
    if (m_restoring && final && countRestored(purchase)) return;
    deliver(purchase);
}

bool Payment::Impl::countRestored(const Purchase& purchase) {
    // The provider has not named its purchases yet, so the id is noted for onProviderRestoreDone
    // to subtract, and the caller delivers the status as usual.
    if (m_expectedRestoreIds.empty()) {
        m_earlyRestoreIds.push_back(purchase.purchaseId);
        return false;
    }
    if (!eraseFirst(m_expectedRestoreIds, purchase.purchaseId)) return false;
    // Delivered before the restore ends, so the last purchase's callbacks are posted ahead of the
    // restore's success.
    deliver(purchase);
    if (m_expectedRestoreIds.empty()) endRestore(true);
    return true;
}

// Progress hears each status, through the purchase's own callback if it has one and otherwise
// through m_onInfo. Success and error go only to the callbacks given to buy, so a RESTORED
// purchase reaches progress alone.
void Payment::Impl::deliver(const Purchase& purchase) {
    InfoCallback progress = m_onInfo;
    InfoCallback success;
    InfoErrorCallback error;
    const auto entry = m_purchases.find(purchase.id);
    if (entry != m_purchases.end()) {
        if (entry->second.onSuccess) success = entry->second.onSuccess;
        if (entry->second.onError) error = entry->second.onError;
        if (entry->second.onProgress) progress = entry->second.onProgress;
    }
    const Info info(purchase);
    if (progress) postCallback([progress, info] { progress(info); });
    if (purchase.status == Purchase::SUCCEEDED && success) postCallback([success, info] { success(info); });
    if (purchase.status == Purchase::FAILED && error) postCallback([error, info] { error(ERROR_FAILED, info); });
    if (purchase.status == Purchase::CANCELED && error) postCallback([error, info] { error(ERROR_CANCELED, info); });
    // PENDING and WAITING keep the entry because more will follow. The posted functions hold
    // copies of the callbacks, so erasing it does not affect them.
    if (entry != m_purchases.end() && purchase.status != Purchase::PENDING && purchase.status != Purchase::WAITING)
        m_purchases.erase(entry);
}

Payment::ErrorCode Payment::Impl::restore(const TextCallback& onSuccess, const ErrorCallback& onError,
                                          const InfoCallback& onProgress) {
    if (!m_provider || !m_initialised) return ERROR_NOT_INITIALIZED;
    if (m_initialising) return ERROR_BUSY;
    m_initialising = true;
    m_completed.reset();
    m_onRestoreSuccess = onSuccess;
    m_onRestoreError = onError;
    // Replaces the information callback given to initialize and stays in force after the restore;
    // a null one silences purchases that have no progress callback of their own.
    m_onInfo = onProgress;
    try {
        startRestore();
        return ERROR_NONE;
    } catch (const std::exception&) {
        settle();
        return ERROR_FAILED;
    }
}

void Payment::Impl::startRestore() {
    if (m_restoring) throw Exception("Attempt to restore when previous restore request is not finished");
    m_restoring = true;
    // Numbers the restore so that a delayed timeout recognises its own: the timer of run 1 finds
    // run 2 active and does nothing.
    ++m_restoreRun;
    // Emptied before the provider is called, since purchases may arrive before it names the ids.
    m_expectedRestoreIds.clear();
    m_earlyRestoreIds.clear();
    try {
        m_provider->restore([this](const std::vector<std::string>& ids) { onProviderRestoreDone(ids); },
                            [this] { onProviderRestoreFailed(); });
    } catch (...) {
        // A restore the provider never started must not block every later one.
        m_restoring = false;
        throw;
    }
}

void Payment::Impl::onProviderRestoreDone(const std::vector<std::string>& purchaseIds) {
    m_expectedRestoreIds = purchaseIds;
    // Purchases that came before the list are struck off: with a, b and c named and a already
    // seen, only b and c are awaited.
    for (const std::string& id : m_earlyRestoreIds)
        eraseFirst(m_expectedRestoreIds, id);
    m_earlyRestoreIds.clear();
    // Nothing is outstanding, either because everything came early or because the provider had
    // nothing to restore.
    if (m_expectedRestoreIds.empty()) {
        endRestore(true);
        return;
    }
    // Records the provider named may never come (a transaction the queue drops); the restore ends anyway.
    postCallbackDelayed(
        [this, run = m_restoreRun] {
            if (!m_restoring || run != m_restoreRun) return;
            KESTRA_LOG(TAG, lang::log::WARNING, "Restore ended without the purchases %s",
                       joined(m_expectedRestoreIds).c_str());
            // Cleared so that a purchase arriving late is not matched against this restore; the
            // restore still counts as successful.
            m_expectedRestoreIds.clear();
            endRestore(true);
        },
        RESTORE_RECORDS_WAIT);
}

void Payment::Impl::onProviderRestoreFailed() {
    endRestore(false);
}

// The provider's part is over here, but with a wallet m_initialising stays set until its fetch
// ends, so another restore still gets ERROR_BUSY.
void Payment::Impl::endRestore(bool ok) {
    m_restoring = false;
    onRestoreDone(ok);
}

void Payment::Impl::onRestoreDone(bool ok) {
    std::string message = "Failed to restore purchases from provider.";
    if (ok && !m_wallet) {
        settle();
        // Set here too, because this restore may be the last step of an initialisation.
        m_initialised = true;
        if (m_onRestoreSuccess)
            postCallback([onSuccess = m_onRestoreSuccess, name = m_providerName] { onSuccess(name); });
        return;
    }
    if (ok) {
        try {
            // Restored purchases may have brought new vouchers, so success is reported only after
            // the wallet has been read again.
            m_wallet->fetch([this, onSuccess = m_onRestoreSuccess](const Wallet::Vouchers&) { onWalletFetched(onSuccess); },
                            [this, onError = m_onRestoreError](int32_t, const std::string& text) {
                                onWalletError(onError, ERROR_FAILED, text);
                            });
            return;
        } catch (const std::exception& e) {
            message = e.what();
        }
    }
    // m_initialised is left alone: a failed restore during initialisation leaves the service not
    // ready, one asked for later leaves it usable.
    onPaymentError(ERROR_FAILED, message, m_onRestoreError);
}

// A reference is returned, so the empty list has to be a member and not a temporary.
const Payment::Impl::Products& Payment::Impl::getProducts() const {
    return m_provider && m_initialised ? m_provider->getProducts() : m_noProducts;
}

bool Payment::Impl::isEnabled() const {
    if (!m_provider || !m_initialised) return false;
    try {
        return m_provider->canMakePayments();
    } catch (const std::exception&) {
        return false;
    }
}

// After the shutdown, which drops queue and provider, only the flag and the own workers count.
bool Payment::Impl::isBusy() {
    return m_initialising || (m_queue && m_queue->isBusy()) || (m_provider && m_provider->isBusy()) ||
           ServiceImplBase::isBusy();
}

// The initialisation comes first because it gives work to the queue and the provider, which are
// waited for next; the own workers come last. After onShutdown both pointers are null and
// m_completed is set, so only the own workers remain.
void Payment::Impl::waitForTasks() {
    if (m_initialising) m_completed.wait();
    if (m_queue && m_queue->isBusy()) m_queue->waitForTasks();
    if (m_provider && m_provider->isBusy()) m_provider->waitForTasks();
    ServiceImplBase::waitForTasks();
}

void Payment::Impl::onShutdown() {
    // The sources of new results are stopped before the queue and provider are let go. With
    // m_provider null afterwards, buy, restore and fetchWallet find no provider and start nothing.
    m_catalog->shutdown();
    m_rewardCatalog->shutdown();
    if (m_wallet) m_wallet->shutdown();
    m_queue->ServiceImplBase::shutdown();
    if (m_provider) {
        m_provider->ServiceImplBase::shutdown();
        // The factory needs the pointer to release the provider, so this comes before the reset
        // below.
        payment::PaymentProviderFactory::releaseProvider(m_provider);
    }
    // The queue, its transactions and the provider are main-thread objects; the deletion that follows
    // may run on another thread.
    m_queue.reset();
    m_provider.reset();
    // Nothing will report any more: a deferred deletion waiting for the initialisation may end.
    m_completed.set();
}

} // namespace nbx
