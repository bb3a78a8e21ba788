/*
 * Runs the payment queue against a test store and a fake broker, from a purchase request to the
 * voucher, including a stop and restart in the middle. The fixture is itself the queue's listener:
 * start() wires catalogue, provider, handler and queue together, the provider's readiness makes
 * the store deliver again, and each status report is kept for the checks. A wrapper around the
 * cloud handler notes when requests leave and whether answers are due. With that, runUntil() can
 * advance a simulated clock that stands still while the broker is being asked. Store and broker
 * outlive stop(), so a second start() meets what the first run left behind.
 */
#include "BrokerSupport.h"
#include "QueueSupport.h"
#include "ScriptedCatalog.h"
#include "TestStore.h"
#include "veltra/payment/CloudPurchaseHandler.h"
#include "veltra/payment/PaymentBroker.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/StorePaymentProvider.h"

#include <gtest/gtest.h>

#include <optional>

namespace nbx::payment::test {
namespace {

using nbx::test::Answer;
using nbx::test::PaymentBrokerService;
using nbx::test::TestStore;

// A quarter of a second is exact in binary, so sums of it in the clock stay exact and can be
// compared with whole seconds.
constexpr float DT = 0.25f;

// Passes requests on to the real handler, noting the frame time of each and counting answers.
class TimedHandler : public PurchaseHandler {
public:
    // The clock is held by reference, so each request is stamped with the fixture's current time;
    // the fixture must outlive the handler.
    TimedHandler(std::unique_ptr<PurchaseHandler> inner, const double& now) : m_inner(std::move(inner)), m_now(now) {}

    void validate(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override {
        m_inner->validate(t, note("validate", c));
    }
    void pending(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override {
        m_inner->pending(t, note("pending", c));
    }
    void confirm(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override {
        m_inner->confirm(t, note("confirm", c));
    }
    void fail(const std::shared_ptr<PaymentTransaction>& t, const Callback& c) override {
        m_inner->fail(t, note("fail", c));
    }
    void shutdown() override { m_inner->shutdown(); }

    // Holds from the moment a request is noted until its answer arrives, since note() records the
    // request before the real handler gets it.
    bool inFlight() const { return requests.size() > answers; }

    std::vector<std::pair<std::string, double>> requests;
    size_t answers = 0;

private:
    Callback note(const char* kind, const Callback& callback) {
        requests.emplace_back(kind, m_now);
        return [this, callback](const std::shared_ptr<PaymentTransaction>& t, TransactionStatus result) {
            // Counted before passing the answer on, so whatever the callback does already sees
            // this request as answered.
            ++answers;
            callback(t, result);
        };
    }
    std::unique_ptr<PurchaseHandler> m_inner;
    const double& m_now;
};

// The queue as the payment service drives it: over the store provider on the test store, with the
// cloud handler asking the fake broker; ready when the provider is, then the store re-delivers.
class StoreQueueTest : public nbx::test::RegistryRoots, public PaymentQueueListener {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        statePath = appData + "store-state.json";
        fake.emplace();
        fake->broker.addProduct("token-a", "a", "store.a");
    }
    void TearDown() override {
        // Takes down the queue and provider before the store and broker they talk to; stop() does
        // nothing if the test has stopped them itself.
        stop();
        store.reset();
        fake.reset();
        nbx::test::frame();
        RegistryRoots::TearDown();
    }

    void start(const std::string& storeFile) {
        // The store is installed once per test: a second start() keeps it with its open purchases
        // and ignores the file passed in.
        if (!store) store.emplace(TestStore::install(storeFile, statePath));
        catalog = std::make_shared<ScriptedCatalog>();
        provider = PaymentProviderFactory::getProvider("", catalog);
        auto timed = std::make_unique<TimedHandler>(
            std::make_unique<CloudPurchaseHandler>(std::make_unique<PaymentBroker>(fake->identity)), now);
        // Taken before the unique_ptr is moved into the queue, which owns the handler from then
        // on.
        handler = timed.get();
        queue = std::shared_ptr<PaymentQueue>(new PaymentQueue(this, provider, std::move(timed)),
                                              [](PaymentQueue* q) { q->deleteLater(); });
        // Stored records are read back before the provider starts, so that retryAll() has them to
        // resume and a store delivery can find its transaction.
        queue->recover();
        provider->setListener(queue);
        provider->initialize(nullptr, [this](PaymentProvider::PaymentProviderStatus status) {
            ASSERT_EQ(status, PaymentProvider::INITIALIZED);
            queue->retryAll();
        });
        // Answers the fetch that initialize() has just made; the catalogue is new in each start(),
        // so its index is 0.
        catalog->deliverEntries(0, {brokerEntry("a", "store.a")});
    }
    // Ends the run as the program's end would: nothing is finished or removed on the way out.
    void stop() {
        if (!queue) return;
        // The queue goes before its provider, and the frame at the end lets deferred work run
        // before another start().
        queue.reset();
        PaymentProviderFactory::releaseProvider(provider);
        provider.reset();
        nbx::test::frame();
    }

    // Frames of DT until the predicate holds or 40 s of frame time pass; every handler answer is
    // waited for in frames that take no time.
    bool runUntil(const std::function<bool()>& pred) {
        // At 0.25 s a frame this allows 160 timed frames, after which a condition that is not met
        // fails the test instead of hanging it.
        const double end = now + 40;
        while (!pred()) {
            if (now >= end) return false;
            if (handler->inFlight()) {
                if (!pumpUntil([&] { return !handler->inFlight(); })) return false;
                // Goes back to the predicate before time moves on, so a test can stop right at an
                // answer, before the retry that follows it.
                continue;
            }
            nbx::test::frame(DT);
            now += DT;
        }
        return true;
    }
    // Needs the ready count because an empty queue with nothing in flight also describes the time
    // before the provider has started.
    bool idle() const { return ready > 0 && queue->getTransactions().empty() && !handler->inFlight(); }

    void onProviderReady() override {
        ++ready;
        provider->reprocessTransactions();
    }
    void onPurchaseStatusChanged(const Purchase& p) override { purchases.push_back(p); }

    std::vector<int> statuses() const {
        std::vector<int> result;
        for (const auto& p : purchases)
            result.push_back(p.status);
        return result;
    }
    static Texts storedIds() {
        // A node missing at any level gives an empty list, the same as a node whose transactions
        // are all gone.
        const util::JSON root = registry();
        Texts ids;
        if (auto node = root.findObject(PaymentQueue::NODE))
            if (auto recovery = node->findObject(PaymentQueue::RECOVERY))
                if (auto transactions = recovery->findObject("transactions"))
                    for (const auto& member : transactions->getObject())
                        ids.push_back(member.key);
        return ids;
    }

    const std::string STORE = R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"}]})";
    std::string statePath;
    std::optional<BrokerBackend> fake;
    std::optional<TestStore::Installed> store;
    std::shared_ptr<ScriptedCatalog> catalog;
    std::shared_ptr<PaymentProvider> provider;
    std::shared_ptr<PaymentQueue> queue;
    // Owned by the queue, so it is good only until stop(); runUntil() and idle() must wait for the
    // next start().
    TimedHandler* handler = nullptr;
    double now = 0;
    int ready = 0;
    std::vector<Purchase> purchases;
};

TEST_F(StoreQueueTest, APurchaseWaitsForTheBrokerAndEndsWithOneVoucher) {
    // Two answers that leave the receipt at "Initialized" make the handler ask again; the third
    // request ends in the grant, which gives the three requests checked below.
    fake->backend.script("POST", PaymentBrokerService::PURCHASE,
                         {{200, R"({"receipt":{"status":"Initialized"}})"},
                          {200, R"({"receipt":{"status":"Initialized"}})"},
                          {0, "", true}});
    nbx::test::LogRecorder log;
    start(STORE);
    ASSERT_TRUE(runUntil([&] { return ready > 0; }));
    const std::string id = queue->purchase(provider->getProducts().at(0));
    ASSERT_TRUE(runUntil([&] { return !handler->requests.empty(); }));
    // Confirming: the record is stored before the broker is asked.
    EXPECT_EQ(storedIds(), Texts{id});
    EXPECT_EQ(registry().at(PaymentQueue::NODE).at(PaymentQueue::RECOVERY).at("transactions").at(id).at("fsm").at(
                  "state").getInt(),
              PaymentTransaction::CONFIRMING);
    ASSERT_TRUE(runUntil([&] { return idle(); }));

    ASSERT_EQ(handler->requests.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        const double gap = handler->requests[i].second - handler->requests[i - 1].second;
        // A retry is due after 5 s but runs in a frame, so with steps of 0.25 s the gap is 5.0 or
        // 5.25.
        EXPECT_GE(gap, 5.0);
        EXPECT_LE(gap, 5.0 + DT);
    }
    // Two unsettled answers but one WAITING: the second retry is not reported again.
    EXPECT_EQ(statuses(), (std::vector<int>{Purchase::WAITING, Purchase::SUCCEEDED}));
    const Purchase& done = purchases.back();
    EXPECT_EQ(done.id, id);
    EXPECT_EQ(done.productId, "a");
    EXPECT_EQ(done.purchaseId, "test.1");
    EXPECT_EQ(done.receiptId, "receipt-1");
    EXPECT_EQ(done.voucherId, "voucher-1");
    EXPECT_EQ((*store)->getFinished(), Texts{"test.1"});
    EXPECT_TRUE((*store)->getTransactions().empty());
    EXPECT_EQ(storedIds(), Texts{});
    EXPECT_EQ(fake->broker.grants().size(), 1u);
    // Lower levels are the more severe ones, so this fails on a warning or anything worse during
    // the whole purchase.
    for (const auto& r : log.records())
        EXPECT_GT(r.level, lang::log::WARNING) << r.tag << ": " << r.message;
}

TEST_F(StoreQueueTest, RepeatedDeliveriesAndRequestsGrantOneVoucher) {
    // The store reports every batch twice; the broker's first grant never reaches the client.
    fake->backend.script("POST", PaymentBrokerService::PURCHASE, {{0, "", true, 0, 0}});
    start(R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"}],"batch":"twice"})");
    ASSERT_TRUE(runUntil([&] { return ready > 0; }));
    queue->purchase(provider->getProducts().at(0));
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    // The lost answer makes the handler ask a second time, and the broker answers the repeat
    // without granting again.
    EXPECT_EQ(fake->backend.seen("POST", PaymentBrokerService::PURCHASE).size(), 2u);
    EXPECT_EQ(fake->broker.grants().size(), 1u);
    // The repeat is heard as waiting: the game hears of success once, when the broker granted.
    EXPECT_EQ(statuses(), (std::vector<int>{Purchase::WAITING, Purchase::WAITING, Purchase::SUCCEEDED}));
    EXPECT_EQ(purchases.back().voucherId, "voucher-1");
    EXPECT_EQ((*store)->getFinished(), Texts{"test.1"});
}

TEST_F(StoreQueueTest, AnUnfinishedStorePurchaseOfAnEarlierRunGetsItsVoucher) {
    // No purchase is requested in this run: the store's delivery of old.1 alone makes the queue
    // open a transaction and have it confirmed.
    start(R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"}],
              "unfinished":[{"id":"old.1","product":"store.a"}],"history":[{"id":"old.1","product":"store.a"}]})");
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    EXPECT_EQ(fake->broker.grants().size(), 1u);
    EXPECT_EQ(fake->broker.grants()[0].storeTransactionId, "old.1");
    EXPECT_EQ((*store)->getFinished(), Texts{"old.1"});
    EXPECT_EQ(purchases.back().status, Purchase::SUCCEEDED);
    EXPECT_EQ(purchases.back().purchaseId, "old.1");
}

TEST_F(StoreQueueTest, APurchaseInConfirmationWhenTheRunEndsIsConfirmedAtTheNextStart) {
    fake->backend.script("POST", PaymentBrokerService::PURCHASE, {{503, "busy"}});
    start(STORE);
    ASSERT_TRUE(runUntil([&] { return ready > 0; }));
    const std::string id = queue->purchase(provider->getProducts().at(0));
    // Stops after the 503 and before the 5 s retry, so the record is stored while the broker has
    // granted nothing.
    ASSERT_TRUE(runUntil([&] { return handler->answers == 1; }));
    stop();
    EXPECT_EQ(storedIds(), Texts{id});
    EXPECT_EQ(fake->broker.grants().size(), 0u);

    // Left over from the first run, these would let idle() and the checks below pass on old
    // reports.
    ready = 0;
    purchases.clear();
    start(STORE);
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    // The purchase comes back twice, from the stored record and from the store's delivery, yet
    // ends as one grant under its first id.
    EXPECT_EQ(fake->broker.grants().size(), 1u);
    EXPECT_EQ(purchases.back().id, id);
    EXPECT_EQ(purchases.back().status, Purchase::SUCCEEDED);
    EXPECT_EQ((*store)->getFinished(), Texts{"test.1"});
    EXPECT_EQ(storedIds(), Texts{});
}

} // namespace
} // namespace nbx::payment::test
