#include "QueueSupport.h"

#include "veltra/payment/fsm/SmcException.h"

#include <gtest/gtest.h>

namespace nbx::payment::test {
namespace {

using nbx::test::LogRecorder;
using util::JSON;
using P = PaymentTransaction;

// Takes in errors too, since lower levels are the more severe; a test that expects an empty list
// therefore rules out both.
Texts warnings(LogRecorder& log) {
    Texts lines;
    for (const auto& r : log.records())
        if (r.level <= lang::log::WARNING) lines.push_back(r.tag + ": " + r.message);
    return lines;
}

// Passed with the store results so that a test can check the data arrives unchanged in the
// transaction.
const PurchaseResult::Data STORE_DATA = {{"receipt-data", "R"}};

TEST_F(QueueTest, APurchaseRunsThroughTheStoreAndTheHandlerToItsClose) {
    const std::string id = queue->purchase(product("a"));
    EXPECT_EQ(settle(), Texts{"purchase a"});
    ASSERT_EQ(queue->getTransactions().size(), 1u);
    EXPECT_EQ(queue->getTransactions()[0]->getId(), id);
    // Nothing is recorded while the store still has the purchase. The marker differs from the
    // empty list at the end of the test, where a record was written and then removed.
    EXPECT_EQ(storedIds(), Texts{"<none>"});

    queue->onProviderPurchase(PurchaseResult(Purchase::SUCCEEDED, product("a"), "s1", STORE_DATA));
    EXPECT_EQ(settle(), Texts{"validate " + id});
    // The store's success is what creates the record, so from here on a restart can resume the
    // confirmation.
    EXPECT_EQ(storedIds(), Texts{id});
    const auto t = find(id);
    EXPECT_EQ(t->getStateId(), P::CONFIRMING);
    EXPECT_EQ(t->getPurchaseId(), "s1");
    EXPECT_EQ(t->getData(), STORE_DATA);

    handler->answer(TransactionStatus::SUCCESS);
    // The store purchase is finished before the listener hears of success, and the record goes
    // with the transaction.
    EXPECT_EQ(settle(), (Texts{"finish s1", "report 0 " + id}));
    EXPECT_TRUE(queue->getTransactions().empty());
    EXPECT_EQ(storedIds(), Texts{});
}

TEST_F(QueueTest, AProvidersIdReplacesTheTransactionsId) {
    provider->id = "store-given";
    // The id the provider returns must be both the result of purchase() and the id in the list, or
    // the caller could not find its transaction again.
    EXPECT_EQ(queue->purchase(product("a")), "store-given");
    EXPECT_EQ(queue->getTransactions()[0]->getId(), "store-given");
}

// The outcome of store results by where the transactions stand: each case restores transactions
// "t1", "t2" (records of product, state, purchase id) and delivers one result.
TEST_F(QueueTest, StoreResultsFindTheirTransaction) {
    struct Stored {
        std::string id, product;
        int state;
        std::string purchaseId;
    };
    struct Case {
        const char* name;
        std::vector<Stored> stored;
        int status;
        std::string product, purchaseId;
        // Calls with "<new>" for the id of a transaction the result made.
        Texts calls;
        // Log lines the result must cause; left empty, the case demands that there be none.
        Texts warnings = {};
        // When true, the result's purchase id is matched against the transactions' own ids instead
        // of the store's.
        bool reportsIds = false;
    };
    const std::string dropped = "PaymentQueue: Event storePurchaseSucceeded dropped in state ";
    // The purchase id is looked at before the product. In "by purchase id first", t1 is purchasing
    // product a, but the result carries s1 and goes to t2; the empty call list shows that t1 was
    // not validated. Without a match by id, a transaction of the product takes the result if it is
    // purchasing, or confirming with no purchase id yet. If none fits, the queue makes a new
    // transaction. In the calls, 0 is succeeded, 1 failed, 2 canceled, 3 pending, 4 restored and 5
    // waiting.
    const Case cases[] = {
        {"the purchasing transaction of the product", {{"t1", "b", P::PURCHASING, ""}, {"t2", "a", P::PURCHASING, ""}},
         Purchase::SUCCEEDED, "a", "s1", {"validate t2"}},
        {"by purchase id first", {{"t1", "a", P::PURCHASING, ""}, {"t2", "a", P::PENDING, "s1"}},
         Purchase::SUCCEEDED, "a", "s1", {}},
        {"a failure closes", {{"t1", "a", P::PURCHASING, ""}}, Purchase::CANCELED, "a", "s1",
         {"finish s1", "report 2 t1"}},
        {"pending only reports", {{"t1", "a", P::PURCHASING, ""}}, Purchase::PENDING, "a", "s1", {"report 3 t1"}},
        {"confirming hears its record again, waiting", {{"t1", "a", P::CONFIRMING, "s1"}}, Purchase::SUCCEEDED, "a",
         "s1", {"report 5 t1"}},
        {"confirming by product", {{"t1", "a", P::CONFIRMING, ""}}, Purchase::SUCCEEDED, "a", "s1", {"report 5 t1"}},
        {"an old store purchase", {{"t1", "b", P::PURCHASING, ""}}, Purchase::SUCCEEDED, "a", "old", {"validate <new>"}},
        {"another store purchase of a product in confirmation", {{"t1", "a", P::CONFIRMING, "s1"}},
         Purchase::RESTORED, "a", "s2", {"validate <new>"}},
        {"a closed transaction's repeat", {{"t1", "a", P::CLOSED, "s1"}}, Purchase::SUCCEEDED, "a", "s1", {},
         {dropped + "Transaction::Closed of transaction t1"}},
        {"waiting for acceptance", {{"t1", "a", P::WAITING_ACCEPT, "s1"}}, Purchase::SUCCEEDED, "a", "s1", {},
         {dropped + "Transaction::WaitingAccept of transaction t1"}},
        {"by transaction id", {{"t1", "a", P::PURCHASING, ""}, {"t2", "a", P::PURCHASING, ""}}, Purchase::SUCCEEDED,
         "a", "t2", {"validate t2"}, {}, true},
        {"by transaction id, moved on: dropped quietly", {{"t1", "a", P::WAITING_ACCEPT, ""}}, Purchase::SUCCEEDED,
         "a", "t1", {}, {}, true},
        {"by transaction id, none", {{"t1", "a", P::PURCHASING, ""}}, Purchase::SUCCEEDED, "a", "s9",
         {"validate <new>"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records start as FAILED, a status that no dropped result carries, so a result that
        // slipped through would show in the status check below.
        std::vector<std::pair<std::string, JSON>> records;
        for (const Stored& s : c.stored)
            records.emplace_back(s.id, record(s.product, s.state, s.purchaseId, Purchase::FAILED));
        restore(records);
        provider->reportsIds = c.reportsIds;
        std::vector<int> states;
        for (const auto& t : queue->getTransactions())
            states.push_back(t->getStateId());
        // Created after restore(), so it hears just what the delivery logs.
        LogRecorder log;
        queue->onProviderPurchase(PurchaseResult(c.status, product(c.product), c.purchaseId, STORE_DATA));
        Texts calls = settle();
        // A new transaction makes the list longer than the restored one; closing one makes it
        // shorter, so a case that closes is not mistaken for it.
        const bool made = queue->getTransactions().size() > c.stored.size();
        // A new transaction's id is not known beforehand. The call's last word is swapped for the
        // placeholder, so "validate" plus that id becomes "validate <new>".
        for (auto& call : calls)
            if (made && call.ends_with(queue->getTransactions().back()->getId()))
                call = call.substr(0, call.rfind(' ')) + " <new>";
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(warnings(log), c.warnings);
        // A dropped result leaves its transaction as it was.
        if (!c.warnings.empty()) {
            EXPECT_EQ(queue->getTransactions()[0]->getStateId(), states[0]);
            EXPECT_EQ(queue->getTransactions()[0]->getStatus(), Purchase::FAILED);
        }
        // Requests left unanswered by this case would otherwise be the first that a later test
        // step answers.
        handler->requests.clear();
    }
}

TEST_F(QueueTest, TheProvidersAnswerDuringThePurchaseIsThatPurchases) {
    // An older purchase without a store id is still listed.
    const std::string older = queue->purchase(product("a"));
    // Reports the failure while the provider's purchase() is still running, before the queue has
    // returned an id to the caller.
    provider->onPurchase = [this](const std::shared_ptr<PaymentTransaction>& t) {
        queue->onProviderPurchase(PurchaseResult(Purchase::FAILED, t->getProduct()));
    };
    const std::string newer = queue->purchase(product("a"));
    // Both transactions are purchasing product a and the result has no purchase id, so the product
    // alone cannot tell them apart; the failure must close the one being started. "finish " ends
    // in a blank because there is no store id to name.
    EXPECT_EQ(settle(), (Texts{"purchase a", "purchase a", "finish ", "report 1 " + newer}));
    ASSERT_EQ(queue->getTransactions().size(), 1u);
    EXPECT_EQ(queue->getTransactions()[0]->getId(), older);
}

TEST_F(QueueTest, HandlerAnswersMoveTheTransaction) {
    struct Case {
        const char* name;
        int state;
        int status;
        std::vector<TransactionStatus> answers;
        Texts calls;
        int endState;
    };
    // A success keeps the status the store gave: a restored purchase reports 4, not 0. A refusal
    // turns it into 1 whatever it was before. A retry reports 5 and leaves the transaction
    // confirming, so a second answer can still close it.
    const Case cases[] = {
        {"validated", P::CONFIRMING, Purchase::RESTORED, {TransactionStatus::SUCCESS}, {"finish s1", "report 4 t1"},
         P::CLOSED},
        {"refused", P::CONFIRMING, Purchase::SUCCEEDED, {TransactionStatus::FAILURE}, {"finish s1", "report 1 t1"},
         P::CLOSED},
        {"waiting, then validated", P::CONFIRMING, Purchase::SUCCEEDED,
         {TransactionStatus::RETRY, TransactionStatus::SUCCESS}, {"report 5 t1", "finish s1", "report 0 t1"},
         P::CLOSED},
        {"pending accepted", P::PENDING, Purchase::PENDING, {TransactionStatus::SUCCESS}, {"report 3 t1"},
         P::PENDING_ACCEPTED},
        {"pending refused", P::PENDING, Purchase::PENDING, {TransactionStatus::FAILURE}, {"finish s1", "report 1 t1"},
         P::CLOSED},
        {"confirmed", P::CLOSING_PENDING, Purchase::SUCCEEDED, {TransactionStatus::SUCCESS},
         {"finish s1", "report 0 t1"}, P::CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore({{"t1", record("a", c.state, "s1", c.status)}});
        // Makes the resumed transaction send its request, which is what the answers below reply
        // to.
        queue->retryAll();
        settle();
        for (TransactionStatus answer : c.answers) {
            // The 12 frames of 0.5 s after each answer add up to 6 s, enough for a 5 s retry to
            // send the request that the next answer needs.
            handler->answer(answer);
            // A retry comes 5 s later.
            for (int i = 0; i < 12; ++i)
                nbx::test::frame(0.5f);
        }
        // A closed transaction leaves the list, so null stands for the closed end state in the
        // checks below.
        const auto t = queue->getTransactions().empty() ? nullptr : queue->getTransactions()[0];
        Texts calls;
        // Requests to the handler depend on the starting state and are left out, so the cases
        // compare what the store and listener are told.
        for (const auto& call : trace.take())
            if (!call.starts_with("validate") && !call.starts_with("pending") && !call.starts_with("confirm"))
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        if (c.endState == P::CLOSED) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getStateId(), c.endState);
        }
        handler->requests.clear();
    }
}

TEST_F(QueueTest, RetriesComeFiveSecondsApartAndWaitingIsReportedOnce) {
    restore({{"t1", record("a", P::CONFIRMING, "s1", Purchase::SUCCEEDED)}});
    queue->retryAll();
    EXPECT_EQ(settle(), (Texts{"validate t1", "ready"}));
    std::vector<double> at;
    double now = 0;
    for (int retry = 0; retry < 2; ++retry) {
        handler->answer(TransactionStatus::RETRY);
        // answer() takes the request off the list, so a new entry means that the retry was sent.
        // The limit of 20 s ends the loop if none comes.
        while (handler->requests.empty() && now < 20) {
            nbx::test::frame(0.25f);
            now += 0.25;
        }
        at.push_back(now);
    }
    // Each round takes 21 frames of 0.25 s: 20 make up the 5 s and the request goes out in the one
    // after, giving 5.25 and then 10.5. The second wait starts at the second answer, not at a
    // fixed beat.
    EXPECT_EQ(at, (std::vector<double>{5.25, 10.5}));
    // Two retries, one "report 5": the listener is told of the wait the first time only.
    EXPECT_EQ(trace.take(), (Texts{"report 5 t1", "validate t1", "validate t1"}));
    EXPECT_EQ(storedIds(), Texts{"t1"});
}

TEST_F(QueueTest, AnswersForTransactionsNoLongerListedAreIgnored) {
    restore({{"t1", record("a", P::CONFIRMING, "s1", Purchase::SUCCEEDED)}});
    queue->retryAll();
    settle();
    // Copied because answering removes the request; the copy keeps the callback and the
    // transaction for the late repeats.
    auto stale = handler->requests[0];
    handler->answer(TransactionStatus::SUCCESS);
    // Closed, its removal not yet run: the repeat is an event Closed does not define.
    LogRecorder log;
    stale.callback(stale.transaction, TransactionStatus::SUCCESS);
    EXPECT_EQ(warnings(log), Texts{"PaymentQueue: Event completed dropped in state Transaction::Closed of transaction t1"});
    settle();
    // The transaction is off the list now, so even a retry neither sends a request nor logs, and
    // the warning count stays at one.
    stale.callback(stale.transaction, TransactionStatus::RETRY);
    EXPECT_EQ(settle(), Texts{});
    EXPECT_EQ(warnings(log).size(), 1u);
}

TEST_F(QueueTest, TheClosedPurchaseSheetReachesThePurchasingTransaction) {
    const std::string id = queue->purchase(product("a"));
    // Dismissal does not end the purchase, as the store's result may still come. It starts a wait,
    // and 13 frames of 0.5 s, or 6.5 s, take it past the 6 s limit.
    queue->onProviderPurchaseUIDismissed(product("a"));
    settle();
    // After 6 s the purchase moves on to the pending notice.
    for (int i = 0; i < 13; ++i)
        nbx::test::frame(0.5f);
    EXPECT_EQ(trace.take(), Texts{"pending " + id});
    LogRecorder log;
    // No purchase of product b is running, so the notice finds no transaction and is logged with
    // provider name and product id.
    queue->onProviderPurchaseUIDismissed(product("b"));
    EXPECT_EQ(warnings(log), Texts{"PaymentQueue: onProviderPurchaseUIDismissed: transaction (iOSStore, b) not found"});
}

TEST_F(QueueTest, RestoredTransactionsResumeTheirRequestThenTheProviderIsReady) {
    restore({{"1-purchasing", record("a", P::PURCHASING)},
             {"2-pending", record("a", P::PENDING, "s2", Purchase::PENDING)},
             {"3-accepted", record("a", P::PENDING_ACCEPTED, "s3", Purchase::PENDING)},
             {"4-waiting", record("a", P::WAITING_ACCEPT, "s4", Purchase::SUCCEEDED)},
             {"5-closing", record("a", P::CLOSING_PENDING, "s5", Purchase::CANCELED)},
             {"6-closing", record("a", P::CLOSING_PENDING, "s6", Purchase::SUCCEEDED)},
             {"7-confirming", record("a", P::CONFIRMING, "s7", Purchase::SUCCEEDED)},
             {"8-closed", record("a", P::CLOSED, "s8")}});
    // Restoring lists the transactions but makes no calls; requests wait for retryAll(), which is
    // meant for when the provider is initialized.
    EXPECT_EQ(settle(), Texts{});
    queue->retryAll();
    // Read without running a frame: the requests go out inside retryAll(), and "ready" follows
    // later as posted work. A purchasing record resumes as pending, the accepted and closed ones
    // ask for nothing, and a closing one asks "fail" or "confirm" by its status, here canceled for
    // 5 and succeeded for 6.
    EXPECT_EQ(trace.entries, (Texts{"pending 1-purchasing", "pending 2-pending", "pending 4-waiting", "fail 5-closing",
                                    "confirm 6-closing", "validate 7-confirming"}));
    EXPECT_EQ(settle(), (Texts{"pending 1-purchasing", "pending 2-pending", "pending 4-waiting", "fail 5-closing",
                               "confirm 6-closing", "validate 7-confirming", "ready"}));
    EXPECT_EQ(queue->getTransactions().size(), 8u);
}

// A second initialisation recovers again while purchases run: they stay the same transactions, left to
// their own requests, and only records nobody holds are restored and resumed.
TEST_F(QueueTest, ASecondRecoveryKeepsThePurchasesInFlight) {
    restore({{"t1", record("a", P::CONFIRMING, "s1", Purchase::SUCCEEDED)}});
    queue->retryAll();
    EXPECT_EQ(settle(), (Texts{"validate t1", "ready"}));
    const std::string id = queue->purchase(product("b"));
    EXPECT_EQ(settle(), Texts{"purchase b"});
    // Keeps the pointers, so the checks after recover() can tell the same objects from new ones
    // rebuilt with equal ids.
    const auto listed = queue->getTransactions();
    {
        // Plants a record that no listed transaction holds. The scope ends the accessor before
        // recover() reads the registry.
        util::RegistryAccessor access;
        access.getRegistry()[PaymentQueue::NODE][PaymentQueue::RECOVERY]["transactions"]["t0"] =
            record("a", P::CONFIRMING, "s0", Purchase::SUCCEEDED);
    }

    queue->recover();
    ASSERT_EQ(queue->getTransactions().size(), 3u);
    EXPECT_EQ(queue->getTransactions()[0], listed[0]);
    EXPECT_EQ(queue->getTransactions()[1], listed[1]);
    EXPECT_EQ(queue->getTransactions()[2]->getId(), "t0");
    queue->retryAll();
    // Only t0 is asked about: t1 still has its first request open, and a second would have it
    // validated twice.
    EXPECT_EQ(settle(), (Texts{"validate t0", "ready"}));
    EXPECT_EQ(find(id)->getStateId(), P::PURCHASING);

    // The store's answer and the handler's reach the transactions that were in flight.
    queue->onProviderPurchase(PurchaseResult(Purchase::SUCCEEDED, product("b"), "s2", STORE_DATA));
    EXPECT_EQ(settle(), Texts{"validate " + id});
    // Answers the oldest open request, which is the one t1 made before the second recovery.
    handler->answer(TransactionStatus::SUCCESS);
    EXPECT_EQ(settle(), (Texts{"finish s1", "report 0 t1"}));
    EXPECT_EQ(storedIds(), (Texts{id, "t0"}));
}

TEST_F(QueueTest, RecordsAreWrittenOncePerTransactionInVersionOne) {
    {
        util::RegistryAccessor access;
        // A node of another version is not read, and the next write replaces it whole: the "other"
        // member is gone and two members remain. The entry beside it belongs to someone else and
        // must survive.
        access.getRegistry()[PaymentQueue::NODE][PaymentQueue::RECOVERY] =
            JSON::parse(R"({"version":2,"transactions":{"x":{}},"other":1})");
        access.getRegistry()[PaymentQueue::NODE]["com.game:iOSStore"] = "kept";
    }
    queue->recover();
    EXPECT_TRUE(queue->getTransactions().empty());
    const std::string id = queue->purchase(product("a"));
    queue->onProviderPurchase(PurchaseResult(Purchase::SUCCEEDED, product("a"), "s1", STORE_DATA));
    handler->answer(TransactionStatus::RETRY);
    // These 6 s include a retry after the 5 s wait, which must update the transaction's record and
    // not add another.
    for (int i = 0; i < 12; ++i)
        nbx::test::frame(0.5f);
    const JSON node = registry().at(PaymentQueue::NODE);
    EXPECT_EQ(node.at("com.game:iOSStore").getString(), "kept");
    const JSON& recovery = node.at(PaymentQueue::RECOVERY);
    EXPECT_EQ(recovery.getObject().size(), 2u);
    EXPECT_EQ(recovery.at("version").getInt(), 1);
    ASSERT_EQ(recovery.at("transactions").getObject().size(), 1u);
    // The stored text must equal what the live transaction gives, so a change made without writing
    // the record would show here.
    EXPECT_EQ(recovery.at("transactions").at(id).toString(), find(id)->toJson().toString());
}

TEST_F(QueueTest, RecoveryNodesOfEveryWrongShapeReadAsNothing) {
    // The last is a good node whose one record has no id: skipped, and kept as it is.
    const char* shapes[] = {
        R"("text")",
        R"({"recovery":[]})",
        R"({"recovery":{"transactions":{}}})",
        R"({"recovery":{"version":"1","transactions":{}}})",
        R"({"recovery":{"version":1,"transactions":[]}})",
        R"({"recovery":{"version":1}})",
        R"({"recovery":{"version":1,"transactions":{"":{}}}})",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        {
            util::RegistryAccessor access;
            access.getRegistry()[PaymentQueue::NODE] = JSON::parse(shape);
        }
        LogRecorder log;
        // Begins each shape with a restarted queue, so transactions and records held from the
        // shape before cannot hide a bad read.
        restart();
        queue->recover();
        EXPECT_TRUE(queue->getTransactions().empty());
        // Wrong shapes are passed over silently, unlike single unreadable records, which are
        // logged.
        EXPECT_EQ(warnings(log), Texts{});
        // The next store writes a good node over it.
        queue->purchase(product("a"));
        queue->onProviderPurchase(PurchaseResult(Purchase::SUCCEEDED, product("a"), "s1", STORE_DATA));
        // Compares pointers into the same array to pick out the last shape: its record without an
        // id stays in place, so the new purchase makes two. The other shapes are overwritten and
        // hold one.
        EXPECT_EQ(storedIds().size(), shape == shapes[std::size(shapes) - 1] ? 2u : 1u);
        handler->requests.clear();
    }
}

TEST_F(QueueTest, AnUnreadableRecordIsSetAsideAndTheOthersResume) {
    // Each bad record fails differently: a state number past the known states, a bare number in
    // place of an object, a missing product. The last one is readable but names another provider.
    JSON badState = record("a", P::CONFIRMING);
    badState["fsm"]["state"] = 9;
    JSON noProduct = record("a", P::CONFIRMING);
    noProduct.erase("product");
    // Set up before restore(), because the records are read, and the warnings logged, during it.
    LogRecorder log;
    restore({{"a-good", record("a", P::CONFIRMING, "s1")},
             {"b-state", badState},
             {"c-number", JSON(JSON::NumberValue::fromInteger(3))},
             {"d-product", noProduct},
             {"e-other", record("a", P::CONFIRMING, "s5", Purchase::SUCCEEDED, "OtherStore")}});
    ASSERT_EQ(queue->getTransactions().size(), 1u);
    EXPECT_EQ(queue->getTransactions()[0]->getId(), "a-good");
    Texts lines = warnings(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "PaymentQueue: Unreadable payment record 'b-state' set aside: index out of bounds");
    EXPECT_EQ(lines[3], "PaymentQueue: Payment record 'e-other' of provider 'OtherStore' left to its provider");
    // The other provider's record stays where it was for that provider to find, while the three
    // unreadable ones have moved to a node of their own.
    EXPECT_EQ(storedIds(), (Texts{"a-good", "e-other"}));
    const JSON aside = registry().at(PaymentQueue::NODE).at(PaymentQueue::UNREADABLE);
    ASSERT_EQ(aside.getObject().size(), 3u);
    // The record is set aside unchanged, so nothing of the payment's data is lost.
    EXPECT_EQ(aside.at("b-state").toString(), badState.toString());
    // The next start reads the same node without them.
    queue->recover();
    // Reading again neither duplicates the good transaction nor brings the set-aside ones back.
    EXPECT_EQ(queue->getTransactions().size(), 1u);
}

TEST_F(QueueTest, ShutdownStopsTheHandlerAndDropsWhatWasPosted) {
    restore({{"t1", record("a", P::CONFIRMING, "s1", Purchase::SUCCEEDED)}});
    queue->retryAll();
    // Called before a frame has run, so the "ready" notice posted by retryAll() is still waiting.
    // It is missing from the trace below, while the handler's shutdown is there.
    queue->shutdown();
    EXPECT_EQ(settle(), (Texts{"validate t1", "handler shutdown"}));
}

} // namespace
} // namespace nbx::payment::test
