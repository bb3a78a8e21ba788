/*
 * Drives one purchase from the store's answer to its closing through a table of states and events.
 * The public event methods pack their values and call raise(), which looks up the current state's
 * row, runs the exit, transition and entry actions in that order, and hands them one by one to
 * run(). Actions reach the outside through the listener, or set a timer whose fire comes back as
 * retryNow(). toJson() and the record constructor carry a transaction across a restart, state id
 * included. The listener calls need the object to be owned by a shared_ptr.
 */
#include "veltra/payment/PaymentTransaction.h"

#include "lang/Format.h"
#include "lang/event/EventProcessor.h"
#include "pf/UUID.h"
#include "util/JSON.h"
#include "veltra/payment/PaymentTransactionListener.h"
#include "veltra/payment/Purchase.h"
#include "veltra/payment/fsm/SmcException.h"

#include <array>
#include <limits>

namespace nbx::payment {

namespace detail {

// The values are the column numbers of TRANSITIONS, so a new or moved event needs the same change
// in all seven rows.
enum class TransactionEvent : uint8_t {
    PendingAccepted,
    Completed,
    StorePurchaseSucceeded,
    RetryLater,
    StorePurchaseFailed,
    RetryNow,
    PurchaseUIDismissed,
};

enum class TransactionAction : uint8_t {
    // Has to stay zero: a list that names fewer than two actions is filled up with zeros, and
    // run() must do nothing for those.
    None,
    Save,
    Close,
    Validate,
    Pending,
    ClosePending,
    StopTimer,
    StartTimer5,
    StartTimer6,
    ReportWaiting,
    // The event's status, stored and reported.
    UpdateStatus,
    // The event's status, stored only.
    SetStatus,
    UpdateStatusPending,
    // The event's purchase id and data.
    StorePurchase,
};

// Values that travel with one event. The pointers borrow the caller's objects, which works because
// raise() finishes before the event method returns.
struct TransactionArguments {
    int32_t status = 0;
    const std::string* purchaseId = nullptr;
    const PaymentTransaction::Data* data = nullptr;
};

} // namespace detail

using detail::TransactionAction;
using detail::TransactionArguments;
using detail::TransactionEvent;
using statemap::State;
using util::JSON;

namespace {

constexpr int STATE_COUNT = 7;
constexpr int EVENT_COUNT = 7;
// Each transaction has its own timer event; they share the name.
constexpr const char* TIMER_EVENT_NAME = "PaymentTransaction::retryTimer";

// The position of a state must equal its PaymentTransaction constant, because stateById() and
// raise() index this array by id. The ids are also written to saved records, so renumbering them
// changes what an old record means.
const std::array<State, STATE_COUNT>& states() {
    static const std::array<State, STATE_COUNT> all{{
        {"Transaction::Purchasing", PaymentTransaction::PURCHASING},
        {"Transaction::Pending", PaymentTransaction::PENDING},
        {"Transaction::PendingAccepted", PaymentTransaction::PENDING_ACCEPTED},
        {"Transaction::WaitingAccept", PaymentTransaction::WAITING_ACCEPT},
        {"Transaction::ClosingPending", PaymentTransaction::CLOSING_PENDING},
        {"Transaction::Confirming", PaymentTransaction::CONFIRMING},
        {"Transaction::Closed", PaymentTransaction::CLOSED},
    }};
    return all;
}

// What an event does in a state. Undefined throws; Ignored does nothing; Stay runs the actions and
// keeps the state; Go runs Exit, the actions and the target's Entry, also when the target is the
// state itself.
enum Kind : uint8_t { Undefined, Ignored, Stay, Go };

// The target is read for Go alone; in the other kinds its zero is a filler.
struct Transition {
    Kind kind;
    std::array<TransactionAction, 2> actions;
    int target;
};

using Actions = std::array<TransactionAction, 2>;

constexpr Transition undefined{Undefined, {}, 0};
constexpr Transition ignored{Ignored, {}, 0};
constexpr Transition stay(Actions actions) {
    return {Stay, actions, 0};
}
constexpr Transition go(int target, Actions actions = {}) {
    return {Go, actions, target};
}

using enum TransactionAction;
using P = PaymentTransaction;

// Rows by state, columns by event: pendingAccepted, completed, storePurchaseSucceeded, retryLater,
// storePurchaseFailed, retryNow, purchaseUIDismissed. A deferred purchase stores the store's later
// outcome without reporting it; the game hears the outcome when the broker's answer closes it.
constexpr Transition TRANSITIONS[STATE_COUNT][EVENT_COUNT] = {
    // Purchasing
    {undefined, undefined, go(P::CONFIRMING, {StorePurchase}), undefined,
     go(P::CLOSED, {UpdateStatus, StorePurchase}), go(P::PENDING), stay({StartTimer6})},
    // Pending
    {go(P::PENDING_ACCEPTED, {UpdateStatusPending, StopTimer}), go(P::CLOSED, {UpdateStatus}),
     go(P::WAITING_ACCEPT, {SetStatus, StorePurchase}), stay({StartTimer5, ReportWaiting}),
     go(P::WAITING_ACCEPT, {SetStatus, StorePurchase}), go(P::PENDING), undefined},
    // PendingAccepted
    {undefined, undefined, go(P::WAITING_ACCEPT, {SetStatus, StorePurchase}), undefined,
     go(P::WAITING_ACCEPT, {SetStatus, StorePurchase}), ignored, undefined},
    // WaitingAccept
    {go(P::CLOSING_PENDING), go(P::CLOSED, {UpdateStatus}), undefined, stay({StartTimer5}), undefined,
     go(P::WAITING_ACCEPT, {Pending}), undefined},
    // ClosingPending
    {undefined, go(P::CLOSED, {UpdateStatus}), undefined, stay({StartTimer5}), undefined, go(P::CLOSING_PENDING),
     undefined},
    // Confirming
    {undefined, go(P::CLOSED, {UpdateStatus}), undefined, stay({StartTimer5, ReportWaiting}), undefined,
     go(P::CONFIRMING), undefined},
    // Closed
    {undefined, undefined, undefined, undefined, undefined, ignored, undefined},
};

// Save stands first wherever it appears, so the listener is asked to store the new state before it
// is asked to validate, report or close anything.
constexpr Actions ENTRY[STATE_COUNT] = {
    {}, {Save, Pending}, {Save}, {Save}, {Save, ClosePending}, {Save, Validate}, {Close},
};

// Pending has no StopTimer here; only its pendingAccepted transition stops the timer. A retry
// timer set in Pending can therefore still fire after the state has changed, which is why
// PendingAccepted and Closed ignore retryNow.
constexpr Actions EXIT[STATE_COUNT] = {
    {StopTimer}, {}, {}, {StopTimer}, {StopTimer}, {StopTimer}, {},
};

// For events that carry no values. Its pointers are null, so StorePurchase may appear only in the
// two columns whose events pass a purchase id and data.
const TransactionArguments NO_ARGUMENTS;

// The result refers into the record and lives no longer than it does.
const std::string& requiredString(const JSON& record, const char* key) {
    const JSON& value = record.at(key);
    value.expectType(JSON::String);
    return value.getString();
}

const JSON& requiredNumber(const JSON& record, const char* key) {
    const JSON& value = record.at(key);
    value.expectType(JSON::Number);
    return value;
}

// Every member a record needs, with its type, before anything is read from it.
const JSON& checkedRecord(const JSON& record) {
    for (const char* key : {"provider", "product", "receiptId", "purchaseId"})
        requiredString(record, key);
    requiredNumber(record, "status");
    requiredNumber(record.at("fsm"), "state");
    // Only the presence of the data is checked, not its type: readData() takes anything but an
    // object as empty.
    record.at("receipt").at("data");
    return record;
}

// For example, 4294967296 would be cut to 0, which statusToString() names PURCHASE_SUCCEEDED.
int32_t readStatus(const JSON& record) {
    const int64_t status = requiredNumber(record, "status").getInt();
    // A status that a 32-bit field cannot hold would be cut into another, valid one.
    if (status < std::numeric_limits<int32_t>::min() || status > std::numeric_limits<int32_t>::max())
        throw JSON::BadType(lang::Format("Status out of range in payment record: {0}", std::to_string(status)));
    return static_cast<int32_t>(status);
}

PaymentTransaction::Data readData(const JSON& receipt) {
    PaymentTransaction::Data data;
    const JSON& value = receipt.at("data");
    if (value.getType() != JSON::Object) return data;
    for (const JSON::Member& member : value.getObject()) {
        member.value.expectType(JSON::String);
        // The end hint makes each insert cheap when the members come in ascending key order; any
        // other order gives the same map, only slower.
        data.emplace_hint(data.end(), member.key, member.value.getString());
    }
    return data;
}

} // namespace

PaymentTransactionFSM::PaymentTransactionFSM(PaymentTransaction& owner, const State& initial)
    : FSMContext(initial), m_owner(owner) {
    setTraceTag("PaymentTransaction");
}

const State& PaymentTransactionFSM::stateById(int64_t id) {
    // The cast turns a negative id into a huge one, so a single comparison covers both ends: 6
    // passes, while 7 and -1 throw.
    if (static_cast<uint64_t>(id) >= STATE_COUNT) throw statemap::IndexOutOfBoundsException(id, 0, STATE_COUNT - 1);
    return states()[static_cast<size_t>(id)];
}

// Starts in Purchasing with the status FAILED. A store success does not change that: it moves to
// Confirming with only the purchase id and data stored, and the status follows with completed() or
// the first retryLater().
PaymentTransaction::PaymentTransaction(PaymentTransactionListener* listener, const std::string& provider,
                                       const Payment::Product& product)
    : m_timerEvent(lang::event::newEventId(), TIMER_EVENT_NAME), m_listener(listener), m_id(pf::UUID().generate()),
      m_provider(provider), m_product(product),
      m_fsm(std::make_unique<PaymentTransactionFSM>(*this, states()[PURCHASING])), m_status(Purchase::FAILED) {}

// Restores a saved transaction. checkedRecord() sits in the provider's initialiser so that a
// malformed record is refused before the members after it are read. No entry action runs for the
// restored state; retryNow() is what repeats the pending work, for example Save and Validate in
// Confirming.
PaymentTransaction::PaymentTransaction(PaymentTransactionListener* listener, const std::string& id,
                                       const JSON& record)
    : m_timerEvent(lang::event::newEventId(), TIMER_EVENT_NAME), m_listener(listener), m_id(id),
      m_provider(requiredString(checkedRecord(record), "provider")), m_product(requiredString(record, "product")),
      m_receiptId(requiredString(record, "receiptId")),
      m_fsm(std::make_unique<PaymentTransactionFSM>(
          *this, PaymentTransactionFSM::stateById(requiredNumber(record.at("fsm"), "state").getInt()))),
      m_status(readStatus(record)), m_purchaseId(requiredString(record, "purchaseId")) {
    const JSON& receipt = record.at("receipt");
    m_data = readData(receipt);
    // The receipt's own id, when present, wins over the top-level receiptId; toJson() writes the
    // same value to both.
    if (auto receiptId = receipt.findString("id")) m_receiptId = *receiptId;
}

PaymentTransaction::~PaymentTransaction() {
    // No queued fire may reach a transaction that is gone.
    m_timerLink = nullptr;
}

// Needs a current state, so it fits into entry actions such as Save but not into transition
// actions, which run while the state is cleared.
JSON PaymentTransaction::toJson() const {
    const State& state = m_fsm->getState();
    JSON record(JSON::Object);
    record["id"] = m_id;
    record["provider"] = m_provider;
    record["product"] = m_product.toJson();
    record["receiptId"] = m_receiptId;
    record["status"] = m_status;
    record["purchaseId"] = m_purchaseId;
    JSON& fsm = record["fsm"];
    fsm["state"] = state.getId();
    // The name is not read back; the constructor restores the state from the id alone.
    fsm["name"] = state.getName();
    JSON& receipt = record["receipt"];
    receipt["id"] = m_receiptId;
    receipt["data"] = JSON::fromMap(m_data);
    return record;
}

int32_t PaymentTransaction::getStateId() const {
    return m_fsm->getState().getId();
}

// The status is stored first, so the listener already sees the new value when it is called.
void PaymentTransaction::updateStatus(int32_t status) {
    m_status = status;
    m_listener->onTransactionStatusChanged(self());
}

// Reports WAITING once per object, however often retryLater() arrives. The flag is not part of the
// record, so a restored transaction may report it again.
void PaymentTransaction::reportWaiting() {
    if (m_waitingReported) return;
    m_waitingReported = true;
    updateStatus(Purchase::WAITING);
}

// Listens before it queues the event, so the fire finds a receiver. The callback holds a bare
// this, which is why the link must be dropped before the object goes. A new timer replaces the
// link of the previous one.
void PaymentTransaction::startTimer(int seconds) {
    auto* processor = lang::event::EventProcessor::getDefault();
    m_timerLink = processor->doListen(
        m_timerEvent, [this] { retryNow(); }, true);
    processor->enqueue(0, static_cast<float>(seconds), m_timerEvent);
}

// Drops the listener only; the queued event itself is not taken back.
void PaymentTransaction::stopTimer() {
    m_timerLink = nullptr;
}

// Valid in Pending and WaitingAccept only. From Pending it reports PENDING and waits for the
// store; from WaitingAccept, where the store's outcome is already known, it goes on to
// ClosingPending.
void PaymentTransaction::pendingAccepted() {
    raise(TransactionEvent::PendingAccepted, NO_ARGUMENTS);
}

// Closes the transaction from Pending, WaitingAccept, ClosingPending or Confirming, and throws in
// the other states. In Confirming the order is: stop the timer, store and report the status, set
// Closed, call onTransactionClose().
void PaymentTransaction::completed(int32_t status) {
    raise(TransactionEvent::Completed, {status});
}

// The status is used only after a deferral, in Pending or PendingAccepted, where it is stored
// silently. From Purchasing it is dropped, since the answer to the validation supplies the status.
void PaymentTransaction::storePurchaseSucceeded(int32_t status, const std::string& purchaseId, const Data& data) {
    raise(TransactionEvent::StorePurchaseSucceeded, {status, &purchaseId, &data});
}

// Keeps the state and starts a five-second timer, whose fire repeats the state's request through
// retryNow(). Throws in Purchasing, PendingAccepted and Closed.
void PaymentTransaction::retryLater() {
    raise(TransactionEvent::RetryLater, NO_ARGUMENTS);
}

// From Purchasing this reports the failure and closes at once; in a deferred purchase it is stored
// and the transaction moves to WaitingAccept, just as for a success.
void PaymentTransaction::storePurchaseFailed(int32_t status, const std::string& purchaseId, const Data& data) {
    raise(TransactionEvent::StorePurchaseFailed, {status, &purchaseId, &data});
}

// Defined or ignored in every state, because a timer may fire after the state it was set for has
// passed.
void PaymentTransaction::retryNow() {
    raise(TransactionEvent::RetryNow, NO_ARGUMENTS);
}

// Valid in Purchasing only. The store has six seconds to deliver an outcome, which stops the timer
// on leaving the state; otherwise retryNow() moves the purchase to Pending.
void PaymentTransaction::purchaseUIDismissed() {
    raise(TransactionEvent::PurchaseUIDismissed, NO_ARGUMENTS);
}

// Looks up and carries out one transition. A refused or ignored event returns or throws before
// anything has changed. Entry actions run after the target is set, so a listener may raise the
// next event from inside one, for example completed() during Validate.
void PaymentTransaction::raise(TransactionEvent event, const TransactionArguments& arguments) {
    const State& state = m_fsm->getState();
    const Transition& transition = TRANSITIONS[state.getId()][static_cast<size_t>(event)];
    if (transition.kind == Undefined) throw statemap::TransitionUndefinedException(state.getName(), nullptr);
    if (transition.kind == Ignored) return;
    // Closing hands the transaction to the listener, which may drop the last owner.
    const std::shared_ptr<PaymentTransaction> keep = weak_from_this().lock();
    const bool leaves = transition.kind == Go;
    const State& target = leaves ? states()[static_cast<size_t>(transition.target)] : state;
    if (leaves)
        for (TransactionAction action : EXIT[state.getId()])
            run(action, arguments);
    // The transition actions run between two states; setState() below ends that gap whether they
    // return or throw.
    m_fsm->clearState();
    try {
        for (TransactionAction action : transition.actions)
            run(action, arguments);
    } catch (...) {
        // The target is set even after a failure, so the machine is never left without a state,
        // but the target's entry actions are skipped.
        m_fsm->setState(target);
        throw;
    }
    m_fsm->setState(target);
    if (leaves)
        for (TransactionAction action : ENTRY[target.getId()])
            run(action, arguments);
}

void PaymentTransaction::run(TransactionAction action, const TransactionArguments& arguments) {
    switch (action) {
    case None:
        break;
    case Save:
        m_listener->onTransactionStore(self());
        break;
    case Close:
        m_listener->onTransactionClose(self());
        break;
    case Validate:
        m_listener->onTransactionValidate(self());
        break;
    case Pending:
        m_listener->onTransactionPending(self());
        break;
    case ClosePending:
        m_listener->onTransactionClosePending(self());
        break;
    case StopTimer:
        stopTimer();
        break;
    case StartTimer5:
        startTimer(5);
        break;
    case StartTimer6:
        startTimer(6);
        break;
    case ReportWaiting:
        reportWaiting();
        break;
    case UpdateStatus:
        updateStatus(arguments.status);
        break;
    case SetStatus:
        setStatus(arguments.status);
        break;
    // pendingAccepted() brings no status of its own, so the value is fixed here.
    case UpdateStatusPending:
        updateStatus(Purchase::PENDING);
        break;
    case StorePurchase:
        setPurchaseId(*arguments.purchaseId);
        setData(*arguments.data);
        break;
    }
}

// Throws std::bad_weak_ptr when no shared_ptr owns the object, so no listener action may run from
// a constructor.
std::shared_ptr<PaymentTransaction> PaymentTransaction::self() {
    return shared_from_this();
}

} // namespace nbx::payment
