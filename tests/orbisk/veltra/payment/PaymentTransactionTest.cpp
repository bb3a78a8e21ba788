/*
 * Checks the state machine of a single purchase: which listener calls each event brings in each
 * state, what the retry timer does, and how a transaction is written to a JSON record and restored
 * from it. A recording listener plays the part of the queue: it owns the transaction, notes calls
 * such as "store" or "status 5", and lets the transaction go when it closes. Tests take a new
 * transaction or one restored in the state they need, raise events and move time forward in
 * frames. Restoring alone calls nothing and starts no timer, so the calls a test hears come from
 * its events.
 */
#include "veltra/payment/PaymentTransaction.h"

#include "CoreTestSupport.h"
#include "RecordingListener.h"
#include "util/JSON.h"
#include "veltra/payment/Purchase.h"
#include "veltra/payment/fsm/SmcException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nbx::Payment;
using nbx::payment::PaymentTransaction;
using nbx::payment::Purchase;
using nbx::payment::test::RecordingListener;
using util::JSON;
using Calls = std::vector<std::string>;
using P = PaymentTransaction;

// Leaves out providerProductId, which the written record shows filled in from productId.
const char* const PRODUCT = R"({"productId":"gems","productType":"CONSUMABLE","productToken":"tok"})";

// Frame time as the game's loop runs it. A call delayed by d seconds runs at the first frame that
// begins with d already counted down, one frame after d has passed.
void advance(float seconds) {
    // Half a second is exact in a float, so the count of frames is too: advance(7) runs 14 frames.
    for (float t = 0; t < seconds; t += 0.5f)
        nbx::test::frame(0.5f);
}

std::shared_ptr<PaymentTransaction> newTransaction(RecordingListener& listener) {
    // The listener holds the owning pointer, as a queue would. A second call replaces it, and the
    // first transaction then lives only as long as the caller keeps the returned pointer.
    listener.owned = std::make_shared<PaymentTransaction>(&listener, "iOSStore", Payment::Product(PRODUCT));
    return listener.owned;
}

// Takes the record of a fresh transaction and changes only the state, so the rest stays valid. The
// name is spoiled on purpose: restoring goes by the number alone.
JSON recordIn(int state) {
    RecordingListener scratch;
    JSON record = PaymentTransaction(&scratch, "iOSStore", Payment::Product(PRODUCT)).toJson();
    record["fsm"]["state"] = state;
    record["fsm"]["name"] = "ignored";
    return record;
}

// Uses the constructor that reads a record. The id comes from the argument "tx-1" and not from the
// record.
std::shared_ptr<PaymentTransaction> restoredIn(RecordingListener& listener, int state) {
    listener.owned = std::make_shared<PaymentTransaction>(&listener, "tx-1", recordIn(state));
    return listener.owned;
}

// Short names that keep the table of states and events readable; raise() maps each to its call.
enum Ev { PA, C, SS, RL, SF, RN, UI };

// The events that carry a status use three different ones, SUCCEEDED, RESTORED and CANCELED, none
// of them the initial FAILED. The status found afterwards therefore tells which event set it.
void raise(PaymentTransaction& t, Ev event) {
    switch (event) {
    case PA:
        return t.pendingAccepted();
    case C:
        return t.completed(Purchase::SUCCEEDED);
    case SS:
        return t.storePurchaseSucceeded(Purchase::RESTORED, "store-ok", {{"receipt-data", "R1"}});
    case RL:
        return t.retryLater();
    case SF:
        return t.storePurchaseFailed(Purchase::CANCELED, "store-no", {{"receipt-data", "R2"}});
    case RN:
        return t.retryNow();
    case UI:
        return t.purchaseUIDismissed();
    }
}

// Lies outside the state ids 0 to 6, so it cannot be mistaken for a real next state.
constexpr int THROWS = -1;

// Indexed by state id, so the order must follow the ids 0 to 6.
const char* const NAMES[] = {"Transaction::Purchasing",     "Transaction::Pending",
                             "Transaction::PendingAccepted", "Transaction::WaitingAccept",
                             "Transaction::ClosingPending",  "Transaction::Confirming",
                             "Transaction::Closed"};

// One cell of the table. With the defaults, a row of state, event and an empty call list means
// that the event is refused and nothing changes, which keeps the refused cells short.
struct Row {
    int state;
    Ev event;
    Calls calls;
    // THROWS: the state has no such transition.
    int next = THROWS;
    // The status right after the event, before the timer has run. The default is the FAILED that a
    // new record holds.
    int32_t status = Purchase::FAILED;
    // What the retry timer brings within the next seven seconds.
    Calls later = {};
};

// Every state against every event. Restored transactions start with status FAILED.
const std::vector<Row> ROWS = {
    {P::PURCHASING, PA, {}},
    {P::PURCHASING, C, {}},
    {P::PURCHASING, SS, {"store", "validate"}, P::CONFIRMING},
    {P::PURCHASING, RL, {}},
    {P::PURCHASING, SF, {"status 2", "close"}, P::CLOSED, Purchase::CANCELED},
    {P::PURCHASING, RN, {"store", "pending"}, P::PENDING},
    {P::PURCHASING, UI, {}, P::PURCHASING, Purchase::FAILED, {"store", "pending"}},

    {P::PENDING, PA, {"status 3", "store"}, P::PENDING_ACCEPTED, Purchase::PENDING},
    {P::PENDING, C, {"status 0", "close"}, P::CLOSED, Purchase::SUCCEEDED},
    // A deferred purchase's store outcome is kept, not reported, until the broker answers.
    {P::PENDING, SS, {"store"}, P::WAITING_ACCEPT, Purchase::RESTORED},
    {P::PENDING, RL, {"status 5"}, P::PENDING, Purchase::WAITING, {"store", "pending"}},
    {P::PENDING, SF, {"store"}, P::WAITING_ACCEPT, Purchase::CANCELED},
    {P::PENDING, RN, {"store", "pending"}, P::PENDING},
    {P::PENDING, UI, {}},

    {P::PENDING_ACCEPTED, PA, {}},
    {P::PENDING_ACCEPTED, C, {}},
    {P::PENDING_ACCEPTED, SS, {"store"}, P::WAITING_ACCEPT, Purchase::RESTORED},
    {P::PENDING_ACCEPTED, RL, {}},
    {P::PENDING_ACCEPTED, SF, {"store"}, P::WAITING_ACCEPT, Purchase::CANCELED},
    {P::PENDING_ACCEPTED, RN, {}, P::PENDING_ACCEPTED},
    {P::PENDING_ACCEPTED, UI, {}},

    {P::WAITING_ACCEPT, PA, {"store", "close-pending"}, P::CLOSING_PENDING},
    // Closing reports the status the broker's answer carries.
    {P::WAITING_ACCEPT, C, {"status 0", "close"}, P::CLOSED, Purchase::SUCCEEDED},
    {P::WAITING_ACCEPT, SS, {}},
    {P::WAITING_ACCEPT, RL, {}, P::WAITING_ACCEPT, Purchase::FAILED, {"pending", "store"}},
    {P::WAITING_ACCEPT, SF, {}},
    {P::WAITING_ACCEPT, RN, {"pending", "store"}, P::WAITING_ACCEPT},
    {P::WAITING_ACCEPT, UI, {}},

    {P::CLOSING_PENDING, PA, {}},
    {P::CLOSING_PENDING, C, {"status 0", "close"}, P::CLOSED, Purchase::SUCCEEDED},
    {P::CLOSING_PENDING, SS, {}},
    {P::CLOSING_PENDING, RL, {}, P::CLOSING_PENDING, Purchase::FAILED, {"store", "close-pending"}},
    {P::CLOSING_PENDING, SF, {}},
    {P::CLOSING_PENDING, RN, {"store", "close-pending"}, P::CLOSING_PENDING},
    {P::CLOSING_PENDING, UI, {}},

    {P::CONFIRMING, PA, {}},
    {P::CONFIRMING, C, {"status 0", "close"}, P::CLOSED, Purchase::SUCCEEDED},
    {P::CONFIRMING, SS, {}},
    {P::CONFIRMING, RL, {"status 5"}, P::CONFIRMING, Purchase::WAITING, {"store", "validate"}},
    {P::CONFIRMING, SF, {}},
    {P::CONFIRMING, RN, {"store", "validate"}, P::CONFIRMING},
    {P::CONFIRMING, UI, {}},

    {P::CLOSED, PA, {}},
    {P::CLOSED, C, {}},
    {P::CLOSED, SS, {}},
    {P::CLOSED, RL, {}},
    {P::CLOSED, SF, {}},
    {P::CLOSED, RN, {}, P::CLOSED},
    {P::CLOSED, UI, {}},
};

// Takes PENDING with RL as an example: retryLater gives "status 5" at once, the state stays
// PENDING, the status becomes WAITING, and within seven seconds the timer brings "store" and
// "pending".
TEST(PaymentTransaction, EveryStateAgainstEveryEvent) {
    // Seven states times seven events. A state or event added without its rows should be noticed
    // here, and this number must then grow with the table.
    ASSERT_EQ(ROWS.size(), 49u);
    for (const Row& row : ROWS) {
        SCOPED_TRACE("state " + std::to_string(row.state) + ", event " + std::to_string(row.event));
        RecordingListener listener;
        // This second reference keeps the transaction alive after a close, when the listener gives
        // up its own, so that status and purchase id can still be read.
        auto t = restoredIn(listener, row.state);
        // The whole record is compared after a refused event, which covers the state, the status,
        // the receipt and the ids at once.
        const std::string before = t->toJson().toString();
        if (row.next == THROWS) {
            try {
                raise(*t, row.event);
                ADD_FAILURE() << "no exception";
            } catch (const statemap::TransitionUndefinedException& e) {
                EXPECT_STREQ(e.what(), "no such transition in current state");
                // The exception names the state the event was raised in, which is what a log needs
                // to find the missing transition.
                EXPECT_EQ(e.getState(), NAMES[row.state]);
                EXPECT_EQ(e.getTransition(), "");
            }
            EXPECT_EQ(t->toJson().toString(), before);
        } else {
            raise(*t, row.event);
        }
        EXPECT_EQ(listener.take(), row.calls);
        // Closing makes the listener let go of the transaction, so ownership and state are checked
        // only in rows that end elsewhere.
        if (row.next != P::CLOSED) {
            ASSERT_TRUE(listener.owned);
            // A refused event must leave the machine in the state it was in.
            EXPECT_EQ(t->getStateId(), row.next == THROWS ? row.state : row.next);
        }
        EXPECT_EQ(t->getStatus(), row.status);
        // Only a store outcome that was accepted writes the purchase id: SS in PENDING leaves
        // "store-ok", while SS in CLOSED is refused and leaves it empty.
        const bool stored = (row.event == SS || row.event == SF) && row.next != THROWS;
        EXPECT_EQ(t->getPurchaseId(), !stored ? "" : row.event == SS ? "store-ok" : "store-no");
        // Longer than the retry delays, so a timer the event started has fired by now. Rows
        // without later calls require silence.
        advance(7);
        EXPECT_EQ(listener.take(), row.later);
    }
}

// A deferred purchase is reported PENDING until the broker's answer closes it with the status
// that answer carries: the store's after a confirmation, FAILED after a refusal.
TEST(PaymentTransaction, ADeferredPurchaseReportsOnlyTheBrokersOutcome) {
    for (const int32_t answer : {Purchase::SUCCEEDED, Purchase::FAILED}) {
        SCOPED_TRACE(answer);
        RecordingListener listener;
        auto t = newTransaction(listener);
        // Setting a status directly calls no listener; reports come from transitions.
        t->setStatus(Purchase::PENDING);
        t->retryNow();
        t->pendingAccepted();
        t->setStatus(Purchase::SUCCEEDED);
        t->storePurchaseSucceeded(Purchase::SUCCEEDED, "store-1", {{"receipt-data", "R"}});
        // retryNow gives "store" and "pending", pendingAccepted gives "status 3" and "store", and
        // the store's outcome only the last "store". The success is saved but not reported, as no
        // "status 0" is among the calls.
        EXPECT_EQ(listener.take(), (Calls{"store", "pending", "status 3", "store", "store"}));
        t->retryNow();
        t->pendingAccepted();
        // In WaitingAccept a retry asks the broker again with "pending" and saves. The acceptance
        // then leads to ClosingPending, which saves and asks for the close.
        EXPECT_EQ(listener.take(), (Calls{"pending", "store", "store", "close-pending"}));
        // The transaction already holds the store's outcome, though the listener has heard only
        // PENDING.
        EXPECT_EQ(t->getStatus(), Purchase::SUCCEEDED);
        t->completed(answer);
        // The broker's answer replaces the stored status: with FAILED the report is "status 1",
        // although the store had succeeded.
        EXPECT_EQ(listener.take(), (Calls{"status " + std::to_string(answer), "close"}));
    }
}

TEST(PaymentTransaction, StatesAreLookedUpByIdWithinRange) {
    for (int id = 0; id < 7; ++id) {
        EXPECT_STREQ(nbx::payment::PaymentTransactionFSM::stateById(id).getName(), NAMES[id]);
        EXPECT_EQ(nbx::payment::PaymentTransactionFSM::stateById(id).getId(), id);
    }
    // 2^32 would become 0, a valid state, if the id were cut to 32 bits before the range check, so
    // the check has to see the full value.
    for (int64_t id : {int64_t(7), int64_t(-1), int64_t(1) << 32}) {
        try {
            nbx::payment::PaymentTransactionFSM::stateById(id);
            ADD_FAILURE() << id;
        } catch (const statemap::IndexOutOfBoundsException& e) {
            EXPECT_STREQ(e.what(), "index out of bounds");
            EXPECT_EQ(e.getIndex(), id);
            EXPECT_EQ(e.getMinIndex(), 0);
            EXPECT_EQ(e.getMaxIndex(), 6);
        }
    }
}

TEST(PaymentTransaction, ExitActionsAndEntryRunInOrder) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::CONFIRMING);
    // Makes the state machine log each state it enters, which the listener below picks up.
    t->getFSM().setDebugFlag(true);
    nbx::test::LogRecorder log;
    // One sequence of the listener's calls, with the state each call sees, and the traced entries.
    Calls sequence;
    // Runs at each call the listener gets. It tells calls made by a transition's actions from
    // those made once the machine has settled in a state.
    listener.hook = [&](const std::string& call, PaymentTransaction& tx) {
        sequence.push_back(call + (tx.getFSM().isInTransition() ? " in transition" : " in " + std::to_string(tx.getStateId())));
    };
    struct Trace : lang::log::Listener {
        // A local struct cannot reach the test's local variables, so it is given a pointer to the
        // list.
        Calls* sequence;
        void onLog(const lang::log::Record& r) override {
            if (r.tag == "PaymentTransaction" && r.level == lang::log::DEBUG) sequence->push_back(r.message);
        }
    } trace;
    trace.sequence = &sequence;
    // Registered by address, so it has to be removed before trace goes out of scope at the end of
    // the test.
    lang::log::addListener(&trace);
    t->retryLater();
    t->completed(Purchase::SUCCEEDED);
    lang::log::removeListener(&trace);
    // Status reports come during the transition, then the new state is entered, and "close" comes
    // last with the machine settled in state 6. retryLater leaves Confirming and enters it again,
    // so it has an entry line too, but no "validate" follows.
    EXPECT_EQ(sequence, (Calls{"status 5 in transition", "ENTER STATE     : Transaction::Confirming",
                               "status 0 in transition", "ENTER STATE     : Transaction::Closed", "close in 6"}));
    // Confirming's exit stopped the timer its retry started.
    advance(7);
    EXPECT_EQ(listener.take(), (Calls{"status 5", "status 0", "close"}));
}

// An exception from the listener during a transition does not roll it back: the target state is
// set, but its entry does not run.
TEST(PaymentTransaction, AThrowingActionLeavesTheTargetSetWithoutEntry) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::CONFIRMING);
    listener.hook = [](const std::string& call, PaymentTransaction&) {
        // Matches calls that begin with "status", here the report that completed() makes while
        // still in transition.
        if (call.rfind("status", 0) == 0) throw std::runtime_error("queue failed");
    };
    EXPECT_THROW(t->completed(Purchase::SUCCEEDED), std::runtime_error);
    EXPECT_EQ(t->getStateId(), P::CLOSED);
    // "close" belongs to the entry of Closed and is missing, so a listener that throws here is not
    // asked to drop the transaction.
    EXPECT_EQ(listener.take(), Calls{"status 0"});
}

TEST(PaymentTransaction, AnEventRaisedInsideATransitionIsRefused) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::CONFIRMING);
    bool refused = false;
    listener.hook = [&](const std::string& call, PaymentTransaction& tx) {
        // Other calls pass, so that the nested event is raised inside the transition and not after
        // it.
        if (call != "status 0") return;
        try {
            tx.retryNow();
        } catch (const statemap::StateUndefinedException& e) {
            refused = std::string(e.what()) == "transition invoked while in transition";
            // Thrown on, so that the error also leaves completed() and the outer call shows the
            // failure.
            throw;
        }
    };
    EXPECT_THROW(t->completed(Purchase::SUCCEEDED), statemap::StateUndefinedException);
    EXPECT_TRUE(refused);
    // The outer transition had already set its target, as with any other exception from an action.
    EXPECT_EQ(t->getStateId(), P::CLOSED);
}

TEST(PaymentTransaction, DismissedSheetRetriesAfterSixSeconds) {
    RecordingListener listener;
    auto t = newTransaction(listener);
    t->purchaseUIDismissed();
    // Twelve frames count down the six seconds; the call runs at the thirteenth, in the single
    // frame below.
    advance(6);
    EXPECT_EQ(t->getStateId(), P::PURCHASING);
    EXPECT_TRUE(listener.calls.empty());
    nbx::test::frame(0.5f);
    EXPECT_EQ(t->getStateId(), P::PENDING);
    // These are the calls retryNow makes in Purchasing: a dismissed sheet without a store outcome
    // turns the purchase over to the broker as pending.
    EXPECT_EQ(listener.take(), (Calls{"store", "pending"}));
}

TEST(PaymentTransaction, RetriesInConfirmingReportWaitingOnceAndValidateOnce) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::CONFIRMING);
    nbx::test::LogRecorder log;
    t->retryLater();
    advance(1);
    // Comes one second after the first retry. The status is WAITING already, so it is not reported
    // again.
    t->retryLater();
    EXPECT_EQ(listener.take(), Calls{"status 5"});
    // Five seconds have now passed since the first retryLater, so its call is due at the next
    // frame.
    advance(4);
    EXPECT_TRUE(listener.calls.empty());
    nbx::test::frame(0.5f);
    EXPECT_EQ(listener.take(), (Calls{"store", "validate"}));
    // The second fire falls due after the re-entry stopped the timer.
    advance(3);
    EXPECT_TRUE(listener.calls.empty());
    // Validating again does not reset the status; it stays WAITING until an outcome arrives.
    EXPECT_EQ(t->getStatus(), Purchase::WAITING);
    // A retry is part of a normal run: its timer logs nothing.
    EXPECT_TRUE(log.records().empty());
}

// Unlike Confirming, Pending does not stop its timer on the way out, so a retry asked for there
// goes off in whatever state the transaction has reached.
TEST(PaymentTransaction, ATimerFromPendingRunsOnIntoWaitingAccept) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::PENDING);
    t->retryLater();
    // Two seconds here and three below make up the five-second delay, counted from retryLater and
    // not from the change of state.
    advance(2);
    t->storePurchaseSucceeded(Purchase::SUCCEEDED, "store-1", {{"product_id", "gems"}});
    EXPECT_EQ(listener.take(), (Calls{"status 5", "store"}));
    EXPECT_EQ(t->getStateId(), P::WAITING_ACCEPT);
    EXPECT_EQ(t->getData(), (PaymentTransaction::Data{{"product_id", "gems"}}));
    advance(3);
    EXPECT_TRUE(listener.calls.empty());
    nbx::test::frame(0.5f);
    // WaitingAccept answers the retry with "pending" before "store". In Pending the same timer
    // would have given "store" before "pending".
    EXPECT_EQ(listener.take(), (Calls{"pending", "store"}));
}

TEST(PaymentTransaction, ADestroyedTransactionIsNeverCalledByItsTimer) {
    RecordingListener listener;
    auto t = restoredIn(listener, P::CONFIRMING);
    t->retryLater();
    // Both references have to go, this one and the listener's, before the transaction is destroyed
    // with its timer still running.
    t.reset();
    listener.owned.reset();
    advance(7);
    EXPECT_EQ(listener.take(), Calls{"status 5"});
}

TEST(PaymentTransaction, AClosedTransactionDroppedByItsQueueFinishesTheEvent) {
    RecordingListener listener;
    // Only the listener owns the transaction here, so closing it can destroy it.
    std::weak_ptr<PaymentTransaction> weak = restoredIn(listener, P::CONFIRMING);
    weak.lock()->retryLater();
    // The pointer from lock() lives until the end of the statement. It keeps the object alive
    // while completed() finishes, even though the listener drops it at "close"; after that nothing
    // holds it.
    weak.lock()->completed(Purchase::SUCCEEDED);
    EXPECT_TRUE(weak.expired());
    advance(7);
    EXPECT_EQ(listener.take(), (Calls{"status 5", "status 0", "close"}));
}

TEST(PaymentTransaction, ANewTransactionWritesTheInitialRecord) {
    RecordingListener listener;
    auto t = newTransaction(listener);
    EXPECT_EQ(t->getId().size(), 36u);
    // This call replaces the listener's pointer, and t alone keeps the first transaction alive.
    EXPECT_NE(newTransaction(listener)->getId(), t->getId());
    EXPECT_EQ(t->getStatus(), Purchase::FAILED);
    EXPECT_EQ(t->getStateId(), P::PURCHASING);
    EXPECT_TRUE(t->getReceiptId().empty() && t->getPurchaseId().empty() && t->getVoucherId().empty());
    // The product is stored as JSON text inside a string, hence the escaped quotes, and not as an
    // object. The receipt id is written twice, as receiptId and as the id within receipt. The
    // voucher id is not written.
    EXPECT_EQ(t->toJson().toString(),
              R"({"fsm":{"name":"Transaction::Purchasing","state":0},"id":")" + t->getId() +
                  R"(","product":"{\"productId\":\"gems\",\"productToken\":\"tok\",\"productType\":\"CONSUMABLE\",)"
                  R"(\"providerProductId\":\"gems\"}","provider":"iOSStore","purchaseId":"",)"
                  R"("receipt":{"data":{},"id":""},"receiptId":"","status":1})");
    EXPECT_TRUE(listener.calls.empty());
}

TEST(PaymentTransaction, EveryStateRoundTripsThroughItsRecord) {
    for (int state = 0; state < 7; ++state) {
        RecordingListener listener;
        auto t = restoredIn(listener, state);
        // Each setter gets a value that differs from the default, so a member lost on the way
        // would show in the comparison.
        t->setReceiptId("receipt-1");
        t->setPurchaseId("store-1");
        t->setData({{"product_id", "gems"}, {"receipt-data", "QUJD"}});
        t->setStatus(Purchase::RESTORED);
        t->setVoucherId("voucher-1");
        const JSON record = t->toJson();
        const PaymentTransaction back(&listener, t->getId(), record);
        EXPECT_EQ(back.toJson().toString(), record.toString());
        EXPECT_EQ(back.getStateId(), state);
        // The voucher id is not part of the record, so it does not survive a restart.
        EXPECT_EQ(back.getVoucherId(), "");
        EXPECT_TRUE(listener.calls.empty());
    }
}

TEST(PaymentTransaction, ARestoredTransactionWaitsForRetryNow) {
    RecordingListener listener;
    JSON record = recordIn(P::CONFIRMING);
    // The two places for the receipt id disagree here: the one inside receipt wins, and this one
    // is the fallback.
    record["receiptId"] = "old";
    record["receipt"]["id"] = "new";
    record["receipt"]["data"]["receipt-data"] = "QUJD";
    record["id"] = "not read";
    listener.owned = std::make_shared<PaymentTransaction>(&listener, "key-1", record);
    auto t = listener.owned;
    EXPECT_EQ(t->getId(), "key-1");
    EXPECT_EQ(t->getReceiptId(), "new");
    EXPECT_EQ(t->getData(), (PaymentTransaction::Data{{"receipt-data", "QUJD"}}));
    EXPECT_EQ(t->getProduct().getProductToken(), "tok");
    // No timer comes back with the record, so whoever restores a transaction has to call retryNow
    // to set it going.
    advance(7);
    EXPECT_TRUE(listener.calls.empty());
    t->retryNow();
    EXPECT_EQ(listener.take(), (Calls{"store", "validate"}));
    // WAITING is reported again by a restored transaction.
    t->retryLater();
    EXPECT_EQ(listener.take(), Calls{"status 5"});
}

TEST(PaymentTransaction, BadRecordsThrowTheirErrors) {
    // Each case damages one part of an otherwise good record and names the exception expected: KEY
    // for a missing member, TYPE for a wrong type or a number too large for its member, INDEX for
    // a state outside 0 to 6.
    struct Case {
        const char* name;
        std::function<void(JSON&)> damage;
        enum { KEY, TYPE, INDEX } error;
    };
    // The same 2^32 gives two errors: as a status it does not fit 32 bits and is a bad type, while
    // as a state it is read whole and fails the range check. A product text that parses but has no
    // productId throws, unlike the text in the next test that is no JSON at all.
    const Case cases[] = {
        {"no provider", [](JSON& r) { r.erase("provider"); }, Case::KEY},
        {"no product", [](JSON& r) { r.erase("product"); }, Case::KEY},
        {"no receiptId", [](JSON& r) { r.erase("receiptId"); }, Case::KEY},
        {"no purchaseId", [](JSON& r) { r.erase("purchaseId"); }, Case::KEY},
        {"no status", [](JSON& r) { r.erase("status"); }, Case::KEY},
        {"no fsm", [](JSON& r) { r.erase("fsm"); }, Case::KEY},
        {"no state", [](JSON& r) { r["fsm"].erase("state"); }, Case::KEY},
        {"no receipt", [](JSON& r) { r.erase("receipt"); }, Case::KEY},
        {"no receipt data", [](JSON& r) { r["receipt"].erase("data"); }, Case::KEY},
        {"provider number", [](JSON& r) { r["provider"] = 1; }, Case::TYPE},
        {"product object", [](JSON& r) { r["product"] = JSON(JSON::Object); }, Case::TYPE},
        {"receiptId null", [](JSON& r) { r["receiptId"] = JSON(); }, Case::TYPE},
        {"purchaseId bool", [](JSON& r) { r["purchaseId"] = true; }, Case::TYPE},
        {"status text", [](JSON& r) { r["status"] = "1"; }, Case::TYPE},
        {"status past 32 bits", [](JSON& r) { r["status"] = int64_t(1) << 32; }, Case::TYPE},
        {"fsm array", [](JSON& r) { r["fsm"] = JSON(JSON::Array); }, Case::TYPE},
        {"state text", [](JSON& r) { r["fsm"]["state"] = "5"; }, Case::TYPE},
        {"receipt text", [](JSON& r) { r["receipt"] = "x"; }, Case::TYPE},
        {"data member number", [](JSON& r) { r["receipt"]["data"]["k"] = 1; }, Case::TYPE},
        {"record array", [](JSON& r) { r = JSON(JSON::Array); }, Case::TYPE},
        {"product without id", [](JSON& r) { r["product"] = R"({"productType":"CONSUMABLE"})"; }, Case::KEY},
        {"state 7", [](JSON& r) { r["fsm"]["state"] = 7; }, Case::INDEX},
        {"state -1", [](JSON& r) { r["fsm"]["state"] = -1; }, Case::INDEX},
        {"state 2^32", [](JSON& r) { r["fsm"]["state"] = int64_t(1) << 32; }, Case::INDEX},
    };
    RecordingListener listener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for each case, so that the damage of one does not reach the next.
        JSON record = recordIn(P::PENDING);
        c.damage(record);
        // EXPECT_THROW needs the exception type at compile time, so the table can only select a
        // branch.
        switch (c.error) {
        case Case::KEY:
            EXPECT_THROW(PaymentTransaction(&listener, "k", record), JSON::KeyNotFound);
            break;
        case Case::TYPE:
            EXPECT_THROW(PaymentTransaction(&listener, "k", record), JSON::BadType);
            break;
        case Case::INDEX:
            EXPECT_THROW(PaymentTransaction(&listener, "k", record), statemap::IndexOutOfBoundsException);
            break;
        }
    }
}

TEST(PaymentTransaction, OddButReadableRecordsRestore) {
    RecordingListener listener;
    {
        // A product text that is not JSON gives the empty product, logged by the product reader.
        nbx::test::LogRecorder log;
        JSON record = recordIn(P::CONFIRMING);
        record["product"] = "not json";
        const PaymentTransaction t(&listener, "k", record);
        EXPECT_EQ(t.getProduct().getProductId(), "");
        // The unreadable product is logged once and the restore goes on, so the transaction is
        // kept although its product is empty.
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].tag, "Payment::Product");
    }
    {
        // Receipt data that is not an object, and a receipt id that is not text, are passed over.
        JSON record = recordIn(P::CONFIRMING);
        // An array in place of the data is read as no data. Leaving data out, or giving one of its
        // members a number, throws in the test above.
        record["receipt"]["data"] = JSON(JSON::Array);
        record["receipt"]["id"] = 5;
        record["receiptId"] = "kept";
        const PaymentTransaction t(&listener, "k", record);
        EXPECT_TRUE(t.getData().empty());
        EXPECT_EQ(t.getReceiptId(), "kept");
    }
    {
        JSON record = recordIn(P::CONFIRMING);
        JSON& data = record["receipt"]["data"];
        PaymentTransaction::Data big;
        // The values are 0 to 49 characters long, so empty ones are covered as well: "key50" has
        // none.
        for (int i = 0; i < 10000; ++i)
            big["key" + std::to_string(i)] = std::string(i % 50, 'v');
        data = JSON::fromMap(big);
        const PaymentTransaction t(&listener, "k", record);
        EXPECT_EQ(t.getData(), big);
        // A second pass, from the record the restored transaction writes itself, shows that
        // writing loses nothing either.
        EXPECT_EQ(PaymentTransaction(&listener, "k", t.toJson()).getData(), big);
    }
}

} // namespace
