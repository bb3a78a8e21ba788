/*
 * Carries purchases from the store's answer through the handler to their close, and keeps a
 * registry record of them so that a later run can resume. Provider results and handler answers are
 * turned into events on a transaction's state machine, which calls back into the onTransaction
 * functions to store, validate, confirm or close. The live list and the stored records are joined
 * by transaction id. recover has to run before retryAll, which restarts what it loaded. Listener
 * calls and removals are posted, so neither happens in the middle of an event.
 */
#include "veltra/payment/PaymentQueue.h"

#include "lang/Log.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "veltra/payment/PaymentProvider.h"
#include "veltra/payment/PaymentQueueListener.h"
#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/Purchase.h"
#include "veltra/payment/PurchaseResult.h"
#include "veltra/payment/fsm/SmcException.h"

#include <algorithm>
#include <utility>

namespace nbx::payment {

using util::JSON;

namespace {

constexpr const char* TAG = "PaymentQueue";

// The states in which a store result may still move a transaction.
bool awaitsStoreResult(const PaymentTransaction& transaction) {
    switch (transaction.getStateId()) {
    case PaymentTransaction::PURCHASING:
    case PaymentTransaction::PENDING:
    case PaymentTransaction::PENDING_ACCEPTED:
    case PaymentTransaction::CONFIRMING:
        return true;
    default:
        return false;
    }
}

// The type is tested before getInt, so a missing version or one stored as text counts as a
// mismatch instead of being converted.
bool isVersionOne(const JSON& recovery) {
    const auto version = recovery.find("version");
    return version && version->getType() == JSON::Number && version->getInt() == 1;
}

// The payment node, made an Object when it is missing or of another type.
JSON& paymentNode(JSON& registry) {
    JSON& node = registry[PaymentQueue::NODE];
    if (node.getType() != JSON::Object) node = JSON(JSON::Object);
    return node;
}

} // namespace

// The listener is held as a plain pointer and not owned, so it has to outlive the queue and the
// callbacks the queue posts. The handler belongs to the queue; the provider is shared and may be
// null.
PaymentQueue::PaymentQueue(PaymentQueueListener* listener, std::shared_ptr<PaymentProvider> provider,
                           std::unique_ptr<PurchaseHandler> handler)
    : m_listener(listener), m_handler(std::move(handler)), m_provider(std::move(provider)) {}

PaymentQueue::~PaymentQueue() {
    shutdown();
    // A transaction that outlives the queue must not call it from its timer.
    for (const auto& transaction : m_transactions)
        transaction->stopTimer();
}

// The transaction is listed before the provider is asked, because the provider may report a result
// before its purchase call returns. m_purchasing marks it for that time only and is cleared on the
// throwing path too.
std::string PaymentQueue::purchase(const Payment::Product& product) {
    auto transaction = std::make_shared<PaymentTransaction>(this, m_provider->getName(), product);
    m_transactions.push_back(transaction);
    m_purchasing = transaction;
    std::string id;
    try {
        id = m_provider->purchase(transaction);
    } catch (...) {
        m_purchasing.reset();
        throw;
    }
    m_purchasing.reset();
    // An id from the provider replaces the transaction's own, and an empty one leaves it as it is.
    // The caller gets whichever id holds afterwards, and the listener's updates carry that id as
    // well.
    if (!id.empty()) transaction->setId(id);
    return transaction->getId();
}

void PaymentQueue::retryAll() {
    // retryNow may close a transaction, which changes nothing in the list before the next frame,
    // but a copy keeps the walk safe whatever the handlers do.
    const auto transactions = m_transactions;
    // Taking the snapshot empties the member, so it counts for one walk only. With A in flight and
    // B just recovered, A is skipped and B gets retryNow; a further call without recover would
    // retry both.
    const auto inFlight = std::exchange(m_inFlight, {});
    for (const auto& transaction : transactions) {
        // A purchase started before a second initialisation still waits for its store or handler.
        const bool running = std::any_of(inFlight.begin(), inFlight.end(),
                                         [&](const auto& live) { return live.lock() == transaction; });
        if (!running) raise(transaction, "retryNow", [&] { transaction->retryNow(); });
    }
    // Posted after the walk, so the listener hears that the provider is ready once the retries
    // have been raised.
    postCallback([this] { m_listener->onProviderReady(); });
}

// Loads the stored records of this provider into the list without starting them. The snapshot of
// live transactions is taken before any record is added, which is how retryAll tells the two kinds
// apart.
void PaymentQueue::recover() {
    // A second initialisation finds purchases in flight: they are the same transactions as their
    // records, and their callbacks wait under their ids.
    m_inFlight.assign(m_transactions.begin(), m_transactions.end());
    const JSON stored = loadRecovery();
    if (stored.getType() != JSON::Object) return;
    const std::string provider = m_provider->getName();
    JSON unreadable(JSON::Object);
    for (const JSON::Member& member : stored.getObject()) {
        // A record whose id is already listed is the stored copy of a live transaction; loading it
        // would give one purchase two state machines.
        if (member.key.empty() || isListedId(member.key)) continue;
        std::shared_ptr<PaymentTransaction> transaction;
        try {
            transaction = std::make_shared<PaymentTransaction>(this, member.key, member.value);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Unreadable payment record '%s' set aside: %s", member.key.c_str(),
                       e.what());
            // Collected first and moved after the loop, so that the registry is opened for writing
            // once, and not at all when every record could be read.
            unreadable[member.key] = member.value;
            continue;
        }
        if (transaction->getProvider() != provider) {
            // Another provider's queue resumes it.
            KESTRA_LOG(TAG, lang::log::WARNING, "Payment record '%s' of provider '%s' left to its provider",
                       member.key.c_str(), transaction->getProvider().c_str());
            continue;
        }
        m_transactions.push_back(std::move(transaction));
    }
    if (unreadable.getObject().empty()) return;
    // One bad record must not stop payment at every start: it is kept apart, not lost.
    util::RegistryAccessor access;
    JSON& node = paymentNode(access.getRegistry());
    // At least one record was read from this path above, so the indexing finds the existing
    // object.
    JSON& transactions = node[RECOVERY]["transactions"];
    JSON& aside = node[UNREADABLE];
    if (aside.getType() != JSON::Object) aside = JSON(JSON::Object);
    for (const JSON::Member& member : unreadable.getObject()) {
        // The copy is made before the erase. A record set aside earlier under the same id is
        // overwritten.
        aside[member.key] = member.value;
        transactions.erase(member.key);
    }
}

// The payment service makes its queue also when no provider of the configured name exists.
bool PaymentQueue::isBusy() {
    return m_provider && m_provider->isBusy();
}

void PaymentQueue::waitForTasks() {
    if (m_provider) m_provider->waitForTasks();
}

// The handler is shut down before the provider. The qualified call runs the ServiceImplBase
// version even where a provider overrides shutdown.
void PaymentQueue::onShutdown() {
    m_handler->shutdown();
    if (m_provider) m_provider->ServiceImplBase::shutdown();
}

// The whole set is read, changed and written back, which keeps the records of other providers.
// Storing a transaction again replaces its earlier record, since the id is the key.
void PaymentQueue::onTransactionStore(const std::shared_ptr<PaymentTransaction>& transaction) {
    JSON stored = loadRecovery();
    if (stored.getType() != JSON::Object) stored = JSON(JSON::Object);
    stored[transaction->getId()] = transaction->toJson();
    saveRecovery(stored);
}

// The provider finishes the store side now, but list entry and record stay until the posted
// removal. That keeps a caller's walk over the list valid, and a run that ends in between still
// finds the record. The captured pointer keeps the transaction alive until then.
void PaymentQueue::onTransactionClose(const std::shared_ptr<PaymentTransaction>& transaction) {
    m_provider->finishTransaction(transaction);
    postCallback([this, transaction] { removeTransaction(transaction); });
}

void PaymentQueue::onTransactionValidate(const std::shared_ptr<PaymentTransaction>& transaction) {
    m_handler->validate(transaction, answer(&PaymentQueue::onHandlerResult));
}

void PaymentQueue::onTransactionPending(const std::shared_ptr<PaymentTransaction>& transaction) {
    m_handler->pending(transaction, answer(&PaymentQueue::onPendingResult));
}

// The status set by the store's result picks the handler call: FAILED and CANCELED go to fail, and
// every other status goes to confirm. Both answers come back through onHandlerResult.
void PaymentQueue::onTransactionClosePending(const std::shared_ptr<PaymentTransaction>& transaction) {
    const int32_t status = transaction->getStatus();
    if (status == Purchase::FAILED || status == Purchase::CANCELED)
        m_handler->fail(transaction, answer(&PaymentQueue::onHandlerResult));
    else
        m_handler->confirm(transaction, answer(&PaymentQueue::onHandlerResult));
}

void PaymentQueue::onTransactionStatusChanged(const std::shared_ptr<PaymentTransaction>& transaction) {
    report(transaction, transaction->getStatus());
}

// The purchase is copied out of the transaction here, so later changes do not alter an update
// already posted. The status is a separate argument so that a caller can report one the
// transaction does not hold.
void PaymentQueue::report(const std::shared_ptr<PaymentTransaction>& transaction, int32_t status) {
    const Purchase purchase(status, transaction->getProduct().getProductId(), transaction->getId(),
                            transaction->getReceiptId(), transaction->getPurchaseId(), transaction->getVoucherId());
    postCallback([this, purchase] { m_listener->onPurchaseStatusChanged(purchase); });
}

// Concerns a transaction still in PURCHASING; one that has moved on is passed over. The first
// match takes the event and ends the search, so two open purchases of one product need two
// dismissals.
void PaymentQueue::onProviderPurchaseUIDismissed(const Payment::Product& product) {
    const std::string provider = m_provider->getName();
    for (const auto& transaction : m_transactions) {
        if (transaction->getStateId() != PaymentTransaction::PURCHASING || transaction->getProvider() != provider ||
            transaction->getProduct().getProductId() != product.getProductId())
            continue;
        const auto keep = transaction;
        raise(keep, "purchaseUIDismissed", [&] { keep->purchaseUIDismissed(); });
        return;
    }
    KESTRA_LOG(TAG, lang::log::WARNING, "onProviderPurchaseUIDismissed: transaction (%s, %s) not found",
               provider.c_str(), product.getProductId().c_str());
}

// Finds the transaction a store result belongs to: first the purchase being started, then an equal
// store id in whatever state, and last the same product while a store result can still move it.
// Null means that the result is for none of them.
std::shared_ptr<PaymentTransaction> PaymentQueue::matchResult(const PurchaseResult& result) const {
    const std::string provider = m_provider->getName();
    const std::string& purchaseId = result.getPurchaseId();
    // The provider's own answer to the purchase being started belongs to that purchase, not to an
    // older one that has no store id either.
    if (m_purchasing && purchaseId.empty() && result.getStatus() == Purchase::FAILED) return m_purchasing;
    for (const auto& transaction : m_transactions)
        if (transaction->getPurchaseId() == purchaseId && transaction->getProvider() == provider) return transaction;
    for (const auto& transaction : m_transactions) {
        // A transaction that already has another store id is another store purchase.
        if (!purchaseId.empty() && !transaction->getPurchaseId().empty()) continue;
        if (transaction->getProvider() == provider && awaitsStoreResult(*transaction) &&
            transaction->getProduct().getProductId() == result.getProduct().getProductId())
            return transaction;
    }
    return nullptr;
}

// Where the provider reports transaction ids, a result's purchase id is compared with the
// transaction's own id, and there is no fallback to the product. Other providers, and results
// without an id, go through matchResult.
void PaymentQueue::onProviderPurchase(const PurchaseResult& result) {
    std::shared_ptr<PaymentTransaction> transaction;
    if (m_provider->reportsTransactionIds() && !result.getPurchaseId().empty()) {
        const std::string provider = m_provider->getName();
        for (const auto& candidate : m_transactions)
            if (candidate->getId() == result.getPurchaseId() && candidate->getProvider() == provider) {
                transaction = candidate;
                break;
            }
        // A known transaction that is past the store's part ignores the repeated result. Returning
        // here also keeps the code below from creating a second transaction for it.
        if (transaction && !awaitsStoreResult(*transaction)) return;
    } else {
        transaction = matchResult(result);
    }
    if (!transaction) {
        // A store purchase nobody here started, such as one left unfinished by an earlier run.
        transaction = std::make_shared<PaymentTransaction>(this, m_provider->getName(), result.getProduct());
        m_transactions.push_back(transaction);
    } else if (transaction->getStateId() == PaymentTransaction::CONFIRMING) {
        // Heard again while the broker decides: it is waiting, whatever the store said, since the game
        // takes SUCCEEDED as the end of the purchase.
        report(transaction, Purchase::WAITING);
        return;
    }
    const int32_t previous = transaction->getStatus();
    const int32_t status = result.getStatus();
    // Set before the event, because the state machine's callbacks read the status from the
    // transaction, for instance to choose between fail and confirm. The old value is kept for the
    // case that the event is dropped.
    transaction->setStatus(status);
    // A pending result raises no event: the listener is told and the state stays, so a later
    // success or failure can still move the transaction.
    if (status == Purchase::PENDING) {
        onTransactionStatusChanged(transaction);
        return;
    }
    // RESTORED takes the success path with its own status. Everything else that gets this far,
    // CANCELED included, is raised as a failure.
    const bool succeeded = status == Purchase::SUCCEEDED || status == Purchase::RESTORED;
    const bool raised = raise(transaction, succeeded ? "storePurchaseSucceeded" : "storePurchaseFailed", [&] {
        if (succeeded)
            transaction->storePurchaseSucceeded(status, result.getPurchaseId(), result.getData());
        else
            transaction->storePurchaseFailed(status, result.getPurchaseId(), result.getData());
    });
    // A dropped event leaves the state unchanged, so the status goes back as well. If FAILED
    // arrives late for a transaction that stands at SUCCEEDED and its state has no such event, it
    // reads SUCCEEDED again.
    if (!raised) transaction->setStatus(previous);
}

// Settles the answer to validate, confirm or fail. An answer for a transaction that has left the
// list is ignored.
void PaymentQueue::onHandlerResult(const std::shared_ptr<PaymentTransaction>& transaction, TransactionStatus result) {
    if (!isListed(transaction)) return;
    switch (result) {
    case TransactionStatus::SUCCESS:
        // WAITING is not a final result, so it becomes SUCCEEDED before completion. Another
        // status, such as RESTORED or CANCELED, is passed on unchanged.
        if (transaction->getStatus() == Purchase::WAITING) transaction->setStatus(Purchase::SUCCEEDED);
        raise(transaction, "completed", [&] { transaction->completed(transaction->getStatus()); });
        break;
    case TransactionStatus::RETRY:
        raise(transaction, "retryLater", [&] { transaction->retryLater(); });
        break;
    default:
        raise(transaction, "completed", [&] { transaction->completed(Purchase::FAILED); });
        break;
    }
}

// The default differs from onHandlerResult: anything but FAILURE and RETRY counts as accepted
// here, whereas there an unlisted value completes the purchase as FAILED.
void PaymentQueue::onPendingResult(const std::shared_ptr<PaymentTransaction>& transaction, TransactionStatus result) {
    if (!isListed(transaction)) return;
    switch (result) {
    case TransactionStatus::FAILURE:
        raise(transaction, "completed", [&] { transaction->completed(Purchase::FAILED); });
        break;
    case TransactionStatus::RETRY:
        raise(transaction, "retryLater", [&] { transaction->retryLater(); });
        break;
    default:
        raise(transaction, "pendingAccepted", [&] { transaction->pendingAccepted(); });
        break;
    }
}

// Compares the object itself, not its id, so another transaction with an equal id does not count
// as listed.
bool PaymentQueue::isListed(const std::shared_ptr<PaymentTransaction>& transaction) const {
    return std::find(m_transactions.begin(), m_transactions.end(), transaction) != m_transactions.end();
}

bool PaymentQueue::isListedId(const std::string& id) const {
    return std::any_of(m_transactions.begin(), m_transactions.end(),
                       [&](const auto& transaction) { return transaction->getId() == id; });
}

// The record goes first, then the list entry. Either may be absent already, and without a record
// the registry is not written.
void PaymentQueue::removeTransaction(const std::shared_ptr<PaymentTransaction>& transaction) {
    JSON stored = loadRecovery();
    if (stored.getType() == JSON::Object && stored.findObject(transaction->getId().c_str())) {
        stored.erase(transaction->getId());
        saveRecovery(stored);
    }
    const auto found = std::find(m_transactions.begin(), m_transactions.end(), transaction);
    if (found != m_transactions.end()) m_transactions.erase(found);
}

// Runs one state machine event and returns false if the current state does not define it. Other
// exceptions pass through to the caller.
bool PaymentQueue::raise(const std::shared_ptr<PaymentTransaction>& transaction, const char* event,
                         const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const statemap::TransitionUndefinedException& e) {
        // Late or repeated news for a transaction that has moved on; the process goes on.
        KESTRA_LOG(TAG, lang::log::WARNING, "Event %s dropped in state %s of transaction %s", event,
                   e.getState().c_str(), transaction->getId().c_str());
        return false;
    }
}

PurchaseHandler::Callback
PaymentQueue::answer(void (PaymentQueue::*receive)(const std::shared_ptr<PaymentTransaction>&, TransactionStatus)) {
    return [this, receive](const std::shared_ptr<PaymentTransaction>& transaction, TransactionStatus result) {
        (this->*receive)(transaction, result);
    };
}

// Returns a copy, so changes to it reach the registry only through saveRecovery. A missing node or
// another version gives a JSON that is not an Object, which the callers test for before they use
// it.
JSON PaymentQueue::loadRecovery() {
    util::RegistryAccessor access;
    const JSON& registry = access.getRegistry();
    const auto node = registry.findObject(NODE);
    if (!node) return JSON();
    const auto recovery = node->findObject(RECOVERY);
    if (!recovery || !isVersionOne(*recovery)) return JSON();
    const auto transactions = recovery->findObject("transactions");
    return transactions ? JSON(*transactions) : JSON();
}

void PaymentQueue::saveRecovery(const JSON& transactions) {
    util::RegistryAccessor access;
    JSON& recovery = paymentNode(access.getRegistry())[RECOVERY];
    // Anything that is not a version one object is replaced as a whole, so the version and the
    // records below it are written together.
    if (recovery.getType() != JSON::Object || !isVersionOne(recovery)) recovery = JSON();
    recovery["version"] = 1;
    recovery["transactions"] = transactions;
}

} // namespace nbx::payment
