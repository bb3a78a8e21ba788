/*
 * Drives CloudPayment through a VeltraCloudManager against a fake platform store and fake broker,
 * wallet and code services, and checks what the scripts, the log and the registry see. A purchase
 * goes from the store to the broker, whose grant becomes a wallet voucher; the service then
 * reports that voucher to Lua callbacks, which write it into the global list calls. Nothing moves
 * unless a test pumps frames, so tests alternate between triggering something, pumping until a
 * condition holds, and taking the recorded calls. Most tests start from initialised(), which needs
 * the store installed before the service is made and the login after it.
 */
#include "cloud/Payment/CloudPayment.h"

#include "CloudServiceFixture.h"
#include "TestStore.h"
#include "orbisk/veltra/fakebackend/CodesService.h"
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"
#include "orbisk/veltra/fakebackend/WalletService.h"
#include "lua/LuaTable.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using cloud::CloudPayment;
using cloud_test::join;
using gamelua::VeltraCloudManager;

// Ends in "]}", and several tests rely on that: they copy it, drop the last brace and append
// further top-level members such as "next" or "canMakePayments" before closing it again.
const char* const STORE =
    R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"},)"
    R"({"id":"store.b","price":"1.99","locale":"en_US","title":"Bee","description":"A bee"}]})";

// clientData is pasted in unquoted, so the caller decides its JSON type: R"("{}")" gives a string,
// R"({"a":1})" an object. The derived ids have to match the rest of the set-up: id "a" yields
// "store.a", which STORE sells, and "token-a", which the broker knows.
std::string catalogEntry(const std::string& id, const std::string& clientData) {
    return join(R"({"productId":")", id, R"(","providerProductId":"store.)", id, R"(","productToken":"token-)", id,
                R"(","productType":"CONSUMABLE","referencePrice":0.99,"clientData":)", clientData, "}");
}

// The service as the manager makes it, registered under "payment", over the logged-in configuration of
// the fixture; the scripts record every report in calls.
class CloudPaymentTest : public cloud_test::CloudServiceTest {
protected:
    // Makes the services but not the CloudPayment, so that a test can still change the wallet,
    // catalog, registry or store before makeService().
    void SetUp() override {
        CloudServiceTest::SetUp();
        // Kept because the manager made later brings its own configuration without a login;
        // loggedIn() puts this one back.
        ready = VeltraCloudManager::getCloudConfiguration();
        broker.emplace(backend);
        wallet.emplace(backend);
        codes.emplace(backend, *wallet);
        broker->addProduct("token-a", "a", "store.a");
        broker->addProduct("token-b", "b", "store.b");
        // Closes the loop from purchase to delivery: what the broker grants turns up as a voucher
        // in the wallet, where the service can find it. The listener uses wallet, so the broker
        // must not outlive it.
        broker->setGrantListener([this](const nbx::test::PaymentBrokerService::Grant& grant) {
            wallet->addVoucher(grant.provider, grant.voucherId, grant.productId);
        });
        // b is listed before a on purpose of order checks: ProductQueries expects the ids as "a,b"
        // whatever the catalog's order.
        backend.addCatalog(join("[", catalogEntry("b", R"("{}")"), ",", catalogEntry("a", R"({"a":1})"), "]"));
        // record(name) makes a callback that adds one line per call, the name and its arguments
        // separated by spaces, e.g. "onPurchaseFailed a PURCHASE_ERROR_UNKNOWN". Counting with
        // select('#') keeps nil arguments in the line. isInPaymentState reads the global at each
        // call, so a test switches the state with "inPayment = true". listen() is only defined
        // here, since it writes into NativeCloudPayment and is run once the manager exists.
        run("calls = {}\n"
            "inPayment = false\n"
            "function gamelua.isInPaymentState() return inPayment end\n"
            "local function record(name) return function(...)\n"
            "  local parts = {name}\n"
            "  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end\n"
            "  calls[#calls + 1] = table.concat(parts, ' ')\n"
            "end end\n"
            "function listen()\n"
            "  for _, name in ipairs({'onInitialized', 'onRedeemResult', 'onProductPurchased', "
            "'onPurchaseCanceled', 'onPurchaseFailed', 'onProductPurchasePending', 'onRestoreComplete'}) do\n"
            "    NativeCloudPayment[name] = record(name)\n"
            "  end\n"
            "end\n");
    }
    // The order matters: the manager goes first, while the store and the fake services it talks to
    // still exist, and the frame then runs what is still queued. codes and the broker's listener
    // both use the wallet, so the wallet is the last of the three to go.
    void TearDown() override {
        manager.reset();
        VeltraCloudManager::installServiceMakers({});
        store.reset();
        nbx::test::frame(0);
        codes.reset();
        broker.reset();
        wallet.reset();
        CloudServiceTest::TearDown();
    }

    // The manager's own configuration is not logged in (no cloud address): until loggedIn() the
    // service sees no identity.
    CloudPayment& makeService() {
        // The list holds a single maker, so CloudPayment is the one service this manager gets from
        // it.
        VeltraCloudManager::installServiceMakers({[](const gamelua::CloudServiceContext& c) {
            return std::make_shared<CloudPayment>(c.manager, c.game);
        }});
        // Has to follow the installation of the makers, and listen() has to follow it, as the
        // callbacks are set on the table NativeCloudPayment.
        manager = std::make_unique<VeltraCloudManager>(game.get(), nullptr, "audio", std::vector<uint8_t>(32, 7), "");
        run("listen()");
        // The shared_ptr from lock() ends with this statement, so the reference is good only as
        // long as the manager keeps the service. After manager.reset() a test must use the
        // reference of a new makeService() call.
        return *VeltraCloudManager::getService<CloudPayment>().lock();
    }
    void loggedIn() { VeltraCloudManager::setCloudConfiguration(ready); }
    // The explicit reset takes the old store out before the new one is installed; emplace alone
    // would evaluate install() while the old one was still in place.
    void installStore(const std::string& file = STORE) {
        store.reset();
        store.emplace(nbx::test::TestStore::install(file, join(appData, "store-state.json")));
    }
    // dt reaches the manager and so the service's timers; the frame after it passes no time and
    // lets queued callbacks run.
    void update(float dt) {
        manager->update(dt);
        nbx::test::frame(0);
    }
    // Frames without time until pred holds.
    bool pumpUntil(const std::function<bool()>& pred) {
        // The predicate is checked after each update, so at least one update happens even if it
        // already holds. As dt is 0, waiting here does not use up the retry timer.
        return nbx::test::eventually([&] {
            update(0);
            return pred();
        });
    }
    // Leaves an initialised service and an empty list of calls, so a test sees only what it causes
    // itself. It uses EXPECT because gtest's ASSERT macros need a function returning void; a
    // failed initialisation therefore does not stop the test here.
    CloudPayment& initialised(const std::string& storeFile = STORE) {
        installStore(storeFile);
        CloudPayment& payment = makeService();
        loggedIn();
        EXPECT_TRUE(pumpUntil([&] { return payment.isInitialized(); }));
        EXPECT_EQ(takeCalls(), "onInitialized");
        return payment;
    }
    // Returns a copy, so it shows the registry at the time of the call and has to be fetched again
    // after further updates.
    static util::JSON paymentNode() {
        util::RegistryAccessor accessor;
        return accessor.getRegistry().at("tides").at("payment");
    }
    // Replaces the whole registry, not just the payment node.
    static void storeRegistry(const std::string& text) {
        util::RegistryAccessor accessor;
        accessor.getRegistry() = util::JSON::parse(text);
    }

    std::shared_ptr<gamelua::CloudConfiguration> ready;
    // Optionals, so that SetUp can make the services once the backend is ready and TearDown can
    // end them in a chosen order.
    std::optional<nbx::test::PaymentBrokerService> broker;
    std::optional<nbx::test::WalletService> wallet;
    std::optional<nbx::test::CodesService> codes;
    std::optional<nbx::test::TestStore::Installed> store;
    std::unique_ptr<VeltraCloudManager> manager;
};

// Covers reading the wallet state from a registry of unexpected shape, and filling in the missing
// nodes. It needs no service, hence TEST without the fixture.
TEST(CloudPaymentNode, MembersOfOtherTypesReadAsDefaults) {
    struct Case {
        const char* registry;
        const char* handled;
        float balance;
    };
    // The two members are judged separately: with a balance of "12", a string, the balance reads
    // as 0 but the handled ids {"v":1} are still taken. 1e300 is a number but lies beyond the
    // range of float, so it reads as 0 too. 12.5 has an exact float value, which lets the balances
    // be compared with EXPECT_EQ.
    const Case cases[] = {
        {"null", "{}", 0},
        {"[]", "{}", 0},
        {R"({"tides":[]})", "{}", 0},
        {R"({"tides":{"payment":"x"}})", "{}", 0},
        {R"({"tides":{"payment":{"handledVoucherIds":[],"coins":"many"}}})", "{}", 0},
        {R"({"tides":{"payment":{"handledVoucherIds":{"v":1},"coins":{"balance":"12"}}}})", R"({"v":1})", 0},
        {R"({"tides":{"payment":{"coins":{}}}})", "{}", 0},
        {R"({"tides":{"payment":{"coins":{"balance":1e300}}}})", "{}", 0},
        {R"({"tides":{"payment":{"handledVoucherIds":{"v":{}},"coins":{"balance":12.5}}}})", R"({"v":{}})", 12.5f},
    };
    for (const auto& c : cases) {
        const auto state = CloudPayment::readWalletState(util::JSON::parse(c.registry));
        EXPECT_EQ(state.handledVoucherIds.toString(), c.handled) << c.registry;
        EXPECT_EQ(state.coinBalance, c.balance) << c.registry;
    }
    // From an empty object the whole path down to a zero balance and an empty set of handled ids
    // is created.
    util::JSON empty(util::JSON::Object);
    CloudPayment::ensurePaymentNode(empty);
    EXPECT_EQ(empty.toString(), R"({"tides":{"payment":{"coins":{"balance":0},"handledVoucherIds":{}}}})");
    // A "coins" Object is kept as it is.
    util::JSON kept = util::JSON::parse(R"({"tides":{"payment":{"coins":{"other":1}}}})");
    CloudPayment::ensurePaymentNode(kept);
    // The missing handledVoucherIds is added beside it, but no balance is put into the existing
    // coins.
    EXPECT_EQ(kept.toString(), R"({"tides":{"payment":{"coins":{"other":1},"handledVoucherIds":{}}}})");
}

TEST_F(CloudPaymentTest, BeforeInitialisation) {
    // Written before the service exists and without any login, so the balance of 7 below comes
    // from the local registry and not from the wallet.
    storeRegistry(R"({"tides":{"payment":{"coins":{"balance":7}}}})");
    CloudPayment& payment = makeService();
    // Each reason constant has its own name as its value, which is why the expected lines
    // elsewhere can spell the reason out.
    EXPECT_EQ(eval("NativeCloudPayment.PURCHASE_ERROR_UNKNOWN"), "PURCHASE_ERROR_UNKNOWN");
    EXPECT_EQ(eval("NativeCloudPayment.VOUCHER_ALREADY_HANDLED"), "VOUCHER_ALREADY_HANDLED");
    for (const char* query : {"getProductDescriptions", "getLocalizedPrices", "getAvailableProducts", "getProductDatas"})
        EXPECT_EQ(eval(join("NativeCloudPayment.", query, "()")), "nil") << query;
    EXPECT_EQ(eval("NativeCloudPayment.isProductAvailableForPurchase('a')"), "false");
    EXPECT_EQ(eval("NativeCloudPayment.isInitialized()"), "false");
    EXPECT_EQ(eval("NativeCloudPayment.hasAutomaticRestore()"), "false");
    EXPECT_EQ(eval("NativeCloudPayment.getCoinBalance()"), "7");
    // Counts the returned values: 0 means that ready() returns nothing at all, which tostring of a
    // nil result would not tell apart.
    EXPECT_EQ(eval("select('#', NativeCloudPayment.ready())"), "0");
    // No frame is pumped before the calls are taken, so redeemCode answers its callback with 1
    // straight away, while buying and restoring stay silent.
    run("NativeCloudPayment.buyProduct('a') NativeCloudPayment.restorePurchases()\n"
        "NativeCloudPayment.redeemCode('CODE', function(code) calls[#calls + 1] = 'code ' .. code end)");
    EXPECT_EQ(takeCalls(), "code 1");
    EXPECT_EQ(payment.getClient(), nullptr);
    // Strict reads: a number is no product id.
    EXPECT_ANY_THROW(run("NativeCloudPayment.buyProduct(1)"));
    EXPECT_ANY_THROW(run("NativeCloudPayment.redeemCode('CODE', 1)"));
}

TEST_F(CloudPaymentTest, InitialisationTimer) {
    // The platform's store fails every products request: each attempt ends in its error callback.
    CloudPayment& payment = makeService();
    // 105 seconds pass without an identity and no attempt begins, so elapsed time alone does not
    // start one.
    update(5);
    update(100);
    EXPECT_EQ(payment.getClient(), nullptr);
    EXPECT_FALSE(payment.isInitializing());

    loggedIn();
    // With an identity, an update of zero seconds is enough to begin the first attempt, and the
    // timer for the next one is set to 60.
    update(0);
    ASSERT_NE(payment.getClient(), nullptr);
    EXPECT_TRUE(payment.isInitializing());
    EXPECT_EQ(payment.getInitRetryTimer(), 60);
    // Pumps frames without updating the manager, so the attempt ends through the store's callback
    // and the timer stays at 60.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return !payment.isInitializing();
    }));
    EXPECT_TRUE(logged(lang::log::WARNING, "CloudPayment", "Payment initialization failed"));
    // 2 + 57.5 = 59.5 seconds are still short of the 60, and the next 0.5 reaches it exactly.
    // These values have exact float representations, so no rounding shifts the boundary.
    update(2);
    update(57.5f);
    EXPECT_FALSE(payment.isInitializing());
    update(0.5f);
    EXPECT_TRUE(payment.isInitializing());
    EXPECT_EQ(payment.getInitRetryTimer(), 60);
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return !payment.isInitializing();
    }));
    // Only 1 of the 60 seconds has passed here. Switching the service off and on again lets the
    // next update of zero seconds begin an attempt without the remaining 59.
    update(1);
    EXPECT_FALSE(payment.isInitializing());
    payment.activate(false);
    update(0);
    EXPECT_FALSE(payment.isInitializing());
    payment.activate(true);
    update(0);
    EXPECT_TRUE(payment.isInitializing());
    EXPECT_FALSE(payment.isInitialized());
}

TEST_F(CloudPaymentTest, ProductQueries) {
    initialised();
    EXPECT_EQ(eval("NativeCloudPayment.getProductDescriptions().a"), "An ant");
    EXPECT_EQ(eval("NativeCloudPayment.getLocalizedPrices().b ~= nil"), "true");
    EXPECT_EQ(eval("NativeCloudPayment.isProductAvailableForPurchase('b')"), "true");
    EXPECT_EQ(eval("NativeCloudPayment.isProductAvailableForPurchase('c')"), "false");
    // b's client data is "{}": left out.
    EXPECT_EQ(eval("NativeCloudPayment.getProductDatas().a.a"), "1");
    EXPECT_EQ(eval("NativeCloudPayment.getProductDatas().b"), "nil");
    // A small set: requireFile loads it, insert records the order.
    run("inserted = {}\n"
        "function requireFile(path) lua = {Class = {new = function(class) return setmetatable({}, "
        "{__index = class}) end}, Set = {insert = function(set, id) inserted[#inserted + 1] = id end}} end\n"
        "set = NativeCloudPayment.getAvailableProducts()\n"
        "result = table.concat(inserted, ',')");
    // The ids arrive in the order a, b although the catalog lists b first.
    EXPECT_EQ(state->getGlobals()->get<std::string>("result"), "a,b");
    // insert is reached through the metatable's __index, so the result is an instance made by the
    // set's new and not a plain table of ids.
    EXPECT_EQ(eval("set.insert ~= nil"), "true");
}

TEST_F(CloudPaymentTest, APurchaseIsDeliveredInTheFirstPaymentStateFrame) {
    CloudPayment& payment = initialised();
    run("NativeCloudPayment.buyProduct('a')");
    EXPECT_TRUE(payment.isBusy());
    // The second purchase is dropped with a warning while the first is under way; the single
    // onProductPurchased at the end confirms that it was not queued.
    run("NativeCloudPayment.buyProduct('a')");
    EXPECT_TRUE(logged(lang::log::WARNING, "CloudPayment", "Purchase already in progress skipping purchase attempt"));
    // The purchase itself finishes outside the payment state. The voucher is then held back, so
    // the five updates after it bring no call.
    ASSERT_TRUE(pumpUntil([&] { return !payment.isBusy(); }));
    for (int i = 0; i < 5; ++i)
        update(1);
    EXPECT_EQ(takeCalls(), "");
    run("inPayment = true");
    ASSERT_TRUE(pumpUntil([&] { return eval("#calls") != "0"; }));
    // Further updates give a second delivery the chance to show up; the list must still hold one
    // line.
    for (int i = 0; i < 5; ++i)
        update(1);
    EXPECT_EQ(takeCalls(), "onProductPurchased a");
    // Consumed, so never recorded as handled.
    EXPECT_EQ(paymentNode().toString(), R"({"coins":{"balance":0},"handledVoucherIds":{}})");

    // An id the catalog does not have neither makes the service busy nor reaches any callback.
    run("NativeCloudPayment.buyProduct('unknown')");
    EXPECT_FALSE(payment.isBusy());
    EXPECT_EQ(takeCalls(), "");
}

TEST_F(CloudPaymentTest, NonConsumableVouchersAreDeliveredOnce) {
    // The initialisation reads the wallet.
    wallet->addVoucher("iOSStore", "v-1", "a", R"(,"consumable":false)");
    // The source type decides the callback: this voucher is reported through onRedeemResult, the
    // one above through onProductPurchased.
    wallet->addVoucher("iOSStore", "v-2", "b", R"(,"consumable":false,"sourceType":"CODES")");
    initialised();
    // Outside the payment state the restore reports its completion, but the two vouchers stay
    // undelivered until the state changes.
    run("NativeCloudPayment.restorePurchases()");
    ASSERT_TRUE(pumpUntil([&] { return eval("#calls") == "1"; }));
    EXPECT_EQ(takeCalls(), "onRestoreComplete true");
    run("inPayment = true");
    // One update delivers both vouchers, and their ids are recorded as handled because they are
    // not consumed and stay in the wallet.
    update(0);
    EXPECT_EQ(takeCalls(), "onProductPurchased a|onRedeemResult b");
    EXPECT_EQ(paymentNode().at("handledVoucherIds").toString(), R"({"v-1":{},"v-2":{}})");

    // A later pass and a new service find them handled.
    manager.reset();
    // initialised() would not do here: inPayment is still true in the same Lua state, so the
    // refusals can follow onInitialized before the calls are taken. The handled ids survive the
    // first service because they are in the registry.
    CloudPayment& again = makeService();
    loggedIn();
    ASSERT_TRUE(pumpUntil([&] { return again.isInitialized() && eval("#calls") == "3"; }));
    EXPECT_EQ(takeCalls(),
              "onInitialized|onPurchaseFailed a VOUCHER_ALREADY_HANDLED|onPurchaseFailed b VOUCHER_ALREADY_HANDLED");
}

TEST_F(CloudPaymentTest, Codes) {
    initialised();
    run("inPayment = true");
    codes->addCode("GOOD", "a");
    run("NativeCloudPayment.redeemCode('BAD', function(code) calls[#calls + 1] = 'bad ' .. code end)\n"
        "NativeCloudPayment.redeemCode('GOOD', function(code) calls[#calls + 1] = 'good ' .. code end)");
    // Two lines are expected, but their order is not fixed, so the text is searched instead of
    // compared as a whole.
    ASSERT_TRUE(pumpUntil([&] { return eval("#calls") == "2"; }));
    const std::string calls = takeCalls();
    EXPECT_NE(calls.find("bad 6"), std::string::npos) << calls;
    // The callback of the accepted code is not called. The second line comes from elsewhere, and
    // its text is not checked here.
    EXPECT_EQ(calls.find("good"), std::string::npos) << calls;
}

} // namespace

namespace {

// One store serves the whole table: its "next" list holds an outcome per case, and the purchases
// use them up in the same order.
TEST_F(CloudPaymentTest, PurchaseOutcomesReachTheScripts) {
    struct Case {
        const char* outcome;
        const char* heard;
    };
    const Case cases[] = {
        {R"({"result":"failed","code":0})", "onPurchaseFailed a PURCHASE_ERROR_UNKNOWN"},
        {R"({"result":"failed","code":2})", "onPurchaseCanceled a"},
        {R"({"result":"deferred"})", "onProductPurchasePending a"},
    };
    std::string next;
    for (const auto& c : cases)
        next.append(next.empty() ? "" : ",").append(c.outcome);
    std::string file = STORE;
    file.pop_back();
    // Closes the list and the object again, giving {"products":[...],"next":[{...},{...},{...}]}.
    CloudPayment& payment = initialised(file.append(R"(,"next":[)").append(next).append("]}"));
    for (const auto& c : cases) {
        run("NativeCloudPayment.buyProduct('a')");
        ASSERT_TRUE(pumpUntil([&] { return eval("#calls") != "0"; })) << c.outcome;
        EXPECT_EQ(takeCalls(), c.heard) << c.outcome;
        // A deferred purchase also frees the service, or the following case could not buy.
        EXPECT_FALSE(payment.isBusy()) << c.outcome;
    }
}

TEST_F(CloudPaymentTest, AMissingScriptCallbackIsSkippedWithAWarning) {
    std::string file = STORE;
    file.pop_back();
    CloudPayment& payment = initialised(file.append(R"(,"next":[{"result":"failed","code":0}]})"));
    // Has to come after initialised(), because makeService() runs listen(), which sets this
    // callback.
    run("NativeCloudPayment.onPurchaseFailed = nil");
    run("NativeCloudPayment.buyProduct('a')");
    // Waits on isBusy() since no call will be recorded; the service must become free even when
    // nobody hears of the failure.
    ASSERT_TRUE(pumpUntil([&] { return !payment.isBusy(); }));
    EXPECT_TRUE(logged(lang::log::WARNING, "CloudPayment", "NativeCloudPayment.onPurchaseFailed is not defined"));
}

} // namespace

namespace {

TEST_F(CloudPaymentTest, AStoreThatCannotPayLeavesTheServiceIdleForTheNextAttempt) {
    std::string file = STORE;
    file.pop_back();
    installStore(file.append(R"(,"canMakePayments":false})"));
    // Built step by step because initialised() expects the initialisation to succeed.
    CloudPayment& payment = makeService();
    loggedIn();
    update(0);
    ASSERT_TRUE(pumpUntil([&] { return !payment.isInitializing(); }));
    // isInitializing() is also false before an attempt, so this line is what shows that one was
    // made and refused.
    EXPECT_TRUE(logged(lang::log::WARNING, "CloudPayment",
                       "Failed to initialize payment because of m_payment->isEnabled(): false"));
    EXPECT_FALSE(payment.isInitialized());
    EXPECT_EQ(takeCalls(), "");
    // The waiting above passed no time, so the full 60 seconds are still due and this one step
    // covers them.
    update(60);
    EXPECT_TRUE(payment.isInitializing());
}

} // namespace

namespace {

TEST_F(CloudPaymentTest, AConsumableWhoseConsumptionFailsIsDeliveredAtTheNextPass) {
    using nbx::test::WalletService;
    wallet->addVoucher("iOSStore", "v-1", "a");
    // Only one answer is scripted: the first consumption gets the 404, and a later one reaches the
    // wallet, as consumed("v-1") shows at the end.
    backend.script("POST", WalletService::CONSUME, {{404, R"({"error":"no such voucher"})"}});
    CloudPayment& payment = initialised();
    run("inPayment = true");
    // Back in the client's list once the refusal arrived.
    ASSERT_TRUE(pumpUntil([&] {
        // Both conditions are needed: the request is seen while its answer may still be on the
        // way, and only the voucher's return shows that the refusal was processed.
        return backend.seen("POST", WalletService::CONSUME).size() == 1 && payment.getClient()->getVouchers().size() == 1;
    }));
    // Time alone does not bring another try, so five seconds in the payment state deliver nothing.
    for (int i = 0; i < 5; ++i)
        update(1);
    EXPECT_EQ(takeCalls(), "");
    EXPECT_FALSE(wallet->consumed("v-1"));

    // The next pass (after a purchase of b) consumes it and reports it with b's.
    run("NativeCloudPayment.buyProduct('b')");
    ASSERT_TRUE(pumpUntil([&] { return eval("#calls") == "2"; }));
    const std::string calls = takeCalls();
    // The order of the two vouchers within a pass is not fixed, so both are accepted.
    EXPECT_TRUE(calls == "onProductPurchased a|onProductPurchased b" || calls == "onProductPurchased b|onProductPurchased a")
        << calls;
    EXPECT_TRUE(wallet->consumed("v-1"));
    EXPECT_EQ(paymentNode().at("handledVoucherIds").toString(), "{}");
}

TEST_F(CloudPaymentTest, ClientDataNoTableHoldsIsSkippedWithAnError) {
    std::string deep;
    // The <= gives one bracket more than MAX_DEPTH; with a limit of 3 it would be four arrays,
    // inside the object that holds "deep". The text stays valid JSON, so it is the conversion to a
    // table that fails.
    for (int i = 0; i <= lua::LuaTable::MAX_DEPTH; ++i)
        deep.append("[");
    for (int i = 0; i <= lua::LuaTable::MAX_DEPTH; ++i)
        deep.append("]");
    backend.addCatalog(join("[", catalogEntry("b", join(R"({"deep":)", deep, "}")), ",",
                            catalogEntry("a", R"({"a":1})"), "]"));
    initialised();
    // The failure costs only b its data; a's entry of the same catalog is still converted.
    EXPECT_EQ(eval("NativeCloudPayment.getProductDatas().a.a"), "1");
    EXPECT_EQ(eval("NativeCloudPayment.getProductDatas().b"), "nil");
    EXPECT_TRUE(logged(lang::log::ERROR, "", "Parsing product data for item b failed!"));
}

} // namespace

namespace {

// Stands in for the director that calls the scripts, and joins its lines with "|" as takeCalls()
// does.
struct RecordingDirector : CloudPayment::Director {
    std::string heard;
    void add(const std::string& line) { heard.append(heard.empty() ? "" : "|").append(line); }
    void onInitialized(const std::string&) override { add("initialized"); }
    void onRedeemResult(const std::string& id) override { add(join("redeemed ", id)); }
    void onProductPurchased(const std::string& id) override { add(join("purchased ", id)); }
    void onPurchaseLimitExceeded() override { add("limit"); }
    void onPurchaseCanceled(const std::string& id) override { add(join("canceled ", id)); }
    void onPurchaseFailed(const std::string& id, CloudPayment::FailReason reason) override {
        // Writes the reason as its enum number, so expected texts depend on the order of
        // FailReason.
        add(join("failed ", id, " ", std::to_string(int(reason))));
    }
    bool userHasNonConsumable(const std::string&) override { return false; }
};

TEST_F(CloudPaymentTest, VouchersAreParkedWhileNoDirectorIsAttached) {
    wallet->addVoucher("iOSStore", "v-1", "a", R"(,"consumable":false)");
    CloudPayment& payment = initialised();
    // Takes away the director that reports to the scripts, so the vouchers have no receiver
    // although the payment state is on.
    payment.setDirector(nullptr);
    run("inPayment = true");
    update(0);
    update(1);
    EXPECT_EQ(takeCalls(), "");
    // A voucher is recorded as handled when it is delivered, not when it is parked; otherwise it
    // would be lost to the player.
    EXPECT_EQ(paymentNode().at("handledVoucherIds").toString(), "{}");

    // The parked one is delivered once; the wallet's own copy of it is handled by then.
    RecordingDirector director;
    payment.setDirector(&director);
    update(0);
    // The parked voucher is delivered first and recorded; the copy still in the wallet then meets
    // that record and fails with reason 2.
    EXPECT_EQ(director.heard, "purchased a|failed a 2");
    EXPECT_EQ(paymentNode().at("handledVoucherIds").toString(), R"({"v-1":{}})");
    EXPECT_EQ(takeCalls(), "");
    // The director is a local and ends before TearDown destroys the manager, so the service must
    // let go of the pointer first.
    payment.setDirector(nullptr);
}

} // namespace

namespace {

// The store turns payments down only after a successful initialisation. The failure is reported
// within buyProduct itself, as no frame is pumped before the checks.
TEST_F(CloudPaymentTest, ARefusedPurchaseIsReportedAsUnknownError) {
    CloudPayment& payment = initialised();
    (*store)->setCanMakePayments(false);
    run("NativeCloudPayment.buyProduct('a')");
    EXPECT_TRUE(logged(lang::log::ERROR, "CloudPayment", "Purchase initialization failed: "));
    EXPECT_EQ(takeCalls(), "onPurchaseFailed a PURCHASE_ERROR_UNKNOWN");
    EXPECT_FALSE(payment.isBusy());
    // The purchase was stopped before any payment was handed to the store.
    EXPECT_TRUE((*store)->getPayments().empty());
}

} // namespace
