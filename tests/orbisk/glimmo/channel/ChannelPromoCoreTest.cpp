/*
 * Takes a promotion from ChannelCore to the screen and back: the core talks to a scripted server,
 * the element's image comes from a local test server, and a simulated tap ends the overlay. The
 * test drives the frames itself, waiting with eventually() where a server has to answer and
 * running a fixed number of frames where an animation must finish. The outcome is read from the
 * driver's opened addresses, the top screen's subviews and the recorded analytics.
 */
#include "ChannelLog.h"
#include "CloudClientSupport.h"
#include "RegistryRoots.h"
#include "PromoScreen.h"
#include "ScreenDriver.h"

#include "glimmo/channel/ChannelCore.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelPromoViewController.h"
#include "glimmo/channel/ChannelPromoViewImpl.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/net/TestServer.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

// The channel core with the real promotion overlay: a cue point of a playing video puts a drawn element on the
// top screen, and a click on it opens the address, logs the promotion and takes the overlay away.
class ChannelPromoCoreTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        driver = std::make_unique<nbx::test::ScreenDriver>(test::promoScreenInfo());
        nbx::ui::ScreenStack::main().reset();
        test::setPromoPlatformSettings();
        // Each byte of the 4 x 4 image is 255, so it is opaque white whatever the order of the
        // channels.
        images.server().Get("/a.png", [](const httplib::Request&, httplib::Response& response) {
            std::vector<uint8_t> pixels(4 * 4 * 4, 255);
            io::ByteArrayOutputStream out;
            img::ImageWriter::write(out, io::FILEFORMAT_PNG, pixels.data(), 4, 4, SurfaceFormat::A8B8G8R8);
            response.set_content(std::string(out.buffer().begin(), out.buffer().end()), "image/png");
        });
        images.start();
    }
    void TearDown() override {
        // The core goes first, while the image server, the screen stack and the driver still
        // exist; the base class is torn down last.
        core = nullptr;
        images.stop();
        nbx::ui::ScreenStack::main().reset();
        setPlatformSettings({});
        driver.reset();
        RegistryRoots::TearDown();
    }

    std::unique_ptr<nbx::test::ScreenDriver> driver;
    net::test::TestServer images;
    nbx::test::ScriptServer server;
    // Its initializer calls server.base(), so it must stay declared after server.
    std::shared_ptr<nbx::test::FakeIdentity> identity = std::make_shared<nbx::test::FakeIdentity>(server.base());
    test::QuietChannelListener listener;
    lang::Ptr<ChannelCore> core;
};

TEST_F(ChannelPromoCoreTest, ACuePointShowsTheElementAndItsClickOpensLogsAndTakesTheOverlayAway) {
    // The first reply points channel.env_url back at this same server, so the second request, for
    // the content, arrives here too and gets an empty object.
    server.script({{200, std::string(R"({"config": {"channel.env_url": ")").append(server.base()).append(R"(/"}})")},
                   {200, "{}"}});
    core = new ChannelCore(&listener, identity, "FenwhistleTidesFull", nullptr);
    // The core asks for the default group's content once it has started.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame();
        return server.seen().size() >= 2;
    }));
    nbx::test::frame();

    VideoInfo video;
    video.id = "v1";
    video.title = "One";
    video.groupId = "glimmotv";
    core->onVideoStarted(video);
    PromoViewParams main;
    main.name = "mainView";
    PromoViewParams element;
    element.name = "a";
    element.refWidth = 1136;
    element.refHeight = 640;
    element.normalWidth = element.normalHeight = 0.25f;
    element.mediumResImageUrl = images.url("/a.png");
    element.redirectUrl = "https://promo.example/a";
    element.animationType = "fade";
    // With -1 no timer ends the element, so it cannot leave during the frames that run before the
    // tap.
    element.durationSeconds = -1;
    test::AnalyticsRecorder analytics;
    core->onPromotion({"a", "promotion", 1}, {{"mainView", main}, {"a", element}}, video, "glimmotv", "Marketing One");
    ASSERT_NE(core->getPromoView(), nullptr);
    nbx::ui::View& top = nbx::ui::ScreenStack::main().top().view();
    ASSERT_EQ(top.subviews().size(), 1u);
    // Use this reference only before the tap below, after which the core lets the overlay go.
    ChannelPromoUIView& overlay = core->getPromoView()->impl().controller()->view();
    // The image arrives over HTTP at no fixed frame; an alpha above 0 shows that it came and that
    // the fade has begun.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(1.0f / 64);
        return overlay.element("a") && overlay.element("a")->alpha() > 0;
    }));
    // 64 frames of 1/64 s make up the full second that a fade takes.
    for (int i = 0; i < 64; ++i) nbx::test::frame(1.0f / 64);
    // A record without a position lies at its x and y, here the top left: 142 x 80 points.
    driver->tapAt({71, 40});
    EXPECT_EQ(driver->opened, std::vector<std::string>{"https://promo.example/a"});
    EXPECT_EQ(core->getPromoView(), nullptr) << "the core lets the closed overlay go";
    EXPECT_TRUE(top.subviews().empty());
    bool logged = false;
    // logged is set anew by each event of this name, so the last one decides.
    for (const auto& e : analytics.events)
        if (e.name == "Glimmo_playing_video_promo")
            logged = e.params.at("video_id") == "v1" && e.params.at("video_name") == "Marketing One" &&
                     e.params.at("event_name") == "a" && e.params.at("action") == "https://promo.example/a";
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace glimmotv
