/*
 * Sets up a payment service against a fake broker, wallet and test store, or against a scripted
 * provider, and records what the service calls back. A test creates a service with make or
 * makeScripted, runs ready to get past initialisation, then acts and compares the texts collected
 * in heard. Services and the provider must go before the backend they talk to, which TearDown
 * takes care of.
 */
#pragma once

#include "BrokerSupport.h"
#include "PaymentImpl.h"
#include "RegistryRoots.h"
#include "ScriptedCatalog.h"
#include "TestStore.h"
#include "orbisk/veltra/fakebackend/WalletService.h"
#include "veltra/payment/PaymentProviderFactory.h"
#include "veltra/payment/PaymentTransaction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx::payment::test {

using Texts = std::vector<std::string>;
using Impl = nbx::Payment::Impl;

// Deletes a service as the facade does.
struct DeleteLater {
    void operator()(Impl* impl) const { impl->deleteLater(); }
};
using Service = std::unique_ptr<Impl, DeleteLater>;

// A catalogue that answers every fetch at once with its products, or throws its text.
class InstantCatalog : public ScriptedCatalog {
public:
    // While set, each fetch throws this text and neither callback runs.
    std::optional<std::string> throws;
    // The success callback runs before fetch returns, so the caller gets its products inside its
    // own call.
    void fetch(const std::string&, const SuccessCallback& onSuccess, const ErrorCallback&) override {
        if (throws) throw nbx::Exception(*throws);
        Products products;
        products.emplace_back(brokerEntry("a", "store.a"));
        onSuccess(products);
    }
};

// A provider for the service with the status, restore and failures the test gives. purchase and
// restorePurchases do nothing until the test reports.
class ServiceProvider : public PaymentProvider {
public:
    static constexpr const char* NAME = "Scripted";

    // A provider whose catalogue never answers keeps its initialisation waiting.
    explicit ServiceProvider(bool catalogAnswers = true)
        : PaymentProvider(catalogAnswers ? std::make_shared<InstantCatalog>() : std::make_shared<ScriptedCatalog>()) {}

    std::string getName() const override { return NAME; }
    // The id is recorded only if the scripted failure does not throw first, so purchases lists
    // just the calls that got through.
    std::string purchase(const std::shared_ptr<PaymentTransaction>& t) override {
        fail("purchase");
        purchases.push_back(t->getId());
        return "";
    }
    void finishTransaction(const std::shared_ptr<PaymentTransaction>&) override {}
    bool supportsRestore() override {
        fail("supportsRestore");
        return restores;
    }
    bool requiresManualRestore() override { return manualRestore; }
    void reprocessTransactions() override { fail("reprocessTransactions"); }
    bool canMakePayments() override {
        fail("canMakePayments");
        return payments;
    }
    void restorePurchases() override {
        fail("restorePurchases");
        ++restoreCalls;
    }
    // Reports whatever status holds at this moment, so a test that wants another outcome must set
    // it before the service initialises.
    void loadStoreProducts() override { initializationDone(status); }

    // restorePurchases only counts the call; the restore stays open until the test ends it with
    // this method or failRestore.
    void finishRestore(const std::vector<std::string>& ids) { restoreDone(ids); }
    void failRestore() { restoreFailed(); }

    PaymentProviderStatus status = INITIALIZED;
    bool restores = false;
    bool manualRestore = true;
    bool payments = true;
    // The operation that throws.
    std::string throwsIn;
    std::vector<std::string> purchases;
    int restoreCalls = 0;

private:
    // Only the operation whose name equals throwsIn fails. With throwsIn set to "purchase",
    // purchase throws "purchase failed" and the others carry on.
    void fail(const char* operation) const {
        if (throwsIn == operation) throw nbx::Exception(std::string(operation) + " failed");
    }
};

// Every callback the service ran, as text, in order.
struct Heard {
    // The callbacks made below capture this, so the object must stay alive and in place for as
    // long as a service can still call them.
    Texts entries;
    nbx::Payment::TextCallback text(const std::string& name) {
        return [this, name](const std::string& t) { entries.push_back(name + " " + t); };
    }
    nbx::Payment::ErrorCallback error(const std::string& name) {
        return [this, name](nbx::Payment::ErrorCode code, const std::string& t) {
            entries.push_back(name + " " + std::to_string(code) + " " + t);
        };
    }
    nbx::Payment::InfoCallback info(const std::string& name) {
        return [this, name](const nbx::Payment::Info& i) {
            entries.push_back(name + " " + std::to_string(i.getStatus()) + " " + i.getProductId());
        };
    }
    // The error code comes before the purchase status: name "x", code 2, status 1 and product a
    // give "x 2 1 a".
    nbx::Payment::InfoErrorCallback infoError(const std::string& name) {
        return [this, name](nbx::Payment::ErrorCode code, const nbx::Payment::Info& i) {
            entries.push_back(name + " " + std::to_string(code) + " " + std::to_string(i.getStatus()) + " " +
                              i.getProductId());
        };
    }
    Texts take() { return std::exchange(entries, {}); }
};

// The backend a service talks to (broker, wallet, "iOSStore" and "Reward" catalogues), the test
// store, and an identity of the backend, on fresh registry roots.
class ServiceTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        fake.emplace();
        wallet.emplace(fake->backend);
        // Product a with store id store.a is the same in the broker, the catalogue below, STORE
        // and InstantCatalog. A change to one has to be made in the others too.
        fake->broker.addProduct("token-a", "a", "store.a");
        // Carries each broker grant over to the wallet as a voucher. The wallet is looked up when
        // the grant happens, so it has to outlive the broker's last grant.
        fake->broker.setGrantListener([this](const nbx::test::PaymentBrokerService::Grant& grant) {
            wallet->addVoucher(grant.provider, grant.voucherId, grant.productId);
        });
        fake->backend.addApCatalog("APP", "iOSStore", "[" + brokerEntry("a", "store.a") + "]");
        fake->backend.addCatalog("[]");
    }
    void TearDown() override {
        // The services go first because they use the provider and the backend. The frames that
        // follow give deferred deletions a chance to run while the store and the server still
        // exist.
        services.clear();
        if (scripted) PaymentProviderFactory::releaseProvider(scripted);
        scripted.reset();
        for (int i = 0; i < 3; ++i)
            nbx::test::frame();
        store.reset();
        // The server stops before the wallet service its handlers call.
        fake.reset();
        wallet.reset();
        RegistryRoots::TearDown();
    }

    void installStore(const std::string& file = STORE) {
        // emplace would evaluate install before destroying the old value, so without this reset
        // the new store would be installed while the earlier one was still in place.
        store.reset();
        store.emplace(nbx::test::TestStore::install(file, appData + "store-state.json"));
    }
    Impl& make(int32_t backend = nbx::Payment::APCATALOG, const std::string& provider = "", bool broker = true,
               const std::string& bundleId = "com.game") {
        // The deleter is a custom one, so the service is made with new and handed to the vector's
        // unique_ptr. The returned reference is to the service itself and stays valid when the
        // vector grows, until TearDown clears it.
        services.emplace_back(new Impl(fake->identity, backend, bundleId, provider, broker));
        return *services.back();
    }
    // A service over the scripted provider.
    Impl& makeScripted(bool broker = false, bool catalogAnswers = true) {
        scripted = std::make_shared<ServiceProvider>(catalogAnswers);
        // Registered before make, which passes only the provider's name to the service.
        PaymentProviderFactory::addProvider(scripted);
        return make(nbx::Payment::CATALOG, ServiceProvider::NAME, broker);
    }
    nbx::Payment::ErrorCode initialize(Impl& service) {
        return service.initialize(heard.text("init"), heard.error("init-error"), heard.info("info"));
    }
    // Initialised and its callbacks heard.
    void ready(Impl& service) {
        // ERROR_NONE covers only the call itself; the outcome arrives later through a callback,
        // hence the wait below.
        ASSERT_EQ(initialize(service), nbx::Payment::ERROR_NONE);
        const auto ended = [&] {
            for (const auto& entry : heard.entries)
                if (entry.starts_with("init")) return true;
            return false;
        };
        ASSERT_TRUE(pumpUntil(ended));
        // Takes the "info" entries as well, so the test starts with nothing heard.
        const Texts entries = heard.take();
        for (const auto& entry : entries)
            if (entry.starts_with("init")) {
                // The trailing space tells success from failure: "init-error 3 text" begins with
                // "init" but not with "init ".
                ASSERT_TRUE(entry.starts_with("init ")) << entry;
            }
    }
    static void frames(int count = 3) {
        for (int i = 0; i < count; ++i)
            nbx::test::frame();
    }

    static constexpr const char* STORE =
        R"({"products":[{"id":"store.a","price":"0.99","locale":"en_US","title":"Ant","description":"An ant"}]})";
    std::optional<BrokerBackend> fake;
    std::optional<nbx::test::WalletService> wallet;
    std::optional<nbx::test::TestStore::Installed> store;
    std::shared_ptr<ServiceProvider> scripted;
    std::vector<Service> services;
    Heard heard;
};

} // namespace nbx::payment::test
