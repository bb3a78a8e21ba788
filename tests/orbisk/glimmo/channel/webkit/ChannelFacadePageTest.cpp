/*
 * Drives a Channel through its public calls while its page loads in a web view, and checks the
 * results and events that come back. Two local servers share the work: one answers the backend's
 * requests from a script, the other serves the pages. A test calls start(), which scripts the
 * answers, makes the channel and waits for its first requests; it then opens the view and pumps
 * the loop until the page's calls come round as entries in results and events. The channel is null
 * until start(), and stop() has to finish before the next start().
 */
#include "ChannelTestPage.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "glimmo/channel/Channel.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "kestra/net/TestServer.h"
#include "lang/Analytics.h"
#include "pf/WebView.h"
#include "veltra/core/LocalStorage.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nbx {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

class ChannelFacadePageTest : public test::RegistryRoots {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from here, so nothing below is set up; TearDown still runs after a
        // skip and repeats this condition.
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        RegistryRoots::SetUp();
        LocalStorage::setKey(std::vector<uint8_t>(32, 0x42));
        glimmotv::PlatformSettings settings;
        settings.screenWidth = 320;
        settings.screenHeight = 480;
        glimmotv::setPlatformSettings(settings);
        // The channel's own ad service asks the ads backend; its calls take nothing from the script.
        server.route([](const test::Seen& request) -> std::optional<test::ScriptServer::Answer> {
            // rfind with position 0 is a prefix test: "/ads/x" matches, "/v1/ads/x" does not.
            // Other requests get nullopt and are left to the scripted answers.
            if (request.path.rfind("/ads/", 0) == 0) return test::ScriptServer::Answer{200, "{}"};
            return std::nullopt;
        });
        test::serveChannelPages(front);
        // The redirect is built per request, because the address needs the server's port and
        // start() comes after the routes.
        front.server().Get("/away", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<html><body><script>location.href = '")
                                .append(front.url("localhost", "/foreign"))
                                .append("';</script></body></html>"),
                            "text/html");
        });
        front.server().Get("/foreign", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(test::PAGE_HEAD).append(R"(window.addEventListener('load', function () { setTimeout(function () {
  send('Veltra.Platform.Channel.logEvent({"name": "page_foreign", "params": {}})');
  send('Veltra.Platform.Channel.ready()');
}, 0); });
</script></head><body>elsewhere</body></html>)"),
                            "text/html");
        });
        front.start();
    }
    void TearDown() override {
        if (!displayReady || !pf::WebView::isSupported()) return;
        // The channel goes first, while the page server it may still be using is running. After a
        // test that has already called stop(), the reset does nothing.
        stop();
        front.stop();
        glimmotv::setPlatformSettings({});
        LocalStorage::setKey({});
        RegistryRoots::TearDown();
    }
    // The channel's ad service goes at an update once its worker is done; it holds the identity till then,
    // and its requests would take the backend's scripted answers.
    void stop() {
        channel.reset();
        // A count of 1 means only the fixture's own pointer is left. Each try runs a frame, since
        // the ad service is let go during an update.
        EXPECT_TRUE(test::eventually([&] {
            test::frame(0);
            return identity.use_count() == 1;
        }));
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { test::frame(1.0f / 60); });
    }
    // A facade that has started over a configuration naming the front page at path; the configuration is
    // answered alike when an opening loads it again.
    void start(const std::string& path) {
        const std::string configuration = std::string(R"({"config": {"channel.env_url": ")")
                                              .append(server.base())
                                              .append(R"(/", "channel.front_url": ")")
                                              .append(front.url(path))
                                              .append(R"("}})");
        // Answers are used in order: the configuration, empty content for the default group, then
        // the configuration again for the opening.
        server.script({{200, configuration}, {200, "{}"}, {200, configuration}});
        // Counted before the channel exists, so requests from an earlier start() cannot end the
        // wait: with 3 already seen, it waits for 5.
        const size_t before = server.seen().size();
        channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
        // The core asks for the default group's content once it has started.
        ASSERT_TRUE(pumpUntil([&] { return server.seen().size() >= before + 2; }));
        test::frame(0);
    }
    Channel::Completion record() {
        return [this](const Channel::LoadResult& result) { results.push_back(result); };
    }
    bool reported(Channel::LoadResult result) const {
        return std::find(results.begin(), results.end(), result) != results.end();
    }

    net::test::TestServer front;
    test::ScriptServer server;
    // Declared after server, whose base() it needs, and before channel, which is therefore
    // destroyed first.
    std::shared_ptr<test::FakeIdentity> identity = std::make_shared<test::FakeIdentity>(server.base());
    std::unique_ptr<Channel> channel;
    std::vector<Channel::LoadResult> results;
    test::PageEvents events;
};

TEST_F(ChannelFacadePageTest, AShownChannelReportsItsCloseToTheSameCompletion) {
    start("/closing");
    Channel::ViewParams params;
    channel->openChannelView(params, record());
    ASSERT_TRUE(pumpUntil([&] { return channel->isChannelViewOpened(); }));
    ASSERT_TRUE(pumpUntil([&] { return reported(Channel::Shown); }));
    // Nothing is pumped between the wait and these two checks, so the page's close, sent 50 ms
    // after it is shown, is not handled in between.
    EXPECT_TRUE(channel->isChannelViewOpened());
    EXPECT_FALSE(channel->cancelChannelViewLoading()) << "no longer loading";
    ASSERT_TRUE(pumpUntil([&] { return reported(Channel::Closed); }));
    // Comparing the whole list also proves that neither result came twice.
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Shown, Channel::Closed}));
    ASSERT_TRUE(pumpUntil([&] { return !channel->isChannelViewOpened(); }));
    EXPECT_FALSE(events.has("page_showBackButton"));
}

TEST_F(ChannelFacadePageTest, CancellingWhileThePageLoadsReportsCancelledOnce) {
    // This page never says it is ready, so the loading lasts until the test cancels it.
    start("/silent");
    channel->openChannelView({}, record());
    ASSERT_TRUE(pumpUntil([&] { return channel->isChannelViewOpened(); }));
    EXPECT_TRUE(channel->cancelChannelViewLoading());
    // No pumping since the cancel: the completion has run inside that call.
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Cancelled}));
    EXPECT_FALSE(channel->cancelChannelViewLoading());
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(events.has("Glimmo_page_cancel"));
}

TEST_F(ChannelFacadePageTest, ADeepLinkAsksForTheBackButtonOnlyWithABackButtonText) {
    // Both rounds share one fixture, so names and results are cleared first; otherwise the first
    // round's Shown and page_show would satisfy the second round's wait.
    for (const std::string back : {"", "Back"}) {
        SCOPED_TRACE(back);
        events.names.clear();
        results.clear();
        start("/front");
        // The deep link below is given no completion, so this one is what hears Shown.
        channel->openChannelView({}, record());
        channel->openDeepLink("https://glimmo.example//glimmotv/group/glimmotv", 320, 480, "en_EN", "",
                              "link", false, "never read", back);
        ASSERT_TRUE(pumpUntil([&] { return reported(Channel::Shown) && events.has("page_show"); }));
        // What the page was told arrives before it is shown.
        EXPECT_EQ(events.has("page_showBackButton"), !back.empty());
        stop();
    }
}

TEST_F(ChannelFacadePageTest, APageOfAnotherOriginIsNotHeard) {
    start("/away");
    test::LogRecorder log;
    // The page goes on to the same server under another name: another origin.
    const auto dropped = [&] {
        // Each matching record adds 1, as the condition converts to 0 or 1.
        size_t n = 0;
        for (const auto& r : log.records())
            n += r.level == lang::log::WARNING &&
                 r.message.find("Dropped a call from the page") != std::string::npos;
        return n;
    };
    channel->openChannelView({}, record());
    // Both of its calls, the event and ready.
    ASSERT_TRUE(pumpUntil([&] { return dropped() == 2; }));
    // One more frame gives an event that had got through a chance to arrive before its absence is
    // checked.
    test::frame(0);
    EXPECT_FALSE(events.has("page_foreign"));
    EXPECT_TRUE(results.empty()) << "its ready call is dropped";
    EXPECT_TRUE(channel->isChannelViewOpened()) << "still loading";
}

} // namespace
} // namespace nbx
