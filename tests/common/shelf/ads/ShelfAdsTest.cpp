#include "ShelfFixture.h"
// After the graphics headers: the ads support brings the window system's macros.
#include "AdsTestSupport.h"

namespace veltrashelf::test {
namespace {

using nbx::test::Seen;

// The placement "MainMenuPromo" answers an image ad whose content is the catalog on the same server,
// which also serves the catalog's files.
class ShelfAdsTest : public nbx::test::AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        server.route([this](const Seen& request) -> std::optional<nbx::test::ScriptServer::Answer> {
            if (request.path == "/ads/1.0/ad" && request.formValue("ctx") == "MainMenuPromo")
                return nbx::test::ScriptServer::Answer{200, adReply};
            const auto file = files.find(request.path);
            if (file != files.end()) return nbx::test::ScriptServer::Answer{200, file->second};
            return std::nullopt;
        });
        context = new ShelfRecordingContext();
    }
    void TearDown() override {
        shelf = nullptr;
        finishLoads();
        // The ad manager goes at an update once its worker is done.
        EXPECT_TRUE(pumpUntil([&] { return identity.use_count() == 1; }));
        context = nullptr;
        AdsFixture::TearDown();
    }
    // The files' side of the server, for the fixture catalog.
    struct Files {
        ShelfAdsTest& test;
        void put(const std::string& path, const Bytes& bytes) {
            test.files[path] = std::string(bytes.begin(), bytes.end());
        }
        std::string url(const std::string& path) const { return test.server.base() + path; }
    };
    std::vector<Seen> seenAt(const std::string& path) {
        std::vector<Seen> out;
        for (const Seen& request : server.seen())
            if (request.path == path) out.push_back(request);
        return out;
    }
    bool step() {
        nbx::test::frame();
        shelf->update(1.0f / 30);
        return shelf->impl().assets != nullptr;
    }

    std::map<std::string, std::string> files;
    std::string adReply;
    lang::Ptr<ShelfRecordingContext> context;
    lang::Ptr<VeltraShelf> shelf;
};

TEST_F(ShelfAdsTest, theCatalogComesAsThePlacementsContentAndTapsAreReportedAsClicks) {
    Files put{*this};
    const FixtureCatalog catalog = FixtureCatalog::standard(put, 2, "/promo/");
    files["/promo/catalog.json"] = catalog.document().toString();
    adReply = util::JSON::fromMap({{"type", "ad"},
                                   {"adType", "banner"},
                                   {"contentType", "image"},
                                   {"content", server.base() + "/promo/catalog.json"},
                                   {"adId", "ad-promo"},
                                   {"linkId", "link-promo"}})
                  .toString(false);
    AnalyticsRecorder analytics;
    shelf = new VeltraShelf(context.ptr(), identity);
    finishLoads();
    for (int i = 0; i < 5; ++i)
        nbx::test::frame();
    // Nothing is asked of the ads backend before the game allows the shelf.
    EXPECT_TRUE(seenAt("/ads/1.0/ad").empty());
    shelf->setAllowed(true);
    ASSERT_TRUE(pumpUntil([&] { return step(); }));
    EXPECT_EQ(shelf->impl().assets->products.size(), 2u);
    EXPECT_EQ(seenAt("/ads/1.0/ad").size(), 1u);
    // The impression goes out once the shelf shows the content, under the ad's id.
    ASSERT_TRUE(pumpUntil([&] { return !seenAt("/ads/1.0/track/image").empty(); }));
    EXPECT_EQ(seenAt("/ads/1.0/track/image")[0].formValue("adId"), "ad-promo");
    ASSERT_FALSE(analytics.events.empty());
    EXPECT_EQ(analytics.events[0].name, "VeltraShelfVisible");

    // A tap on a title that is not installed: the click carries its store link id.
    pf::Launcher::setOpener([](const std::string&) { return true; });
    shelf->impl().activate(shelf->impl().assets->products[1]);
    pf::Launcher::setOpener({});
    ASSERT_TRUE(pumpUntil([&] { return !seenAt("/ads/1.0/track/link").empty(); }));
    EXPECT_EQ(seenAt("/ads/1.0/track/link")[0].formValue("linkId"), "linkGame1");
}

} // namespace
} // namespace veltrashelf::test
