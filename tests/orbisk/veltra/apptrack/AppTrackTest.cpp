/*
 * Checks that an AppTrack fetches the session configuration, lets it switch an SDK adapter on or
 * off, and loads the adapter with its customer and publisher ids. A fake backend serves the
 * configuration; recording adapters and a recording audience client write what they are told into
 * text lists, which the tests compare along with the log. Answers arrive over frames, so a test
 * creates its AppTracks, calls drain() until they are decided, and then looks. Later tests send
 * store purchases, first as a bare event and then through a payment provider, to the adapters that
 * report sales.
 */
#include "veltra/apptrack/AppTrack.h"

#include "CloudClientSupport.h"
#include "ScriptedCatalog.h"
#include "RecordingListener.h"
#include "TestStore.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "comscore/ComScoreSdk.h"
#include "lang/event/EventProcessor.h"
#include "veltra/apptrack/AppTrackSdkRegistry.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentProviderListener.h"
#include "veltra/payment/PaymentTransaction.h"
#include "veltra/payment/PurchaseResult.h"
#include "veltra/payment/StorePaymentProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx {
namespace {

using adapters::ComScoreSdk;
using test::Answer;
using test::FakeBackend;
using test::FakeIdentity;
using Texts = std::vector<std::string>;

const char* const PATH = "/configuration/1.0/sessions/my";

// A test adapter: "On" is on by default and reports sales, "Off" is off by default and does not.
class RecordingAdapter : public AppTrackSdkInterface {
public:
    // Keeps a reference to the caller's list, which must outlive the adapter.
    RecordingAdapter(bool onByDefault, Texts& trace) : m_onByDefault(onByDefault), m_trace(trace) {}
    bool isEnabledByDefault() override { return m_onByDefault; }
    void load(const std::string& customerId, const std::string& publisherId, bool debugMode) override {
        // The first word comes from the default, not from the AppTrack's name: an adapter that is
        // on by default writes "On cust pub", with " debug" added in debug mode.
        m_trace.push_back((m_onByDefault ? "On " : "Off ") + customerId + " " + publisherId +
                          (debugMode ? " debug" : ""));
    }

private:
    bool m_onByDefault;
    Texts& m_trace;
};

// Implementing AppTrackSdkSales is what lets an adapter hear of sales; RecordingAdapter alone does
// not, so the "Off" adapter can be loaded and still record none.
class SellingAdapter : public RecordingAdapter, public AppTrackSdkSales {
public:
    using RecordingAdapter::RecordingAdapter;
    void saleWithReceipt(const AppTrackSdkContext& context, const std::string& amount, const std::string& currency,
                         const std::string& receipt, const std::string& transactionId) override {
        // Here the name does come from the AppTrack, giving lines such as "On/c1 0.99 EUR receipt
        // t.1".
        sales().push_back(context.name + "/" + context.customerId + " " + amount + " " + currency + " " + receipt +
                          " " + transactionId);
    }
    // One list shared by all instances, because the tests never hold the adapter objects
    // themselves. It outlives a single test, so SetUp clears it.
    static Texts& sales() {
        static Texts all;
        return all;
    }
};

// Marks the end of the answers asked for before it.
class DrainAdapter : public AppTrackSdkInterface {
public:
    explicit DrainAdapter(int& drained) : m_drained(drained) {}
    // On by default, so that a configuration that does not mention it still loads it and the count
    // moves.
    bool isEnabledByDefault() override { return true; }
    void load(const std::string&, const std::string&, bool) override { ++m_drained; }

private:
    int& m_drained;
};

// Turns the calls into lines of text in one list, so that a test can check their order as well as
// their arguments.
class RecordingClient : public adapters::AudienceMeasurementClient {
public:
    explicit RecordingClient(Texts& trace) : m_trace(trace) {}
    void setApplicationName(const std::string& name) override { m_trace.push_back("name " + name); }
    void setDebug(bool debug) override { m_trace.push_back(debug ? "debug on" : "debug off"); }
    void setCustomer(const std::string& customerId, const std::string& secret) override {
        m_trace.push_back("customer " + customerId + " " + secret);
    }
    void enteredForeground() override { m_trace.push_back("foreground"); }
    void leftForeground() override { m_trace.push_back("background"); }

private:
    Texts& m_trace;
};

// Wraps the members in the reply's outer objects: an empty string gives {"config": {}}, which
// leaves the adapters at their defaults.
std::string config(const std::string& members) {
    return R"({"config": {)" + members + "}}";
}

class AppTrackTest : public test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        // The standing answer is an empty configuration; a test that needs another one scripts it
        // ahead of this.
        backend.endpoint("GET", PATH, FakeBackend::Access::Open,
                         [](const test::Seen&) { return test::Reply{200, config("")}; });
        // The registered name carries a suffix: an AppTrack named "On" gets the adapter "OnSdk"
        // and is switched by the member "OnEnabled".
        AppTrackSdkRegistry::add("OnSdk", [this] { return std::make_unique<SellingAdapter>(true, loads); });
        AppTrackSdkRegistry::add("OffSdk", [this] { return std::make_unique<RecordingAdapter>(false, loads); });
        AppTrackSdkRegistry::add("DrainSdk", [this] { return std::make_unique<DrainAdapter>(drained); });
        ComScoreSdk::registerAdapter();
        // The bundle id comes first, then the fallback pair of customer id and publisher secret.
        ComScoreSdk::configure({"com.example.game", "87654321", "0123456789abcdef0123456789abcdef"});
        ComScoreSdk::installClient(std::make_shared<RecordingClient>(client));
        SellingAdapter::sales().clear();
    }
    void TearDown() override {
        // The AppTracks go first, while the registry, the client and the lists that their adapters
        // write to are still there. The frame further down runs what is still scheduled before the
        // base class tears down.
        tracks.clear();
        for (const char* name : {"OnSdk", "OffSdk", "DrainSdk", ComScoreSdk::CLASS_NAME})
            AppTrackSdkRegistry::remove(name);
        ComScoreSdk::installClient(nullptr);
        test::frame();
        RegistryRoots::TearDown();
    }

    // The customer comes before the publisher here, but after it in Params. The returned reference
    // holds until the AppTrack is taken out of the list; adding others does not move it.
    AppTrack& track(const std::string& name, const std::string& customer = "cust", const std::string& publisher = "pub") {
        tracks.push_back(std::make_unique<AppTrack>(identity, AppTrack::Params{name, publisher, customer}, false));
        return *tracks.back();
    }
    // Every answer asked for so far has been decided: answers come in the order they were asked for,
    // so a last AppTrack of an adapter of its own marks the end; one more frame runs what they scheduled.
    void drain() {
        // The count is compared with its value at the start because a test may drain more than
        // once.
        const int before = drained;
        track("Drain");
        ASSERT_TRUE(test::eventually([&] {
            test::frame();
            return drained > before;
        }));
        // Takes away the marker and leaves the test's own AppTracks alive.
        tracks.pop_back();
        test::frame();
    }
    // Errors and warnings of any tag count, so an unexpected complaint from elsewhere fails the
    // comparison too. A line reads "E AppTrack: ..." or "W AppTrack: ...".
    Texts errors() {
        Texts lines;
        for (const auto& r : log.records())
            if (r.level == lang::log::ERROR || r.level == lang::log::WARNING)
                lines.push_back(std::string(r.level == lang::log::ERROR ? "E " : "W ") + r.tag + ": " + r.message);
        return lines;
    }
    size_t requests() { return backend.seen("GET", PATH).size(); }

    FakeBackend backend;
    // Built from the backend's address, so the backend has to be declared before it.
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(backend.base());
    std::vector<std::unique_ptr<AppTrack>> tracks;
    // This list and the next are declared after the AppTracks and so are destroyed before them,
    // which is why TearDown empties the AppTracks itself.
    Texts loads;
    Texts client;
    int drained = 0;
    test::LogRecorder log;
};

TEST_F(AppTrackTest, TheSessionConfigurationSwitchesEachAdapter) {
    struct Case {
        std::string name;
        // Raw JSON text for the switch, quotes included; without a value the member is left out of
        // the configuration.
        std::optional<std::string> value;
        Texts loads;
        // Whether the log must say that the SDK was ignored.
        bool ignored;
    };
    // Only the exact text "false" turns off an adapter that is on by default, and only the exact
    // text "true" turns on one that is off: "False" and 0 leave "On" loaded, "TRUE" leaves "Off"
    // unloaded. A name without an adapter counts as off by default; switched on, it loads nothing
    // and logs nothing.
    const std::vector<Case> cases = {
        {"On", std::nullopt, {"On cust pub"}, false},
        {"On", R"("False")", {"On cust pub"}, false},
        {"On", R"("true")", {"On cust pub"}, false},
        {"On", R"("false")", {}, true},
        // Values of other types reach the switch as their text.
        {"On", "false", {}, true},
        {"On", "0", {"On cust pub"}, false},
        {"Off", std::nullopt, {}, true},
        {"Off", R"("False")", {}, true},
        {"Off", R"("TRUE")", {}, true},
        {"Off", R"("true")", {"Off cust pub"}, false},
        {"Off", "true", {"Off cust pub"}, false},
        {"None", std::nullopt, {}, true},
        {"None", R"("false")", {}, true},
        {"None", R"("true")", {}, false},
        {"", std::nullopt, {}, true},
        {"a/b", std::nullopt, {}, true},
        {std::string(1024, 'x'), std::nullopt, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8) + " " + c.value.value_or("absent"));
        // The log keeps growing through the loop, so only the lines added by this case are
        // compared.
        const size_t before = errors().size();
        // For the name On and the value "False" this gives the member "OnEnabled": "False".
        backend.script("GET", PATH, {{200, config(c.value ? "\"" + c.name + "Enabled\": " + *c.value : "")}});
        track(c.name);
        drain();
        EXPECT_EQ(loads, c.loads);
        const Texts all = errors();
        const Texts logged(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(logged, c.ignored ? Texts{"E AppTrack: Ignoring " + c.name + " SDK as configured by session configuration"}
                                    : Texts{});
        loads.clear();
        // Each case asks a configuration of its own.
        tracks.clear();
    }
    // The marker of drain() shares the configuration of the living AppTrack, so it adds no
    // request.
    EXPECT_EQ(requests(), cases.size());
}

TEST_F(AppTrackTest, AFailedFetchLogsTheMessageAndLoadsNothing) {
    size_t failures = 0;
    // The first answer fails by its status and its body becomes the message; the second succeeds
    // but holds an array where a switch is expected.
    for (const Answer& answer : {Answer{500, "server trouble"}, Answer{200, config(R"("OnEnabled": [1])")}}) {
        backend.script("GET", PATH, {answer});
        track("On");
        ++failures;
        // Waits for the log line and not with drain(), whose marker needs a usable configuration
        // to be loaded.
        ASSERT_TRUE(test::eventually([&] {
            test::frame();
            return errors().size() == failures;
        }));
        tracks.clear();
    }
    EXPECT_EQ(errors(), (Texts{"E AppTrack: Fetching configuration failed for On. Error Message: server trouble ",
                               "E AppTrack: Fetching configuration failed for On. Error Message: Unable to parse "
                               "configuration response "}));
    // The marker now gets the standing empty configuration. Once it is loaded, a late load of "On"
    // would have shown as well.
    drain();
    EXPECT_TRUE(loads.empty());
}

TEST_F(AppTrackTest, AppTracksAliveAtOnceShareOneConfiguration) {
    // The two answers differ in the switch for "Off", so whether "Off" loads tells which of them
    // was used.
    backend.script("GET", PATH, {{200, config(R"("OffEnabled": "true")")}, {200, config("")}});
    track("On", "a", "1");
    track("Off", "b", "2");
    drain();
    EXPECT_EQ(loads, (Texts{"On a 1", "Off b 2"}));
    EXPECT_EQ(requests(), 1u);

    tracks.clear();
    loads.clear();
    // With no AppTrack left the shared configuration is gone, so this one asks again. It gets the
    // second answer and stays off.
    track("Off");
    drain();
    EXPECT_EQ(requests(), 2u);
    EXPECT_TRUE(loads.empty());
}

TEST_F(AppTrackTest, AnAppTrackDestroyedBeforeItsAnswerIsNeverCalledBack) {
    // This answer is held back until release(), which leaves time to destroy the first AppTrack
    // while its request is under way.
    backend.script("GET", PATH, {{200, config(""), false, 0, -1, true}});
    track("On", "gone", "gone");
    // The second keeps the shared configuration, and with it the answer, alive.
    track("Off", "kept", "kept");
    // The request must have reached the backend before the first AppTrack goes, or the test would
    // not cover an answer in flight.
    ASSERT_TRUE(test::eventually([&] { return requests() == 1; }));
    tracks.erase(tracks.begin());
    backend.release();
    drain();
    EXPECT_TRUE(loads.empty());
    // The line about "Off" proves that the answer arrived, so the missing load of "On" is not just
    // a late one.
    EXPECT_EQ(errors(), Texts{"E AppTrack: Ignoring Off SDK as configured by session configuration"});
}

TEST_F(AppTrackTest, ComScoreStartsOnceWithTheBundleIdAndFollowsTheLifecycle) {
    // Built without track() because debug mode is wanted, hence "debug on" below. In Params the
    // publisher secret stands before the customer id.
    tracks.push_back(std::make_unique<AppTrack>(identity, AppTrack::Params{"ComScore", "secret-1", "cust-1"}, true));
    drain();
    EXPECT_EQ(client, (Texts{"name com.example.game", "debug on", "customer cust-1 secret-1", "foreground"}));
    client.clear();

    // A second AppTrack with other ids neither starts the SDK again nor changes its customer.
    track("ComScore", "cust-2", "secret-2");
    drain();
    EXPECT_TRUE(client.empty());

    applicationSuspended();
    applicationResumed();
    EXPECT_EQ(client, (Texts{"background", "foreground"}));
    // The loaded SDK keeps running when its AppTracks are gone.
    tracks.clear();
    applicationSuspended();
    EXPECT_EQ(client, (Texts{"background", "foreground", "background"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(AppTrackTest, ComScoreTakesTheFallbackPairWhenAnIdIsMissing) {
    // With the publisher secret missing, the fallback pair replaces both values: "cust-1" is not
    // combined with the fallback secret.
    track("ComScore", "cust-1", "");
    drain();
    EXPECT_EQ(client, (Texts{"name com.example.game", "debug off", "customer 87654321 0123456789abcdef0123456789abcdef",
                             "foreground"}));

    // Without a pair, nothing starts and the log says why.
    client.clear();
    tracks.clear();
    ComScoreSdk::configure({"com.example.game", "", ""});
    ComScoreSdk::installClient(std::make_shared<RecordingClient>(client));
    // This time the customer id is the missing half, so both halves are shown to be required.
    track("ComScore", "", "secret-1");
    drain();
    EXPECT_TRUE(client.empty());
    EXPECT_EQ(errors(), Texts{"W AppTrack: ComScore SDK not started: its customer id or publisher secret is "
                              "empty and no fallback pair is configured"});
}

TEST_F(AppTrackTest, WithoutAClientComScoreSaysSoOnce) {
    ComScoreSdk::installClient(nullptr);
    track("ComScore");
    track("ComScore");
    drain();
    EXPECT_EQ(errors(), Texts{"W AppTrack: ComScore SDK not started: no audience-measurement client on this platform"});
}

TEST_F(AppTrackTest, StorePurchasesReachOnlyTheAdaptersThatReportSales) {
    // Sends the tracking event as the store provider would; it is only queued here, and the frame
    // delivers it.
    const auto purchase = [] {
        lang::event::EventProcessor::getDefault()->enqueue(
            0, 0.0f, payment::StorePaymentProvider::StorePurchaseTrackingEvent, std::string("0.99"),
            std::string("EUR"), 1L, std::string("receipt"), std::string("t.1"));
        test::frame();
    };
    // Fired while no AppTrack lives: nobody hears it.
    purchase();
    backend.script("GET", PATH, {{200, config(R"("OffEnabled": "true")")}});
    track("On", "c1", "p1");
    track("Off");
    track("ComScore");
    drain();
    purchase();
    // One line for two purchases: the one fired before the AppTracks existed is not caught up on.
    // "Off" is loaded too but does not take sales.
    EXPECT_EQ(SellingAdapter::sales(), Texts{"On/c1 0.99 EUR receipt t.1"});

    tracks.clear();
    purchase();
    EXPECT_EQ(SellingAdapter::sales().size(), 1u);
}

// Keeps the results because finishing a purchase needs the purchase id that the provider reports
// here.
struct KeptResults : payment::PaymentProviderListener {
    std::vector<payment::PurchaseResult> kept;
    void onProviderPurchaseUIDismissed(const Payment::Product&) override {}
    void onProviderPurchase(const payment::PurchaseResult& r) override { kept.push_back(r); }
};

// Follows the whole way of a purchase: the test store sells the product, the provider reports a
// result, the transaction takes over its purchase id and is finished, and the sale then reaches
// the adapter over the event processor.
TEST_F(AppTrackTest, APurchaseFinishedThroughTheStoreReachesTheSellingAdapter) {
    const auto store = test::TestStore::install(
        R"({"products":[{"id":"store.a","price":"0.99","locale":"de_DE","title":"T","description":"D"}]})",
        appData + "store-state.json");
    const auto catalog = std::make_shared<payment::test::ScriptedCatalog>();
    const auto provider = payment::PaymentProviderFactory::getProvider("", catalog);
    const auto results = std::make_shared<KeptResults>();
    provider->setListener(results);
    provider->initialize(nullptr, [](auto) {});
    // Maps the game's product "a" to the store's "store.a"; the provider then offers one product.
    catalog->deliverEntries(0, {R"({"productId":"a","providerProductId":"store.a","productType":"CONSUMABLE"})"});
    track("On", "c1", "p1");
    drain();

    // The transaction holds a plain pointer to this listener, so it is declared first and outlives
    // the local transaction handle.
    payment::test::RecordingListener queue;
    ASSERT_EQ(provider->getProducts().size(), 1u);
    const auto t = std::make_shared<payment::PaymentTransaction>(&queue, "iOSStore", provider->getProducts()[0]);
    EXPECT_EQ(provider->purchase(t), "");
    // The result arrives with a frame, and so does the sale after finishTransaction.
    test::frame();
    ASSERT_EQ(results->kept.size(), 1u);
    t->setPurchaseId(results->kept[0].getPurchaseId());
    t->setStatus(payment::Purchase::SUCCEEDED);
    provider->finishTransaction(t);
    test::frame();
    // The receipt is made by the test store, so the expected line reads it from there.
    const std::string receipt = *store->getReceipt();
    EXPECT_EQ(SellingAdapter::sales(), Texts{"On/c1 0.99 EUR " + receipt + " test.1"});
    payment::PaymentProviderFactory::releaseProvider(provider);
}

TEST(AppTrack, NeedsAnIdentity) {
    EXPECT_THROW(AppTrack(nullptr, {"On", "", ""}, false), std::invalid_argument);
}

} // namespace
} // namespace nbx
