/*
 * Checks the AdNetC adapters for banners and interstitials against a scripted client and a
 * simulated landscape screen. The bridge's kind decides which ad object the adapter asks the
 * client to create; the client keeps a raw pointer to it, and the test fires the listener
 * callbacks through that pointer. Banner tests also run frames by hand to follow the slide
 * animation, while interstitial tests check which controller the ad is presented from. The client,
 * the adapter registry and the screen stack are shared state, so the fixture resets them around
 * each test.
 */
#include "AdNetTestSupport.h"
#include "ScreenDriver.h"

#include "AdNetC/AdNetCSdk.h"
#include "AdNetC/linux/NoFillAdNetCClient.h"
#include "veltra/ads/linux/DeviceSettings.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

using adapters::AdNetCBanner;
using adapters::AdNetCInterstitial;
using adapters::AdNetCRequest;

// The view takes the size the adapter asked for, so a test can read the chosen banner format from
// its frame.
struct ScriptedBanner : AdNetCBanner {
    explicit ScriptedBanner(ui::Size size) : view_(std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height})) {}
    void setListener(Listener* l) override { listener = l; }
    void load(const AdNetCRequest& r) override { requests.push_back(r); }
    const std::shared_ptr<ui::View>& view() override { return view_; }
    Listener* listener = nullptr;
    std::vector<AdNetCRequest> requests;
    std::shared_ptr<ui::View> view_;
};

// Presenting just notes the controller; the test sends the will-present and did-dismiss callbacks
// itself.
struct ScriptedInterstitial : AdNetCInterstitial {
    void setListener(Listener* l) override { listener = l; }
    void load(const AdNetCRequest& r) override { requests.push_back(r); }
    bool isReady() override { return ready; }
    void present(ui::ViewController& from) override { presentedFrom = &from; }
    Listener* listener = nullptr;
    std::vector<AdNetCRequest> requests;
    bool ready = false;
    ui::ViewController* presentedFrom = nullptr;
};

// Ownership of a created ad goes to the caller and the lists keep plain pointers, so a test may
// use them only while the bridge that loaded the ad is alive. `units` records both kinds in order
// of creation.
struct ScriptedAdNetC : adapters::AdNetCClient {
    std::unique_ptr<AdNetCBanner> createBanner(const std::string& unit, ui::Size size) override {
        units.push_back(unit);
        auto banner = std::make_unique<ScriptedBanner>(size);
        banners.push_back(banner.get());
        return banner;
    }
    std::unique_ptr<AdNetCInterstitial> createInterstitial(const std::string& unit) override {
        units.push_back(unit);
        auto interstitial = std::make_unique<ScriptedInterstitial>();
        interstitials.push_back(interstitial.get());
        return interstitial;
    }
    std::vector<std::string> units;
    std::vector<ScriptedBanner*> banners;
    std::vector<ScriptedInterstitial*> interstitials;
};

class AdNetCTest : public ::testing::Test {
protected:
    AdNetCTest() : driver(info()) { ui::ScreenStack::main().reset(); }
    void SetUp() override {
        adapters::AdNetCSdk::registerAdapter();
        adapters::AdNetCSdk::installClient(client);
    }
    void TearDown() override {
        // Replaces the scripted client, so that a later load in this process does not end up in
        // this test's script.
        adapters::AdNetCSdk::installClient(std::make_shared<adapters::NoFillAdNetCClient>());
        ads::AdsSdkRegistry::remove("AdNetCSdk");
        ui::ScreenStack::main().reset();
        frame();
    }
    // A 320x568 portrait screen held in landscape is 568 points wide, and scale 2 turns a 320x50
    // banner into the 640x100 pixels reported as its size.
    static ui::ScreenInfo info() {
        ui::ScreenInfo screen;
        screen.portraitBounds = {320, 568};
        screen.scale = 2;
        screen.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
        return screen;
    }
    // Steps frames of 0.05 s until the time has passed, so 0.35 s takes seven. The small tolerance
    // keeps a rounding remainder in the summed times from costing an extra frame.
    static void runFor(double seconds) {
        const double end = ui::frameTime() + seconds;
        while (ui::frameTime() < end - 1e-9) frame(0.05f);
    }

    ScreenDriver driver;
    std::shared_ptr<ScriptedAdNetC> client = std::make_shared<ScriptedAdNetC>();
};

TEST_F(AdNetCTest, TheKindPicksTheAdapterAndTheZonesTheBannerSize) {
    Bridge banner(true), hd(true), interstitial(false);
    banner.sdk->load("AdNetC", R"({"appId":"unit-1","zoneId":"main"})");
    hd.sdk->load("AdNetC", R"({"appId":"unit-2","zoneId":"main, HD","coppaEnabled":"true"})");
    interstitial.sdk->load("AdNetC", R"({"appId":"unit-3","zoneId":"main, HD"})");
    ASSERT_EQ(client->banners.size(), 2u);
    ASSERT_EQ(client->interstitials.size(), 1u);
    EXPECT_EQ(client->units, (std::vector<std::string>{"unit-1", "unit-2", "unit-3"}));
    // Without "HD" in the zone list the banner is 320x50; with it, 728x90. The request then
    // carries the first zone alone, unlike an interstitial's, which is not split.
    EXPECT_EQ(client->banners[0]->view()->frame().size(), (ui::Size{320, 50}));
    EXPECT_EQ(client->banners[1]->view()->frame().size(), (ui::Size{728, 90}));
    EXPECT_EQ(client->banners[1]->requests[0].zone, "main");
    EXPECT_TRUE(client->banners[1]->requests[0].childDirected);
    EXPECT_FALSE(client->banners[0]->requests[0].childDirected);
    EXPECT_EQ(client->interstitials[0]->requests[0].zone, "main, HD") << "the whole zone text";
}

TEST_F(AdNetCTest, DemoZonesAreTestRequestsOfTheHashedAdvertisingId) {
    EXPECT_TRUE(adapters::AdNetCSdk::createRequest("main", false).testDevices.empty());
    EXPECT_EQ(adapters::AdNetCSdk::createRequest("demo-banners", false).testDevices,
              (std::vector<std::string>{"d41d8cd98f00b204e9800998ecf8427e"}))
        << "the MD5 of an empty id";
    // This is a copy, so a change takes effect only through setDeviceSettings(). The settings are
    // shared by the process, which is why the saved ones are put back at the end.
    auto settings = ads::linux::getDeviceSettings();
    const auto saved = settings;
    settings.advertisingId = "abc";
    ads::linux::setDeviceSettings(settings);
    // The expected text is the MD5 of "abc" in lower-case hex: the id is hashed exactly as it
    // stands, with nothing added.
    EXPECT_EQ(adapters::AdNetCSdk::createRequest("demo-interstitials", true).testDevices,
              (std::vector<std::string>{"900150983cd24fb0d6963f7d28e17f72"}));
    ads::linux::setDeviceSettings(saved);
}

TEST_F(AdNetCTest, ABannerSlidesInAtTheTopRightAndBackOut) {
    Bridge bridge(true);
    bridge.sdk->load("AdNetC", R"({"appId":"unit-1","zoneId":"main"})");
    ScriptedBanner& banner = *client->banners[0];
    banner.listener->onReceived();
    EXPECT_EQ(bridge.reports.take(), Lines{"ready YES"});
    bridge.sdk->present();
    EXPECT_EQ(bridge.reports.take(), (Lines{"size 640x100", "shown"}));
    EXPECT_EQ(banner.view()->superview(), &ui::ScreenStack::main().root().view());
    // The slide starts with the banner just above the top edge, at y = -50 for a height of 50, and
    // flush right at x = 568 - 320 = 248.
    EXPECT_EQ(banner.view()->frame(), (ui::Rect{568 - 320, -50, 320, 50}));
    // After 0.35 s the banner is about half way, at -25, and after 0.75 s it rests at 0. The wide
    // tolerance of 4 allows for the coarse frame steps.
    runFor(0.35);
    EXPECT_NEAR(banner.view()->frame().y, -25, 4);
    runFor(0.4);
    EXPECT_EQ(banner.view()->frame().y, 0);
    bridge.sdk->present();
    EXPECT_TRUE(bridge.reports.take().empty()) << "already on screen";

    banner.listener->onLeaveApplication();
    EXPECT_EQ(bridge.reports.take(), Lines{"click"});
    // "hidden YES" comes only when the slide out has ended, not at the call. By then the view has
    // left its parent and its y is back at 0.
    bridge.sdk->dismiss();
    runFor(0.35);
    EXPECT_NEAR(banner.view()->frame().y, -25, 4);
    EXPECT_TRUE(bridge.reports.take().empty());
    runFor(0.4);
    EXPECT_EQ(banner.view()->superview(), nullptr);
    EXPECT_EQ(banner.view()->frame().y, 0);
    EXPECT_EQ(bridge.reports.take(), Lines{"hidden YES"});
    // A banner that has been shown and hidden is used up, so asking again gives "ready NO".
    bridge.sdk->poke();
    EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"});
}

TEST_F(AdNetCTest, FailuresAreLoggedAndNotReady) {
    LogRecorder log;
    Bridge banner(true), interstitial(false), invalid(true), invalidToo(false);
    banner.sdk->load("AdNetC", R"({"appId":"unit-1"})");
    client->banners[0]->listener->onFailed(3);
    EXPECT_EQ(banner.reports.take(), Lines{"ready NO"});
    interstitial.sdk->load("AdNetC", R"({"appId":"unit-1"})");
    client->interstitials[0]->listener->onFailed(2);
    EXPECT_EQ(interstitial.reports.take(), Lines{"ready NO"});
    invalid.sdk->load("AdNetC", R"({"zoneId":"main"})");
    // An empty appId is refused just like a missing one, before any ad is created for it.
    invalidToo.sdk->load("AdNetC", R"({"appId":""})");
    EXPECT_EQ(invalid.reports.take(), Lines{"ready NO"});
    EXPECT_EQ(invalidToo.reports.take(), Lines{"ready NO"});
    // Only errors are collected, so log lines of other levels cannot upset the comparison. The
    // texts are compared exactly, including the different spelling of "appId" in the two adapters.
    std::vector<std::string> messages;
    for (const auto& r : log.records())
        if (r.level == lang::log::ERROR) messages.push_back(r.tag + " " + r.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Ads/AdNetCSdkBanner failed to receive a banner. code: 3",
                                                  "Ads/AdNetCSdkInterstitial failed to receive an interstitial. code: 2",
                                                  "Ads/AdNetCSdkBanner invalid appId",
                                                  "Ads/AdNetCSdkInterstitial invalid appid"}));
}

TEST_F(AdNetCTest, AnInterstitialIsPresentedFromTheRootWhenReady) {
    Bridge bridge(false);
    bridge.sdk->load("AdNetC", R"({"appId":"unit-1","zoneId":"z"})");
    ScriptedInterstitial& ad = *client->interstitials[0];
    // Presenting too early reports "hidden NO" at once and never reaches the ad's present().
    bridge.sdk->present();
    EXPECT_EQ(bridge.reports.take(), Lines{"hidden NO"});
    EXPECT_EQ(ad.presentedFrom, nullptr);
    // Readiness has two sides here: the flag answers isReady() when the adapter asks, and
    // onReceived() announces it. The announcement and the poke give one "ready YES" each.
    ad.ready = true;
    ad.listener->onReceived();
    bridge.sdk->poke();
    bridge.sdk->present();
    EXPECT_EQ(ad.presentedFrom, &ui::ScreenStack::main().root());
    ad.listener->onWillPresent();
    ad.listener->onLeaveApplication();
    ad.listener->onDidDismiss();
    EXPECT_EQ(bridge.reports.take(), (Lines{"ready YES", "ready YES", "shown", "click", "hidden YES"}));
}

TEST_F(AdNetCTest, ThePlatformsClientAnswersNoFillAFrameLater) {
    adapters::AdNetCSdk::installClient(std::make_shared<adapters::NoFillAdNetCClient>());
    Bridge banner(true), interstitial(false);
    banner.sdk->load("AdNetC", R"({"appId":"unit-1","zoneId":"main"})");
    interstitial.sdk->load("AdNetC", R"({"appId":"unit-1","zoneId":"main"})");
    // Nothing may be reported from inside load(); the no-fill answer arrives with the next frame.
    EXPECT_TRUE(banner.reports.take().empty());
    frame();
    EXPECT_EQ(banner.reports.take(), Lines{"ready NO"});
    EXPECT_EQ(interstitial.reports.take(), Lines{"ready NO"});
}

} // namespace
} // namespace nbx::test
