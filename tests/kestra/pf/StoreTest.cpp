/*
 * Tests how product texts become item IDs and how a store sheet reports back to its listener. The
 * backend is shared static state of Store, so the fixture installs a StoreTestBackend and takes it
 * away again. A request reaches the backend as a load with a Sheet handle; the test then answers
 * through that handle and compares what the listener heard with what the backend was asked to do.
 */
#include "PfTestSupport.h"
#include "StoreTestBackend.h"

#include "pf/Store.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

using test::RecordingStoreListener;
using test::StoreTestBackend;
using Heard = std::vector<std::string>;

// Plain text gives its leading number, so "-42x" is -42. A link counts on the iTunes host alone
// and gives the digits after "id". No number, or one too large for 64 bits, gives 0.
TEST(StoreTest, ItemIdsOfTextsAndLinks) {
    const struct {
        const char* product;
        int64_t id;
    } cases[] = {
        {"123456", 123456},
        {"-42x", -42},
        {"abc", 0},
        {"", 0},
        {"http://itunes.apple.com/us/app/some-game/id987654?mt=8&at=x", 987654},
        {"http://itunes.apple.com/app/id55", 55},
        {"https://itunes.apple.com/app/id77?x=1", 77},
        {"http://itunes.apple.com/app/id", 0},
        {"http://itunes.apple.com/app/name", 0},
        {"http://other.example/app/id12", 0},
        {"http://itunes.apple.com/", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Store::itemIdOf(c.product), c.id) << c.product;
}

TEST(StoreTest, WithoutASheetListenersHearFailureOnce) {
    Store::setBackend(nullptr);
    EXPECT_FALSE(Store::isSupported());
    RecordingStoreListener listener;
    Store::showProductInStore("123", &listener);
    // Without a listener the failure goes unreported, so the one above still has a single
    // "failed".
    Store::showProductInStore("123", nullptr);
    EXPECT_EQ(listener.heard, Heard{"failed"});
}

class StoreSheetTest : public ::testing::Test {
protected:
    void SetUp() override { Store::setBackend(backend); }
    // Later tests must not find this test's backend still installed.
    void TearDown() override { Store::setBackend(nullptr); }
    std::shared_ptr<StoreTestBackend> backend = std::make_shared<StoreTestBackend>();
};

TEST_F(StoreSheetTest, APresentedSheetIsClosedByThePlayer) {
    EXPECT_TRUE(Store::isSupported());
    RecordingStoreListener listener;
    Store::showProductInStore("http://itunes.apple.com/app/id321?mt=8", &listener);
    ASSERT_EQ(backend->loaded, std::vector<int64_t>{321});
    // The first argument says the product was found, the second that an error occurred.
    backend->sheets[0].loadFinished(true, false);
    EXPECT_EQ(listener.heard, Heard{"presented"});
    backend->sheets[0].closedByPlayer();
    backend->sheets[0].closedByPlayer();
    EXPECT_EQ(listener.heard, (Heard{"presented", "closed"}));
    // A repeated close dismisses the sheet again, though the listener hears "closed" once.
    EXPECT_EQ(backend->calls, (Heard{"present", "dismiss", "dismiss"}));
}

TEST_F(StoreSheetTest, ProductsNotFoundAndErrorsFail) {
    test::LogCapture log;
    RecordingStoreListener notFound, error;
    Store::showProductInStore("5", &notFound);
    backend->sheets[0].loadFinished(false, false);
    EXPECT_EQ(notFound.heard, Heard{"failed"});
    EXPECT_TRUE(log.has(lang::log::WARNING, "Product not found in the Store"));
    Store::showProductInStore("6", &error);
    // An error fails the request even when the product counts as found.
    backend->sheets[1].loadFinished(true, true);
    EXPECT_EQ(error.heard, Heard{"failed"});
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(StoreSheetTest, ASecondRequestTakesTheListenerOver) {
    RecordingStoreListener first, second;
    Store::showProductInStore("1", &first);
    Store::showProductInStore("2", &second);
    // The first sheet finishes after the second request, and neither listener hears of it.
    backend->sheets[0].loadFinished(true, false);
    backend->sheets[1].loadFinished(true, false);
    backend->sheets[1].closedByPlayer();
    EXPECT_TRUE(first.heard.empty());
    EXPECT_EQ(second.heard, (Heard{"presented", "closed"}));
}

} // namespace
} // namespace pf
