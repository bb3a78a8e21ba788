/*
 * Opens channel views in a real WebKit view on test pages from a local HTTP server and checks
 * which callbacks reach the Lua scripts. Two of the tests run the service on its own: start()
 * configures and creates it, open() asks for the view through Lua, and pumpUntil() turns the GLib
 * loop until the expected callbacks have been heard. The last test puts the service under a whole
 * cloud manager with a fake backend, so that opening also depends on the login. Results are
 * compared as the callback names joined by "|", so both order and repeats count.
 */
#include "ChannelServiceFixture.h"

#include "ChannelTestPage.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLuaConfig.h"
#include "kestra/net/TestServer.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "pf/KeychainAccessController.h"
#include "pf/WebView.h"
#include "webkitgtk/WebKitLeakSuppressions.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using cloud::VeltraChannelService;
using cloud_test::ChannelServiceTest;

// Set during static initialisation, before gtest runs a test, so SetUp and TearDown see the same
// answer.
const bool displayReady = pf::test::useFixtureDisplay();

// The channel service over a configuration whose front page is one of the test pages.
class ChannelServicePageTest : public ChannelServiceTest {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        ChannelServiceTest::SetUp();
        // The pages are registered before the server starts, and the tests ask for its URLs only
        // after that.
        nbx::test::serveChannelPages(front);
        front.start();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp skipped, so the same condition keeps it from taking
        // down what was never set up.
        if (!displayReady || !pf::WebView::isSupported()) return;
        ChannelServiceTest::TearDown();
        front.stop();
    }
    // Runs a 1/60 s frame along with the GLib loop, so page events and game updates both advance
    // while waiting. The result says whether the condition was met.
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { nbx::test::frame(1.0f / 60); });
    }
    void start(const std::string& path) {
        // The text is spliced in behind an existing JSON member, hence the leading comma: `,
        // "channel.front_url": "<front>/closing"`. It has to be set before makeService().
        more = std::string(R"(, "channel.front_url": ")").append(front.url(path)).append("\"");
        makeService();
        const size_t before = server.seen().size();
        service->update(0);
        // Waits for two requests beyond those already seen, so earlier traffic on the fixture's
        // server does not count.
        ASSERT_TRUE(pumpUntil([&] { return server.seen().size() >= before + 2; }));
        nbx::test::frame(0);
    }
    void open() { run("VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv')"); }

    // Serves the pages only; the requests counted in start() go to the fixture's own server.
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
    // The exact match also proves that the push sent above was withheld: otherwise "push {}" would
    // stand in the list.
    ASSERT_TRUE(pumpUntil([&] { return heard() == "onChannelShown|onChannelClosed"; })) << heard();
    // Waited for separately, because the close callback may be heard before the service stops
    // reporting a view.
    ASSERT_TRUE(pumpUntil([&] { return !service->isShowingView(); }));
    EXPECT_FALSE(is("VeltraChannel.isChannelViewOpened()"));
    service->onRemoteNotificationReceived("Channel", "{}", false);
    EXPECT_EQ(heard(), "onChannelShown|onChannelClosed|push {}");
}

TEST_F(ChannelServicePageTest, CancellingTheLoadingTellsTheScriptsTheChannelClosed) {
    start("/silent");
    open();
    // The view counts as showing while its page is still loading, though onChannelShown has not
    // been heard.
    ASSERT_TRUE(pumpUntil([&] { return service->isShowingView(); }));
    EXPECT_EQ(heard(), "");
    run("VeltraChannel.cancelChannelViewLoading()");
    // Checked without pumping: the callback runs inside the cancel call itself.
    EXPECT_EQ(heard(), "onChannelClosed");
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG, "Channel loading was cancelled!"));
    run("VeltraChannel.cancelChannelViewLoading()");
    EXPECT_EQ(heard(), "onChannelClosed") << "nothing loads any more";
}

TEST_F(ChannelServicePageTest, UnderTheWholeManagerAnOpeningBeforeTheLoginFailsAndOneAfterItOpens) {
    using gamelua::VeltraCloudManager;
    const std::string secret = "test-secret-0123456789abcdefghij";
    const std::string sessions = std::string("/session/1/apps/") + VeltraCloudManager::CLIENT_ID + "/sessions";
    more = std::string(R"(, "channel.front_url": ")").append(front.url("/closing")).append("\"");
    nbx::test::FakeBackend backend;
    backend.addApp(VeltraCloudManager::CLIENT_ID, secret);
    backend.addSessionLogin(VeltraCloudManager::CLIENT_ID);
    // Logins are refused until the test lets them through: the channel exists, and is asked to open,
    // before the identity is logged in (its own requests try to log in too).
    backend.script("POST", sessions, std::vector<nbx::test::Answer>(1000, nbx::test::Answer{403, "closed for now"}));
    // Builds the configuration when asked, as `{"config": {"channel.env_url": "<backend>/",
    // "channel.front_url": "<front>/closing"}}`. The lambda holds references to backend and more,
    // so both must outlive the requests.
    backend.endpoint("GET", "/configuration/1.0/sessions/my", nbx::test::FakeBackend::Access::Token,
                     [&](const nbx::test::Seen&) {
                         return nbx::test::Reply{200, std::string(R"({"config": {"channel.env_url": ")")
                                                          .append(backend.base())
                                                          .append("/\"")
                                                          .append(more)
                                                          .append("}}")};
                     });
    backend.endpoint("GET", "/channel/1.2.1/content/videos", nbx::test::FakeBackend::Access::Open,
                     [](const nbx::test::Seen&) { return nbx::test::Reply{200, "{}"}; });
    gamelua::setCloudDomain(backend.base());
    gamelua::setCloudClientSecret(secret);
    pf::KeychainAccessController::setKey(std::vector<uint8_t>(32, 0x3c));
    pf::KeychainAccessController::setBundleIdentifier("org.kestra.test");
    // Installed before the manager is constructed, so that getService() below finds the channel
    // service.
    VeltraCloudManager::installServiceMakers({[](const gamelua::CloudServiceContext& c) {
        return std::make_shared<VeltraChannelService>(c.configuration, c.game->getLuaState(), c.resources,
                                                      c.audioFolder, c.saveKey);
    }});
    make();
    auto manager = std::make_unique<VeltraCloudManager>(game.get(), nullptr, "audio", saveKey, "store");
    auto channel = VeltraCloudManager::getService<VeltraChannelService>().lock();
    ASSERT_TRUE(channel);
    // This test does not go through makeService(), so it sets its own listeners. They look up the
    // global heard on each call, which lets a later `heard = {}` empty the list.
    run("heard = {}\n"
        "for _, name in ipairs({'onChannelShown', 'onChannelClosed', 'onChannelLoadingFailed'}) do\n"
        "  VeltraChannel[name] = function() heard[#heard + 1] = name end\n"
        "end\n");
    const auto configuration = VeltraCloudManager::getCloudConfiguration();
    // Ends on a refused login as well as on a successful one; isReady() tells the two apart.
    const auto loginEnded = [&] {
        return pumpUntil([&] { return !configuration->isLoginInProgress(); });
    };

    manager->update(0.1f);
    ASSERT_NE(channel->getChannel(), nullptr) << "made at the first update, logged in or not";
    ASSERT_TRUE(loginEnded());
    ASSERT_FALSE(configuration->isReady());
    run("VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv')");
    ASSERT_TRUE(pumpUntil([&] { return !heard().empty(); }));
    EXPECT_EQ(heard(), "onChannelLoadingFailed");
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG, "Channel loading failed!"));
    EXPECT_FALSE(channel->isShowingView());

    backend.script("POST", sessions, {});
    // The next attempt logs in; the manager starts its services and an opening goes through.
    manager->update(200);
    // The large time step above makes the retry due in a single update; its answer still has to
    // arrive through the loop.
    ASSERT_TRUE(loginEnded());
    ASSERT_TRUE(configuration->isReady());
    // A further update after the login has ended lets the manager start its services.
    manager->update(0.1f);
    ASSERT_TRUE(manager->areServicesStarted());
    // Emptying heard drops the earlier onChannelLoadingFailed, which would spoil the exact
    // comparison below.
    run("heard = {} VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv')");
    EXPECT_TRUE(pumpUntil([&] { return heard() == "onChannelShown|onChannelClosed"; })) << heard();

    // The test's own shared reference goes first, so it does not keep the service alive past the
    // manager. The makers, domain, secret and key are set through static or free functions and
    // outlive the test's objects, so they are cleared for later tests.
    channel.reset();
    manager.reset();
    VeltraCloudManager::installServiceMakers({});
    gamelua::setCloudDomain("");
    gamelua::setCloudClientSecret("");
    pf::KeychainAccessController::setKey({});
    nbx::test::frame(0);
    backend.release();
    game.reset();
}

} // namespace
