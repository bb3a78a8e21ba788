/*
 * Checks how the PaymentProvider base passes reports from a store and a catalogue on to its
 * callbacks and listener. A small subclass plays the store: the base asks the scripted catalogue
 * for products, hands them to loadStoreProducts(), and the store's status returns through
 * initializationDone(). Initialization and restore reports are posted, so the tests run frames
 * before reading what a callback recorded, while purchase results reach the listener within the
 * call. Further tests show what becomes of a report once its callback, its listener or the
 * provider itself is gone.
 */
#include "veltra/payment/PaymentProvider.h"

#include "CoreTestSupport.h"
#include "ScriptedCatalog.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/payment/PaymentProviderListener.h"
#include "veltra/payment/PurchaseResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nbx::CatalogService;
using nbx::Payment;
using nbx::payment::PaymentProvider;
using nbx::payment::Purchase;
using nbx::payment::PurchaseResult;
using Ids = std::vector<std::string>;
using nbx::payment::test::idsOf;
using nbx::payment::test::ScriptedCatalog;

// A store that answers when told to; the protected reports are opened for the test.
class ScriptedProvider : public PaymentProvider {
public:
    using PaymentProvider::initializationDone;
    using PaymentProvider::PaymentProvider;
    using PaymentProvider::purchaseDone;
    using PaymentProvider::purchaseFailed;
    using PaymentProvider::restoreDone;
    using PaymentProvider::restoreFailed;

    // One entry per loadStoreProducts() call, holding the ids the base had at that moment; an
    // empty list proves that the store was not asked.
    std::vector<Ids> loads;

    std::string getName() const override { return "Scripted"; }
    std::string purchase(const std::shared_ptr<nbx::payment::PaymentTransaction>&) override { return ""; }
    void finishTransaction(const std::shared_ptr<nbx::payment::PaymentTransaction>&) override {}
    // With false here the base throws from restore() and requiresManualRestore(), which the
    // restore tests count on.
    bool supportsRestore() override { return false; }
    void loadStoreProducts() override {
        loads.push_back(idsOf(getProducts()));
        // Added before the report so that the catalogue update carries it: the id shows up there
        // as "!store.gone".
        addUnavailableProductId("store.gone");
        initializationDone(INITIALIZED);
    }
};

struct RecordingListener : nbx::payment::PaymentProviderListener {
    std::vector<std::string> results;
    void onProviderPurchaseUIDismissed(const Payment::Product& product) override {
        results.push_back("dismissed " + product.getProductId());
    }
    void onProviderPurchase(const PurchaseResult& r) override {
        // The entry reads status number, product id, purchase id in brackets, then the data pairs,
        // so one string comparison covers a whole result.
        std::string entry = std::to_string(r.getStatus()) + " " + r.getProduct().getProductId() + " [" +
                            r.getPurchaseId() + "]";
        for (const auto& [key, value] : r.getData())
            entry += " " + key + "=" + value;
        results.push_back(entry);
    }
};

class PaymentProviderTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedCatalog> catalog = std::make_shared<ScriptedCatalog>();
    // The last release calls deleteLater() instead of delete, so a test that resets the pointer
    // goes through that path.
    std::shared_ptr<ScriptedProvider> provider{new ScriptedProvider(catalog),
                                               [](ScriptedProvider* p) { p->deleteLater(); }};
    // Stays null: these tests initialize the provider without an identity.
    std::shared_ptr<nbx::Identity> identity;
    std::vector<int> statuses;

    PaymentProvider::InitCallback record() {
        return [this](PaymentProvider::PaymentProviderStatus status) { statuses.push_back(status); };
    }
    static void frames() {
        // More than the single frame a posted call needs, which leaves room for posted work that
        // posts again.
        for (int i = 0; i < 3; ++i)
            nbx::test::frame();
    }
    static bool logged(nbx::test::LogRecorder& log, const std::string& message) {
        // Tag, level and text must all match exactly; the tag is the name getName() returns.
        for (const auto& r : log.records())
            if (r.tag == "Scripted" && r.level == lang::log::ERROR && r.message == message) return true;
        return false;
    }
};

TEST_F(PaymentProviderTest, InitializationLoadsTheCatalogueThenTheStoreAndPostsTheStatusOnce) {
    provider->initialize(identity, record());
    ASSERT_EQ(catalog->fetches.size(), 1u);
    EXPECT_EQ(catalog->fetches[0].provider, "Scripted");
    catalog->deliver(0, {"a", "b"});
    EXPECT_EQ(provider->loads, std::vector<Ids>{(Ids{"a", "b"})});
    EXPECT_EQ(idsOf(provider->getProducts()), (Ids{"a", "b"}));
    EXPECT_EQ(catalog->updates, Ids{"Scripted: a b !store.gone"});
    // Posted, so it runs at the next frame.
    EXPECT_TRUE(statuses.empty());
    frames();
    EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::INITIALIZED});
}

TEST_F(PaymentProviderTest, ASecondInitializeReplacesTheCallback) {
    std::vector<int> first;
    provider->initialize(identity, [&](PaymentProvider::PaymentProviderStatus s) { first.push_back(s); });
    provider->initialize(identity, record());
    EXPECT_EQ(catalog->fetches.size(), 2u);
    // The first fetch is the one answered, yet the second callback hears of it: the base holds one
    // callback, not one for each fetch.
    catalog->deliver(0, {"a"});
    frames();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::INITIALIZED});
}

TEST_F(PaymentProviderTest, WithoutACallbackTheEndIsLoggedAndTheCatalogueStillHearsTheStore) {
    nbx::test::LogRecorder log;
    provider->initialize(identity, nullptr);
    catalog->deliver(0, {"a"});
    frames();
    EXPECT_EQ(catalog->updates, Ids{"Scripted: a !store.gone"});
    EXPECT_TRUE(logged(log, "callback not set"));
}

TEST_F(PaymentProviderTest, ACatalogueFailureIsACatalogError) {
    provider->initialize(identity, record());
    // The error path skips the store but still updates the catalogue, with nothing after the
    // provider's name.
    catalog->fetches[0].onError("Failed to fetch catalog: down");
    frames();
    EXPECT_TRUE(provider->loads.empty());
    EXPECT_EQ(statuses, std::vector<int>{PaymentProvider::CATALOG_ERROR});
    EXPECT_EQ(catalog->updates, Ids{"Scripted:"});
}

TEST_F(PaymentProviderTest, RestoreIsRefusedByTheBaseAfterKeepingTheCallbacks) {
    Ids restored;
    int failed = 0;
    for (int i = 0; i < 2; ++i) {
        // Turns the throw into a value so that both calls share one check: the first pass tries
        // restore(), the second requiresManualRestore(). A call that returns normally yields
        // "nothing thrown" and fails the comparison.
        const nbx::Exception e = [&] {
            try {
                if (i == 0)
                    provider->restore([&](const Ids& ids) { restored = ids; }, [&] { ++failed; });
                else
                    provider->requiresManualRestore();
            } catch (const nbx::Exception& e) {
                return e;
            }
            return nbx::Exception("nothing thrown");
        }();
        EXPECT_STREQ(e.what(), "Restore not supported for Scripted");
    }
    // restore() threw, but it had stored both callbacks by then, so these reports find them.
    provider->restoreDone({"t1", "t2"});
    provider->restoreFailed();
    EXPECT_TRUE(restored.empty());
    frames();
    EXPECT_EQ(restored, (Ids{"t1", "t2"}));
    EXPECT_EQ(failed, 1);
}

TEST_F(PaymentProviderTest, RestoreReportsWithoutCallbacksAreLogged) {
    nbx::test::LogRecorder log;
    provider->restoreDone({"t1"});
    provider->restoreFailed();
    // One record for each report; logged() alone would be content with a single match.
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_TRUE(logged(log, "callback not set"));
}

TEST_F(PaymentProviderTest, PurchaseResultsGoToTheListenerAtOnce) {
    const Payment::Product product(R"({"productId":"gems","productType":"CONSUMABLE"})");
    {
        nbx::test::LogRecorder log;
        provider->purchaseFailed(product, Purchase::FAILED);
        EXPECT_TRUE(logged(log, "purchase listener not set"));
    }
    auto listener = std::make_shared<RecordingListener>();
    provider->setListener(listener);
    // No frame runs between these calls and the check, which is what shows that delivery is
    // immediate.
    provider->purchaseFailed(product, Purchase::CANCELED);
    provider->purchaseDone(product, Purchase::SUCCEEDED, "store-1", {{"product_id", "gems"}, {"receipt-data", "R"}});
    EXPECT_EQ(listener->results, (Ids{"2 gems []", "0 gems [store-1] product_id=gems receipt-data=R"}));

    // A listener that is gone is no listener.
    listener.reset();
    nbx::test::LogRecorder log;
    provider->purchaseDone(product, Purchase::SUCCEEDED, "store-2", {});
    EXPECT_TRUE(logged(log, "purchase listener not set"));
}

TEST_F(PaymentProviderTest, AfterShutdownNoCallbackRuns) {
    provider->initialize(identity, record());
    // This status and the restore report below are made before shutdown() but have not run yet, so
    // shutdown() has to drop them as well as stop the later catalogue answer.
    provider->initializationDone(PaymentProvider::STORE_ERROR);
    Ids restored;
    EXPECT_THROW(provider->restore([&](const Ids& ids) { restored = ids; }, nullptr), nbx::Exception);
    provider->restoreDone({"t1"});
    provider->shutdown();
    catalog->deliver(0, {"a"});
    frames();
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(restored.empty());
    EXPECT_TRUE(provider->loads.empty());
}

TEST_F(PaymentProviderTest, TheBaseAnswersForStoresThatAskNothingMore) {
    EXPECT_FALSE(provider->isBusy());
    EXPECT_FALSE(provider->reportsTransactionIds());
    // The base answers without needing the transaction, so null will do.
    EXPECT_TRUE(provider->validatesLocally(nullptr));
    EXPECT_TRUE(provider->canMakePayments());
    EXPECT_EQ(provider->getCatalog(), catalog);
    provider->setProducts({Payment::Product(R"({"productId":"x","productType":"CONSUMABLE"})")});
    EXPECT_EQ(idsOf(provider->getProducts()), Ids{"x"});
}

// A catalogue that answers after its provider was deleted reaches nobody.
TEST_F(PaymentProviderTest, ACatalogueAnswerAfterTheProviderWentIsDropped) {
    provider->initialize(identity, record());
    provider.reset();
    // The fetch's callbacks are still in the catalogue's list, so this calls them after the
    // provider's last owner has let go.
    catalog->deliver(0, {"a"});
    frames();
    EXPECT_TRUE(statuses.empty());
}

} // namespace
