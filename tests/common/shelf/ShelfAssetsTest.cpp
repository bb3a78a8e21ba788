/*
 * Checks how a delivered catalog becomes the sprites, fonts and products that the shelf draws. The
 * fixture's build method delivers the document and runs a frame, after which tests look into
 * impl() and at the captured log, analytics events and scheme probes. Missing common elements or
 * damaged files reject the whole catalog and keep the earlier assets, while a product without its
 * icon is dropped by itself. Captured lines and probes are emptied as they are taken, so their
 * order in a test matters.
 */
#include "ShelfFixture.h"

namespace veltrashelf::test {
namespace {

using ::testing::ElementsAre;

class ShelfAssetsTest : public ShelfTest {
protected:
    // The catalog, delivered to an allowed shelf and built at the next frame.
    void build(const FixtureCatalog& c) {
        // The shelf is made at the first build and kept for later ones. A test can therefore set
        // up scheme answers before it exists, or clear the pointer to start again.
        if (!shelf) {
            makeShelf();
            shelf->setAllowed(true);
            frame();
        }
        deliver(c.bytes());
        frame();
    }
};

TEST_F(ShelfAssetsTest, withoutNewDataTheAssetsStayAndTheEarlierSheetWins) {
    FixtureCatalog c = FixtureCatalog::standard(server, 2);
    // A later sheet holding a wider "handle" and a sprite of its own.
    const std::vector<SpriteSpec> later = {{"handle", 0, 0, 50, 50, 0, 0, {1, 2, 3, 255}},
                                           {"extra", 50, 0, 10, 10, 0, 0, {1, 2, 3, 255}}};
    server.put("/v1/later.json", sheetJson(later));
    server.put("/v1/later.png", png(64, 64, later));
    c.images.push_back({server.url("/v1/later.json"), server.url("/v1/later.png")});
    build(c);
    // Holding a reference keeps this object alive, so the comparison further down really tests
    // identity.
    const lang::Ptr<Assets> built = impl().assets;
    ASSERT_TRUE(built);
    EXPECT_EQ(built->sheets.size(), 2u);
    // Both sheets have a "handle". Width 40 is that of the first sheet; the later one's is 50.
    EXPECT_EQ(built->handle->getWidth(), 40);
    EXPECT_EQ(built->findSprite("extra", true)->getWidth(), 10);
    // No delivery is waiting, so nothing is built and the current object stays in place.
    EXPECT_FALSE(impl().createAssets());
    EXPECT_EQ(impl().assets, built);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(ShelfAssetsTest, aCatalogMissingACommonElementIsRejectedAndTheWorkingShelfStays) {
    build(FixtureCatalog::standard(server, 2));
    const lang::Ptr<Assets> working = impl().assets;
    // Drops events from the successful build, as the loop expects exactly one per case.
    analytics.events.clear();
    struct Case {
        const char* key;
        const char* value;
        std::vector<std::string> lines;
    };
    // A missing sprite logs its name as an error before the general warning, while a missing font
    // is named in the warning itself.
    const Case cases[] = {
        {"handle", "noHandle",
         {"ERROR Can not find sprite noHandle", "WARNING Unable to create assets: Missing common UI element"}},
        {"pageDotSelected", "noDot",
         {"ERROR Can not find sprite noDot", "WARNING Unable to create assets: Missing common UI element"}},
        {"overlayNotificationFont", "noFont", {"WARNING Unable to create assets: Missing font: noFont"}},
    };
    for (const Case& c : cases) {
        FixtureCatalog bad = FixtureCatalog::standard(server, 2);
        bad.common[c.key] = c.value;
        build(bad);
        EXPECT_EQ(log.take(), c.lines) << c.key;
        ASSERT_EQ(analytics.events.size(), 1u) << c.key;
        EXPECT_EQ(analytics.events[0].name, "VeltraShelfError");
        EXPECT_EQ(analytics.events[0].params.at("Reason"), "Unable to create assets");
        analytics.events.clear();
        EXPECT_EQ(impl().assets, working) << c.key;
        // The rejected document is discarded, so the next frame does not try it again.
        EXPECT_FALSE(impl().pendingData);
    }
}

TEST_F(ShelfAssetsTest, aProductWithoutItsIconIsLeftOutAndTheOthersStay) {
    FixtureCatalog c = FixtureCatalog::standard(server, 3);
    // Product 1 lacks its main icon and goes. Product 2 lacks just a variant and stays.
    c.products[1]["icon"] = "nope";
    // Variants that no sheet holds do not matter here.
    c.products[2]["iconUpdate"] = "missingVariant";
    build(c);
    EXPECT_THAT(log.take(),
                ElementsAre("ERROR Can not find sprite nope", "WARNING Missing icon for 'Game1': nope"));
    ASSERT_EQ(impl().assets->products.size(), 2u);
    EXPECT_EQ(impl().assets->products[0].name, "Game0");
    // The list closes up in its original order, which moves Game2 from index 2 to 1.
    EXPECT_EQ(impl().assets->products[1].name, "Game2");
}

TEST_F(ShelfAssetsTest, damagedSheetsAndFontsRejectTheCatalog) {
    struct Case {
        const char* what;
        std::function<void(FixtureCatalog&)> damage;
    };
    const Case cases[] = {
        {"a cut sheet description",
         [this](FixtureCatalog&) {
             const Bytes desc = sheetJson(uiSprites());
             // Half of the text is still delivered successfully, so the failure comes from parsing
             // and not from the download.
             server.put("/d/ui.json", Bytes(desc.begin(), desc.begin() + static_cast<long>(desc.size() / 2)));
         }},
        {"a description of another format", [this](FixtureCatalog&) { server.put("/d/ui.json", Bytes{'[', ']'}); }},
        {"a font cut short",
         [this](FixtureCatalog&) {
             const Bytes font = digitFont().first;
             server.put("/d/digits.dat", Bytes(font.begin(), font.begin() + 9));
         }},
    };
    for (const Case& c : cases) {
        // Each case needs an empty shelf and an empty cache. The shelf goes first, then running
        // loads finish so that none writes a file after the folder is removed. Files left from the
        // previous case would otherwise be used, since the addresses are the same.
        shelf = nullptr;
        finishLoads();
        std::filesystem::remove_all(appData + "DiskCache");
        FixtureCatalog bad = FixtureCatalog::standard(server, 1, "/d/");
        // The standard files are already on the server, and the damage overwrites one of them
        // before the shelf asks for it.
        c.damage(bad);
        build(bad);
        EXPECT_FALSE(impl().assets) << c.what;
        const std::vector<std::string> lines = log.take();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_THAT(lines.back(), ::testing::StartsWith("WARNING Unable to create assets: ")) << c.what;
    }
}

TEST_F(ShelfAssetsTest, installStatesFollowTheSchemesThatAnswer) {
    FixtureCatalog c = FixtureCatalog::standard(server, 4);
    c.products[3]["latestVersion"] = "";
    // Game0 answers with its version and is current. Game1 answers to the plain scheme alone, so
    // an update is available. Game2 does not answer. Game3 has no latest version, so the plain
    // scheme is enough.
    claim({"veltraGame0", "veltraGame0-v2", "veltraGame1", "veltraGame3"});
    build(c);
    const Assets& a = *impl().assets;
    struct Row {
        int state;
        const char* sprite;
    };
    const Row rows[] = {{Product::INSTALLED, "icon"},
                        {Product::UPDATE_AVAILABLE, "iconUp"},
                        {Product::NOT_INSTALLED, "iconNi"},
                        {Product::INSTALLED, "icon"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.products[i].installState, rows[i].state) << i;
        EXPECT_EQ(a.iconOf(a.products[i])->getName(), rows[i].sprite) << i;
    }
    // One product to update and one not installed make 2.
    EXPECT_EQ(a.notificationCount(), 2);
    claim({"veltraGame0-v2", "veltraGame1-v2", "veltraGame2-v2", "veltraGame3"});
    // Discards the probes made while building, so that those of the refresh are counted alone.
    takeProbes();
    impl().refreshInstallStates();
    EXPECT_EQ(a.notificationCount(), 0);
    // The first three products answer to their versioned scheme at once, and Game3 has just the
    // plain one to ask, which makes four probes.
    EXPECT_EQ(takeProbes().size(), 4u);
    // Titles that share a scheme ask once a refresh.
    for (Product& p : impl().assets->products)
        p.launchId = "shared", p.latestVersion = "v2";
    impl().refreshInstallStates();
    // Neither scheme is claimed, so the versioned one is asked first and the plain one after it,
    // once for the four products together.
    EXPECT_THAT(takeProbes(), ElementsAre("x-scheme-handler/shared-v2", "x-scheme-handler/shared"));
}

} // namespace
} // namespace veltrashelf::test
