/*
 * Drives a payment service through initialize, buy and restore, and checks both the code a call
 * returns and the texts its callbacks leave in the fixture's recorder. Some tests run over a fake
 * store and backend set up by installStore and wait with pumpUntil; others use a scripted provider
 * whose status, restores and exceptions the test sets by hand. An accepted call only starts the
 * work, and the callbacks are heard after frames have run, so a test runs frames before it takes
 * the texts. A take returns the whole sequence since the previous one, which makes missing, extra
 * and misordered callbacks fail alike.
 */
#include "ServiceSupport.h"

#include "veltra/payment/PaymentQueue.h"

#include <gtest/gtest.h>

namespace nbx::payment::test {
namespace {

using nbx::test::Answer;
using nbx::test::LogRecorder;
using nbx::test::WalletService;
using E = nbx::Payment::ErrorCode;
using Product = nbx::Payment::Product;

// Callbacks name this product by its first id, as in "buy 0 a", while the store fixtures below
// list it as "store.a".
const Product A(brokerEntry("a", "store.a"));

// Keeps the records at WARNING and at the levels numbered below it. Tests compare the whole list,
// so an unexpected extra warning fails them too.
Texts warnings(LogRecorder& log) {
    Texts lines;
    for (const auto& r : log.records())
        if (r.level <= lang::log::WARNING) lines.push_back(r.tag + ": " + r.message);
    return lines;
}

// What each operation answers in each of the four service states.
TEST_F(ServiceTest, OperationsAnswerByState) {
    // The order carries meaning: a state is the index into a row's expected answers, and the
    // states from Ready on are reached by making the service ready first, so Restoring must stay
    // after Ready.
    enum State { NotInitialized, Initializing, Ready, Restoring };
    struct Row {
        const char* operation;
        std::function<int(Impl&, Heard&)> run;
        // One answer per state, in the order of State. A product count or a flag is cast to int so
        // that it fits the same table as the error codes.
        int expected[4];
    };
    // Declared ahead of the rows because buy's lambda captures it by reference, and buy needs a
    // string it can write the purchase id to.
    std::string id;
    // A running restore blocks initialize and a second restore with ERROR_BUSY, while buy and
    // fetchWallet go on. A service that is ready accepts a further initialize.
    const Row rows[] = {
        {"initialize", [](Impl& s, Heard& h) { return s.initialize(h.text("i"), h.error("e"), h.info("n")); },
         {E::ERROR_NONE, E::ERROR_BUSY, E::ERROR_NONE, E::ERROR_BUSY}},
        {"buy", [&](Impl& s, Heard& h) { return s.buy(A, h.info("b"), h.infoError("be"), id, h.info("p")); },
         {E::ERROR_NOT_INITIALIZED, E::ERROR_NOT_INITIALIZED, E::ERROR_NONE, E::ERROR_NONE}},
        {"restore", [](Impl& s, Heard& h) { return s.restore(h.text("r"), h.error("re"), h.info("p")); },
         {E::ERROR_NOT_INITIALIZED, E::ERROR_NOT_INITIALIZED, E::ERROR_NONE, E::ERROR_BUSY}},
        {"products", [](Impl& s, Heard&) { return static_cast<int>(s.getProducts().size()); }, {0, 0, 1, 1}},
        {"enabled", [](Impl& s, Heard&) { return static_cast<int>(s.isEnabled()); }, {0, 0, 1, 1}},
        {"fetchWallet", [](Impl& s, Heard& h) { return s.fetchWallet(h.text("w"), h.error("we")); },
         {E::ERROR_NOT_INITIALIZED, E::ERROR_NOT_INITIALIZED, E::ERROR_NONE, E::ERROR_NONE}},
    };
    installStore();
    // Callbacks of the operation under test go here, apart from those of the setup in heard. It is
    // never emptied, so a callback that arrived late in one round would fail the check of the
    // next.
    Heard own;
    for (const Row& row : rows)
        for (int state = NotInitialized; state <= Restoring; ++state) {
            SCOPED_TRACE(std::string(row.operation) + " in state " + std::to_string(state));
            // Each combination gets a new service, because the operation itself can move the
            // state: after one initialize, the same service would no longer be in NotInitialized.
            Impl& service = make();
            // No frame runs between this and the operation, so the initialisation is still
            // unfinished when the operation is tried.
            if (state == Initializing) initialize(service);
            if (state >= Ready) ready(service);
            if (state == Restoring) {
                ASSERT_EQ(service.restore(heard.text("r"), heard.error("re"), heard.info("p")), 0);
            }
            EXPECT_EQ(row.run(service, own), row.expected[state]);
            // Nothing is called back inside an operation.
            EXPECT_EQ(own.entries, Texts{});
            // The service goes before the frames run, so work the operation began has nobody left
            // to report to. The texts of the setup are dropped last.
            services.clear();
            frames();
            heard.take();
        }
}

TEST_F(ServiceTest, BrokerModeSucceedsOnceTheWalletAndTheRewardCatalogueAnswered) {
    installStore();
    // This answer is held back until release() below, which separates the wallet's part of the
    // initialisation from the catalogue's.
    fake->backend.script("GET", "/catalog/3.0/products", {{200, "[]", false, 0, -1, true}});
    Impl& service = make();
    ASSERT_EQ(initialize(service), 0);
    // Ready with the wallet's answer, while the reward catalogue is still held.
    ASSERT_TRUE(pumpUntil([&] { return service.isEnabled(); }));
    // The service is enabled already, yet the success callback waits for the catalogue. A caller
    // that polls isEnabled sees readiness earlier than one that waits for the callback.
    EXPECT_EQ(heard.take(), Texts{});
    EXPECT_EQ(fake->backend.seen("GET", WalletService::STATE).size(), 1u);
    fake->backend.release();
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    EXPECT_EQ(heard.take(), Texts{"init iOSStore"});
    const auto seen = fake->backend.seen("GET", "/catalog/3.0/products");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "provider=Reward");
}

TEST_F(ServiceTest, ARewardCatalogueFailureStillReportsTheReadyService) {
    installStore();
    fake->backend.script("GET", "/catalog/3.0/products", {{500, "down"}});
    Impl& service = make();
    // Has to exist before the initialisation runs, because the warning is logged during it.
    LogRecorder log;
    ready(service);
    // A catalogue failure ends in one warning that closes with the answer's body, unlike the
    // wallet failure in the next test, which ends the initialisation.
    EXPECT_EQ(warnings(log), Texts{"Payment: Reward products not loaded: Failed to fetch catalog: down"});
}

TEST_F(ServiceTest, AWalletFailureEndsTheInitialisation) {
    installStore();
    // The script holds a single answer, so the failure meets the first fetch and the later ready()
    // finds a working wallet.
    fake->backend.script("GET", WalletService::STATE, {{503, "wallet down"}});
    Impl& service = make();
    ASSERT_EQ(initialize(service), 0);
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    // The text is made of the callback's name, the error code 6 and the body of the wallet's
    // answer.
    EXPECT_EQ(heard.take(), Texts{"init-error 6 wallet down"});
    // buy writes the id through a reference, so it needs a real string. This one lives until the
    // end of the statement, which is enough because the id is not looked at.
    EXPECT_EQ(service.buy(A, heard.info("b"), heard.infoError("be"), *std::make_unique<std::string>(), nullptr), 1);
    // It can start again.
    ready(service);
}

TEST_F(ServiceTest, InitialisationErrorsLeaveTheServiceAbleToStartAgain) {
    Impl& service = makeScripted();
    // The error callback and the information callback are both required. The refusal is the return
    // value, and the loop below shows that the same service can still be initialised.
    EXPECT_EQ(service.initialize(heard.text("init"), nullptr, heard.info("info")), E::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(service.initialize(heard.text("init"), heard.error("e"), nullptr), E::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(scripted->getProducts().size(), 0u);
    // All cases run on one service, so each failed status also shows that the next initialize is
    // accepted. INITIALIZED stands last because it is the one that leaves the service enabled.
    const struct {
        PaymentProvider::PaymentProviderStatus status;
        std::string heard;
    } cases[] = {
        {PaymentProvider::CATALOG_ERROR, "init-error 6 Failed to load catalog."},
        {PaymentProvider::LOGIN_CANCELED, "init-error 5 Login canceled by user."},
        {PaymentProvider::LOGIN_FAILED, "init-error 6 Login failed"},
        {PaymentProvider::STORE_ERROR, "init-error 6 Failed to select an initialized provider."},
        {PaymentProvider::INITIALIZED, "init Scripted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        // Set before initialize, which returns ERROR_NONE whatever the status is. The status shows
        // only in the callback: LOGIN_CANCELED gives code 5, LOGIN_FAILED code 6.
        scripted->status = c.status;
        ASSERT_EQ(initialize(service), E::ERROR_NONE);
        frames();
        EXPECT_EQ(heard.take(), Texts{c.heard});
        EXPECT_EQ(service.isEnabled(), c.status == PaymentProvider::INITIALIZED);
    }
}

TEST_F(ServiceTest, WithoutAProviderTheServiceSaysSo) {
    // A provider nobody knows is no error of make or of initialize; it is reported through the
    // error callback once frames have run.
    Impl& service = make(nbx::Payment::CATALOG, "Nobody", true);
    ASSERT_EQ(initialize(service), E::ERROR_NONE);
    frames();
    EXPECT_EQ(heard.take(), Texts{"init-error 6 Payment provider is not available."});
    // 16 comes from the backend and 4 from broker mode, as the table in
    // StateBitsAndTheProductCache shows. The 1 that a ready service adds is absent.
    EXPECT_EQ(service.getState(), 16 + 4);
}

TEST_F(ServiceTest, AProviderThatRestoresByItselfEndsTheInitialisationWithTheRestore) {
    Impl& service = makeScripted();
    // Together these two settings make the provider run a restore of its own during the
    // initialisation instead of offering one to the user.
    scripted->restores = true;
    scripted->manualRestore = false;
    ASSERT_EQ(initialize(service), E::ERROR_NONE);
    frames();
    EXPECT_EQ(scripted->restoreCalls, 1);
    // The initialisation stays open while the provider's restore runs, so neither success nor an
    // error has been reported.
    EXPECT_EQ(heard.take(), Texts{});
    // The empty list names no purchase to wait for, so the restore ends here and the
    // initialisation with it.
    scripted->finishRestore({});
    frames();
    EXPECT_EQ(heard.take(), Texts{"init Scripted"});
    // The 2 that marks a restore the user can ask for is missing, since manualRestore is off.
    EXPECT_EQ(service.getState(), 16 + 1);
}

TEST_F(ServiceTest, PurchaseUpdatesReachTheirCallbacks) {
    // The store defers the purchase of its one product, which keeps the transaction open until
    // decide() settles it.
    installStore(R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"A"}],
                     "outcomes":{"store.a":{"result":"deferred"}}})");
    Impl& service = make();
    std::string id;
    // Too early a purchase is refused by its return value. Its callbacks are not kept: the checks
    // below hear one set of texts, not two.
    EXPECT_EQ(service.buy(A, heard.info("buy"), heard.infoError("buy-error"), id, heard.info("progress")),
              E::ERROR_NOT_INITIALIZED);
    ready(service);
    ASSERT_EQ(service.buy(service.getProducts()[0], heard.info("buy"), heard.infoError("buy-error"), id,
                          heard.info("progress")),
              E::ERROR_NONE);
    EXPECT_FALSE(id.empty());
    // Deferred by the store: progress only, and the callbacks stay.
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    // The 3 is Purchase::PENDING and the last word is the product's id.
    EXPECT_EQ(heard.take(), Texts{"progress 3 a"});
    (*store)->decide("test.1", R"({"result":"purchased"})");
    // The decision brings two texts, so the wait is for both; taking after the first could split
    // the pair.
    ASSERT_TRUE(pumpUntil([&] { return heard.entries.size() >= 2; }));
    EXPECT_EQ(heard.take(), (Texts{"progress 0 a", "buy 0 a"}));
    // The entry is gone: a repeat reaches only the purchase information callback.
    service.onPurchaseStatusChanged(Purchase(Purchase::SUCCEEDED, "a", id, "", "", ""));
    frames();
    EXPECT_EQ(heard.take(), Texts{"info 0 a"});
}

// The updates are handed to the service directly, so the provider's part ends with taking the
// purchase, and each row shows which callbacks a run of statuses reaches.
TEST_F(ServiceTest, UpdatesOfEachStatus) {
    struct Case {
        std::vector<int> statuses;
        bool progress;
        Texts heard;
    };
    // PENDING and WAITING leave a purchase open, while SUCCEEDED, FAILED and RESTORED end it. With
    // FAILED twice, the first gives "progress 1 a" and "buy-error 6 1 a", error code 6 before
    // status 1. The second finds no open purchase and becomes "info 1 a". RESTORED ends a purchase
    // without calling buy.
    const Case cases[] = {
        {{Purchase::PENDING, Purchase::WAITING, Purchase::SUCCEEDED}, true,
         {"progress 3 a", "progress 5 a", "progress 0 a", "buy 0 a"}},
        {{Purchase::RESTORED, Purchase::SUCCEEDED}, true, {"progress 4 a", "info 0 a"}},
        {{Purchase::FAILED, Purchase::FAILED}, true, {"progress 1 a", "buy-error 6 1 a", "info 1 a"}},
        {{Purchase::CANCELED}, true, {"progress 2 a", "buy-error 5 2 a"}},
        // Without a progress callback the purchase information callback hears the updates.
        {{Purchase::SUCCEEDED}, false, {"info 0 a", "buy 0 a"}},
    };
    Impl& service = makeScripted();
    ready(service);
    for (const Case& c : cases) {
        std::string id;
        ASSERT_EQ(service.buy(A, heard.info("buy"), heard.infoError("buy-error"), id,
                              c.progress ? heard.info("progress") : nullptr),
                  E::ERROR_NONE);
        for (int status : c.statuses)
            service.onPurchaseStatusChanged(Purchase(status, "a", id, "", "", ""));
        // All statuses of a row are passed in before a frame runs, so the expected list also fixes
        // the order of delivery.
        frames();
        EXPECT_EQ(heard.take(), c.heard);
    }
    // The purchases add up over the rows, because one provider serves them all.
    EXPECT_EQ(scripted->purchases.size(), std::size(cases));
}

TEST_F(ServiceTest, BuyRefusesWhatCannotBeBought) {
    installStore(R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"A"}],
                     "canMakePayments":false})");
    Impl& service = make();
    ready(service);
    std::string id = "unchanged";
    // The missing error callback is answered with its own code, although this store could not sell
    // in any case.
    EXPECT_EQ(service.buy(A, heard.info("buy"), nullptr, id, nullptr), E::ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(service.buy(A, heard.info("buy"), heard.infoError("buy-error"), id, nullptr), E::ERROR_FAILED);
    // ready() has finished, so the store's refusal alone makes this false: enabled means
    // initialised and able to pay.
    EXPECT_FALSE(service.isEnabled());
    EXPECT_TRUE((*store)->getPayments().empty());
    // A refused buy leaves the caller's string as it was, so a caller must go by the return value
    // and not by the id.
    EXPECT_EQ(id, "unchanged");
    frames();
    // Neither refusal calls back; the return value is all the caller gets.
    EXPECT_EQ(heard.take(), Texts{});
}

TEST_F(ServiceTest, AProductTheProviderDoesNotOfferIsOneFailedUpdate) {
    Impl& service = makeScripted();
    ready(service);
    std::string id;
    // This failure is told twice: ERROR_FAILED from the call and an update with status 1, FAILED.
    // The update goes to the information callback, while the callbacks passed to buy stay silent.
    EXPECT_EQ(service.buy(Product(brokerEntry("zz", "store.zz")), heard.info("buy"), heard.infoError("buy-error"), id,
                          heard.info("progress")),
              E::ERROR_FAILED);
    frames();
    EXPECT_EQ(heard.take(), Texts{"info 1 zz"});
    EXPECT_TRUE(scripted->purchases.empty());
}

TEST_F(ServiceTest, ASecondInitialisationKeepsThePurchasesInFlight) {
    Impl& service = makeScripted();
    ready(service);
    std::string id;
    ASSERT_EQ(service.buy(A, heard.info("buy"), heard.infoError("buy-error"), id, nullptr), E::ERROR_NONE);
    // Initialising again must keep the open purchases: the update below carries the id from before
    // and still has to find its buy callback.
    ready(service);
    service.onPurchaseStatusChanged(Purchase(Purchase::SUCCEEDED, "a", id, "", "", ""));
    frames();
    // No progress callback was given, so the update goes to the information callback first and
    // then to buy.
    EXPECT_EQ(heard.take(), (Texts{"info 0 a", "buy 0 a"}));
}

// The store decides a deferred purchase after the service was initialised again: the buyer hears it.
TEST_F(ServiceTest, AStorePurchaseInFlightEndsThroughItsCallbacksAfterASecondInitialisation) {
    installStore(R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"A"}],
                     "outcomes":{"store.a":{"result":"deferred"}}})");
    Impl& service = make();
    ready(service);
    std::string id;
    ASSERT_EQ(service.buy(service.getProducts()[0], heard.info("buy"), heard.infoError("buy-error"), id,
                          heard.info("progress")),
              E::ERROR_NONE);
    // Waits until the pending purchase was reported, so that the second initialisation meets a
    // purchase the store already holds.
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    EXPECT_EQ(heard.take(), Texts{"progress 3 a"});
    ready(service);
    frames();
    // The store may deliver its unfinished transaction again, still pending.
    for (const auto& entry : heard.take())
        EXPECT_EQ(entry, "progress 3 a");
    (*store)->decide("test.1", R"({"result":"purchased"})");
    ASSERT_TRUE(pumpUntil([&] { return heard.entries.size() >= 2; }));
    // The extra frames give a second report time to arrive; one pair of texts is expected and no
    // more.
    frames();
    EXPECT_EQ(heard.take(), (Texts{"progress 0 a", "buy 0 a"}));
}

TEST_F(ServiceTest, RestoresEndWhenEveryNamedPurchaseArrived) {
    // before holds the records that arrive ahead of the provider's report, reported the names in
    // that report, and after the records that follow it. The restore ends at the report when
    // before already covers every reported name.
    struct Case {
        const char* name;
        std::vector<std::string> before, reported, after;
        bool endsAtReport;
    };
    const Case cases[] = {
        {"records first", {"p1", "p2"}, {"p1", "p2"}, {}, true},
        {"report first", {}, {"p1", "p2"}, {"p1", "p2"}, false},
        {"some of each", {"p1"}, {"p1", "p2"}, {"p2"}, false},
        {"nothing named", {}, {}, {}, true},
    };
    Impl& service = makeScripted();
    scripted->restores = true;
    ready(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
        EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_BUSY);
        for (const auto& id : c.before)
            service.onPurchaseStatusChanged(Purchase(Purchase::RESTORED, "a", "t-" + id, "", id, ""));
        // The names are matched with the fifth argument of Purchase, "p1", and not with the third,
        // "t-p1".
        scripted->finishRestore(c.reported);
        frames();
        // One text for each early record, and the end only if nothing is outstanding. For "some of
        // each" this is "p 4 a" alone.
        Texts expected(c.before.size(), "p 4 a");
        if (c.endsAtReport) expected.push_back("restore Scripted");
        EXPECT_EQ(heard.take(), expected);
        for (const auto& id : c.after)
            service.onPurchaseStatusChanged(Purchase(Purchase::RESTORED, "a", "t-" + id, "", id, ""));
        frames();
        // assign replaces the earlier list. For "some of each", the late p2 gives "p 4 a" and then
        // "restore Scripted".
        expected.assign(c.after.size(), "p 4 a");
        if (!c.endsAtReport) expected.push_back("restore Scripted");
        EXPECT_EQ(heard.take(), expected);
    }
    // The backend's 16, 1 for ready and 2 for a restore the user can ask for: the four restores
    // have left nothing behind.
    EXPECT_EQ(service.getState(), 16 + 1 + 2);
}

TEST_F(ServiceTest, ARestoreWaitingForRecordsThatNeverComeEndsAfterTwoMinutes) {
    Impl& service = makeScripted();
    scripted->restores = true;
    ready(service);
    ASSERT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
    // p9 never arrives, so this restore can end only by its time limit.
    scripted->finishRestore({"p1", "p9"});
    frames();
    service.onPurchaseStatusChanged(Purchase(Purchase::RESTORED, "a", "t-1", "", "p1", ""));
    LogRecorder log;
    // One-second frames bring the wait close to its limit of 120 seconds, where the restore must
    // still be open and refuse another.
    for (int second = 0; second < 119; ++second)
        nbx::test::frame(1);
    EXPECT_EQ(heard.take(), Texts{"p 4 a"});
    EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_BUSY);
    // The first of these frames completes the 120 seconds, and the delayed call runs at the one
    // after it.
    nbx::test::frame(1);
    nbx::test::frame(1);
    frames();
    EXPECT_EQ(heard.take(), Texts{"restore Scripted"});
    // For the caller, running out of time is a normal end. Only the log names what is missing, and
    // p1 is not in it because it arrived.
    EXPECT_EQ(warnings(log), Texts{"Payment: Restore ended without the purchases p9"});
    // The next restore starts.
    EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
}

TEST_F(ServiceTest, AFailedRestoreLeavesTheServiceReady) {
    Impl& service = makeScripted();
    scripted->restores = true;
    ready(service);
    ASSERT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
    scripted->failRestore();
    frames();
    EXPECT_EQ(heard.take(), Texts{"restore-error 6 Failed to restore purchases from provider."});
    EXPECT_TRUE(service.isEnabled());
    // The failure has ended the restore; if it were still open, this call would answer ERROR_BUSY.
    EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
}

TEST_F(ServiceTest, RestoresReportTheirProvider) {
    // Local mode with the default provider: the name the service was made with, empty.
    installStore();
    Impl& local = make(nbx::Payment::APCATALOG, "", false);
    ready(local);
    ASSERT_EQ(local.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    EXPECT_EQ(heard.take(), Texts{"restore "});
    // The store tells every provider of a restore's end.
    services.clear();
    frames();
    // Broker mode: the wallet's provider, once the wallet answered again.
    Impl& broker = make();
    ready(broker);
    // Counted after ready(), whose own fetch must not be included, so the difference below is the
    // one fetch the restore makes.
    const size_t fetches = fake->backend.seen("GET", WalletService::STATE).size();
    ASSERT_EQ(broker.restore(heard.text("restore"), heard.error("restore-error"), heard.info("p")), E::ERROR_NONE);
    ASSERT_TRUE(pumpUntil([&] { return !heard.entries.empty(); }));
    EXPECT_EQ(heard.take(), Texts{"restore iOSStore"});
    EXPECT_EQ(fake->backend.seen("GET", WalletService::STATE).size(), fetches + 1);
}

TEST_F(ServiceTest, StateBitsAndTheProductCache) {
    installStore();
    // The bits add up: 8 for backend 0 or 16 for backend 1, and 4 more in broker mode, so backend
    // 0 with the broker gives 12. Before the initialisation nothing else is set.
    const struct {
        int32_t backend;
        bool broker;
        int32_t bits;
    } cases[] = {{0, false, 8}, {1, false, 16}, {0, true, 12}, {1, true, 20}};
    for (const auto& c : cases) {
        Impl& service = make(c.backend, "", c.broker);
        EXPECT_EQ(service.getState(), c.bits);
        EXPECT_FALSE(service.isEnabled());
        EXPECT_TRUE(service.getProducts().empty());
    }
    services.clear();
    EXPECT_THROW(make(2), nbx::Exception);
    for (const std::string bundle : {"com.game", ""}) {
        Impl& service = make(nbx::Payment::APCATALOG, "", true, bundle);
        ready(service);
        // The store's provider restores when the user asks.
        EXPECT_EQ(service.getState(), 12 + 1 + 2);
        // The cache is filed under bundle and provider name, as in "com.game:iOSStore", so two
        // bundles do not share a list.
        const util::JSON cache = registry().at(PaymentQueue::NODE).at(bundle + ":iOSStore");
        ASSERT_EQ(cache.at("products").getArray().size(), 1u);
        // The product's text is parsed and written again, so both sides have the same layout and
        // only their content can differ.
        EXPECT_EQ(cache.at("products").at(0).toString(), util::JSON::parse(service.getProducts()[0].toJson()).toString());
    }
}

TEST_F(ServiceTest, DeletingTheServiceWhileItWaitsForTheProviderEnds) {
    // With these arguments the provider does not become ready, which leaves the initialisation
    // waiting, as isBusy shows.
    Impl& service = makeScripted(false, false);
    ASSERT_EQ(initialize(service), E::ERROR_NONE);
    EXPECT_TRUE(service.isBusy());
    services.clear();
    // Once the service is deleted, the factory must stop finding the provider. The test waits for
    // this and does not expect it at once.
    EXPECT_TRUE(nbx::test::eventually([] { return !PaymentProviderFactory::getProvider(ServiceProvider::NAME, nullptr); }));
    frames();
    EXPECT_EQ(heard.take(), Texts{});
}

TEST_F(ServiceTest, PiecesThatThrowGiveResultsAndErrors) {
    // throwsIn names the provider method that throws; the other members are what the caller then
    // sees from initialize, buy, restore and isEnabled.
    struct Case {
        const char* throwsIn;
        Texts initialisation;
        int buy, restore;
        bool enabled;
    };
    // A throw while the provider is being selected, in supportsRestore or reprocessTransactions,
    // ends the initialisation with code 1. A throw in a later call turns into that call's
    // ERROR_FAILED, and one in canMakePayments also makes isEnabled false. No exception reaches
    // the caller.
    const Case cases[] = {
        {"canMakePayments", {"init Scripted"}, E::ERROR_FAILED, E::ERROR_NONE, false},
        {"purchase", {"init Scripted"}, E::ERROR_FAILED, E::ERROR_NONE, true},
        {"restorePurchases", {"init Scripted"}, E::ERROR_NONE, E::ERROR_FAILED, true},
        {"supportsRestore", {"init-error 1 Failed to select provider."}, E::ERROR_NOT_INITIALIZED,
         E::ERROR_NOT_INITIALIZED, false},
        {"reprocessTransactions", {"init-error 1 Failed to select provider."}, E::ERROR_NOT_INITIALIZED,
         E::ERROR_NOT_INITIALIZED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwsIn);
        Impl& service = makeScripted();
        scripted->restores = true;
        // Set before initialize, since some of these methods are called during the initialisation.
        scripted->throwsIn = c.throwsIn;
        ASSERT_EQ(initialize(service), E::ERROR_NONE);
        frames();
        EXPECT_EQ(heard.take(), c.initialisation);
        std::string id;
        EXPECT_EQ(service.buy(A, heard.info("buy"), heard.infoError("buy-error"), id, nullptr), c.buy);
        EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), nullptr), c.restore);
        EXPECT_EQ(service.isEnabled(), c.enabled);
        // A restore the provider refused blocks no later one.
        scripted->throwsIn.clear();
        if (c.restore == E::ERROR_FAILED) {
            EXPECT_EQ(service.restore(heard.text("restore"), heard.error("restore-error"), nullptr), E::ERROR_NONE);
        }
        services.clear();
        // Taken out of the factory after its service is gone, so the next round starts with a
        // provider of its own.
        PaymentProviderFactory::releaseProvider(scripted);
        frames();
        heard.take();
    }
    // A catalogue that throws.
    Impl& service = makeScripted();
    // The cast relies on the scripted provider's catalogue being an InstantCatalog. Its exception
    // text reaches the caller with code 6, while the selection errors above give code 1 and a
    // fixed text.
    static_cast<InstantCatalog&>(*scripted->getCatalog()).throws = "catalogue down";
    ASSERT_EQ(initialize(service), E::ERROR_NONE);
    frames();
    EXPECT_EQ(heard.take(), Texts{"init-error 6 catalogue down"});
}

} // namespace
} // namespace nbx::payment::test
