/*
 * Drives the shelf from the arrival of a catalog to its state changes and reports, without looking
 * at what it draws. Content handed to the fake source's callback is loaded on a worker, stored in
 * the disk cache and left in pendingData, and the next frame builds assets from it. Tests
 * therefore alternate between deliver(), which waits for the load, and frame(), which makes its
 * result take effect. The log, analytics and source recorders gather over a whole test, so several
 * tests empty them between steps.
 */
#include "ShelfFixture.h"

#include <sys/stat.h>

#include <cmath>

namespace veltrashelf::test {
namespace {

using ::testing::ElementsAre;

// A file that can't be read gives 0. Comparing two results shows whether another file has taken
// the path; a rewrite in place would keep the number.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> productNames(const std::vector<Product>& products) {
    std::vector<std::string> names;
    for (const Product& p : products)
        names.push_back(p.name);
    return names;
}

class ShelfCoreTest : public ShelfTest {
protected:
    // An allowed shelf with its placement, before any content.
    void allowShelf() {
        makeShelf();
        shelf->setAllowed(true);
        // The source is made and its placement added in an update after permission, so without
        // this frame deliver() would find no callback.
        frame();
    }
    // A content whose sheet image stalls on the server, its download begun.
    void startStalledLoad() {
        allowShelf();
        // The stall has to be set before the content arrives, because the server looks it up as
        // each request comes in. deliver() would not do here, since it waits for the load to end.
        server.stall("/v1/ui.png");
        source->onContent("MainMenuPromo", "application/json", FixtureCatalog::standard(server, 1).bytes());
        // The server counts a request before it stalls it, so a first hit means the worker is held
        // inside this download. The test has to set released before it calls finishLoads(), which
        // otherwise runs into its deadline.
        while (server.hitsOf("/v1/ui.png") == 0)
            std::this_thread::yield();
    }
    // An allowed shelf whose first content, the standard catalog of count products, is built.
    void openWith(int count) {
        allowShelf();
        deliver(FixtureCatalog::standard(server, count).bytes());
        // The load has only filled pendingData; this frame turns it into assets.
        frame();
        ASSERT_TRUE(impl().assets);
    }
    std::vector<VeltraShelf::State> recordStates() {
        stateLink = lang::event::EventProcessor::getDefault()->doListen(
            VeltraShelf::EVENT_STATE, [this](VeltraShelf::State s) { states.push_back(s); }, true);
        return {};
    }
    lang::Ptr<lang::event::Link> stateLink;
    std::vector<VeltraShelf::State> states;
};

TEST_F(ShelfCoreTest, withoutCacheOrContentNothingIsPublishedOrLoggedAndNothingStartsBeforeItIsAllowed) {
    makeShelf();
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(source->made, 0);
    EXPECT_FALSE(impl().wasAllowed);
    shelf->setAllowed(true);
    frame();
    // A second frame with permission must neither make another source nor add the placement again.
    frame();
    EXPECT_EQ(source->made, 1);
    EXPECT_THAT(source->placements, ElementsAre("MainMenuPromo"));
    EXPECT_FALSE(impl().pendingData);
    EXPECT_FALSE(impl().assets);
    EXPECT_EQ(impl().state, VeltraShelf::HIDDEN);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(analytics.events.empty());
    EXPECT_FALSE(std::filesystem::exists(cachePath("catalog.json")));
}

TEST_F(ShelfCoreTest, contentIsCachedPublishedAndReadAgainAfterARestartWithoutNetwork) {
    openWith(2);
    EXPECT_EQ(impl().state, VeltraShelf::APPEARING);
    EXPECT_THAT(productNames(impl().assets->products), ElementsAre("Game0", "Game1"));
    for (const char* file : {"catalog.json", "ui.json", "ui.png", "digits.dat", "digits.png"})
        EXPECT_TRUE(std::filesystem::exists(cachePath(file))) << file;
    // The impression goes out once the shelf shows the content.
    EXPECT_THAT(source->events, ElementsAre(std::make_tuple("MainMenuPromo", 0, "")));

    // The old shelf goes and its queued work runs before the server stops, so what the next shelf
    // shows can come from the disk alone.
    shelf = nullptr;
    finishLoads();
    server.server.stop();
    makeShelf();
    // makeShelf() waits for the load from the cache, which runs before the shelf is allowed; the
    // data then waits for a frame.
    ASSERT_TRUE(impl().pendingData);
    shelf->setAllowed(true);
    frame();
    ASSERT_TRUE(impl().assets);
    EXPECT_EQ(impl().assets->products.size(), 2u);
    // Read from the cache alone, it reports no impression of a content.
    EXPECT_TRUE(source->events.size() == 1);
}

TEST_F(ShelfCoreTest, identicalContentIsReadFromTheCacheAndFilesNoLongerNamedArePruned) {
    openWith(2);
    const FixtureCatalog first = FixtureCatalog::standard(server, 2);
    const ino_t catalogFile = inodeOf(cachePath("catalog.json"));
    deliver(first.bytes());
    // Equal bytes leave the stored catalog in place, and the sheet image keeps its single hit from
    // the first load. The content is still published again as pendingData.
    EXPECT_EQ(inodeOf(cachePath("catalog.json")), catalogFile);
    EXPECT_TRUE(impl().pendingData);
    EXPECT_EQ(server.hitsOf("/v1/ui.png"), 1);

    // A catalog whose sheet lies under other names: the old files go, the catalog stays.
    FixtureCatalog second = FixtureCatalog::standard(server, 3, "/v2/");
    // Cache files are named after the last part of the URI, so "/v2/ui2.png" becomes "ui2.png"
    // beside the old "ui.png", while "digits.png" keeps its name and survives the pruning.
    server.put("/v2/ui2.json", sheetJson(uiSprites()));
    server.put("/v2/ui2.png", png(512, 512, uiSprites()));
    second.images = {{server.url("/v2/ui2.json"), server.url("/v2/ui2.png")}};
    deliver(second.bytes());
    EXPECT_NE(inodeOf(cachePath("catalog.json")), catalogFile);
    EXPECT_TRUE(std::filesystem::exists(cachePath("ui2.png")));
    EXPECT_FALSE(std::filesystem::exists(cachePath("ui.png")));
    EXPECT_FALSE(std::filesystem::exists(cachePath("ui.json")));
    EXPECT_TRUE(std::filesystem::exists(cachePath("digits.png")));
    // No frame ran between the two deliveries, so the two products still pending were replaced and
    // this frame builds the three of the later catalog.
    frame();
    EXPECT_EQ(impl().assets->products.size(), 3u);
}

TEST_F(ShelfCoreTest, catalogElementsThatCannotBeReadAreLeftOutAndTheOthersKeepTheirOrder) {
    allowShelf();
    FixtureCatalog c = FixtureCatalog::standard(server, 4);
    // One product lacks a key and the next has a number where a string belongs. Each costs one
    // warning and its own place in the list, so Game3 follows Game0 directly.
    c.products[1].erase("storeLinkId");
    c.products[2]["latestVersion"] = 7;
    // A second sheet whose image is missing on the server, and one whose name the first shares.
    c.images.push_back({server.url("/v1/ui.json"), server.url("/v1/missing.png")});
    c.images.push_back({server.url("/v1/other/ui.json"), server.url("/v1/other/ui.png")});
    deliver(c.bytes());
    EXPECT_THAT(log.take(), ElementsAre("WARNING Missing config for item 'Game1': Key \"storeLinkId\" not found",
                                        "WARNING Missing config for item 'Game2': Expected type: String, got: Number"));
    ASSERT_TRUE(impl().pendingData);
    EXPECT_THAT(productNames(impl().pendingData->products), ElementsAre("Game0", "Game3"));
    EXPECT_EQ(impl().pendingData->images.size(), 2u);
    // The two URIs ending in "ui.json" share one cache file: the second never reaches the server.
    EXPECT_EQ(server.hitsOf("/v1/other/ui.json"), 0);
    // The 404 is not retried within the load, and it adds no line to the shelf's log, which held
    // just the two product warnings.
    EXPECT_EQ(server.hitsOf("/v1/missing.png"), 1);
}

TEST_F(ShelfCoreTest, aCatalogWithoutCompleteProductsPublishesNothingAndKeepsTheOldFiles) {
    openWith(1);
    FixtureCatalog c = FixtureCatalog::standard(server, 2, "/v3/");
    for (util::JSON& p : c.products)
        p.erase("name");
    deliver(c.bytes());
    EXPECT_FALSE(impl().pendingData);
    // The products are judged before the sheets are fetched, so a catalog left with none costs no
    // image download and prunes nothing.
    EXPECT_EQ(server.hitsOf("/v3/ui.png"), 0);
    for (const char* file : {"catalog.json", "ui.json", "ui.png", "digits.dat", "digits.png"})
        EXPECT_TRUE(std::filesystem::exists(cachePath(file))) << file;
    // The kept catalog is still the one that works.
    shelf = nullptr;
    finishLoads();
    makeShelf();
    ASSERT_TRUE(impl().pendingData);
    EXPECT_EQ(impl().pendingData->products.size(), 1u);
}

TEST_F(ShelfCoreTest, contentThatIsNoCatalogIsReportedAndNeverStored) {
    allowShelf();
    util::JSON noCommon = FixtureCatalog::standard(server, 1).document();
    noCommon.erase("common");
    const std::string whole = FixtureCatalog::standard(server, 1).document().toString();
    // In turn: a missing section, a document cut in half, plain text, a root of the wrong type,
    // and no bytes at all.
    const std::string cases[] = {noCommon.toString(), whole.substr(0, whole.size() / 2), "not json", "[]", ""};
    for (const std::string& text : cases) {
        deliver(Bytes(text.begin(), text.end()));
        const std::vector<std::string> lines = log.take();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_THAT(lines[0], ::testing::StartsWith("WARNING Unable to download assets: ")) << text;
        ASSERT_EQ(analytics.events.size(), 1u) << text;
        EXPECT_EQ(analytics.events[0].name, "VeltraShelfError");
        EXPECT_EQ(analytics.events[0].params,
                  (std::map<std::string, std::string>{{"Reason", "Unable to download data"}}));
        // Each round expects exactly one event, so those of the last must go; take() has already
        // emptied the log.
        analytics.events.clear();
        EXPECT_FALSE(std::filesystem::exists(cachePath("catalog.json")));
        EXPECT_FALSE(impl().pendingData);
    }
    // The loop compares the start of the message; this checks that the reason after it names the
    // missing key.
    deliver(Bytes(cases[0].begin(), cases[0].end()));
    EXPECT_THAT(log.take(), ElementsAre("WARNING Unable to download assets: Key \"common\" not found"));
}

TEST_F(ShelfCoreTest, theHandleAppearsOnceAndCollapsesAQuarterSecondLater) {
    // Listening has to start before openWith(), whose last frame already enters APPEARING.
    recordStates();
    openWith(1);
    EXPECT_THAT(states, ElementsAre(VeltraShelf::APPEARING));
    // The panel starts 40 units out and moves in at 4 x 40 = 160 units a second. The frame in
    // openWith() has moved it 160 / 60 = 2.67, to 37.33, and the whole way takes 40 / 160 = 0.25
    // s.
    EXPECT_EQ(impl().panelX, 40 - 4 * 40 / 60.0f);
    // Counts the 1/60 s that openWith() has already spent on the slide.
    float t = 1.0f / 60;
    while (impl().state == VeltraShelf::APPEARING && t < 1) {
        frame(1.0f / 240);
        t += 1.0f / 240;
    }
    EXPECT_NEAR(t, 0.25f, 1.0f / 120);
    EXPECT_EQ(impl().panelX, 0);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_THAT(states, ElementsAre(VeltraShelf::APPEARING, VeltraShelf::COLLAPSED));
}

TEST_F(ShelfCoreTest, bothSlidesEndWithinTheirConfiguredTimesAndThePagesSpring) {
    openWith(1);
    while (impl().state != VeltraShelf::COLLAPSED)
        frame();
    struct Slide {
        VeltraShelf::State from, to;
        float time;
        const char* event;
    };
    // The order matters: the closing slide starts from the -400 at which the opening one ended.
    for (const Slide slide : {Slide{VeltraShelf::EXPANDING, VeltraShelf::EXPANDED, 0.4f, "VeltraShelfOpened"},
                              Slide{VeltraShelf::COLLAPSING, VeltraShelf::COLLAPSED, 0.3f, "VeltraShelfClosed"}}) {
        analytics.events.clear();
        impl().setState(slide.from);
        const float dt = 1.0f / 1000;
        float t = 0;
        while (impl().state == slide.from && t < 2) {
            frame(dt);
            t += dt;
        }
        EXPECT_EQ(impl().state, slide.to);
        // The slide may overrun by one step and must use more than 80 % of its time: opening ends
        // after 0.32 s and by 0.401 s, closing after 0.24 s and by 0.301 s.
        EXPECT_LE(t, slide.time + dt);
        EXPECT_GT(t, 0.8f * slide.time);
        EXPECT_EQ(impl().panelX, slide.to == VeltraShelf::EXPANDED ? -400 : 0);
        EXPECT_THAT(analytics.names(), ElementsAre(slide.event));
    }
    impl().setState(VeltraShelf::EXPANDED);
    impl().targetScroll = -400;
    frame(0.01f);
    // scroll += (target - scroll) x strength x dt
    EXPECT_FLOAT_EQ(impl().scroll, -400 * 10 * 0.01f);
}

TEST_F(ShelfCoreTest, installStatesAreRefreshedOnceFiveSecondsHaveSummedUpWhileExpanded) {
    openWith(1);
    EXPECT_EQ(impl().assets->products[0].installState, Product::NOT_INSTALLED);
    impl().setState(VeltraShelf::EXPANDED);
    impl().panelX = -400;
    // Changes what the next probe answers; the product keeps its state until the shelf asks again.
    claim({"veltraGame0", "veltraGame0-v2"});
    // 4 frames of 1.25 s sum to 5 s; the refresh comes with the next, before its dt is added.
    for (int i = 0; i < 4; ++i) {
        frame(1.25f);
        EXPECT_EQ(impl().assets->products[0].installState, Product::NOT_INSTALLED) << i;
    }
    EXPECT_FLOAT_EQ(impl().refreshTimer, 5.0f);
    frame(0.5f);
    EXPECT_EQ(impl().assets->products[0].installState, Product::INSTALLED);
    // The timer went back to 0 with the refresh and then took this frame's 0.5 s.
    EXPECT_FLOAT_EQ(impl().refreshTimer, 0.5f);
}

TEST_F(ShelfCoreTest, visibilityIsReportedForNewAssetsAndAfterTheGameAllowedTheShelfAgain) {
    openWith(3);
    claim({"veltraGame1", "veltraGame1-v2"});
    // Gives the number of visibility events since the last call and the count in the latest, then
    // clears them: "1:3" is one event counting three, "0:" is none.
    const auto visible = [this] {
        int n = 0;
        std::string count;
        for (const auto& e : analytics.events)
            if (e.name == "VeltraShelfVisible") ++n, count = e.params.at("Notification count");
        analytics.events.clear();
        return std::to_string(n) + ":" + count;
    };
    EXPECT_EQ(visible(), "1:3");
    frame();
    EXPECT_EQ(visible(), "0:");
    shelf->setAllowed(false);
    frame();
    frame();
    EXPECT_EQ(visible(), "0:");
    shelf->setAllowed(true);
    frame();
    // Game1 is claimed by now, but allowing the shelf again does not probe, so the count is still
    // 3.
    EXPECT_EQ(visible(), "1:3");
    // New assets: counted again with the install states of now.
    deliver(FixtureCatalog::standard(server, 3).bytes());
    frame();
    EXPECT_EQ(visible(), "1:2");
}

TEST_F(ShelfCoreTest, capturingNeedsAnOpenStateAndThePermission) {
    openWith(1);
    // Walks the numeric values, so a state placed before HIDDEN or after EXPANDED in the enum
    // would go untested.
    for (int s = VeltraShelf::HIDDEN; s <= VeltraShelf::EXPANDED; ++s) {
        // Written directly, so that no state change is announced and no frame moves the state on.
        impl().state = VeltraShelf::State(s);
        const bool open = s == VeltraShelf::DRAGGING || s == VeltraShelf::COLLAPSING ||
                          s == VeltraShelf::EXPANDING || s == VeltraShelf::EXPANDED;
        shelf->setInputCapturing(true);
        EXPECT_EQ(shelf->isCapturingInput(), open) << s;
        shelf->setInputCapturing(false);
        EXPECT_FALSE(shelf->isCapturingInput()) << s;
    }
}

TEST_F(ShelfCoreTest, loadsRunOneAfterAnother) {
    startStalledLoad();
    FixtureCatalog second = FixtureCatalog::standard(server, 2, "/v2/");
    source->onContent("MainMenuPromo", "application/json", second.bytes());
    // Gives a second load, if one ran beside the first, a chance to reach the server while the
    // first is held.
    for (int i = 0; i < 50; ++i)
        std::this_thread::yield();
    EXPECT_EQ(server.hitsOf("/v2/ui.png"), 0);
    server.server.released = true;
    finishLoads();
    ASSERT_TRUE(impl().pendingData);
    // Both loads have ended; the later content, with two products, has replaced the first one's
    // single product.
    EXPECT_EQ(impl().pendingData->products.size(), 2u);
}

TEST_F(ShelfCoreTest, aShelfDestroyedDuringADownloadGoesOnTheMainThreadAfterTheLoad) {
    startStalledLoad();
    const int before = VeltraShelf::Impl::instances;
    shelf = nullptr;
    // The running load holds a reference of its own, so dropping the test's leaves the instance
    // alive.
    EXPECT_EQ(VeltraShelf::Impl::instances, before);
    server.server.released = true;
    // Waits by hand, because finishLoads() would also run the main thread's queue and hide the
    // moment checked next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (VeltraShelf::Impl::runningLoads > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The worker is done; its reference waits for the main thread's queue.
    EXPECT_EQ(VeltraShelf::Impl::instances, before);
    lang::event::EventProcessor::getDefault()->update(0);
    EXPECT_EQ(VeltraShelf::Impl::instances, before - 1);
}

// The ads service may hand over content it queued before it shut down: a shelf gone by then takes
// nothing and starts no load.
TEST_F(ShelfCoreTest, contentArrivingAfterTheShelfHasGoneReachesNothing) {
    allowShelf();
    const int before = VeltraShelf::Impl::instances;
    shelf = nullptr;
    finishLoads();
    ASSERT_EQ(VeltraShelf::Impl::instances, before - 1);
    // The record outlives the source that filled it, so the callback can still be called after the
    // shelf is gone. It then answers false, where deliver() expects true from a living shelf.
    ASSERT_TRUE(source->onContent);
    EXPECT_FALSE(source->onContent("MainMenuPromo", "application/json", FixtureCatalog::standard(server, 1).bytes()));
    EXPECT_EQ(VeltraShelf::Impl::runningLoads, 0);
}

} // namespace
} // namespace veltrashelf::test
