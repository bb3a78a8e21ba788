/*
 * Runs the store payment provider, usually against a scripted TestStore, and checks what reaches
 * the listener, the catalogue, the log and the analytics. A test installs a store from JSON,
 * starts a provider with its own ScriptedCatalog and buys; the store queues its reports, so they
 * arrive when frames are pumped. The fixture shares the store, the providers, one listener and the
 * transactions, and a state file that a second install reads back, which is how a restart is
 * played. Install has to come before start, because the provider asks the store for products while
 * it starts.
 */
#include "veltra/payment/StorePaymentProvider.h"

#include "CoreTestSupport.h"
#include "kestra/io/TempRoots.h"
#include "RecordingListener.h"
#include "ScriptedCatalog.h"
#include "TestStore.h"
#include "lang/Analytics.h"
#include "lang/event/EventProcessor.h"
#include "orbisk/veltra/fakebackend/StoreReceipt.h"
#include "util/BaseN.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentProviderListener.h"
#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/PurchaseResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nbx::Payment;
using nbx::payment::PaymentProvider;
using nbx::payment::PaymentProviderFactory;
using nbx::payment::PaymentTransaction;
using nbx::payment::Purchase;
using nbx::payment::PurchaseResult;
using nbx::payment::StorePaymentProvider;
using nbx::payment::test::idsOf;
using nbx::payment::test::ScriptedCatalog;
using nbx::test::TestStore;
using Texts = std::vector<std::string>;

// Each result as "status product [purchase id] key=value ...", receipts shortened to "<receipt>".
struct ResultListener : nbx::payment::PaymentProviderListener {
    Texts results;
    // Whole results, which take() leaves alone: the list grows over the test, so back() still
    // gives the last purchase id and receipt after the texts were taken.
    std::vector<PurchaseResult> kept;
    void onProviderPurchaseUIDismissed(const Payment::Product&) override { results.push_back("dismissed"); }
    // The entry begins with the status number. The tests below expect 0 for a purchase that went
    // through, 1 for a failed one, 2 for a canceled one, 3 for a pending one and 4 for a restored
    // one.
    void onProviderPurchase(const PurchaseResult& r) override {
        std::string entry = std::to_string(r.getStatus()) + " " + r.getProduct().getProductId() + " [" +
                            r.getPurchaseId() + "]";
        // An empty receipt is not shortened, so it shows as "receipt-data=" and can be told from a
        // real one.
        for (const auto& [key, value] : r.getData())
            entry += " " + key + "=" + (key == "receipt-data" && !value.empty() ? "<receipt>" : value);
        results.push_back(entry);
        kept.push_back(r);
    }
    // Hands the texts over and leaves the list empty, so a call shows what came since the call
    // before it.
    Texts take() { return std::exchange(results, {}); }
};

// Registers itself by address while it lives, so it collects what is sent after its construction.
// The destructor has to unregister it, or the analytics would be left with the address of a dead
// object.
struct AnalyticsRecorder : lang::analytics::Listener {
    std::vector<lang::analytics::EventRecord> events;
    AnalyticsRecorder() { lang::analytics::addListener(this); }
    ~AnalyticsRecorder() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& e) override { events.push_back(e); }
};

// The WARNING lines of the log, as "tag: message".
Texts warnings(nbx::test::LogRecorder& log) {
    // Keeps the order of the log, so tests compare whole lists. A recorder made after start()
    // leaves out the warnings of the start itself.
    Texts lines;
    for (const auto& r : log.records())
        if (r.level == lang::log::WARNING) lines.push_back(r.tag + ": " + r.message);
    return lines;
}

// Joins the text without escaping, so the ids must not contain quotes or backslashes.
// std::to_string writes six decimals: a reference price of 0.5 enters the catalogue as 0.500000.
std::string entry(const std::string& id, const std::string& storeId, double referencePrice = 0.99) {
    return R"({"productId":")" + id + R"(","providerProductId":")" + storeId +
           R"(","productType":"CONSUMABLE","referencePrice":)" + std::to_string(referencePrice) + "}";
}

// Product a is sold as store.a: the listener's results name the first, while requests, receipts
// and store transactions name the second.
const Texts CATALOGUE = {entry("a", "store.a"), entry("b", "store.b"), entry("x", "store.x")};

// The store sells b before a, and not x.
const std::string STORE = R"({"products":[
    {"id":"store.b","price":"0.99","locale":"en_US","title":"Bee","description":"A bee"},
    {"id":"store.a","price":"0.99","locale":"de_DE","title":"Ant","description":"An ant"},
    {"id":"store.c","price":"2","locale":"en_US","title":"Cat","description":"Not in the catalogue"}]})";

// Gives a test its own state file and puts the global pieces back afterwards: the provider
// registry of the factory and the installed store. Providers made through start() are released in
// TearDown; a test that calls the factory itself has to release its own or add them to the list.
class StorePaymentProviderTest : public TempRoots {
protected:
    void SetUp() override {
        // The base goes first, since the path below is built from appData.
        TempRoots::SetUp();
        statePath = appData + "store-state.json";
    }
    // The order matters. Providers leave the factory and are dropped while their store is still
    // installed, then the store goes. The frame after that runs off calls still in the queue;
    // those of the dropped store find it gone and do nothing. The temporary folders go last, as
    // the store writes its state file there.
    void TearDown() override {
        for (const auto& p : providers)
            PaymentProviderFactory::releaseProvider(p);
        providers.clear();
        store.reset();
        nbx::test::frame();
        TempRoots::TearDown();
    }

    void install(const std::string& file) {
        // The old store goes first: dropping it puts the platform's back.
        store.reset();
        // Without the reset above, the new store would be installed while this argument is
        // evaluated, and emplace would then destroy the old handle, whose destructor would take
        // the new store out again.
        store.emplace(TestStore::install(file, statePath));
    }

    // A provider of its own catalogue, initialised with the given entries, frames pumped.
    StorePaymentProvider& start(const Texts& entries = CATALOGUE) {
        // The factory keeps one provider per catalogue, so a fresh catalogue is what makes a
        // second start() in the same test yield a new provider instead of the first one.
        auto catalog = std::make_shared<ScriptedCatalog>();
        catalogs.push_back(catalog);
        providers.push_back(PaymentProviderFactory::getProvider("", catalog));
        auto& provider = static_cast<StorePaymentProvider&>(*providers.back());
        // Set before initialising, because transactions left unfinished in the state file are
        // reported during the frames pumped below, and a listener set later would miss them.
        provider.setListener(listener);
        provider.initialize(nullptr, [this](PaymentProvider::PaymentProviderStatus s) { statuses.push_back(s); });
        // The entries arrive after initialize() has been called; the store's answer to the product
        // request then needs the frames that follow.
        catalog->deliverEntries(0, entries);
        frames();
        return provider;
    }
    // Three frames cover the chains used here, where one queued call leads to the next, such as a
    // product answer followed by the first report to a new observer. Tests that check the exact
    // frame pass a count.
    static void frames(int count = 3) {
        for (int i = 0; i < count; ++i)
            nbx::test::frame();
    }
    // Looks the product up in the provider's current list, so it carries the store's price and
    // title. The transaction is also kept in the fixture and so outlives the caller. An unknown id
    // marks the test as failed but does not stop it.
    std::shared_ptr<PaymentTransaction> transactionFor(StorePaymentProvider& provider, const std::string& id) {
        for (const auto& p : provider.getProducts())
            if (p.getProductId() == id)
                return transactions.emplace_back(std::make_shared<PaymentTransaction>(&queue, "iOSStore", p));
        ADD_FAILURE() << "no product " << id;
        return nullptr;
    }
    void buy(StorePaymentProvider& provider, const std::string& id) {
        EXPECT_EQ(provider.purchase(transactionFor(provider, id)), "");
    }

    std::string statePath;
    std::optional<TestStore::Installed> store;
    std::vector<std::shared_ptr<ScriptedCatalog>> catalogs;
    std::vector<std::shared_ptr<PaymentProvider>> providers;
    std::shared_ptr<ResultListener> listener = std::make_shared<ResultListener>();
    // The transactions hold this object's address. It is declared before them because members are
    // destroyed in reverse order, so they go first.
    nbx::payment::test::RecordingListener queue;
    std::vector<std::shared_ptr<PaymentTransaction>> transactions;
    // Grows with each start(), so a test that starts several providers clears it in between.
    std::vector<int> statuses;
};

TEST_F(StorePaymentProviderTest, TheFactoryKeepsOneProviderPerCatalogue) {
    auto first = std::make_shared<ScriptedCatalog>();
    auto second = std::make_shared<ScriptedCatalog>();
    // Null here also shows that no provider is left in the registry from an earlier test, since a
    // lookup without a catalogue would find it.
    EXPECT_EQ(PaymentProviderFactory::getProvider("", nullptr), nullptr);
    const auto p1 = PaymentProviderFactory::getProvider("", first);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->getName(), "iOSStore");
    EXPECT_EQ(PaymentProviderFactory::getProvider("", first), p1);
    EXPECT_EQ(PaymentProviderFactory::getProvider("iOSStore", first), p1);
    const auto p2 = PaymentProviderFactory::getProvider("iOSStore", second);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p2, p1);
    EXPECT_EQ(p2->getCatalog(), second);
    // Without a catalogue: the first of that name in the registry, which is kept by address.
    EXPECT_EQ(PaymentProviderFactory::getProvider("", nullptr), p1.get() < p2.get() ? p1 : p2);
    // An unknown name gives null even though this catalogue already has a provider.
    EXPECT_EQ(PaymentProviderFactory::getProvider("Other", first), nullptr);
    EXPECT_EQ(PaymentProviderFactory::getProvider("Other", nullptr), nullptr);
    // Releasing takes the provider out of the registry; p1 itself lives on in this test, but the
    // lookup now finds p2.
    PaymentProviderFactory::releaseProvider(p1);
    EXPECT_EQ(PaymentProviderFactory::getProvider("", nullptr), p2);
    PaymentProviderFactory::releaseProvider(p2);
    EXPECT_EQ(PaymentProviderFactory::getProvider("", nullptr), nullptr);
}

TEST_F(StorePaymentProviderTest, ThePlatformsStoreEndsInAStoreErrorAndSellsNothing) {
    nbx::test::LogRecorder log;
    // No install() before this, so the provider meets the store that the platform supplies.
    StorePaymentProvider& provider = start();
    EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::STORE_ERROR});
    EXPECT_EQ(warnings(log), (Texts{"StoreKitDelegate: The store is unavailable : store purchases are not "
                                    "supported on this platform",
                                    "iOSStore: No products received from the store"}));
    EXPECT_FALSE(provider.canMakePayments());
    EXPECT_EQ(provider.getBase64Receipt(), "");
    // The failure reaches the listener inside purchase(): no frame is pumped between the two
    // lines, and the result has no purchase id.
    buy(provider, "a");
    EXPECT_EQ(listener->take(), Texts{"1 a []"});
}

TEST_F(StorePaymentProviderTest, TheCatalogueKeepsTheStoresProductsInTheStoresOrder) {
    install(STORE);
    nbx::test::LogRecorder log;
    StorePaymentProvider& provider = start();
    EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::INITIALIZED});
    // The request names the store ids of the whole catalogue. The store answers with store.b and
    // store.a, rejects store.x, and leaves out store.c because nobody asked for it.
    EXPECT_EQ((*store)->getLastRequest(), (std::set<std::string>{"store.a", "store.b", "store.x"}));
    EXPECT_EQ(idsOf(provider.getProducts()), (Texts{"b", "a"}));
    // The catalogue gets the same outcome as one update: the products in the store's order, then
    // the rejected id marked with an exclamation mark.
    EXPECT_EQ(catalogs[0]->updates, Texts{"iOSStore: b a !store.x"});
    EXPECT_EQ(warnings(log), Texts{"StoreKitDelegate: Product identifiers rejected by the store : (store.x)"});
    const Payment::Product& b = provider.getProducts()[0];
    const Payment::Product& a = provider.getProducts()[1];
    EXPECT_EQ(a.getTitle(), "Ant");
    EXPECT_EQ(a.getDescription(), "An ant");
    EXPECT_EQ(a.getUnformattedPrice(), "0.99");
    // The product's own locale decides the format: de_DE gives a decimal comma, a no-break space
    // and the euro sign, while b with en_US gives $0.99.
    EXPECT_EQ(a.getLocalizedPrice(), "0,99\u00a0€");
    EXPECT_EQ(a.getCurrencyCode(), "EUR");
    EXPECT_EQ(a.getCountryCode(), "");
    EXPECT_EQ(b.getLocalizedPrice(), "$0.99");
    EXPECT_EQ(b.getCurrencyCode(), "USD");
    // By the end of a good start the provider observes the store once; the corrupt cases of the
    // next test end with no observer.
    EXPECT_EQ((*store)->getObserverCount(), 1u);
    EXPECT_TRUE(provider.canMakePayments());
}

TEST_F(StorePaymentProviderTest, StoreProductsAreCheckedWhereTheyAreRead) {
    // One store product and what must come of it. For a corrupt one the two texts are not looked
    // at.
    struct Case {
        const char* product;
        bool corrupt;
        const char* localized;
        const char* currency;
    };
    // The first four rows leave out id, price, title and description in turn; the next ones have a
    // price that is not a plain unsigned decimal number, so "1e5" is refused like "abc". TestStore
    // hands out a product without an id whatever was requested, which is how the first row reaches
    // the provider.
    const Case cases[] = {
        {R"("price":"0.99","title":"T","description":"D")", true, "", ""},
        {R"("id":"store.a","title":"T","description":"D")", true, "", ""},
        {R"("id":"store.a","price":"0.99","description":"D")", true, "", ""},
        {R"("id":"store.a","price":"0.99","title":"T")", true, "", ""},
        {R"("id":"store.a","price":"abc","title":"T","description":"D")", true, "", ""},
        {R"("id":"store.a","price":"-1","title":"T","description":"D")", true, "", ""},
        {R"("id":"store.a","price":"1e5","title":"T","description":"D")", true, "", ""},
        {R"("id":"store.a","price":"","title":"T","description":"D")", true, "", ""},
        // Forty digits are still a price; unknown or malformed locales get ICU's fallback.
        {R"("id":"store.a","price":"1234567890123456789012345678901234567890","locale":"en_US","title":"T","description":"D")",
         false, "$1,234,567,890,123,456,789,012,345,678,901,234,567,890.00", "USD"},
        {R"("id":"store.a","price":"0.99","locale":"xx_YY","title":"T","description":"D")", false, "\u00a4\u00a00.99", ""},
        {R"("id":"store.a","price":"0.99","locale":"@@@=;;","title":"T","description":"D")", false, "\u00a4\u00a00.99", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        std::filesystem::remove(statePath);
        install(std::string(R"({"products":[{)") + c.product + "}]}");
        // Earlier rounds have left their status here, and the checks below compare the whole list.
        statuses.clear();
        nbx::test::LogRecorder log;
        StorePaymentProvider& provider = start();
        if (c.corrupt) {
            EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::STORE_ERROR});
            const Texts lines = warnings(log);
            // Searched for instead of compared as a list, because the store has no store.b or
            // store.x here and rejected ids can be logged too.
            EXPECT_NE(std::find(lines.begin(), lines.end(), "iOSStore: Received a corrupt product from the store"),
                      lines.end());
            // The products stay those of the catalogue, in its order and with x, and the provider
            // does not observe the store.
            EXPECT_EQ(idsOf(provider.getProducts()), (Texts{"a", "b", "x"}));
            EXPECT_EQ((*store)->getObserverCount(), 0u);
        } else {
            EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::INITIALIZED});
            ASSERT_EQ(idsOf(provider.getProducts()), Texts{"a"});
            EXPECT_EQ(provider.getProducts()[0].getLocalizedPrice(), c.localized);
            EXPECT_EQ(provider.getProducts()[0].getCurrencyCode(), c.currency);
        }
    }
}

TEST_F(StorePaymentProviderTest, FailedPaymentsAreCanceledOnlyForCodeTwo) {
    // The "next" outcomes are used up in order, one per payment, so the four purchases of the same
    // product fail with codes 2, 0, 5 and 99.
    install(R"({"products":[{"id":"store.a","price":"1","locale":"en_US","title":"T","description":"D"}],
                "next":[{"result":"failed","code":2},{"result":"failed","code":0},{"result":"failed","code":5},
                        {"result":"failed","code":99}]})");
    StorePaymentProvider& provider = start();
    nbx::test::LogRecorder log;
    for (int i = 0; i < 4; ++i)
        buy(provider, "a");
    // The store only queues its reports. The four are gathered into one batch that goes out with
    // the next frame.
    EXPECT_TRUE(listener->results.empty());
    frames();
    // Code 2 gives the canceled status 2, and the codes 0, 5 and 99 give the failed status 1. A
    // failed purchase still carries its store id but no receipt data.
    EXPECT_EQ(listener->take(), (Texts{"2 a [test.1]", "1 a [test.2]", "1 a [test.3]", "1 a [test.4]"}));
    EXPECT_EQ(warnings(log), (Texts{"StoreKitObserver: failed transaction 'test.1' with error code: 'ErrorPaymentCancelled'",
                                    "StoreKitObserver: failed transaction 'test.2' with error code: 'ErrorUnknown'",
                                    "StoreKitObserver: failed transaction 'test.3' with error code: "
                                    "'ErrorStoreProductNotAvailable'",
                                    "StoreKitObserver: failed transaction 'test.4' with error code: 'ErrorOther'"}));
}

TEST_F(StorePaymentProviderTest, APurchaseCarriesTheReceiptAndTheStoresProductId) {
    install(STORE);
    StorePaymentProvider& provider = start();
    buy(provider, "a");
    frames();
    EXPECT_EQ(listener->take(), Texts{"0 a [test.1] product_id=store.a receipt-data=<receipt>"});
    // The receipt travels as Base64. Decoded, it is the signed purchase history of the store, so
    // it must verify and name the store id, not the catalogue's id.
    const std::string receipt = util::Base64Standard::decode(listener->kept.back().getData().at("receipt-data"));
    EXPECT_TRUE(nbx::test::verifyStoreReceipt(receipt));
    EXPECT_NE(receipt.find(R"("product":"store.a")"), std::string::npos);

    // Without a receipt the purchase still goes on, with empty receipt data.
    (*store)->setReceipt(std::nullopt);
    nbx::test::LogRecorder log;
    buy(provider, "b");
    frames();
    EXPECT_EQ(listener->take(), Texts{"0 b [test.2] product_id=store.b receipt-data="});
    EXPECT_EQ(warnings(log), Texts{"iOSStore: getBase64Receipt(): No local receipt"});

    // A receipt of 10 MB travels whole.
    const std::string big(10 << 20, '\xab');
    (*store)->setReceipt(big);
    buy(provider, "a");
    frames();
    // Results kept since the start of the test: the purchase of a, that of b without a receipt,
    // and this one. The 10 << 20 bytes are 10485760, and 0xab alone is not valid UTF-8, so the
    // data has to pass as raw bytes.
    ASSERT_EQ(listener->kept.size(), 3u);
    EXPECT_EQ(util::Base64Standard::decode(listener->kept.back().getData().at("receipt-data")), big);
}

TEST_F(StorePaymentProviderTest, AProductTheStoreDidNotReturnFailsAtOnce) {
    install(STORE);
    StorePaymentProvider& provider = start();
    // The transaction is built from a catalogue entry by hand, as transactionFor() would not find
    // x: the store rejected it and the provider dropped it from its list.
    const auto t = std::make_shared<PaymentTransaction>(&queue, "iOSStore", Payment::Product(entry("x", "store.x")));
    EXPECT_EQ(provider.purchase(t), "");
    EXPECT_EQ(listener->take(), Texts{"1 x []"});
    // The provider fails the purchase by itself, before a payment gets to the store.
    EXPECT_TRUE((*store)->getPayments().empty());
}

TEST_F(StorePaymentProviderTest, ADeferredPaymentIsPendingOnceLoadedAndDecidedLater) {
    install(R"({"products":[{"id":"store.a","price":"1","locale":"en_US","title":"T","description":"D"}],
                "next":[{"result":"deferred"},{"result":"deferred","frames":2,"then":{"result":"failed","code":2}}]})");
    // While loading, a deferred report is dropped.
    auto catalog = std::make_shared<ScriptedCatalog>();
    catalogs.push_back(catalog);
    providers.push_back(PaymentProviderFactory::getProvider("", catalog));
    auto& loading = static_cast<StorePaymentProvider&>(*providers.back());
    loading.setListener(listener);
    // Called directly, on a provider that has its listener but was not initialised, to stand for a
    // deferral that comes too early.
    loading.storePurchaseDone({"early", "store.a", nbx::payment::store::Transaction::DEFERRED, 0}, Purchase::PENDING);
    EXPECT_TRUE(listener->results.empty());

    AnalyticsRecorder analytics;
    StorePaymentProvider& provider = start({entry("a", "store.a")});
    const auto t = transactionFor(provider, "a");
    provider.purchase(t);
    // One frame is enough to deliver the first report. This outcome has no "frames" member, so the
    // payment then stays deferred until decide() is called.
    frames(1);
    EXPECT_EQ(listener->take(), Texts{"3 a [test.1]"});
    // The provider has already written the store's id into the transaction while it is pending.
    EXPECT_EQ(t->getPurchaseId(), "test.1");
    ASSERT_EQ(analytics.events.size(), 1u);
    EXPECT_EQ(analytics.events[0].name, "fs_purchase_approval_sent");
    // The event names the store's product id, not the catalogue's "a".
    EXPECT_EQ(analytics.events[0].params, (std::map<std::string, std::string>{{"product_id", "store.a"}}));
    (*store)->decide("test.1", R"({"result":"purchased"})");
    frames(1);
    EXPECT_EQ(listener->take(), Texts{"0 a [test.1] product_id=store.a receipt-data=<receipt>"});

    // Decided by the store itself two frames after the deferral.
    buy(provider, "a");
    // The deferral is reported in this frame. The countdown of two, the decision and its report
    // are queued one after the other: decideAfter(1), decideAfter(0), decide and the delivery make
    // four steps.
    frames(1);
    EXPECT_EQ(listener->take(), Texts{"3 a [test.2]"});
    frames(2);
    // Three frames after the purchase the decision is made but its report still waits; the next
    // frames bring it.
    EXPECT_TRUE(listener->results.empty());
    frames(2);
    EXPECT_EQ(listener->take(), Texts{"2 a [test.2]"});
}

TEST_F(StorePaymentProviderTest, AnUnfinishedPurchaseIsReportedAgainAfterARestart) {
    install(STORE);
    // The purchase is not finished, so the store keeps test.1 in its state file.
    buy(start(), "a");
    frames();
    listener->take();
    // As after a restart: a new store over the same state file, a new provider and catalogue.
    install(STORE);
    // The new store loads test.1 from the file and reports it to the new provider once that
    // observes the store; the frames of start() are enough for this.
    StorePaymentProvider& restarted = start();
    EXPECT_EQ(listener->take(), Texts{"0 a [test.1] product_id=store.a receipt-data=<receipt>"});
    // Reprocessing reports what is still unfinished again, and does so inside the call, without a
    // frame.
    restarted.reprocessTransactions();
    EXPECT_EQ(listener->take(), Texts{"0 a [test.1] product_id=store.a receipt-data=<receipt>"});
}

TEST_F(StorePaymentProviderTest, ReportsTheCatalogueLacksStayUnfinished) {
    install(STORE);
    StorePaymentProvider& provider = start();
    nbx::test::LogRecorder log;
    (*store)->report(R"({"id":"u1","product":"store.c","state":"purchased"})");
    (*store)->report(R"({"id":"u2","product":"store.c","state":"purchased"})");
    (*store)->report(R"({"id":"n1","product":null,"state":"purchased"})");
    // A null product is a transaction that names none. The three reports arrive in one batch.
    frames();
    EXPECT_TRUE(listener->results.empty());
    // The unlisted store.c is warned about once although u1 and u2 both name it; n1 without a
    // product counts as corrupt.
    EXPECT_EQ(warnings(log), (Texts{"iOSStore: Store transaction for unlisted product 'store.c' left unfinished",
                                    "iOSStore: Received a corrupt product from the store"}));
    // The provider finishes none of them, so the store goes on holding the transactions.
    EXPECT_EQ((*store)->getTransactions().size(), 3u);
    (void)provider;
}

TEST_F(StorePaymentProviderTest, BatchesDeliveredTwiceOrReversedReachTheListenerAsTheyCome) {
    for (const char* mode : {"twice", "reversed"}) {
        SCOPED_TRACE(mode);
        // Otherwise the second round would load the first round's unfinished purchases and next
        // number, and its ids would start at test.3 instead of test.1.
        std::filesystem::remove(statePath);
        install(std::string(R"({"batch":")") + mode + R"(","products":[
            {"id":"store.a","price":"1","locale":"en_US","title":"T","description":"D"},
            {"id":"store.b","price":"1","locale":"en_US","title":"T","description":"D"}],
            "outcomes":{"store.b":{"result":"failed","code":2}}})");
        StorePaymentProvider& provider = start();
        buy(provider, "a");
        buy(provider, "b");
        // Both payments were made in the same frame and form one batch, a then b. "twice" sends
        // that batch a second time and "reversed" turns it round. The provider neither drops
        // repeats nor sorts.
        frames();
        if (std::string(mode) == "twice")
            EXPECT_EQ(listener->take(), (Texts{"0 a [test.1] product_id=store.a receipt-data=<receipt>", "2 b [test.2]",
                                               "0 a [test.1] product_id=store.a receipt-data=<receipt>", "2 b [test.2]"}));
        else
            EXPECT_EQ(listener->take(),
                      (Texts{"2 b [test.2]", "0 a [test.1] product_id=store.a receipt-data=<receipt>"}));
    }
}

TEST_F(StorePaymentProviderTest, RestoreCollectsEveryRestoredIdAndReportsListedOnes) {
    install(R"({"products":[{"id":"store.a","price":"1","locale":"en_US","title":"T","description":"D"}],
                "history":[{"id":"h1","product":"store.a"},{"id":"h2","product":"store.gone"}]})");
    StorePaymentProvider& provider = start({entry("a", "store.a")});
    EXPECT_TRUE(provider.requiresManualRestore());
    EXPECT_TRUE(provider.supportsRestore());
    // One list of ids per call, so the check below also proves that the callback ran once.
    std::vector<Texts> done;
    int failed = 0;
    const auto onDone = [&](const Texts& ids) { done.push_back(ids); };
    const auto onFailed = [&] { ++failed; };

    // A restore while one runs says so, forgets what it had and asks the store again.
    (*store)->report(R"({"id":"r0","product":"store.a","state":"restored"})");
    // r0 comes without restore() having been called, and is enough for the provider to count a
    // restore as running.
    frames(1);
    listener->take();
    nbx::test::LogRecorder log;
    provider.restore(onDone, onFailed);
    EXPECT_EQ(warnings(log),
              Texts{"iOSStore: Start restore purchases, but previous restore request is not finished yet."});
    frames();
    // r0 is not in the list, since the new restore started afresh. h2 is, although its product
    // store.gone is not in the catalogue.
    EXPECT_EQ(done, std::vector<Texts>{(Texts{"h1", "h2"})});
    // The listener hears of h1 alone, because a result needs a listed product.
    EXPECT_EQ(listener->take(), Texts{"4 a [h1] product_id=store.a receipt-data=<receipt>"});
    EXPECT_EQ(failed, 0);
}

TEST_F(StorePaymentProviderTest, AFailedRestoreReachesItsCallback) {
    install(R"({"restoreError":"offline","products":[
        {"id":"store.a","price":"1","locale":"en_US","title":"T","description":"D"}]})");
    StorePaymentProvider& provider = start({entry("a", "store.a")});
    int failed = 0;
    // The store answers in a later frame, so neither callback may run before frames() is called;
    // the success callback must not run at all.
    provider.restore([](const Texts&) { ADD_FAILURE(); }, [&] { ++failed; });
    frames();
    EXPECT_EQ(failed, 1);
}

TEST_F(StorePaymentProviderTest, FinishingASucceededPurchaseTracksItAFrameLater) {
    install(R"({"products":[{"id":"store.a","price":"0.99","locale":"de_DE","title":"T","description":"D"},
                            {"id":"store.u","price":"3","locale":"xx","title":"T","description":"D"}]})");
    StorePaymentProvider& provider = start({entry("a", "store.a"), entry("u", "store.u", 0.5)});
    Texts tracked;
    // Writes the event as one line of price, currency, state and purchase id, and puts in place of
    // the receipt whether its signature verifies.
    const auto link = lang::event::EventProcessor::getDefault()->doListen(
        StorePaymentProvider::StorePurchaseTrackingEvent,
        [&](std::string price, std::string currency, long state, std::string receipt, std::string id) {
            tracked.push_back(price + " " + currency + " " + std::to_string(state) + " " + id + " " +
                              (nbx::test::verifyStoreReceipt(receipt) ? "signed" : "unsigned"));
        },
        true);
    // Buys, pumps the one frame that brings the result, and then sets the id and status by hand,
    // as finishTransaction() needs both: the id to find the store's transaction and the status to
    // decide about tracking.
    const auto bought = [&](const std::string& id) {
        const auto t = transactionFor(provider, id);
        provider.purchase(t);
        frames(1);
        t->setPurchaseId(listener->kept.back().getPurchaseId());
        t->setStatus(Purchase::SUCCEEDED);
        return t;
    };
    const auto a = bought("a");
    provider.finishTransaction(a);
    // The store's transaction is finished within the call, while the tracking event comes with the
    // next frame.
    EXPECT_EQ((*store)->getFinished(), Texts{"test.1"});
    EXPECT_TRUE(tracked.empty());
    frames(1);
    EXPECT_EQ(tracked, Texts{"0.99 EUR 1 test.1 signed"});

    // Without a store currency: the reference price in dollars.
    provider.finishTransaction(bought("u"));
    frames(1);
    // The locale "xx" gives no currency, so the store's price of 3 is passed over and the entry's
    // 0.5 is used.
    EXPECT_EQ(tracked.back(), "0.500000 USD 1 test.2 signed");

    // Another status finishes without tracking; an id the store does not hold does nothing.
    const auto failedOne = bought("a");
    // The purchase went through as test.3; overwriting the status is what keeps it out of the
    // tracking.
    failedOne->setStatus(Purchase::FAILED);
    provider.finishTransaction(failedOne);
    const auto unknown = transactionFor(provider, "a");
    unknown->setPurchaseId("nobody");
    provider.finishTransaction(unknown);
    frames(2);
    EXPECT_EQ(tracked.size(), 2u);
    // test.3 was finished without being tracked, which makes three finished ids but two events.
    // "nobody" adds to neither list.
    EXPECT_EQ((*store)->getFinished(), (Texts{"test.1", "test.2", "test.3"}));
    // A retry of the timer and the tracking listener are part of a normal run: no unnamed-event warning.
}

} // namespace
