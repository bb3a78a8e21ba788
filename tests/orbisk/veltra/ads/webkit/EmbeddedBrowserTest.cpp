/*
 * Drives an EmbeddedBrowser against a local server and checks its spinner, history buttons, error
 * alert and the way it hands over links it does not load. The fixture puts recorders in place of
 * the system's URL opener and alert box, so a test can read what would have left the browser.
 * Loads finish only while GLib, the frames and the pending alerts are pumped, so each navigation
 * is followed by a wait for its result.
 */
#include "webkitgtk/WebKitTestLoop.h"
#include "AdScreens.h"
#include "CoreTestSupport.h"
#include "framework/Overlay.h"
#include "kestra/net/TestServer.h"
#include "pf/AlertBox.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"
#include "veltra/ads/EmbeddedBrowser.h"
#include "veltra/ads/linux/BRWBrowserController.h"
#include "veltra/ui/ActivityIndicator.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Screen.h"
// The leak suppressions of WebKit come with the page scripts test of this binary.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ads {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

// Each page shows its path and links to /b.
const char* const LINK = "<a id='next' href='/b'>next</a></body></html>";

class EmbeddedBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        test::freshAdScreen();
        for (const char* path : {"/a", "/b"})
            server.server().Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
                // The exchange clears the flag as it reads it, so just one request is held. The
                // flag is atomic because the server answers on a thread of its own.
                if (holdNext.exchange(false)) server.stallUntilReleased();
                res.set_content(std::string("<html><body>").append(path).append(LINK), "text/html");
            });
        server.start();
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Answers at once, so no box waits for a user, and keeps what was shown for the test to
        // read.
        pf::AlertBox::setPresenter([this](const pf::AlertBox::Shown& shown) {
            alerts.push_back(shown);
            return 0;
        });
        browser = std::make_unique<EmbeddedBrowser>([this] { ++hidden; });
    }
    void TearDown() override {
        // The screens' pending appearance calls hold the browser: they run first.
        for (int i = 0; i < 3; ++i) test::frame(1);
        browser.reset();
        ui::ScreenStack::main().reset();
        ui::Screen::main().reset();
        // Presenter and opener capture the fixture, which is destroyed after this method, so they
        // must be taken out here.
        pf::AlertBox::setPresenter({});
        pf::Launcher::setOpener({});
        server.stop();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] {
            framework::Overlay::updateAll(1.0f / 60);
            test::frame(1.0f / 60);
            // Alerts reach the presenter through this call; without it a wait for one would run
            // out.
            pf::AlertBox::showPending();
        });
    }
    BRWBrowserController& controller() { return browser->controller(); }
    std::string pagePath() {
        return controller().page().evaluate("location.pathname").value_or("<none>");
    }
    // Loads nothing more and shows the page at path.
    bool settlesAt(const std::string& path) {
        // Both conditions are needed: just after a click no load may be pending yet while the old
        // page still shows, and the path alone says nothing about a load still under way.
        return pumpUntil([&] { return controller().pendingLoads() == 0 && pagePath() == path; });
    }

    net::test::TestServer server;
    std::vector<std::string> opened;
    std::vector<pf::AlertBox::Shown> alerts;
    int hidden = 0;
    // The next page is held until the server is released, so its load can be seen under way.
    std::atomic<bool> holdNext{false};
    std::unique_ptr<EmbeddedBrowser> browser;
};

TEST_F(EmbeddedBrowserTest, PagesLoadWithTheSpinnerAndTheHistoryEnablesBackAndForward) {
    // Set before the load, so that /a hangs in the server and the spinner can be seen turning;
    // released lets it finish.
    holdNext = true;
    browser->load(server.url("/a"));
    browser->present();
    ASSERT_TRUE(pumpUntil([&] { return controller().spinner().isAnimating(); }));
    server.released = true;
    ASSERT_TRUE(settlesAt("/a"));
    EXPECT_FALSE(controller().spinner().isAnimating());
    // With /a as the first page there is nothing to go back to.
    EXPECT_FALSE(controller().backButton().isEnabled());

    controller().page().run("document.getElementById('next').click();");
    ASSERT_TRUE(settlesAt("/b"));
    EXPECT_TRUE(controller().backButton().isEnabled());
    EXPECT_FALSE(controller().forwardButton().isEnabled());
    controller().backTapped();
    ASSERT_TRUE(settlesAt("/a"));
    // Going back keeps /b in the history, ahead of the current page.
    EXPECT_TRUE(controller().forwardButton().isEnabled());
    controller().fwdTapped();
    ASSERT_TRUE(settlesAt("/b"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(EmbeddedBrowserTest, AFailedLoadIsToldWithItsDescriptionAndAMailLinkLeaves) {
    browser->load(net::test::closedPortUrl("/gone"));
    browser->present();
    ASSERT_TRUE(pumpUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].title, "Error");
    // The wording comes from below the browser and may vary, so the test only asks that there is
    // some.
    EXPECT_FALSE(alerts[0].message.empty());
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});

    browser->load(server.url("/a"));
    ASSERT_TRUE(settlesAt("/a"));
    // Still the one alert from the failed load: a page that loads adds none.
    EXPECT_EQ(alerts.size(), 1u);
    controller().page().run("location.href = 'mailto:ads@example.test';");
    // The mail address goes to the opener and the browser hides itself, while the page stays where
    // it was.
    ASSERT_TRUE(pumpUntil([&] { return hidden == 1; }));
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:ads@example.test"});
    EXPECT_EQ(pagePath(), "/a");
}

} // namespace
} // namespace nbx::ads
