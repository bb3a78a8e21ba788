#pragma once

#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"
#include "veltra/catalog/Product.h"
#include "veltra/payment/fsm/FSMContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace util {
class JSON;
}

namespace nbx::payment {

class PaymentTransaction;
class PaymentTransactionListener;

namespace detail {
enum class TransactionEvent : uint8_t;
enum class TransactionAction : uint8_t;
struct TransactionArguments;
} // namespace detail

// The machine of one transaction: which step of the purchase is outstanding.
class PaymentTransactionFSM : public statemap::FSMContext {
public:
    PaymentTransactionFSM(PaymentTransaction& owner, const statemap::State& initial);

    PaymentTransaction& getOwner() const { return m_owner; }
    // The state of that id; throws statemap::IndexOutOfBoundsException outside 0 to 6.
    static const statemap::State& stateById(int64_t id);

private:
    PaymentTransaction& m_owner;
};

// One store purchase from the store's sheet until it is finished and reported. Always owned by a
// shared pointer (the listener is handed one). Main thread only.
class PaymentTransaction : public std::enable_shared_from_this<PaymentTransaction> {
public:
    using Data = std::map<std::string, std::string>;

    enum StateId : int32_t {
        PURCHASING = 0,
        PENDING = 1,
        PENDING_ACCEPTED = 2,
        WAITING_ACCEPT = 3,
        CLOSING_PENDING = 4,
        CONFIRMING = 5,
        CLOSED = 6,
    };

    // A new purchase: a fresh id, status FAILED, in Purchasing; no entry action runs.
    PaymentTransaction(PaymentTransactionListener* listener, const std::string& provider,
                       const Payment::Product& product);
    // From the recovery record stored under that id, in its recorded state; nothing runs until an
    // event arrives. Throws util::JSON::KeyNotFound or BadType for a missing or mistyped member and
    // statemap::IndexOutOfBoundsException for a state that does not exist.
    PaymentTransaction(PaymentTransactionListener* listener, const std::string& id, const util::JSON& record);
    virtual ~PaymentTransaction();
    PaymentTransaction(const PaymentTransaction&) = delete;
    PaymentTransaction& operator=(const PaymentTransaction&) = delete;

    // The recovery record; the voucher id is not kept.
    util::JSON toJson() const;

    const std::string& getId() const { return m_id; }
    void setId(const std::string& id) { m_id = id; }
    const std::string& getProvider() const { return m_provider; }
    const Payment::Product& getProduct() const { return m_product; }
    const std::string& getReceiptId() const { return m_receiptId; }
    void setReceiptId(const std::string& id) { m_receiptId = id; }
    const std::string& getVoucherId() const { return m_voucherId; }
    void setVoucherId(const std::string& id) { m_voucherId = id; }
    const std::string& getPurchaseId() const { return m_purchaseId; }
    void setPurchaseId(const std::string& id) { m_purchaseId = id; }
    const Data& getData() const { return m_data; }
    void setData(const Data& data) { m_data = data; }
    int32_t getStatus() const { return m_status; }
    // Stores the status without reporting it.
    void setStatus(int32_t status) { m_status = status; }
    // Stores the status and reports it to the listener.
    void updateStatus(int32_t status);
    // Throws statemap::StateUndefinedException while a transition is in progress.
    int32_t getStateId() const;
    PaymentTransactionFSM& getFSM() { return *m_fsm; }

    // The machine's events. One the current state does not define throws
    // statemap::TransitionUndefinedException and changes nothing; one raised from inside a
    // transition of this transaction throws statemap::StateUndefinedException.
    void pendingAccepted();
    void completed(int32_t status);
    void storePurchaseSucceeded(int32_t status, const std::string& purchaseId, const Data& data);
    void retryLater();
    void storePurchaseFailed(int32_t status, const std::string& purchaseId, const Data& data);
    void retryNow();
    void purchaseUIDismissed();

    // Raises retryNow after that many seconds of frame time; replaces a running timer, though a
    // fire already queued still counts while a timer runs.
    void startTimer(int seconds);
    void stopTimer();
    // Reports WAITING, once per transaction object.
    void reportWaiting();

private:
    void raise(detail::TransactionEvent event, const detail::TransactionArguments& arguments);
    void run(detail::TransactionAction action, const detail::TransactionArguments& arguments);
    std::shared_ptr<PaymentTransaction> self();

    lang::event::Event<void()> m_timerEvent;
    PaymentTransactionListener* m_listener;
    std::string m_id;
    std::string m_provider;
    std::string m_voucherId;
    Payment::Product m_product;
    std::string m_receiptId;
    std::unique_ptr<PaymentTransactionFSM> m_fsm;
    int32_t m_status;
    std::string m_purchaseId;
    Data m_data;
    lang::Ptr<lang::event::Link> m_timerLink;
    bool m_waitingReported = false;
};

} // namespace nbx::payment
