#include "ChannelServiceFixture.h"

#include "ChannelTestPage.h"
#include "kestra/net/TestServer.h"
#include "pf/WebView.h"
#include "webkitgtk/WebKitLeakSuppressions.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using cloud::VeltraChannelService;
using cloud_test::ChannelServiceTest;

const bool displayReady = pf::test::useFixtureDisplay();

// The channel service over a configuration whose front page is one of the test pages.
class ChannelServicePageTest : public ChannelServiceTest {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        ChannelServiceTest::SetUp();
        nbx::test::serveChannelPages(front);
        front.start();
    }
    void TearDown() override {
        if (!displayReady || !pf::WebView::isSupported()) return;
        ChannelServiceTest::TearDown();
        front.stop();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { nbx::test::frame(1.0f / 60); });
    }
    void start(const std::string& path) {
        more = std::string(R"(, "channel.front_url": ")").append(front.url(path)).append("\"");
        makeService();
        const size_t before = server.seen().size();
        service->update(0);
        ASSERT_TRUE(pumpUntil([&] { return server.seen().size() >= before + 2; }));
        nbx::test::frame(0);
    }
    void open() { run("VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv')"); }

    net::test::TestServer front;
    nbx::test::PageEvents events;
};

TEST_F(ChannelServicePageTest, AShownChannelThatClosesTellsTheScriptsBoth) {
    start("/closing");
    open();
    ASSERT_TRUE(pumpUntil([&] { return heard() == "onChannelShown"; })) << heard();
    EXPECT_TRUE(is("VeltraChannel.isChannelViewOpened()"));
    EXPECT_TRUE(service->isShowingView());
    // A push for the channel while its view is open is not the scripts'.
    service->onRemoteNotificationReceived("Channel", "{}", false);
    ASSERT_TRUE(pumpUntil([&] { return heard() == "onChannelShown|onChannelClosed"; })) << heard();
    ASSERT_TRUE(pumpUntil([&] { return !service->isShowingView(); }));
    EXPECT_FALSE(is("VeltraChannel.isChannelViewOpened()"));
    service->onRemoteNotificationReceived("Channel", "{}", false);
    EXPECT_EQ(heard(), "onChannelShown|onChannelClosed|push {}");
}

TEST_F(ChannelServicePageTest, CancellingTheLoadingTellsTheScriptsTheChannelClosed) {
    start("/silent");
    open();
    ASSERT_TRUE(pumpUntil([&] { return service->isShowingView(); }));
    EXPECT_EQ(heard(), "");
    run("VeltraChannel.cancelChannelViewLoading()");
    EXPECT_EQ(heard(), "onChannelClosed");
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG, "Channel loading was cancelled!"));
    run("VeltraChannel.cancelChannelViewLoading()");
    EXPECT_EQ(heard(), "onChannelClosed") << "nothing loads any more";
}

} // namespace
