#include "veltra/catalog/ApCatalog.h"
#include "veltra/catalog/Catalog.h"

#include "CatalogSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace nbx::test {
namespace {

const std::string CATALOG = "/catalog/3.0/products";
const std::string ENTRY_A = R"({"productId":"a","productType":"CONSUMABLE"})";
const std::string ENTRY_B = R"({"productId":"b","consumable":false})";
using Ids = std::vector<std::string>;

TEST_F(CatalogTest, AnIdentityIsRequired) {
    for (int service = 0; service < 2; ++service) {
        const Exception e = thrownBy([&] {
            if (service == 0)
                Catalog(nullptr, "com.game");
            else
                ApCatalog(nullptr, "com.game");
        });
        EXPECT_STREQ(e.what(), "Catalog: Identity is null.");
    }
}

TEST_F(CatalogTest, CatalogAsksForTheProviderAndBundleAndReadsBothReplyShapes) {
    struct Case {
        std::string bundleId, reply, query;
    };
    const Case cases[] = {
        {"com.game", R"({"products":[)" + ENTRY_A + "," + ENTRY_B + "]}", "provider=iOSStore&clientBundleId=com.game"},
        {"", "[" + ENTRY_B + "," + ENTRY_A + "]", "provider=iOSStore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        backend.addCatalog(c.reply);
        Catalog catalog(identity, c.bundleId);
        EXPECT_FALSE(catalog.isUpdateRequested());
        Answers answers;
        catalog.fetch("iOSStore", answers.success(), answers.error());
        pumpUntil(answers, 1);
        ASSERT_EQ(answers.lists.size(), 1u);
        EXPECT_EQ(answers.lists[0], Answers::ids(catalog.getProducts()));
        EXPECT_EQ(answers.lists[0].size(), 2u);
        EXPECT_FALSE(answers.offMainThread);
        const auto seen = backend.seen("GET", CATALOG);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().query, c.query);
        EXPECT_NE(seen.back().header("X-Access-Token"), "<none>");
    }
}

// g++ 12's optimiser takes the strings of the case table below for uninitialised where they are
// destroyed; the table is whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(CatalogTest, CatalogFailuresReachTheErrorCallbackAndKeepTheList) {
    backend.addCatalog("[" + ENTRY_A + "]");
    Catalog catalog(identity, "com.game");
    Answers answers;
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 1);
    struct Case {
        Answer answer;
        std::string message;
    };
    const Case cases[] = {
        {{200, R"({"items":[)" + ENTRY_B + "]}"}, "Failed to fetch catalog: Expected type: Array, got: Object"},
        {{200, R"({"products":{}})"}, "Failed to fetch catalog: Expected type: Array, got: Object"},
        {{200, "42"}, "Failed to fetch catalog: Expected type: Array, got: Number"},
        {{404, "no such catalog"}, "Failed to fetch catalog: no such catalog"},
        {{200, "[" + ENTRY_B + R"(,{"productType":"CONSUMABLE"}])"}, "Failed to fetch catalog: Key \"productId\" not found"},
        {{200, "[1]"}, "Failed to fetch catalog: Expected type: Object, got: Number"},
        // A reply that is not JSON is no empty catalogue.
        {{200, "<html>busy</html>"}, "Failed to fetch catalog: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body);
        backend.script("GET", CATALOG, {c.answer});
        const size_t before = answers.count();
        catalog.fetch("iOSStore", answers.success(), answers.error());
        pumpUntil(answers, before + 1);
        ASSERT_FALSE(answers.errors.empty());
        EXPECT_EQ(answers.errors.back().rfind(c.message, 0), 0u) << answers.errors.back();
        EXPECT_EQ(Answers::ids(catalog.getProducts()), Ids{"a"});
    }
    EXPECT_EQ(answers.lists.size(), 1u);
    // The synchronous reload lets the failure through.
    backend.script("GET", CATALOG, {{500, "down"}});
    EXPECT_EQ(thrownBy([&] { catalog.reload("iOSStore"); }).getCode(), 500);
}

TEST_F(CatalogTest, ApCatalogReadsTheAppsProductsAndTheUpdateRequest) {
    const std::string path = FakeBackend::apCatalogPath("APP", "iOSStore");
    backend.addApCatalog("APP", "iOSStore", R"({"products":[],"sendUpdate":true})");
    ApCatalog catalog(identity, "com.game");
    Answers answers;
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 1);
    EXPECT_EQ(answers.lists, std::vector<Ids>{Ids{}});
    EXPECT_TRUE(catalog.isUpdateRequested());
    EXPECT_EQ(backend.seen("GET", path).at(0).query, "bundleId=com.game");

    // Replies without a Bool "sendUpdate" leave the request as it was.
    for (const std::string& reply : {"[" + ENTRY_A + "]", R"({"products":[)" + ENTRY_B + R"(],"sendUpdate":"no"})",
                                     R"({"products":[)" + ENTRY_A + R"(],"sendUpdate":0})"}) {
        backend.addApCatalog("APP", "iOSStore", reply);
        catalog.fetch("iOSStore", answers.success(), answers.error());
        pumpUntil(answers, answers.count() + 1);
        EXPECT_TRUE(catalog.isUpdateRequested()) << reply;
    }
    EXPECT_EQ(answers.lists.back(), Ids{"a"});
    backend.addApCatalog("APP", "iOSStore", R"({"products":[],"sendUpdate":false})");
    catalog.reload("iOSStore");
    EXPECT_FALSE(catalog.isUpdateRequested());

    ApCatalog noBundle(identity, "");
    noBundle.reload("iOSStore");
    EXPECT_EQ(backend.seen("GET", path).back().query, "");
}

TEST_F(CatalogTest, ApCatalogFailuresAreReportedUntilALoadSucceeds) {
    const std::string path = FakeBackend::apCatalogPath("APP", "iOSStore");
    backend.addApCatalog("APP", "iOSStore", "[" + ENTRY_A + "]");
    ApCatalog catalog(identity, "");
    Answers answers;
    backend.script("GET", path, {{503, "maintenance"}, {200, "not json"}});
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 1);
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 2);
    ASSERT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(answers.errors[0], "maintenance");
    EXPECT_TRUE(answers.lists.empty());

    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 3);
    EXPECT_EQ(answers.lists, std::vector<Ids>{Ids{"a"}});

    // After a good load a failure is logged and the last good list is handed out again.
    LogRecorder log;
    backend.script("GET", path, {{200, R"({"entries":[]})"}});
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 4);
    EXPECT_EQ(answers.lists.back(), Ids{"a"});
    EXPECT_EQ(answers.errors.size(), 2u);
    bool warned = false;
    for (const auto& r : log.records())
        warned = warned || (r.tag == "ApCatalog" && r.level == lang::log::WARNING &&
                            r.message == "Failed to reload catalog: Expected type: Array, got: Object");
    EXPECT_TRUE(warned);
    EXPECT_FALSE(answers.offMainThread);
}

// The products the store reported, as a provider hands them back.
Payment::Product storeProduct(const std::string& id, const std::string& currency, const std::string& unformatted,
                              const std::string& country, const std::string& localized, bool consumable = true) {
    Payment::Product p(R"({"productId":")" + id + R"(","storeProductId":"store.)" + id + R"(","consumable":)" +
                       (consumable ? "true" : "false") + "}");
    p.setProviderInfo("Title " + id, localized, "Desc " + id, unformatted, currency, country);
    return p;
}

TEST_F(CatalogTest, StoreUpdatesSendWhatTheStoreReported) {
    const std::string path = FakeBackend::apCatalogPath("APP", "iOSStore");
    struct Case {
        const char* name;
        std::string bundleId;
        CatalogService::Products products;
        Ids notFound;
        // Empty: nothing is sent.
        std::string body;
    };
    const std::vector<Case> cases = {
        {"unformatted prices",
         "com.game",
         {storeProduct("a", "EUR", "0.99", "DE", "0,99 €"), storeProduct("b", "", "", "", "1,99 €", false)},
         {"store.gone", "store.old"},
         R"({"bundleId":"com.game","currencyCode":"EUR","notFoundStoreProductIds":["store.gone","store.old"],)"
         R"("products":[{"consumable":true,"storeProductDescription":"Desc a","storeProductId":"store.a",)"
         R"("storeProductName":"Title a","storeProductPrice":"0.99"},{"consumable":false,)"
         R"("storeProductDescription":"Desc b","storeProductId":"store.b","storeProductName":"Title b",)"
         R"("storeProductPrice":""}]})"},
        {"localised prices",
         "",
         {storeProduct("a", "", "0.99", "DE", "0,99 €")},
         {},
         R"({"countryCode":"DE","notFoundStoreProductIds":[],"products":[{"consumable":true,)"
         R"("storeProductDescription":"Desc a","storeProductId":"store.a","storeProductName":"Title a",)"
         R"("storeProductPrice":"0,99 \u20AC"}]})"},
        {"text that is not UTF-8",
         "",
         {storeProduct("a", "", "", "DE", "\xff" "1")},
         {},
         R"({"countryCode":"DE","notFoundStoreProductIds":[],"products":[{"consumable":true,)"
         R"("storeProductDescription":"Desc a","storeProductId":"store.a","storeProductName":"Title a",)"
         R"("storeProductPrice":"\uFFFD1"}]})"},
        {"no price", "com.game", {storeProduct("a", "EUR", "", "DE", "")}, {}, ""},
        {"no products", "com.game", {}, {"store.gone"}, ""},
    };
    // Each update is followed by a marker update; what arrives up to the marker is what the case sent.
    const CatalogService::Products marker = {storeProduct("m", "USD", "1", "", "")};
    const std::string markerBody =
        R"({"currencyCode":"USD","notFoundStoreProductIds":[],"products":[{"consumable":true,)"
        R"("storeProductDescription":"Desc m","storeProductId":"store.m","storeProductName":"Title m",)"
        R"("storeProductPrice":"1"}]})";
    auto sendUpdateReply = [&](bool requested) {
        backend.addApCatalog("APP", "iOSStore",
                             std::string(R"({"products":[],"sendUpdate":)") + (requested ? "true" : "false") + "}");
    };
    for (bool requested : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (requested ? "" : ", not requested"));
            sendUpdateReply(requested);
            ApCatalog catalog(identity, c.bundleId);
            catalog.reload("iOSStore");
            const size_t before = backend.seen("POST", path).size();
            catalog.updateStoreProducts("iOSStore", c.products, c.notFound);
            sendUpdateReply(true);
            catalog.reload("iOSStore");
            catalog.updateStoreProducts("iOSStore", marker, {});
            Ids expected;
            const std::string markerSent = c.bundleId.empty() ? markerBody : "{\"bundleId\":\"" + c.bundleId + "\"," + markerBody.substr(1);
            expected.push_back(markerSent);
            if (requested && !c.body.empty()) expected.push_back(c.body);
            std::sort(expected.begin(), expected.end());
            // Each update has a worker of its own, so the marker may arrive first: wait for as many
            // bodies as the case should send, the marker among them.
            Ids bodies;
            EXPECT_TRUE(eventually([&] {
                bodies.clear();
                const auto posts = backend.seen("POST", path);
                for (size_t i = before; i < posts.size(); ++i)
                    bodies.push_back(posts[i].body);
                return bodies.size() >= expected.size() &&
                       std::find_if(bodies.begin(), bodies.end(), [&](const std::string& b) {
                           return b.find("store.m") != std::string::npos;
                       }) != bodies.end();
            }));
            std::sort(bodies.begin(), bodies.end());
            EXPECT_EQ(bodies, expected);
        }
    }
}

TEST_F(CatalogTest, AStoreUpdateNeverBlocksTheCaller) {
    const std::string path = FakeBackend::apCatalogPath("APP", "iOSStore");
    backend.addApCatalog("APP", "iOSStore", R"({"products":[],"sendUpdate":true})");
    ApCatalog catalog(identity, "");
    catalog.reload("iOSStore");
    Answer stalled;
    stalled.stall = true;
    stalled.body = "{}";
    backend.script("POST", path, {stalled});
    catalog.updateStoreProducts("iOSStore", {storeProduct("a", "EUR", "0.99", "", "")}, {});
    // Returned while the backend still holds the request.
    EXPECT_TRUE(eventually([&] { return backend.seen("POST", path).size() == 1; }));
    backend.release();
}

} // namespace
} // namespace nbx::test

namespace nbx::test {
namespace {

// Holds the catalogue's requests at the backend until release().
Answer held(const std::string& body) {
    Answer answer;
    answer.stall = true;
    answer.body = body;
    return answer;
}

TEST_F(CatalogTest, OverlappingFetchesEndWithTheListThatArrivedLast) {
    backend.addCatalog("[]");
    Catalog catalog(identity, "");
    catalog.reload("iOSStore");
    backend.script("GET", CATALOG,
                   {held("[" + ENTRY_A + "]"), held("[" + ENTRY_B + "]"), held("[" + ENTRY_A + "," + ENTRY_B + "]")});
    Answers answers;
    for (int i = 0; i < 3; ++i)
        catalog.fetch("iOSStore", answers.success(), answers.error());
    EXPECT_TRUE(eventually([&] { return backend.seen("GET", CATALOG).size() == 4; }));
    backend.release();
    pumpUntil(answers, 3);
    ASSERT_EQ(answers.lists.size(), 3u);
    EXPECT_EQ(Answers::ids(catalog.getProducts()), answers.lists.back());
    auto lists = answers.lists;
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists, (std::vector<Ids>{{"a"}, {"a", "b"}, {"b"}}));
    EXPECT_FALSE(answers.offMainThread);
}

TEST_F(CatalogTest, AfterShutdownNoJobRequestsAndNoCallbackRuns) {
    std::atomic<int> answered{0};
    backend.endpoint("GET", CATALOG, FakeBackend::Access::Open, [&](const Seen&) {
        ++answered;
        return Reply{200, "[" + ENTRY_A + "]"};
    });
    Catalog catalog(identity, "");
    Answers answers;
    // Three requests hold every worker, so the fourth fetch is still queued at shutdown.
    Answer act = held("");
    act.act = true;
    backend.script("GET", CATALOG, {act, act, act});
    for (int i = 0; i < 4; ++i)
        catalog.fetch("iOSStore", answers.success(), answers.error());
    EXPECT_TRUE(eventually([&] { return backend.seen("GET", CATALOG).size() == 3; }));
    catalog.shutdown();
    backend.release();
    EXPECT_TRUE(eventually([&] { return answered == 3; }));
    catalog.fetch("iOSStore", answers.success(), answers.error());
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(backend.seen("GET", CATALOG).size(), 3u);
    EXPECT_EQ(answers.count(), 0u);
}

} // namespace
} // namespace nbx::test

namespace nbx::test {
namespace {

TEST_F(CatalogTest, TenThousandEntriesAreRead) {
    std::string reply = "[";
    for (int i = 0; i < 10000; ++i)
        reply += std::string(i ? "," : "") + R"({"productId":"p)" + std::to_string(i) + R"(","productType":"X"})";
    backend.addCatalog(reply + "]");
    Catalog catalog(identity, "");
    Answers answers;
    catalog.fetch("iOSStore", answers.success(), answers.error());
    pumpUntil(answers, 1);
    ASSERT_EQ(catalog.getProducts().size(), 10000u);
    EXPECT_EQ(catalog.getProducts().back().getProductId(), "p9999");
}

} // namespace
} // namespace nbx::test
