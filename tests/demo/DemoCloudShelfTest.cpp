// The demo's cross-promotion shelf end to end: its catalog and artwork come from the fake as the content
// of the "MainMenuPromo" placement; the event script, held until the shelf shows, opens the panel by its
// handle, taps both titles and closes the panel again. The launcher's calls reach a fake xdg-open first
// on PATH, the clicks the fake's ads service, and the capture shows the handle back at the screen's edge.
#include "DemoCloudFixture.h"
#include "DemoFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace demo_test;

// A press and its release two frames later, so the shelf sees the press held for a frame.
std::string tap(int frame, int x, int y, int id) {
    return scriptTouch(frame, "began", x, y, id).append(scriptTouch(frame + 2, "ended", x, y, id));
}

class DemoCloudShelfTest : public DemoCloudTest {
protected:
    void SetUp() override {
        DemoCloudTest::SetUp();
        catalogText = serveShelf();
        // The launcher's programs: xdg-open notes what it was asked to open; xdg-mime knows a handler of
        // the second title's current version only, so the first is not installed.
        const std::string bin = dir + "bin/";
        std::filesystem::create_directories(bin);
        writeFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir + "opened.txt'\n");
        writeFile(bin + "xdg-mime",
                  "#!/bin/sh\n[ \"$3\" = x-scheme-handler/veltraGame1-v2 ] && echo game1.desktop\nexit 0\n");
        for (const char* program : {"xdg-open", "xdg-mime"})
            std::filesystem::permissions(bin + program, std::filesystem::perms::owner_all);
        environment = cloudEnvironment();
        environment.push_back("PATH=" + bin.substr(0, bin.size() - 1) + ":" + Child::testPath());
    }

    std::vector<std::string> tracked(const char* path, const char* name) const {
        return ads.tracked(path, "MainMenuPromo", name);
    }
    std::string opened() const {
        std::ifstream in(dir + "opened.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The pixels of the handle's colour where the closed handle lies, below its bubble.
    static int handlePixels(const Picture& picture) {
        int count = 0;
        for (int y = 92; y < 131; ++y)
            for (int x = 461; x < 478; ++x) {
                const auto p = picture.at(x, y);
                if (std::abs(p[0] - 200) <= 8 && std::abs(p[1] - 40) <= 8 && std::abs(p[2] - 40) <= 8) ++count;
            }
        return count;
    }
    static constexpr int HANDLE_AREA = 17 * 39;

    std::string catalogText;
    std::vector<std::string> environment;
};

// On the headless 480 x 320 screen the background fills half the height at 8/15 pixels per unit, its
// top at y 80: the closed handle lies at x 459 to 480, y 80 to 133; fully open the background starts
// at x 267 and the two titles' icons are centred at (311, 127) and (373, 127).
TEST_F(DemoCloudShelfTest, theCatalogComesThroughThePromoPlacementAndTapsOpenTheShelfAndItsTitles) {
    writeFile(dir + "taps.jsonl", "{\"frame\":0,\"type\":\"wait\"}\n" + tap(30, 470, 100, 1) +
                                      tap(90, 311, 127, 2) + tap(120, 373, 127, 3) + tap(150, 60, 160, 4));
    const std::string capture = dir + "shelf.png";
    Child child(dir, environment, capture, dir + "taps.jsonl");
    ASSERT_NE(child.pid(), 0);
    // The impression goes out once the shelf shows what the placement delivered; then the taps go.
    ASSERT_TRUE(await(child, [&] { return !tracked(nbx::test::AdsService::IMPRESSION, "adId").empty(); }))
        << child.output();
    ASSERT_EQ(kill(child.pid(), SIGUSR1), 0);
    ASSERT_TRUE(await(child, [&] {
        return child.output().find("Shelf closed") != std::string::npos &&
               tracked(nbx::test::AdsService::CLICK, "linkId").size() >= 2;
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0) << child.output();
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, true), "") << output;
    // The ads service started and told the scripts.
    EXPECT_NE(output.find("Ads ready"), std::string::npos) << output;

    EXPECT_EQ(tracked(nbx::test::AdsService::IMPRESSION, "adId"), std::vector<std::string>{"ad-promo"});
    // The first title is not installed: its store page opened, and its click carries its store link.
    // The second is: it was opened by its scheme, and its click carries its launch id.
    EXPECT_EQ(tracked(nbx::test::AdsService::CLICK, "linkId"), (std::vector<std::string>{"linkGame0", "veltraGame1"}));
    std::istringstream urls(opened());
    std::string store, program, more;
    std::getline(urls, store);
    std::getline(urls, program);
    EXPECT_EQ(store.rfind("https://", 0), 0u) << store;
    EXPECT_NE(store.find("/app/ididGame0"), std::string::npos) << store;
    EXPECT_EQ(program, "veltraGame1://open");
    EXPECT_FALSE(std::getline(urls, more)) << more;
    const size_t open = output.find("Shelf open");
    ASSERT_NE(open, std::string::npos) << output;
    EXPECT_NE(output.find("Shelf closed", open), std::string::npos) << output;

    // Closed again: the handle at the right edge with the bubble over it, the game undimmed beside.
    std::filesystem::copy_file(capture, "DemoCloudShelfTest-shelf.png", std::filesystem::copy_options::overwrite_existing);
    const Picture picture = readPicture(capture);
    ASSERT_EQ(picture.width, 480);
    ASSERT_EQ(picture.height, 320);
    EXPECT_GT(handlePixels(picture), HANDLE_AREA * 3 / 4);
    EXPECT_GT(shareOf(capture, 150, 200, 240), 0.3);
}

// A catalog cut short is logged and left: the shelf never shows and the demo plays on.
TEST_F(DemoCloudShelfTest, aCatalogCutShortIsLoggedAndNoShelfShows) {
    backend.addFile("/promo/catalog.json", catalogText.substr(0, catalogText.size() / 2));
    const std::string capture = dir + "cut.png";
    Child child(dir, environment, capture);
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(awaitOutput(child, "Unable to download assets")) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0) << child.output();
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    EXPECT_EQ(output.find("Shelf open"), std::string::npos) << output;
    EXPECT_TRUE(tracked(nbx::test::AdsService::IMPRESSION, "adId").empty());
    const Picture picture = readPicture(capture);
    EXPECT_EQ(handlePixels(picture), 0);
    EXPECT_GT(shareOf(capture, 150, 200, 240), 0.3);
}

} // namespace
