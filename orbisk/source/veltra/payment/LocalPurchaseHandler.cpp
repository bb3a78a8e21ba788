/*
 * Answers the steps of a purchase without a server. validate asks the payment provider on a
 * worker, while pending, confirm and fail report success without a check. All results pass through
 * answer, which posts them as hooks under the lock that shutdown also takes.
 */
#include "veltra/payment/LocalPurchaseHandler.h"

#include "lang/Log.h"
#include "veltra/core/Hooks.h"
#include "veltra/payment/PaymentProvider.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentTransaction.h"

namespace nbx::payment {

LocalPurchaseHandler::LocalPurchaseHandler() : m_dispatcher(true, false, 3, 1) {}

LocalPurchaseHandler::~LocalPurchaseHandler() {
    // Queued validations are cancelled first, so the wait below is only for those already running.
    shutdown();
    // A validation still running takes the lock; it must be done before the lock goes.
    m_dispatcher.waitForTasks();
}

void LocalPurchaseHandler::validate(const std::shared_ptr<PaymentTransaction>& transaction,
                                    const Callback& callback) {
    // The task holds a bare this, which the wait in the destructor keeps valid; the transaction is
    // kept alive by its shared pointer.
    m_dispatcher.dispatch([this, transaction, callback] { validateTransaction(transaction, callback); });
}

void LocalPurchaseHandler::pending(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    answer(transaction, callback, TransactionStatus::SUCCESS);
}

void LocalPurchaseHandler::confirm(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    answer(transaction, callback, TransactionStatus::SUCCESS);
}

void LocalPurchaseHandler::fail(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback) {
    answer(transaction, callback, TransactionStatus::SUCCESS);
}

void LocalPurchaseHandler::shutdown() {
    // Flag and hook removal form one step under the lock: an answer has either posted its hook
    // before, and it is removed here, or it finds m_stopped set and posts none.
    lang::MutexLock guard(m_mutex);
    m_stopped = true;
    removeHooks(this);
    m_dispatcher.cancelQueuedTasks();
}

void LocalPurchaseHandler::validateTransaction(const std::shared_ptr<PaymentTransaction>& transaction,
                                               const Callback& callback) {
    const std::shared_ptr<PaymentProvider> provider =
        PaymentProviderFactory::getProvider(transaction->getProvider(), nullptr);
    TransactionStatus result = TransactionStatus::SUCCESS;
    // A provider that is missing and one that rejects the transaction end alike, with the same log
    // line and FAILURE.
    if (!provider || !provider->validatesLocally(transaction)) {
        KESTRA_LOG("LocalPurchaseHandler", lang::log::ERROR, "provider '%s' not found",
                   transaction->getProvider().c_str());
        result = TransactionStatus::FAILURE;
    }
    answer(transaction, callback, result);
}

void LocalPurchaseHandler::answer(const std::shared_ptr<PaymentTransaction>& transaction, const Callback& callback,
                                  TransactionStatus result) {
    lang::MutexLock guard(m_mutex);
    // After the shutdown the result is dropped and the callback does not run.
    if (m_stopped) return;
    // Posted under this as the owner, which is how removeHooks finds it.
    postHook(this, [transaction, callback, result] { callback(transaction, result); });
}

} // namespace nbx::payment
